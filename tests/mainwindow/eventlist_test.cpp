// Sorting, selection, record numbers and find on the core list.
#include "mainwindow/eventlist.h"

#include "support/eventfixtures.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;

class EventListTest : public ::testing::Test {
 protected:
  EventListTest()
      : m_list(DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates))) {}

  void Load(const std::vector<EventSpec>& shapes, const ColumnSet& columns = NormalColumnSet()) {
    auto store = std::make_shared<EventStore>();
    for (const EventSpec& shape : shapes) store->Append(MakeEvent(shape));
    m_list.RedrawColumns(columns);
    m_list.SetStore(store);
  }
  // The loader's initial order: two clicks on the first column.
  void LoadSorted(const std::vector<EventSpec>& shapes,
                  const ColumnSet& columns = NormalColumnSet()) {
    Load(shapes, columns);
    m_list.HeaderClick(0);
    m_list.HeaderClick(0);
  }
  std::vector<QString> Column(FieldId field) const {
    std::vector<QString> out;
    for (qint32 r = 0; r < m_list.rowCount(); ++r)
      out.push_back(m_list.FieldText(ViewRow{r}, field));
    return out;
  }
  int Col(FieldId field) const { return m_list.columns().fieldColumn[field]; }

  EventList m_list;
};

EventSpec At(qint64 number, const char* time, const char* source = "S", qint64 code = 1) {
  return EventSpec{number, "Application", "information", source, code, time, "m"};
}

TEST_F(EventListTest, LoadEndsHighestNumberFirstAndClicksAlternate) {
  LoadSorted({At(5, "20240101000000"), At(9, "20240102000000"), At(1, "20240103000000")});
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"9", "5", "1"}));
  m_list.HeaderClick(0);
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"1", "5", "9"}));
  m_list.HeaderClick(0);
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"9", "5", "1"}));
}

TEST_F(EventListTest, EachKeyedColumnKeepsItsOwnDirectionUntilATextSort) {
  LoadSorted({At(1, "20240103000000", "b", 30), At(2, "20240101000000", "a", 10),
              At(3, "20240102000000", "c", 20)});
  const int time = Col(Field::TimeGenerated), code = Col(Field::EventCode);
  const int source = Col(Field::SourceName);
  m_list.HeaderClick(time);
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"2", "3", "1"}));
  m_list.HeaderClick(code);
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"2", "3", "1"}));
  m_list.HeaderClick(time);  // descending: its flag was kept
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"1", "3", "2"}));

  m_list.HeaderClick(time);  // ascending again
  m_list.HeaderClick(source);
  EXPECT_EQ(Column(Field::SourceName), (std::vector<QString>{"a", "b", "c"}));
  m_list.HeaderClick(time);  // the text sort cleared the flags: ascending
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"2", "3", "1"}));

  m_list.HeaderClick(source);  // right after a keyed sort: ascending
  EXPECT_EQ(Column(Field::SourceName), (std::vector<QString>{"a", "b", "c"}));
  m_list.HeaderClick(source);
  EXPECT_EQ(Column(Field::SourceName), (std::vector<QString>{"c", "b", "a"}));
}

TEST_F(EventListTest, NumberKeysSortAsTheirTexts) {
  // Seven-digit keys: 7 < 1000 < 65535; an eight-digit number sorts as text before 9999999.
  Load({At(9999999, "20240101000000", "S", 65535), At(10000000, "20240101000000", "S", 7),
        At(5, "20240101000000", "S", 1000)});
  m_list.HeaderClick(Col(Field::EventNumber));
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"5", "10000000", "9999999"}));
  m_list.HeaderClick(Col(Field::EventCode));
  EXPECT_EQ(Column(Field::EventCode), (std::vector<QString>{"7", "1000", "65535"}));
  EXPECT_EQ(NumberSortKeyText("7", 1), QStringLiteral("0000007"));
  EXPECT_EQ(NumberSortKeyText("-7", 1), QStringLiteral("-0000007"));
  EXPECT_EQ(NumberSortKeyText("", 1), QStringLiteral("0000000"));
  EXPECT_EQ(NumberSortKeyText("4294967296", 1), QString());
}

