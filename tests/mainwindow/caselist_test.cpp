// A case of several computers through the real readers into the list and every view of it:
// rows, sort, find, the details window's values and steps, its raw page, the reports and the
// filters. Each computer numbers its own records, at the same times, so an event taken for
// another computer's with the same number shows in its computer or its user.
#include "details/eventdetails.h"
#include "details/rawevent.h"
#include "events/loader.h"
#include "events/logselection.h"
#include "events/source/backends.h"
#include "filter/filterform.h"
#include "mainwindow/eventlist.h"
#include "reports/eventlistreportmodel.h"

#include "support/caselogs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace corvane {
namespace {

using testing::CaseUser;

class CaseListTest : public ::testing::Test {
 protected:
  CaseListTest()
      : m_resolver(MakeDefaultResolver(2)),  // small parts: a computer's log spans several
        m_list(DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates))) {}

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    for (const auto& [file, computer, channel, last] :
         std::vector<std::tuple<const char*, const char*, const char*, quint64>>{
             {"WS01/C/Windows/System32/winevt/Logs/Security.evtx", "WS01", "Security", 900},
             {"WS02/Logs/Security.evtx", "WS02", "Security", 700},
             {"WS02/Logs/System.evtx", "WS02", "System", 5},
             {"heap/DC1-Security.evtx", "DC1", "Security", 8}}) {
      ASSERT_TRUE(testing::WriteCaseLog(m_dir.filePath(QString::fromLatin1(file)),
                                        QString::fromLatin1(computer), QString::fromLatin1(channel),
                                        1, last));
    }
  }

  // Lists the query as the window does: the store ordered by two clicks on the first column.
  void List(const QString& query) {
    LoadRequest request;
    request.monikerText = PlainMoniker(m_dir.path());
    request.queryText = query;
    LoadJob job(m_resolver, request);
    job.Run();
    ASSERT_FALSE(job.outcome().error) << job.outcome().error->message.toStdString();
    m_list.RedrawColumns(CaseNormalColumnSet());
    m_list.SetStore(job.outcome().store);
    m_list.HeaderClick(0);
    m_list.HeaderClick(0);
  }

  QString Computer(ViewRow row) const { return m_list.FieldText(row, Field::ComputerName); }
  quint64 Number(ViewRow row) const {
    return m_list.FieldText(row, Field::EventNumber).toULongLong();
  }
  // What the row's own event is: its user names its computer and number.
  QString OwnUser(ViewRow row) const { return CaseUser(Computer(row), Number(row)); }

  // Every row's message, data and report texts are its own event's.
  void ExpectEveryRowItsOwn() {
    const EventListReportModel report(m_list);
    const int computerColumn = m_list.columns().fieldColumn[Field::ComputerName];
    for (qint32 r = 0; r < m_list.rowCount(); ++r) {
      const ViewRow row{r};
      const QString message = QStringLiteral("TargetUserName: ") + OwnUser(row);
      ASSERT_EQ(m_list.RowMessage(row), message) << r;
      ASSERT_EQ(report.RowMessage(r), message) << r;
      QString appended;
      report.AppendRowMessage(r, appended);
      ASSERT_EQ(appended, message) << r;
      ASSERT_EQ(report.Cell(r, computerColumn), Computer(row)) << r;
    }
  }

  QTemporaryDir m_dir;
  SourceResolver m_resolver;
  EventList m_list;
};

TEST_F(CaseListTest, EveryRowKeepsItsOwnEventThroughSortFindAndReports) {
  List(LogQuery(Log::All, {}));
  ASSERT_EQ(m_list.rowCount(), 900 + 700 + 5 + 8);
  std::set<std::tuple<QString, QString, quint64>> seen;
  for (qint32 r = 0; r < m_list.rowCount(); ++r) {
    seen.emplace(Computer(ViewRow{r}), m_list.FieldText(ViewRow{r}, Field::Logfile),
                 Number(ViewRow{r}));
  }
  EXPECT_EQ(seen.size(), size_t(m_list.rowCount()));  // every event once, with its own log
  ExpectEveryRowItsOwn();

  // Rows of one number on three computers stand side by side after a sort by number.
  const int number = m_list.columns().fieldColumn[Field::EventNumber];
  m_list.HeaderClick(number);
  ASSERT_EQ(Number(ViewRow{0}), 1u);
  ASSERT_EQ(Number(ViewRow{3}), 1u);  // WS01's, WS02's Security and System, DC1's
  ExpectEveryRowItsOwn();
  m_list.HeaderClick(m_list.columns().fieldColumn[Field::ComputerName]);
  ExpectEveryRowItsOwn();

  // Find stops at the event whose own text holds the value, never at its number's twin.
  m_list.Select(ViewRow{0});
  for (const QString& computer :
       {QStringLiteral("WS02"), QStringLiteral("WS01"), QStringLiteral("DC1")}) {
    const std::optional<ViewRow> found = m_list.FindNext(CaseUser(computer, 7));
    ASSERT_TRUE(found) << computer.toStdString();
    EXPECT_EQ(Computer(*found), computer);
    EXPECT_EQ(Number(*found), 7u);
  }
}

