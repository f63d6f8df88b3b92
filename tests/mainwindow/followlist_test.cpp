// Rows added to a sorted list while new events are followed: their place in the order, the
// selection kept with its events.
#include "mainwindow/eventlist.h"

#include "support/eventfixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;

EventSpec At(qint64 number, const char* time, const char* source, qint64 code) {
  return EventSpec{number, "Application", "information", source, code, time, "m"};
}

// Three events listed, two more arrived; each new one ties with an old one on one column.
const std::vector<EventSpec> kOld = {At(1, "20240101000000", "b", 30),
                                     At(2, "20240103000000", "a", 10),
                                     At(3, "20240102000000", "c", 20)};
const std::vector<EventSpec> kNew = {At(4, "20240102000000", "b", 20),
                                     At(5, "20240104000000", "a", 5)};

class FollowListTest : public ::testing::Test {
 protected:
  FollowListTest()
      : m_list(DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates))) {
    m_list.RedrawColumns(NormalColumnSet());
    for (const EventSpec& shape : kOld) m_store->Append(MakeEvent(shape));
    m_store->FinishAppending();
    m_list.SetStore(m_store);
  }

  // The new events as the follower delivers them: read into a store of their own, appended to
  // the listed one.
  void Arrive(const std::vector<EventSpec>& shapes) {
    const quint32 before = m_store->size();
    EventStore batch(EventStore::Unindexed{});
    for (const EventSpec& shape : shapes) batch.Append(MakeEvent(shape));
    batch.FinishAppending();
    m_store->AppendStore(std::move(batch));
    m_list.AddEvents(m_store, before);
    // The runs a view is told of hold exactly the new events' rows, top to bottom, apart.
    qint32 covered = 0;
    std::optional<qint32> end;
    for (const EventList::RowRun& run : m_list.RowsOfEventsFrom(StoreIndex{before})) {
      EXPECT_TRUE(!end || run.first.value > *end);
      for (qint32 row = run.first.value; row <= run.last.value; ++row) {
        EXPECT_GE(m_list.IndexAt(ViewRow{row}).value, before);
        ++covered;
      }
      end = run.last.value + 1;
    }
    EXPECT_EQ(covered, qint32(shapes.size()));
  }
  std::vector<QString> Numbers() const {
    std::vector<QString> out;
    for (qint32 r = 0; r < m_list.rowCount(); ++r)
      out.push_back(m_list.FieldText(ViewRow{r}, Field::EventNumber));
    return out;
  }
  int Col(FieldId field) const { return m_list.columns().fieldColumn[field]; }

  std::shared_ptr<EventStore> m_store = std::make_shared<EventStore>();
  EventList m_list;
};

struct OrderCase {
  const char* name;
  FieldId column;  // 0: no click, the rows in the order read
  int clicks;
  std::vector<QString> expected;
};

class FollowOrderTest : public FollowListTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(FollowOrderTest, NewRowsStandAfterTheirEqualsInTheOrderShown) {
  const OrderCase& c = GetParam();
  for (int i = 0; i < c.clicks; ++i) m_list.HeaderClick(Col(c.column));
  Arrive(kNew);
  EXPECT_EQ(Numbers(), c.expected);
  ASSERT_EQ(m_list.rowCount(), 5);
  for (qint32 r = 0; r < 5; ++r) {
    EXPECT_EQ(m_list.RowOf(m_list.IndexAt(ViewRow{r})).value, r);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sorts, FollowOrderTest,
    ::testing::Values(
        OrderCase{"Unsorted", 0, 0, {"1", "2", "3", "4", "5"}},
        OrderCase{"TimeAscending", Field::TimeGenerated, 1, {"1", "3", "4", "2", "5"}},
        OrderCase{"TimeDescending", Field::TimeGenerated, 2, {"5", "2", "3", "4", "1"}},
        OrderCase{"NumberDescending", Field::EventNumber, 2, {"5", "4", "3", "2", "1"}},
        OrderCase{"CodeAscending", Field::EventCode, 1, {"5", "2", "3", "4", "1"}},
        OrderCase{"SourceAscending", Field::SourceName, 1, {"2", "5", "1", "4", "3"}},
        OrderCase{"SourceDescending", Field::SourceName, 2, {"3", "1", "4", "2", "5"}},
        OrderCase{"MessageText", Field::Message, 1, {"1", "2", "3", "4", "5"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST_F(FollowListTest, OrderEqualsASortOfEveryRowOnceMore) {
  // Many arrivals in several batches: clicking the column twice more (a stable sort each way)
  // changes nothing, so each row went where a sort puts it.
  m_list.HeaderClick(Col(Field::TimeGenerated));
  m_list.HeaderClick(Col(Field::TimeGenerated));
  for (int batch = 0; batch < 5; ++batch) {
    std::vector<EventSpec> shapes;
    for (int i = 0; i < 40; ++i) {
      const int n = 10 + batch * 40 + i;
      const QString time = QStringLiteral("202401%1%2")
                               .arg(1 + (n * 7) % 28, 2, 10, QChar('0'))
                               .arg((n * 13) % 24 * 10000, 6, 10, QChar('0'));
      EventSpec shape = At(n, "", "s", n % 3);
      shape.generated = time;
      shapes.push_back(shape);
    }
    Arrive(shapes);
  }
  const std::vector<QString> followed = Numbers();
  m_list.HeaderClick(Col(Field::TimeGenerated));
  m_list.HeaderClick(Col(Field::TimeGenerated));
  EXPECT_EQ(Numbers(), followed);
  EXPECT_EQ(m_list.rowCount(), 203);
}

TEST_F(FollowListTest, SelectionStaysWithItsEvents) {
  m_list.HeaderClick(Col(Field::TimeGenerated));  // 1, 3, 2
  m_list.Select(ViewRow{1});                      // record 3
  m_list.SelectRows(ViewRow{2}, ViewRow{2}, true);
  Arrive(kNew);  // 1, 3, 4, 2, 5
  ASSERT_TRUE(m_list.selectedRow());
  EXPECT_EQ(m_list.GetSelectedRecordNumber().value, 3);
  EXPECT_EQ(m_list.selectedCount(), 2);
  EXPECT_TRUE(m_list.IsRowSelected(ViewRow{1}));
  EXPECT_FALSE(m_list.IsRowSelected(ViewRow{2}));  // the new record 4
  EXPECT_TRUE(m_list.IsRowSelected(ViewRow{3}));   // record 2
  EXPECT_EQ(m_list.SelectedRuns().size(), 2u);
  // The new events read as any other: message, find.
  EXPECT_EQ(m_list.RowMessage(ViewRow{4}), QStringLiteral("m"));
  EXPECT_EQ(m_list.store()->FirstWithNumber(RecordNumber{5}).value_or(StoreIndex{99}).value, 4u);
}

}  // namespace
}  // namespace corvane
