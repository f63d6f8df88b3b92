// A folder of several computers' logs: which computers it holds, every event once with its own
// computer and log, a query on one computer leaving the others unread, copies listed once.
#include "events/loader.h"
#include "events/source/backends.h"
#include "events/source/case/casefolder.h"

#include "../journal/journalexport.h"
#include "support/caselogs.h"
#include "support/evtxwriter.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace corvane {
namespace {

using testing::EvtxWriter;

// Writes `path` with the events `first`..`last` of `computer`'s log `channel`; `computerOf`, when
// given, names each event's computer instead.
void WriteLog(const QString& path, const QString& computer, const QString& channel, quint64 first,
              quint64 last, const std::function<QString(quint64)>& computerOf = {},
              int recordsPerChunk = 0) {
  const auto named = [&](quint64 id) { return computerOf ? computerOf(id) : computer; };
  ASSERT_TRUE(testing::WriteCaseLog(path, named, channel, first, last, recordsPerChunk))
      << path.toStdString();
}

struct Row {
  QString computer;
  QString log;
  qint64 record;
  bool operator<(const Row& o) const {
    return std::tie(computer, log, record) < std::tie(o.computer, o.log, o.record);
  }
};

struct Walked {
  std::vector<Row> rows;
  QStringList warnings;
  std::vector<SkippedLog> skipped;
  std::optional<Error> error;
};

Walked Walk(const QString& path, const QString& query) {
  Walked walked;
  auto service = MakeDefaultResolver().Connect(PlainMoniker(path));
  if (!service) {
    walked.error = service.error();
    return walked;
  }
  auto cursor = service.value()->ExecQuery(query);
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    if (!next) {
      walked.error = next.error();
      break;
    }
    if (!next.value()) {
      break;
    }
    const EventObject& event = *next.value();
    walked.rows.push_back(Row{event.Get(Property::ComputerName).text(),
                              event.Get(Property::Logfile).text(),
                              event.Get(Property::RecordNumber).integer()});
  }
  walked.warnings = cursor->TakeWarnings() + cursor->TakeNotes();
  walked.skipped = cursor->TakeSkippedLogs();
  return walked;
}

std::map<std::pair<QString, QString>, int> Counts(const std::vector<Row>& rows) {
  std::map<std::pair<QString, QString>, int> counts;
  for (const Row& row : rows) {
    ++counts[{row.computer, row.log}];
  }
  return counts;
}

QStringList Names(const cases::CaseFolder& folder) {
  QStringList names;
  for (const cases::CaseComputer& computer : folder.computers) {
    QStringList logs;
    for (const cases::CaseLog& log : computer.logs) {
      logs.append(log.name);
    }
    names.append(computer.name + u':' + logs.join(u','));
  }
  return names;
}

class CaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString At(const QString& relative) const { return m_dir.filePath(relative); }
  QTemporaryDir m_dir;
};