TEST_F(EventListTest, ShortOrMissingValuesSortFirst) {
  EventSpec noCode = At(3, "20240101000000");
  // A missing event code is an empty cell: the key of 0, equal to the code 0.
  MemoryEvent missing = MakeEvent(noCode);
  missing.Set(Property::EventCode, Value());
  auto store = std::make_shared<EventStore>();
  store->Append(MakeEvent(At(1, "20240102000000", "S", 5)));
  store->Append(MakeEvent(At(2, "", "S", 0)));
  store->Append(missing);
  m_list.RedrawColumns(NormalColumnSet());
  m_list.SetStore(store);
  m_list.HeaderClick(Col(Field::TimeGenerated));
  EXPECT_EQ(Column(Field::EventNumber),
            (std::vector<QString>{"2", "3", "1"}));  // "111111111111" first
  m_list.HeaderClick(Col(Field::EventCode));
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"2", "3", "1"}));
}

// The fast keys give exactly the order of the text keys the rule writes from the cells: a
// stable sort of the current rows by key text, ascending or descending by the column's flag.
TEST_F(EventListTest, KeyedSortsEqualAStableSortByTheTextKeys) {
  // Without outliers each log's numbers ascend, so the first number sort merges three runs
  // (with equal keys across them); with outliers there are too many runs and it sorts.
  for (const bool outliers : {true, false}) {
    SCOPED_TRACE(outliers ? "many runs" : "three runs");
    std::vector<EventSpec> shapes;
    quint32 seed = 12345;
    const auto next = [&seed](quint32 range) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % range;
    };
    const char* logs[] = {"Application", "Security", "System"};
    const char* sources[] = {"Sa", "Sb", "Sc", "Sd"};
    for (int log = 0; log < 3; ++log) {
      for (int i = 0; i < 300; ++i) {
        // With outliers, some times centuries before the rest, below the empty cell's key.
        const int year = outliers && next(20) == 0 ? 1066 + int(next(90)) : 2024;
        const QString time = next(10) == 0 ? QString()
                                           : QStringLiteral("%1%2%3%4%5%6.000000-000")
                                                 .arg(year)
                                                 .arg(1 + next(12), 2, 10, QLatin1Char('0'))
                                                 .arg(1 + next(28), 2, 10, QLatin1Char('0'))
                                                 .arg(next(24), 2, 10, QLatin1Char('0'))
                                                 .arg(next(60), 2, 10, QLatin1Char('0'))
                                                 .arg(next(3), 2, 10, QLatin1Char('0'));
        shapes.push_back(EventSpec{i * 7 + next(3) + (outliers && next(50) == 0 ? 10000000 : 0),
                                   logs[log], "information", sources[next(4)], qint64(next(40)),
                                   time, "m"});
      }
    }
    Load(shapes);
    const auto timeKey = [&](const QString& cell) {
      if (cell.size() < 4) return QStringLiteral("111111111111");
      const DateTimeFormats& f = m_list.formats();
      const QDateTime back = f.locale.toDateTime(cell, f.date + QLatin1Char(' ') + f.time);
      return back.isValid() ? back.toString(QStringLiteral("yyyyMMddHHmmss")) : QString();
    };
    // The same column twice running reuses its keys; a text sort between two such clicks
    // moves the rows, so the keys must be made again.
    for (FieldId field : {Field::EventNumber, Field::TimeGenerated, Field::EventCode,
                          Field::EventNumber, Field::EventNumber, Field::SourceName,
                          Field::EventNumber, Field::TimeGenerated, Field::TimeGenerated}) {
      if (field == Field::SourceName) {
        m_list.HeaderClick(Col(field));
        ASSERT_NE(Column(Field::SourceName).front(), Column(Field::SourceName).back());
        continue;
      }
      // Rows are told apart by more than the sorted column, so the order among equal keys counts.
      const auto identity = [&](qint32 r) {
        QStringList parts;
        for (FieldId f :
             {Field::EventNumber, Field::Logfile, Field::EventCode, Field::TimeGenerated}) {
          parts << m_list.FieldText(ViewRow{r}, f);
        }
        return parts.join(u'|');
      };
      std::vector<std::pair<QString, QString>> expected;  // key, row
      for (qint32 r = 0; r < m_list.rowCount(); ++r) {
        const QString cell = m_list.FieldText(ViewRow{r}, field);
        expected.emplace_back(
            field == Field::TimeGenerated ? timeKey(cell) : NumberSortKeyText(cell, 1),
            identity(r));
      }
      const bool descending = field == Field::EventNumber ? m_list.directions().eventNumberAscending
                              : field == Field::EventCode
                                  ? m_list.directions().eventCodeAscending
                                  : m_list.directions().timeGeneratedAscending;
      std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        return descending ? b.first < a.first : a.first < b.first;
      });
      m_list.HeaderClick(Col(field));
      std::vector<QString> want, got;
      for (const auto& e : expected) want.push_back(e.second);
      for (qint32 r = 0; r < m_list.rowCount(); ++r) got.push_back(identity(r));
      EXPECT_EQ(got, want) << field;
    }
  }
}

