// The details window's rules without the window: its rows, values, steps, layout, and finding
// a listed event again in its log.
#include "details/eventdetails.h"

#include "app/globals.h"
#include "details/rawevent.h"
#include "events/loader.h"
#include "events/logselection.h"
#include "events/recordtext.h"
#include "events/source/evtx/evtxbackend.h"
#include "support/eventfixtures.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;

class EventDetailsTest : public ::testing::Test {
 protected:
  EventDetailsTest()
      : m_list(DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates))) {}

  void Load(const ColumnSet& columns, int events = 3) {
    auto store = std::make_shared<EventStore>();
    for (int i = 1; i <= events; ++i) {
      store->Append(MakeEvent(EventSpec{i, "Application", "warning", QStringLiteral("Src%1").arg(i),
                                        100 + i, "20240105093015.000000-000",
                                        QStringLiteral("Message %1\r\nline two").arg(i)}));
    }
    m_list.RedrawColumns(columns);
    m_list.SetStore(store);
  }

  EventList m_list;
};

TEST_F(EventDetailsTest, FifteenRowsShownFieldsFirstInColumnOrder) {
  using namespace Field;
  struct Case {
    const char* name;
    ColumnSet columns;
    std::vector<FieldId> first;  // the rows that lead, in order
  };
  const Case cases[] = {
      {"normal",
       NormalColumnSet(),
       {EventNumber, Type, TimeGenerated, SourceName, EventCode, User}},
      {"full", FullColumnSet(), {EventNumber, Type, TimeGenerated, TimeWritten, SourceName}},
      {"custom without the message",
       testing::ColumnsOf({User, EventCode}),
       {User, EventCode, Category}},
      {"only the message", testing::ColumnsOf({Message}), {Category, CategoryText, ComputerName}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EventDetails details(c.columns);
    ASSERT_EQ(details.rows().size(), 15u);
    for (size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(details.rows()[i].field, c.first[i]) << i;
      EXPECT_EQ(details.rows()[i].caption, FieldCaption(c.first[i]));
    }
    // Hidden fields follow in field order; every field but the message appears once.
    std::vector<FieldId> seen;
    FieldId lastHidden = 0;
    for (const DetailRow& row : details.rows()) {
      EXPECT_NE(row.field, Message);
      seen.push_back(row.field);
      if (row.column == -1) {
        EXPECT_GT(row.field, lastHidden);
        lastHidden = row.field;
      }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  }
}

TEST_F(EventDetailsTest, ValuesAreTheCellsOrTheStoredTextsAndTheMessageOnlyWhenShown) {
  for (const bool messageShown : {true, false}) {
    SCOPED_TRACE(messageShown);
    const ColumnSet columns =
        messageShown ? testing::ColumnsOf({Field::Message, Field::TimeGenerated, Field::User})
                     : testing::ColumnsOf({Field::TimeGenerated, Field::User});
    Load(columns);
    m_list.Select(ViewRow{1});
    const EventDetails details(columns);
    const DetailValues values = details.Fill(m_list);
    ASSERT_EQ(values.values.size(), 15u);
    EXPECT_EQ(values.values[0], m_list.Cell(ViewRow{1}, columns.fieldColumn[Field::TimeGenerated]));
    EXPECT_EQ(values.values[1], QStringLiteral("SYSTEM"));  // as the cell shows it
    const QString record = m_list.RecordText(ViewRow{1});
    for (size_t i = 2; i < 15; ++i) {
      EXPECT_EQ(values.values[i], GetRecordField(record, details.rows()[i].field))
          << details.rows()[i].caption.toStdString();
    }
    EXPECT_EQ(values.message.has_value(), messageShown);
    if (messageShown) {
      EXPECT_EQ(*values.message, QStringLiteral("Message 2\r\nline two"));
    }
  }
}

TEST_F(EventDetailsTest, TheEventsNamedDataFollowTheSelectedRow) {
  auto store = std::make_shared<EventStore>();
  store->Append(MakeEvent(EventSpec{1})
                    .AddData("TargetUserName", "alice")
                    .AddData("Sid", "S-1")
                    .AddData("Sid", "S-2"));
  store->Append(MakeEvent(EventSpec{2}));
  m_list.RedrawColumns(NormalColumnSet());
  m_list.SetStore(store);
  const EventDetails details(NormalColumnSet());
  m_list.Select(ViewRow{0});
  using Items = std::vector<std::pair<QString, QString>>;
  EXPECT_EQ(details.Fill(m_list).data,
            (Items{{"TargetUserName", "alice"}, {"Sid", "S-1"}, {"Sid", "S-2"}}));
  m_list.Select(ViewRow{1});
  EXPECT_TRUE(details.Fill(m_list).data.empty());
  EXPECT_EQ(details.Fill(m_list).values.size(), 15u);  // the fields' rows stay as they were
}

TEST_F(EventDetailsTest, StepsWrapAtBothEnds) {
  struct Case {
    DetailStep step;
    qint32 from;
    qint32 rows;
    qint32 to;
  };
  const Case cases[] = {
      {DetailStep::First, 2, 4, 0},    {DetailStep::Last, 0, 4, 3},
      {DetailStep::Next, 1, 4, 2},     {DetailStep::Next, 3, 4, 0},
      {DetailStep::Previous, 2, 4, 1}, {DetailStep::Previous, 0, 4, 3},
      {DetailStep::First, 0, 1, 0},    {DetailStep::Previous, 0, 1, 0},
      {DetailStep::Next, 0, 1, 0},     {DetailStep::Last, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.step) << " from " << c.from << " of " << c.rows);
    EXPECT_EQ(EventDetails::StepFrom(c.step, ViewRow{c.from}, c.rows).value, c.to);
  }
}

TEST_F(EventDetailsTest, LayoutFollowsTheSize) {
  const DetailsLayout open = EventDetails::Layout(5745, 4555);
  EXPECT_EQ(open.listWidth, 5515);
  EXPECT_EQ(open.listHeight, 2555);
  EXPECT_EQ(open.detailTop, 2755);
  EXPECT_EQ(open.buttonTop, 4080);
  EXPECT_EQ(open.okLeft, 4195);
  EXPECT_EQ(open.gripLeft, 5490);
  const DetailsLayout big = EventDetails::Layout(9000, 7000);
  EXPECT_EQ(big.listHeight, 5000);
  EXPECT_EQ(big.okLeft, 7450);
  EXPECT_EQ(big.buttonTop, 6525);
  // Taller where the fields need it, wider where the buttons do.
  EXPECT_EQ(EventDetails::OpenInnerHeight(2000), 4555);
  EXPECT_EQ(EventDetails::OpenInnerHeight(5000), 7000);
  EXPECT_EQ(EventDetails::LeastInnerWidth(3000), EventDetails::kMinWidth);
  EXPECT_EQ(EventDetails::LeastInnerWidth(4500), 6155);
}

// Finding the event again: by log and number, and only while it is still the event listed.
TEST(RawEventTest, FindsTheListedEventAndRefusesAnotherOne) {
  auto backend = std::make_shared<MemoryBackend>();
  SourceResolver resolver;
  resolver.SetBackend(ComputerKind::Path, backend);
  MemoryComputer computer;
  for (int i = 1; i <= 3; ++i) {
    computer.events.push_back(MakeEvent(EventSpec{i, "System", "error", "Disk", 7})
                                  .SetRawText(QStringLiteral("raw %1").arg(i)));
  }
  // The same record number in another log.
  computer.events.push_back(MakeEvent(EventSpec{2, "Application", "error", "Disk", 7})
                                .SetRawText(QStringLiteral("other log")));
  backend->SetComputer(QStringLiteral("/logs"), computer);

  EventStore store;
  for (const MemoryEvent& event : computer.events) store.Append(event);
  store.FinishAppending();

  const auto run = [&](StoreIndex index) {
    RawEventJob job(resolver, KeyOf(store, index, QStringLiteral("/logs")));
    std::thread worker([&job] { job.Run(); });
    worker.join();
    return *job.result();
  };
  const Result<QString> second = run(StoreIndex{1});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), QStringLiteral("raw 2"));
  EXPECT_EQ(run(StoreIndex{3}).value(), QStringLiteral("other log"));

  // The log changed since the load: the number now names another event.
  backend->computer(QStringLiteral("/logs"))->events[1] =
      MakeEvent(EventSpec{2, "System", "information", "Other", 9}).SetRawText(QStringLiteral("x"));
  const Result<QString> changed = run(StoreIndex{1});
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().code, ErrorCode::NotFound);
  EXPECT_TRUE(changed.error().message.contains(QStringLiteral("changed")));

  // A source that keeps nothing beyond the properties says so.
  backend->computer(QStringLiteral("/logs"))->events[0].SetRawText(QString());
  EXPECT_EQ(run(StoreIndex{0}).error().code, ErrorCode::NotAvailable);
}