TEST_F(CaseTest, FindsTheComputersOfEachLayout) {
  // Hosts in folders of their own, to any depth; a heap of two hosts' files beside them; a
  // host folder whose logs name no computer (empty) is known by its folder.
  WriteLog(At("WS01/C/Windows/System32/winevt/Logs/Security.evtx"), "WS01.corp", "Security", 1, 5);
  WriteLog(At("WS01/C/Windows/System32/winevt/Logs/System.evtx"), "WS01.corp", "System", 1, 3);
  // From before the host was renamed: stays with WS01, whose standard logs those are.
  WriteLog(At("WS01/C/Windows/System32/winevt/Logs/Setup.evtx"), "DESKTOP-OLD", "Setup", 1, 2);
  WriteLog(At("DC1/Logs/Security.evtx"), "DC1.corp", "Security", 1, 4);
  WriteLog(At("heap/WS02-Security.evtx"), "WS02.corp", "Security", 1, 2);
  WriteLog(At("heap/WS03_sec.evtx"), "WS03.corp", "Security", 1, 2);
  ASSERT_TRUE(QDir().mkpath(At("EMPTY1/Logs")));
  {
    EvtxWriter writer;
    ASSERT_TRUE(writer.WriteFile(At("EMPTY1/Logs/Application.evtx")));
  }

  Result<cases::CaseFolder> found = cases::FindComputers(m_dir.path());
  ASSERT_TRUE(found.ok()) << found.error().message.toStdString();
  EXPECT_TRUE(found.value().IsCase());
  EXPECT_FALSE(found.value().OneComputerFolder());
  EXPECT_EQ(Names(found.value()), (QStringList{"DC1.corp:Security", "EMPTY1:Application",
                                               "WS01.corp:Security,System,Setup",
                                               "WS02.corp:Security", "WS03.corp:Security"}));

  // One computer's logs folder opens as it always has.
  Result<cases::CaseFolder> one = cases::FindComputers(At("WS01/C/Windows/System32/winevt/Logs"));
  ASSERT_TRUE(one.ok());
  EXPECT_TRUE(one.value().OneComputerFolder());
  // Its host folder holds the same computer, found below.
  Result<cases::CaseFolder> host = cases::FindComputers(At("WS01"));
  ASSERT_TRUE(host.ok());
  EXPECT_FALSE(host.value().IsCase());
  EXPECT_FALSE(host.value().OneComputerFolder());
  EXPECT_EQ(host.value().computers.front().name, QStringLiteral("WS01.corp"));
  EXPECT_EQ(Walk(At("WS01"), QStringLiteral("Select * from Win32_NTLogEvent")).rows.size(), 10u);

  // A folder with no log anywhere below says so.
  ASSERT_TRUE(QDir().mkpath(At("nothing/deeper")));
  Result<cases::CaseFolder> none = cases::FindComputers(At("nothing"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code, ErrorCode::NotFound);
}

// A host's log whose records name two computers (events of another among its own) names the
// host by the one most of them name, not by its folder, which no event names.
TEST_F(CaseTest, AHostWhoseLogNamesTwoComputersIsNamedByTheMostFrequent) {
  EvtxWriter writer;
  for (quint64 id = 1; id <= 120; ++id) {
    testing::EvtxEvent event;
    event.recordId = id;
    event.timeCreated = testing::kCaseTicks2026 + id * 10000000ULL;
    event.providerName = QStringLiteral("Microsoft-Windows-Security-Auditing");
    event.eventId = 4624;
    event.channel = QStringLiteral("Security");
    event.computer = id % 10 == 0 ? QStringLiteral("TEMP-PC") : QStringLiteral("WIN-7");
    ASSERT_TRUE(writer.Add(event));
  }
  ASSERT_TRUE(QDir().mkpath(At("host7/Logs")));
  ASSERT_TRUE(writer.WriteFile(At("host7/Logs/Security.evtx")));
  WriteLog(At("WS01/Logs/Security.evtx"), "WS01", "Security", 1, 3);

  Result<cases::CaseFolder> found = cases::FindComputers(m_dir.path());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(Names(found.value()), (QStringList{"WIN-7:Security", "WS01:Security"}));
  // Its log is read for a query on either computer its records name.
  for (const auto& [computer, count] : {std::pair{"WIN-7", 108}, std::pair{"TEMP-PC", 12}}) {
    const Walked one = Walk(m_dir.path(), QStringLiteral("Select * from Win32_NTLogEvent Where "
                                                         "ComputerName='%1'")
                                              .arg(QString::fromLatin1(computer)));
    EXPECT_EQ(one.rows.size(), size_t(count)) << computer;
  }
}

TEST_F(CaseTest, EveryEventOnceWithItsOwnComputerAndLogAndAComputerNarrowsTheFilesRead) {
  WriteLog(At("WS01/Security.evtx"), "WS01", "Security", 1, 6);
  WriteLog(At("WS01/System.evtx"), "WS01", "System", 1, 2);
  WriteLog(At("WS02/Security.evtx"), "WS02", "Security", 1, 4);  // the same record numbers
  WriteLog(At("WS02/System.evtx"), "WS02", "System", 1, 3);

  const Walked all = Walk(m_dir.path(), QStringLiteral("Select * from Win32_NTLogEvent"));
  ASSERT_FALSE(all.error);
  const std::map<std::pair<QString, QString>, int> expected = {{{"WS01", "Security"}, 6},
                                                               {{"WS01", "System"}, 2},
                                                               {{"WS02", "Security"}, 4},
                                                               {{"WS02", "System"}, 3}};
  EXPECT_EQ(Counts(all.rows), expected);

  // WS02's Security log cannot be read: a query on WS01 never opens it once its computers are
  // known, All Computers steps over it and says so, and a query on WS02's Security alone fails
  // with its reason.
  const QString onWs01 = QStringLiteral(
      "Select * from Win32_NTLogEvent Where ComputerName='ws01' and (EventCode=4625 or "
      "Logfile='System')");
  ASSERT_EQ(Walk(m_dir.path(), onWs01).rows.size(), 5u);
  for (const QString& folder : {m_dir.path(), At("WS01"), At("WS02")}) {
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
  }
  ASSERT_TRUE(QFile::setPermissions(At("WS02/Security.evtx"), QFile::ReadOwner));
  testing::AsUnprivilegedUser user;
  if (!user.unprivileged() || QFile(At("WS02/Security.evtx")).open(QIODevice::ReadOnly)) {
    GTEST_SKIP() << "no user without the right to read every file";
  }
  const Walked one = Walk(m_dir.path(), onWs01);
  ASSERT_FALSE(one.error);
  EXPECT_TRUE(one.skipped.empty());
  EXPECT_EQ(Counts(one.rows), (std::map<std::pair<QString, QString>, int>{
                                  {{"WS01", "Security"}, 3}, {{"WS01", "System"}, 2}}));

  const Walked stepped = Walk(m_dir.path(), QStringLiteral("Select * from Win32_NTLogEvent"));
  ASSERT_FALSE(stepped.error);
  EXPECT_EQ(stepped.rows.size(), 11u);
  ASSERT_EQ(stepped.skipped.size(), 1u);
  EXPECT_EQ(stepped.skipped.front().log, QStringLiteral("Security of WS02"));

  const Walked alone =
      Walk(m_dir.path(), QStringLiteral("Select * from Win32_NTLogEvent Where "
                                        "ComputerName='WS02' and Logfile='Security'"));
  ASSERT_TRUE(alone.error);
  EXPECT_TRUE(alone.error->message.contains(QStringLiteral("Security.evtx")))
      << alone.error->message.toStdString();
}

// A log that names another computer only in a chunk its sample passes over (30 chunks of 100
// records; the third names OLD). A query on OLD still reads the file.
TEST_F(CaseTest, AComputerNamedOnlyInsideALogIsNotLeftUnread) {
  WriteLog(
      At("WS01/System.evtx"), QString(), "System", 1, 3000,
      [](quint64 id) { return id > 200 && id <= 300 ? QStringLiteral("OLD") : "WS01"; }, 100);
  WriteLog(At("WS02/System.evtx"), "WS02", "System", 1, 10);
  Result<cases::CaseFolder> found = cases::FindComputers(m_dir.path());
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found.value().computers.front().logs.front().sampledComputer, QStringLiteral("WS01"));
  const Walked old = Walk(m_dir.path(), QStringLiteral("Select * from Win32_NTLogEvent Where "
                                                       "ComputerName='OLD'"));
  EXPECT_EQ(Counts(old.rows),
            (std::map<std::pair<QString, QString>, int>{{{"OLD", "System"}, 100}}));
  // Nor is a log of two computers taken for one computer's alone.
  const Walked ws01 = Walk(m_dir.path(), QStringLiteral("Select * from Win32_NTLogEvent Where "
                                                        "ComputerName='ws01'"));
  EXPECT_EQ(Counts(ws01.rows),
            (std::map<std::pair<QString, QString>, int>{{{"WS01", "System"}, 2900}}));
}