TEST_F(EventListTest, EmptyListClicksOnlyTouchTheFlags) {
  Load({});
  m_list.HeaderClick(Col(Field::EventCode));
  EXPECT_TRUE(m_list.directions().eventCodeAscending);
  m_list.HeaderClick(Col(Field::SourceName));
  EXPECT_FALSE(m_list.directions().eventCodeAscending);
}

TEST_F(EventListTest, PlainFirstColumnLoadEndsDescending) {
  ColumnSet set;
  set.fieldColumn.fill(-1);
  set.fieldColumn[Field::SourceName] = 0;
  set.fieldColumn[Field::EventNumber] = 1;
  set.columnCount = 2;
  LoadSorted(
      {At(1, "20240101000000", "b"), At(2, "20240101000000", "a"), At(3, "20240101000000", "c")},
      set);
  EXPECT_EQ(Column(Field::SourceName), (std::vector<QString>{"c", "b", "a"}));
  // A second load keeps the list's sort by column 0: both clicks flip, so it stays descending.
  LoadSorted({At(1, "20240101000000", "b"), At(2, "20240101000000", "a")}, set);
  EXPECT_EQ(Column(Field::SourceName), (std::vector<QString>{"b", "a"}));
}

TEST_F(EventListTest, RecordNumberIsReadWhereverTheColumnIs) {
  const std::vector<EventSpec> shapes = {At(11, "20240101000000"), At(22, "20240101000000"),
                                         At(33, "20240101000000"), At(44, "20240101000000"),
                                         At(55, "20240101000000")};
  ColumnSet atThree;
  atThree.fieldColumn.fill(-1);
  atThree.fieldColumn[Field::Type] = 0;
  atThree.fieldColumn[Field::SourceName] = 1;
  atThree.fieldColumn[Field::User] = 2;
  atThree.fieldColumn[Field::EventNumber] = 3;
  atThree.columnCount = 4;
  ColumnSet hidden = atThree;
  hidden.fieldColumn[Field::EventNumber] = -1;
  hidden.columnCount = 3;
  for (const ColumnSet& set : {NormalColumnSet(), atThree, hidden}) {
    Load(shapes, set);
    m_list.Select(ViewRow{1});
    EXPECT_EQ(m_list.GetSelectedRecordNumber().value, 22);
    EXPECT_EQ(m_list.GetRecordNumber(ViewRow{4}).value, 55);
    EXPECT_EQ(m_list.GetRecordMessage(RecordNumber{22}), QStringLiteral("m"));
  }
  Load({});
  EXPECT_EQ(m_list.GetSelectedRecordNumber().value, 0);
}

TEST_F(EventListTest, SelectionFollowsItsEventThroughASort) {
  Load({At(1, "20240101000000"), At(2, "20240101000000"), At(3, "20240101000000")});
  ASSERT_EQ(m_list.selectedRow(), ViewRow{0});  // the first event added
  m_list.HeaderClick(0);
  m_list.HeaderClick(0);
  EXPECT_EQ(m_list.selectedRow(), ViewRow{2});
  EXPECT_EQ(m_list.GetSelectedRecordNumber().value, 1);
}