TEST_F(CaseListTest, TheDetailsWindowShowsAndStepsThroughEachComputersOwnEvent) {
  List(LogQuery(Log::Security, {}));
  m_list.HeaderClick(m_list.columns().fieldColumn[Field::EventNumber]);  // 1, 1, 1, 2, 2, 2...
  const EventDetails details(m_list.columns());
  const auto valueOf = [&](const DetailValues& values, FieldId field) {
    for (size_t i = 0; i < details.rows().size(); ++i) {
      if (details.rows()[i].field == field) return values.values[i];
    }
    return QString();
  };
  std::optional<ViewRow> at = ViewRow{0};
  m_list.Select(*at);
  std::set<QString> computers;
  for (int step = 0; step < 9; ++step) {
    const DetailValues values = details.Fill(m_list);
    const ViewRow row = *m_list.selectedRow();
    EXPECT_EQ(valueOf(values, Field::ComputerName), Computer(row));
    EXPECT_EQ(values.message, QStringLiteral("TargetUserName: ") + OwnUser(row));
    ASSERT_EQ(values.data.size(), 1u);
    EXPECT_EQ(values.data.front().second, OwnUser(row));
    computers.insert(Computer(row));
    m_list.Select(
        EventDetails::StepFrom(DetailStep::Next, m_list.selectedRow(), m_list.rowCount()));
  }
  EXPECT_EQ(computers.size(), 3u);  // the steps crossed from computer to computer
}

// The raw page asks the case for the event of its own computer: two computers' events of one
// number, time, code and source are found as themselves, and a WS02 event is never shown as
// WS01's even when its computer is not asked for.
TEST_F(CaseListTest, TheRawPageFindsEachComputersOwnEvent) {
  List(LogQuery(Log::Security, {}));
  const EventStore& store = *m_list.store();
  std::set<QString> found;
  for (qint32 r = 0; r < m_list.rowCount(); ++r) {
    const ViewRow row{r};
    if (Number(row) != 5 && Number(row) != 650) continue;
    for (const bool caseOfComputers : {true, false}) {
      const RawEventKey key = KeyOf(store, m_list.IndexAt(row), m_dir.path(), caseOfComputers);
      EXPECT_EQ(key.eventComputer, Computer(row));
      RawEventJob job(m_resolver, key);
      job.Run();
      ASSERT_TRUE(job.result() && job.result()->ok())
          << Computer(row).toStdString() << " " << Number(row);
      const QString& xml = job.result()->value();
      EXPECT_TRUE(xml.contains(QStringLiteral("<Computer>%1</Computer>").arg(Computer(row))))
          << xml.toStdString();
      EXPECT_TRUE(xml.contains(QStringLiteral(">%1</Data>").arg(OwnUser(row))));
      found.insert(Computer(row) + u'/' + QString::number(Number(row)));
    }
  }
  EXPECT_EQ(found, (std::set<QString>{"DC1/5", "WS01/5", "WS02/5", "WS01/650", "WS02/650"}));
}

// One computer's failed logons across the case: chosen in Connect with a filter on the code, or
// written in the filter as Computer Name and Event Code, the same events and only those.
TEST_F(CaseListTest, AFilterOnOneComputersFailedLogonsFindsThemAcrossTheCase) {
  std::vector<CustomFilterRow> rows = {
      {QStringLiteral("WS02"), FieldCaption(Field::ComputerName), Field::ComputerName},
      {QStringLiteral("4625"), FieldCaption(Field::EventCode), Field::EventCode}};
  const std::optional<CustomClause> both = BuildCustomClause(rows, QLocale::c());
  ASSERT_TRUE(both);
  rows.erase(rows.begin());
  const std::optional<CustomClause> code = BuildCustomClause(rows, QLocale::c());
  ASSERT_TRUE(code);
  const std::pair<QString, qint32> cases[] = {
      {CurrentLogQuery(Log::All, both->clause, {}), 350 + 3},  // Security's odd numbers, System's
      {CurrentLogQuery(Log::All, code->clause, {}, QStringLiteral("WS02")), 350 + 3},
      {CurrentLogQuery(Log::Security, code->clause, {}, QStringLiteral("ws02")), 350}};
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query.toStdString());
    List(query);
    ASSERT_EQ(m_list.rowCount(), expected);
    for (qint32 r = 0; r < m_list.rowCount(); ++r) {
      ASSERT_EQ(Computer(ViewRow{r}), QStringLiteral("WS02"));
      ASSERT_EQ(m_list.FieldText(ViewRow{r}, Field::EventCode), QStringLiteral("4625"));
    }
    ExpectEveryRowItsOwn();
  }
}

}  // namespace
}  // namespace corvane