// A Linux host's journal folder beside Windows hosts: a computer of its own, named by the
// host its entries name, with the three logs the journal is mapped onto.
TEST_F(CaseTest, AJournalFolderIsAComputerOfTheCase) {
  CORVANE_REQUIRE_JOURNAL_REMOTE();
  WriteLog(At("WS01/Security.evtx"), "WS01", "Security", 1, 4);
  ASSERT_TRUE(QDir().mkpath(At("lnx/journal/0123456789abcdef0123456789abcdef")));
  std::vector<testing::ExportEntry> entries;
  for (int i = 0; i < 3; ++i) {
    entries.push_back(testing::ExportEntry{1700000000000000ULL + quint64(i) * 1000000ULL,
                                           {{"_HOSTNAME", "lnx1"},
                                            {"PRIORITY", "3"},
                                            {"SYSLOG_IDENTIFIER", "cron"},
                                            {"MESSAGE", "job " + std::to_string(i)}}});
  }
  const QString error = testing::WriteJournal(
      At("lnx/journal/0123456789abcdef0123456789abcdef/system.journal"), entries);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();

  Result<cases::CaseFolder> found = cases::FindComputers(m_dir.path());
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found.value().computers.size(), 2u);
  EXPECT_EQ(found.value().computers.front().name, QStringLiteral("lnx1"));
  EXPECT_EQ(found.value().computers.front().journalFolder, At("lnx/journal"));

  const Walked all = Walk(m_dir.path(), QStringLiteral("Select * from Win32_NTLogEvent"));
  ASSERT_FALSE(all.error) << all.error->message.toStdString();
  std::map<QString, int> byComputer;
  for (const Row& row : all.rows) {
    ++byComputer[row.computer];
  }
  EXPECT_EQ(byComputer, (std::map<QString, int>{{"WS01", 4}, {"lnx1", 3}}));
  EXPECT_EQ(Walk(m_dir.path(), QStringLiteral("Select * from Win32_NTLogEvent Where "
                                              "ComputerName = 'WS01'"))
                .rows.size(),
            4u);
}