// Several selected rows stay selected by their events through a sort, the current row apart
// from them; Select makes one row the whole selection again.
TEST_F(EventListTest, SelectedRowsFollowTheirEventsThroughASort) {
  Load({At(1, "20240101000000"), At(2, "20240101000000"), At(3, "20240101000000"),
        At(4, "20240101000000"), At(5, "20240101000000")});
  using Run = EventList::RowRun;
  EXPECT_EQ(m_list.SelectedRuns(), (std::vector<Run>{{ViewRow{0}, ViewRow{0}}}));
  m_list.SelectRows(ViewRow{1}, ViewRow{2}, true);  // events 1..3
  m_list.SelectRows(ViewRow{4}, ViewRow{9}, true);  // event 5; past the end is ignored
  m_list.SetCurrentRow(ViewRow{4});
  EXPECT_EQ(m_list.selectedCount(), 4);
  m_list.HeaderClick(0);
  m_list.HeaderClick(0);  // 5 4 3 2 1
  EXPECT_EQ(m_list.SelectedRuns(),
            (std::vector<Run>{{ViewRow{0}, ViewRow{0}}, {ViewRow{2}, ViewRow{4}}}));
  EXPECT_EQ(m_list.GetSelectedRecordNumber().value, 5);
  m_list.SelectRows(ViewRow{3}, ViewRow{3}, false);  // event 2 out
  EXPECT_FALSE(m_list.IsRowSelected(ViewRow{3}));
  EXPECT_EQ(m_list.selectedCount(), 3);
  m_list.Select(ViewRow{1});
  EXPECT_EQ(m_list.SelectedRuns(), (std::vector<Run>{{ViewRow{1}, ViewRow{1}}}));
  EXPECT_EQ(m_list.selectedRow(), ViewRow{1});
  m_list.ClearSelection();
  EXPECT_TRUE(m_list.SelectedRuns().empty());
  EXPECT_FALSE(m_list.selectedRow());
}

// A case found by the load adds a column over the rows already ordered: nothing is read or
// sorted again, the selected event stays selected, and a sort goes on by its own column.
TEST_F(EventListTest, OtherColumnsOverTheRowsShownKeepOrderSelectionAndSort) {
  using Field::ComputerName;
  using Field::SourceName;
  LoadSorted(
      {At(1, "20240103000000", "b"), At(2, "20240101000000", "c"), At(3, "20240102000000", "a")});
  m_list.Select(ViewRow{1});  // event 2
  m_list.ChangeColumns(CaseNormalColumnSet());
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"3", "2", "1"}));
  EXPECT_EQ(m_list.GetSelectedRecordNumber().value, 2);
  EXPECT_EQ(m_list.sortState().sortKey, m_list.columnCount());  // the keyed sort's
  ASSERT_GE(Col(ComputerName), 0);
  EXPECT_EQ(m_list.Cell(ViewRow{0}, Col(SourceName)), QStringLiteral("a"));

  // A text sort follows its column to the new place, and the next click turns it round.
  m_list.ChangeColumns(NormalColumnSet());
  m_list.HeaderClick(Col(SourceName));
  ASSERT_EQ(Column(SourceName), (std::vector<QString>{"a", "b", "c"}));
  m_list.ChangeColumns(CaseNormalColumnSet());
  EXPECT_EQ(m_list.sortState().sortKey, Col(SourceName));
  EXPECT_EQ(m_list.Cell(ViewRow{2}, Col(SourceName)), QStringLiteral("c"));
  m_list.HeaderClick(Col(SourceName));
  EXPECT_EQ(Column(SourceName), (std::vector<QString>{"c", "b", "a"}));
  EXPECT_EQ(m_list.GetSelectedRecordNumber().value, 2);
  // A column that goes away takes the sort mark with it.
  m_list.ChangeColumns(testing::ColumnsOf({Field::EventNumber, Field::Type}));
  EXPECT_FALSE(m_list.sortState().sorted);
  EXPECT_EQ(m_list.rowCount(), 3);
}

