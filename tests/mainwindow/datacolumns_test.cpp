// Data columns on the core list: cells, sorting, find, the report model and the copy.
#include "events/datacolumn.h"
#include "mainwindow/columnset.h"
#include "mainwindow/eventlist.h"
#include "mainwindow/rowcopy.h"
#include "reports/eventlistreportmodel.h"
#include "support/eventfixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::ColumnsOf;
using testing::EventSpec;
using testing::MakeEvent;
using Items = std::vector<std::pair<QString, QString>>;

// Events in record-number order 1..n; half of them with messages made of their items.
std::shared_ptr<EventStore> StoreOf(const std::vector<Items>& events) {
  auto store = std::make_shared<EventStore>();
  // Numbers start at 1, so before any sort row r holds event r + 1.
  qint64 number = 1;
  for (const Items& items : events) {
    MemoryEvent e = MakeEvent(EventSpec{number, "Security", "audit failure", "Auditing", 4625});
    QStringList strings, lines;
    for (const auto& [name, value] : items) {
      // The items go on every event, while the strings and the message follow only on even
      // numbers. A test with two or more events therefore covers both kinds, and the data cells
      // must come out alike for them.
      e.AddData(name, value);
      strings << value;
      lines << name + QStringLiteral(": ") + value;
    }
    if (number % 2 == 0) {
      e.Set(Property::InsertionStrings, strings)
          .Set(Property::Message, lines.join(QStringLiteral("\r\n")));
    }
    store->Append(e);
    ++number;
  }
  // Called once, after the last Append and before the store is handed to a list or a DataColumn.
  store->FinishAppending();
  return store;
}

ColumnSet WithData(std::vector<QString> names) {
  // The two fields take positions 0 and 1, so data columns start at 2 in the tests that use this
  // set.
  ColumnSet set = ColumnsOf({Field::EventNumber, Field::SourceName});
  set.dataColumns = std::move(names);
  return set;
}

class DataColumnsTest : public ::testing::Test {
 protected:
  void Load(const std::vector<Items>& events, const ColumnSet& columns) {
    // The columns are set before the store, so the events arrive in a list that already has its
    // data columns.
    m_list.RedrawColumns(columns);
    m_list.SetStore(StoreOf(events));
  }
  QStringList Column(int position) const {
    QStringList out;
    for (qint32 r = 0; r < m_list.rowCount(); ++r) out << m_list.Cell(ViewRow{r}, position);
    return out;
  }
  // A fixed locale keeps the texts from depending on the machine's settings.
  EventList m_list{DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates))};
};

TEST_F(DataColumnsTest, CellsShowEachEventsValuesWhateverTheMessage) {
  Load({{{"IpAddress", "10.0.0.5"}, {"Sid", "S-1"}, {"Sid", "S-2"}},
        {{"ipaddress", "::1"}},
        {{"Other", "x"}}},
       WithData({"IpAddress", "Sid", "Missing"}));
  ASSERT_EQ(m_list.columnCount(), 5);
  // Names match without regard to letter case, so "ipaddress" fills the IpAddress column; an event
  // without the item gives an empty cell.
  EXPECT_EQ(Column(2), (QStringList{"10.0.0.5", "::1", ""}));
  // Two items of the same name in one event share a cell, joined by ", " in their stored order.
  EXPECT_EQ(Column(3), (QStringList{"S-1, S-2", "", ""}));
  EXPECT_EQ(Column(4), (QStringList{"", "", ""}));
  EXPECT_EQ(m_list.Cell(ViewRow{0}, 1), u"Auditing");  // the fields keep their places
}

// One round of the sort test: the values are loaded in this order and compared with the column
// after one click; a second click gives the other direction.
struct SortCase {
  const char* what;
  QStringList values;  // one event each; "" for an event without the item
  QStringList ascending;
};