TEST_F(CaseTest, ACopiedLogGivesEachRecordOnceAndSaysHowManyWereDropped) {
  WriteLog(At("WS01/Security.evtx"), "WS01", "Security", 1, 10);
  WriteLog(At("WS01/backup/Security.evtx"), "WS01", "Security", 6, 15);  // overlaps 6..10
  WriteLog(At("WS02/Security.evtx"), "WS02", "Security", 1, 10);         // another computer's

  const Walked walked = Walk(m_dir.path(), QStringLiteral("Select * from Win32_NTLogEvent"));
  ASSERT_FALSE(walked.error);
  std::vector<Row> rows = walked.rows;
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end(),
                               [](const Row& a, const Row& b) { return !(a < b) && !(b < a); }),
            rows.end());
  EXPECT_EQ(Counts(rows), (std::map<std::pair<QString, QString>, int>{{{"WS01", "Security"}, 15},
                                                                      {{"WS02", "Security"}, 10}}));
  ASSERT_EQ(walked.warnings.size(), 1);
  EXPECT_TRUE(
      walked.warnings.front().startsWith(QStringLiteral("5 events of the Security log of WS01")))
      << walked.warnings.front().toStdString();
}

TEST_F(CaseTest, LogsOfEveryComputerAndALoadInPartsAsOneWalk) {
  WriteLog(At("WS01/Security.evtx"), "WS01", "Security", 1, 3000);
  WriteLog(At("WS01/Application.evtx"), "WS01", "Application", 1, 50);
  WriteLog(At("WS01/old/Application.evtx"), "WS01", "Application", 40, 60);
  WriteLog(At("WS02/Security.evtx"), "WS02", "Security", 1, 2000);

  const Walked logs = Walk(m_dir.path(), QStringLiteral("Select ComputerName, LogfileName from "
                                                        "Win32_NTEventlogFile"));
  ASSERT_FALSE(logs.error);
  auto service = MakeDefaultResolver().Connect(PlainMoniker(m_dir.path()));
  ASSERT_TRUE(service.ok());
  auto cursor = service.value()->ExecQuery(
      QStringLiteral("Select * from Win32_NTEventlogFile Where ComputerName = 'WS01'"));
  QStringList listed;
  for (auto next = cursor->Next(); next.ok() && next.value(); next = cursor->Next()) {
    listed.append(next.value()->Get(Property::ComputerName).text() + u'/' +
                  next.value()->Get(Property::LogfileName).text());
  }
  EXPECT_EQ(listed, (QStringList{"WS01/Application", "WS01/Security"}));

  // Small parts: each computer's large log is split, and the copies are read whole.
  SourceResolver resolver;
  resolver.SetBackend(ComputerKind::Path, std::make_shared<DiskBackend>(2));
  const QString query = QStringLiteral("Select * from Win32_NTLogEvent");
  LoadRequest request;
  request.monikerText = PlainMoniker(m_dir.path());
  request.queryText = query;
  LoadJob job(resolver, request);
  job.Run();
  ASSERT_FALSE(job.outcome().error);
  const Walked walked = Walk(m_dir.path(), query);
  ASSERT_EQ(job.outcome().store->size(), walked.rows.size());
  EXPECT_EQ(walked.rows.size(), 3000u + 60u + 2000u);
  const EventStore& store = *job.outcome().store;
  for (size_t i = 0; i < walked.rows.size(); ++i) {
    const StoreIndex index{quint32(i)};
    const EventRecord& record = store.record(index);
    ASSERT_EQ(store.pool().At(store.profile(record).computerName), walked.rows[i].computer) << i;
    ASSERT_EQ(store.RecordNumberOf(index).value, quint64(walked.rows[i].record)) << i;
  }
  EXPECT_EQ(job.outcome().warnings,
            QStringList{QStringLiteral("11 events of the Application log of WS01 were also in "
                                       "another copy of that log and are listed once.")});
}

}  // namespace
}  // namespace corvane