// Stored times are UTC; a zone shows them as its clocks read, across days, months and the
// hour a summer time skips, and the keyed sort and find follow the texts shown.
TEST_F(EventListTest, TimesAreShownInTheZoneTheFormatsName) {
  const struct {
    const char* zone;  // an IANA name, or an offset in hours
    const char* stored;
    const char* shown;
  } cases[] = {
      {"", "20240105233015", "1/5/2024 11:30:15 PM"},
      {"+1", "20240105233015", "1/6/2024 12:30:15 AM"},
      {"-5", "20240101020000", "12/31/2023 9:00:00 PM"},
      {"+14", "20241231120000", "1/1/2025 2:00:00 AM"},
      {"Europe/Berlin", "20240331005959", "3/31/2024 1:59:59 AM"},
      {"Europe/Berlin", "20240331010000", "3/31/2024 3:00:00 AM"},
      {"Europe/Berlin", "20240715120000", "7/15/2024 2:00:00 PM"},
      {"Asia/Kolkata", "20240229200000", "3/1/2024 1:30:00 AM"},
  };
  for (const auto& c : cases) {
    std::optional<QTimeZone> zone;
    const QByteArray name(c.zone);
    if (name.startsWith('+') || name.startsWith('-')) {
      zone = QTimeZone(name.toInt() * 3600);
    } else if (!name.isEmpty()) {
      zone = QTimeZone(name);
      if (!zone->isValid()) continue;  // no time zone data on this machine
    }
    Load({At(1, c.stored)});
    m_list.SetTimeZone(zone);
    EXPECT_EQ(m_list.FieldText(ViewRow{0}, Field::TimeGenerated), QString::fromLatin1(c.shown))
        << c.zone << " " << c.stored;
  }
  EXPECT_EQ(m_list.ShownZoneName(), QStringLiteral("local time, Asia/Kolkata"));
  m_list.SetTimeZone(std::nullopt);
  EXPECT_EQ(m_list.ShownZoneName(), QStringLiteral("UTC"));

  // Five hours behind UTC, the first event is on the last day of the year before.
  Load({At(1, "20240101020000"), At(2, "20240101060000"), At(3, "20231231230000")});
  m_list.SetTimeZone(QTimeZone(-5 * 3600));
  m_list.Select(ViewRow{1});
  EXPECT_EQ(m_list.FindNext(QStringLiteral("12/31/2023 9:00")), ViewRow{0});
  m_list.HeaderClick(Col(Field::TimeGenerated));
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"3", "1", "2"}));

  // When the clocks go back, a later event shows an earlier time: the sort follows the shown
  // times (2:30 summer time, then 2:10 winter time).
  const QTimeZone berlin("Europe/Berlin");
  if (berlin.isValid()) {
    Load({At(1, "20241027003000"), At(2, "20241027011000")});
    m_list.SetTimeZone(berlin);
    m_list.HeaderClick(Col(Field::TimeGenerated));
    EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"2", "1"}));
  }
}

// Rows 1..5 (1-based); the texts are in the Source Name column.
TEST_F(EventListTest, FindSearchesAfterTheSelectedRowAndWraps) {
  Load({At(1, "20240101000000", "alpha"), At(2, "20240101000000", "beta"),
        At(3, "20240101000000", "ALPHA"), At(4, "20240101000000", "gamma"),
        At(5, "20240101000000", "delta")});
  struct Case {
    int selected;  // 0-based
    const char* text;
    int expected;  // 0-based, -1 for none
    bool backwards = false;
  };
  const Case cases[] = {
      {0, "alpha", 2},   // first pass from row 2, letter case ignored
      {2, "alpha", 0},   // wraps to the first rows
      {4, "beta", 1},    // last selected: only the second pass
      {4, "delta", -1},  // only the selected row holds it
      {3, "delta", 4},   // last but one selected: first pass tests the last row
      {3, "gamma", -1},
      {0, "Informat", 1},  // the Type column, "Information"
      {1, "Lph", 2},
      {0, "", -1},
      // Find Previous: up from the row above, then up from the last row.
      {3, "alpha", 2, true},
      {2, "alpha", 0, true},
      {0, "alpha", 2, true},
      {0, "delta", 4, true},
      {4, "delta", -1, true},
      {1, "beta", -1, true},
  };
  for (const Case& c : cases) {
    m_list.Select(ViewRow{c.selected});
    const std::optional<ViewRow> found = m_list.FindNext(QString::fromLatin1(c.text), c.backwards);
    EXPECT_EQ(found ? found->value : -1, c.expected)
        << c.selected << " " << c.text << (c.backwards ? " backwards" : "");
  }
}