TEST_F(DataColumnsTest, SortOrdersTextsAndNumbersAndTogglesTheDirection) {
  const std::vector<SortCase> cases = {
      {"numbers as numbers",
       {"10", "9", "", "100", "-1", "2.5"},
       {"", "-1", "2.5", "9", "10", "100"}},
      {"one text makes all texts", {"10", "9", "x", "100"}, {"10", "100", "9", "x"}},
      {"letter case aside", {"bob", "Alice", "alice", "Carol"}, {"Alice", "alice", "bob", "Carol"}},
      {"hexadecimal is text",
       {"0xc000006d", "0x0", "0xC000006A"},
       {"0x0", "0xC000006A", "0xc000006d"}},
  };
  for (const SortCase& c : cases) {
    std::vector<Items> events;
    for (const QString& v : c.values) {
      // An empty value becomes an event with some other item, so its Status cell is empty because
      // the item is missing, not because it holds an empty text.
      events.push_back(v.isEmpty() ? Items{{"Other", "o"}} : Items{{"Status", v}});
    }
    Load(events, WithData({"Status"}));
    // The list is reused from case to case, yet the first click after a load has to give ascending
    // order.
    m_list.HeaderClick(2);
    EXPECT_EQ(Column(2), c.ascending) << c.what;
    m_list.HeaderClick(2);
    QStringList descending = c.ascending;
    std::reverse(descending.begin(), descending.end());
    // Equal texts keep their order in both directions (a stable sort).
    if (QString(c.what) == "letter case aside") {
      // A plain reversal would put "alice" before "Alice". The two compare equal, so they stay in
      // the order they were loaded.
      descending = QStringList{"Carol", "bob", "Alice", "alice"};
    }
    EXPECT_EQ(Column(2), descending) << c.what;
    // For a data column the sort key is its position in the list, here 2.
    EXPECT_EQ(m_list.sortState().sortKey, 2) << c.what;
  }
}

TEST_F(DataColumnsTest, FindMatchesTheCellTexts) {
  Load({{{"TargetUserName", "alice"}},
        {{"TargetUserName", "BOB"}},
        {{"IpAddress", "bob"}},
        {{"TargetUserName", "x"}, {"TargetUserName", "bobby"}},
        {{"TargetUserName", "carol"}}},
       WithData({"TargetUserName"}));
  m_list.Select(ViewRow{0});
  // "x, b" runs across the joint between two values, so it is found only in the joined cell "x,
  // bobby" of row 3; "zz" is in no row, and both sides must then be empty.
  for (const QString& text :
       {QStringLiteral("bob"), QStringLiteral("x, b"), QStringLiteral("zz")}) {
    std::optional<ViewRow> expected;
    // With row 0 selected, walking rows 1 to 4 visits every other row in search order, so the
    // expected row needs no wrap.
    for (qint32 r = 1; r < m_list.rowCount() && !expected; ++r) {
      if (m_list.RowContains(ViewRow{r}, text)) expected = ViewRow{r};
    }
    EXPECT_EQ(m_list.FindNext(text), expected) << text.toStdString();
  }
  EXPECT_EQ(m_list.FindNext(QStringLiteral("bob")), ViewRow{1});
  m_list.Select(ViewRow{1});
  EXPECT_EQ(m_list.FindNext(QStringLiteral("bob")), ViewRow{3});  // not row 2: IpAddress is hidden
}

TEST_F(DataColumnsTest, ReportsCarryTheDataColumns) {
  Load({{{"IpAddress", "10.0.0.5"}}}, WithData({"IpAddress"}));
  const EventListReportModel model(m_list);
  // Data columns follow the fields, under the same "Data: " captions the chooser uses.
  EXPECT_EQ(model.captions(), (QStringList{"Event Number", "Source Name", "Data: IpAddress"}));
  EXPECT_EQ(model.Cell(0, 2), u"10.0.0.5");
}

TEST_F(DataColumnsTest, CopiedRowsCarryTheDataColumns) {
  Load({{{"IpAddress", "10.0.0.5"}}}, WithData({"IpAddress"}));
  // The copy takes selected rows, so the row is selected first.
  m_list.Select(ViewRow{0});
  const QString text = CopySelectedRows(m_list, {}).text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("Event Number\tSource Name\tData: IpAddress\n")))
      << text.toStdString();
  // The leading tab shows that the source name is not the first cell; the value follows it in
  // column order.
  EXPECT_TRUE(text.contains(QStringLiteral("\tAuditing\t10.0.0.5"))) << text.toStdString();
}

TEST(DataColumnTest, MostFrequentValuesCountEventsOnce) {
  const auto store = StoreOf({{{"User", "a"}},
                              {{"User", "b"}, {"User", "b"}},
                              {{"User", "b"}},
                              {{"User", "c"}},
                              {{"User", "a"}},
                              {{"User", "b"}}});
  // The column is asked for as "user" although the items are named "User"; the counts below need
  // the match to ignore letter case.
  const DataColumn column(*store, QStringLiteral("user"));
  const std::vector<DataColumn::Count> top = column.MostFrequent(2);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].value, u"b");
  // Events 2, 3 and 6 hold "b". Event 2 holds it twice but counts once, so the result is 3 and not
  // 4.
  EXPECT_EQ(top[0].events, 3u);
  EXPECT_EQ(top[1].value, u"a");
  // Events 1 and 5 hold "a"; "c", with one event, falls outside the limit of 2.
  EXPECT_EQ(top[1].events, 2u);
  // A name that no event carries gives an empty list, with no entry for the empty text.
  EXPECT_TRUE(DataColumn(*store, QStringLiteral("none")).MostFrequent(5).empty());
}

}  // namespace
}  // namespace corvane