// A real log read in parts of three chunks: each listed event is found again, as itself.
TEST(RawEventTest, SampleEventsReadInPartsAreFoundAsThemselves) {
  CORVANE_REQUIRE_SAMPLES(dir);
  const QString file = dir + QStringLiteral("/security.evtx");
  SourceResolver resolver;
  resolver.SetBackend(ComputerKind::Path, std::make_shared<evtx::EvtxBackend>(3));
  LoadRequest request;
  request.monikerText = SecurityMoniker(file);
  request.queryText = LogQuery(Log::Security, {});
  LoadJob load(resolver, request);
  load.Run();
  const EventStore& store = *load.outcome().store;
  ASSERT_GT(store.size(), 1000u);
  for (const quint32 at : {0u, store.size() / 3, store.size() / 2, store.size() - 1}) {
    const RawEventKey key = KeyOf(store, StoreIndex{at}, file);
    RawEventJob job(resolver, key);
    job.Run();
    ASSERT_TRUE(job.result() && job.result()->ok()) << at;
    const QString& xml = job.result()->value();
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<Event ")));
    EXPECT_TRUE(
        xml.contains(QStringLiteral("<EventRecordID>%1</EventRecordID>").arg(key.recordNumber)));
    EXPECT_TRUE(xml.contains(QStringLiteral("<EventID>%1</EventID>").arg(*key.eventCode)));
  }
}

}  // namespace
}  // namespace corvane