TEST_F(EventListTest, FindOnlySearchesShownColumns) {
  ColumnSet set;
  set.fieldColumn.fill(-1);
  set.fieldColumn[Field::EventNumber] = 0;
  set.columnCount = 1;
  Load({At(1, "20240101000000", "alpha"), At(2, "20240101000000", "alpha")}, set);
  EXPECT_FALSE(m_list.FindNext(QStringLiteral("alpha")));
  EXPECT_EQ(m_list.FindNext(QStringLiteral("2")), ViewRow{1});
  Load({}, set);
  EXPECT_FALSE(m_list.FindNext(QStringLiteral("2")));
}

// Find judges a message or insertion-string cell by its pooled pieces (values, "name: " lines)
// and composes only cells a piece leaves open; it must find what a search of the cell texts
// finds, most of all where a match runs from one piece into the next. Enough rows for the
// search to run in blocks on several threads, with matches near the end and at the start.
TEST_F(EventListTest, FindByPooledPiecesAgreesWithSearchingTheCells) {
  const auto composed = [](qint64 number, const QStringList& values, const QString& message) {
    MemoryEvent e = testing::MakeEvent(EventSpec{number, "Security", "audit success",
                                                 "Microsoft-Windows-Security-Auditing", 4624,
                                                 "20240105093015.000000-000", message});
    e.Set(Property::InsertionStrings, values);
    return e;
  };
  const auto lines = [](const QStringList& names, const QStringList& values) {
    QStringList out;
    for (qsizetype i = 0; i < names.size(); ++i)
      out << (names[i].isEmpty() ? values[i] : names[i] + QStringLiteral(": ") + values[i]);
    return out.join(QStringLiteral("\r\n"));
  };
  const QStringList names = {"SubjectUserSid", "SubjectUserName", "SubjectDomainName",
                             "SubjectLogonId"};
  auto store = std::make_shared<EventStore>();
  for (int i = 0; i < 3000; ++i) {
    const QStringList values = {"S-1-5-18", QStringLiteral("user%1").arg(i % 50), "CORP",
                                QStringLiteral("0x%1").arg(i, 0, 16)};
    store->Append(composed(i, values, lines(names, values)));
  }
  // Near the end: rows whose only matches run across pieces or need a composed cell.
  const std::vector<MemoryEvent> special = {
      composed(3000, {"S-1-5-18", "SYSTEM", "-", "0x3e7"},
               lines(names, {"S-1-5-18", "SYSTEM", "-", "0x3e7"})),
      // Line ends inside a value: the message cell shows it without them, the insertion
      // strings with them.
      composed(3001, {"a\r\nb", "", "v: w", "tail\u00e9"},
               lines({"", "Empty", "Name", ""}, {"a\r\nb", "", "v: w", "tail\u00e9"})),
      composed(3002, {"x", "y"}, QStringLiteral("kept as delivered, no lines")),
      composed(3003, {"\u0437\u043d", "Zq"}, lines({"Cyr", "Z"}, {"\u0437\u043d", "Zq"})),
  };
  for (const MemoryEvent& e : special) store->Append(e);
  for (int i = 0; i < 500; ++i) {
    const QStringList values = {"S-1-5-18", "late", "CORP", QStringLiteral("0x%1").arg(i)};
    store->Append(composed(4000 + i, values, lines(names, values)));
  }
  m_list.RedrawColumns(
      testing::ColumnsOf({Field::EventNumber, Field::Message, Field::InsertionStrings}));
  m_list.SetStore(store);
  const qint32 n = m_list.rowCount();
  // The rows whose cell texts hold the text, and the one a search from the selected row meets.
  const auto holding = [&](const QString& text) {
    std::vector<bool> hits(size_t(n), false);
    for (qint32 row = 0; row < n; ++row) {
      for (int c = 0; c < m_list.columnCount(); ++c) {
        if (m_list.Cell(ViewRow{row}, c).contains(text, Qt::CaseInsensitive))
          hits[size_t(row)] = true;
      }
    }
    return hits;
  };
  const auto naive = [&](const std::vector<bool>& hits, qint32 selected, bool backwards) {
    for (qint32 step = 1; step < n; ++step) {
      const qint32 row = ((backwards ? selected - step : selected + step) % n + n) % n;
      if (hits[size_t(row)]) return std::optional<ViewRow>(ViewRow{row});
    }
    return std::optional<ViewRow>();
  };
  const char* texts[] = {
      "UserName: SYS",            // a line's name into its value
      "SYSTEMSubjectDomain",      // a value into the next line's name, the line end left out
      "SYSTEM - 0x3e7 ",          // insertion strings across their blanks, the last one's too
      "18 SYS",                   // the same, in the middle
      "subjectusername: system",  // letter case, across pieces
      "ab",                       // a value's line end left out of the message only
      "a\r\nb",                   // and kept in the insertion strings
      "EmptyName: v",             // an empty value between two names
      "w\u00c9",           // no match across "w" and "tail\u00e9": ": " and a line stand between
      "wtail\u00c9",       // but the line end is left out and the letter case folds
      "as delivered, no",  // a message kept whole
      "y ",                // a value and its blank
      "\u0417\u041d",      // beyond Latin-1, folded
      "zq",                // a name that is the start of the text: "Z: Zq"
      "z: z",              //
      "late",              // the last rows, a match in most
      "user49",            // early and late rows
      "zq-no-such-text",   // no match
      "0x",                // every row
  };
  for (const char* raw : texts) {
    const QString text = QString::fromUtf8(raw);
    const std::vector<bool> hits = holding(text);
    for (const qint32 selected : {0, 1, 2999, 3001, n - 2, n - 1}) {
      for (const bool backwards : {false, true}) {
        m_list.Select(ViewRow{selected});
        EXPECT_EQ(m_list.FindNext(text, backwards), naive(hits, selected, backwards))
            << raw << " from " << selected << (backwards ? " backwards" : "");
      }
    }
  }
}

// Find judges a Data Text cell by its bytes (a cell with no byte that could start the text is
// never composed) and a profile's interned cells once; it must still find what a search of the
// cell texts finds, letter case folded through code page 1252 ("\u0160" is byte 0x8A, its small
// letter 0x9A). Enough rows for the search to run in blocks on several threads.
TEST_F(EventListTest, FindInDataAndProfilesAgreesWithSearchingTheCells) {
  auto store = std::make_shared<EventStore>();
  const auto add = [&](qint64 number, const char* type, int code, const QByteArray& data) {
    MemoryEvent e = testing::MakeEvent(EventSpec{number, "System", type, "Service Control Manager",
                                                 code, "20240105093015.000000-000", "m"});
    if (!data.isEmpty()) e.Set(Property::Data, data);
    store->Append(e);
  };
  for (int i = 0; i < 3000; ++i) {
    add(i, "information", 7036, i % 3 == 0 ? QByteArray() : QByteArray("\x01\x02run", 5));
  }
  add(3000, "information", 7036, QByteArray("x\x8Ay", 3));
  add(3001, "warning", 7036, QByteArray("ZQ-data", 7));
  add(3002, "information", 4624, QByteArray(210, 'a') + QByteArray("tail"));  // past 200 bytes
  for (int i = 0; i < 500; ++i) add(4000 + i, "information", 7036, QByteArray("late", 4));
  m_list.RedrawColumns(testing::ColumnsOf(
      {Field::EventNumber, Field::Type, Field::EventCode, Field::DataHex, Field::DataText}));
  m_list.SetStore(store);
  const qint32 n = m_list.rowCount();
  for (const char* raw : {"\u0161", "\u0160y", "zq-D", "warn", "4624", "8A 79", "run", "late",
                          "atail", "aaaa", "zq-no-such-text"}) {
    const QString text = QString::fromUtf8(raw);
    std::vector<bool> hits(size_t(n), false);
    for (qint32 row = 0; row < n; ++row) {
      for (int c = 0; c < m_list.columnCount(); ++c) {
        if (m_list.Cell(ViewRow{row}, c).contains(text, Qt::CaseInsensitive))
          hits[size_t(row)] = true;
      }
    }
    for (const qint32 selected : {0, 2999, n - 1}) {
      std::optional<ViewRow> expected;
      for (qint32 step = 1; step < n && !expected; ++step) {
        const qint32 row = (selected + step) % n;
        if (hits[size_t(row)]) expected = ViewRow{row};
      }
      m_list.Select(ViewRow{selected});
      EXPECT_EQ(m_list.FindNext(text), expected) << raw << " from " << selected;
    }
  }
}

}  // namespace
}  // namespace corvane
