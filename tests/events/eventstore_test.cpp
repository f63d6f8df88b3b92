// The compact store and the list's cells give the texts of the row builder's rules.
#include "events/eventstore.h"

#include "events/recordtext.h"
#include "mainwindow/eventlist.h"
#include "reports/eventlistreportmodel.h"
#include "reports/reportwriter.h"
#include "support/eventfixtures.h"

#include <QDateTime>

#include <limits>
#include <map>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;

DateTimeFormats UsFormats() {
  return DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Events that exercise every storage form: numbers as text or missing, odd date texts, long
// data, text outside Latin-1, control characters, empty values.
std::vector<MemoryEvent> VariedEvents() {
  std::vector<MemoryEvent> events;
  events.push_back(MakeEvent(EventSpec{}));
  MemoryEvent e = MakeEvent(EventSpec{4711, "System", "audit failure", "Foo", 7,
                                      "20231231235959.123456+060", "Line 1\r\nLine\t2 \u00e9"});
  e.Set(Property::Category, qint64(3)).Set(Property::User, QStringLiteral("DOMAIN\\alice"));
  QByteArray data;
  for (int i = 0; i < 250; ++i) data.append(char(i));
  e.Set(Property::Data, data);
  events.push_back(e);
  MemoryEvent text =
      MakeEvent(EventSpec{1, "Security", "Warning", "", 0, "2024", "\u4e2d\u6587 message"});
  text.Set(Property::EventCode, QStringLiteral(" 42 "))
      .Set(Property::RecordNumber, QStringLiteral("x9"))
      .Set(Property::Category, Value())
      .Set(Property::Data, Value())
      .Set(Property::InsertionStrings, QStringList{"", "b", "c,d=e"})
      .Set(Property::TimeWritten, QStringLiteral("20241301000000.000000-000"))
      .Set(Property::User, QStringLiteral("NT AUTHORITY\\"))
      .Set(Property::CategoryString, QStringLiteral("a,b"));
  events.push_back(text);
  // Texts stored a byte a character or two, decided in blocks of eight and a tail: a character
  // beyond Latin-1 in a block, in the tail, and Latin-1's own top characters.
  MemoryEvent blocks = MakeEvent(EventSpec{2, "System", "error", "S", 1, "20240101000000",
                                           "sixteen letters!\u00ff\u00e9 then a dash \u2013"});
  blocks.Set(Property::InsertionStrings,
             QStringList{"abcdefgh\u0100", "0123456789abcdef\u00ff", "\u20ac", "plain"});
  events.push_back(blocks);
  MemoryEvent empty;
  events.push_back(empty);
  MemoryEvent huge = MakeEvent(EventSpec{5000000000LL, "Application", "error", "Big", 70000});
  huge.Set(Property::Message, QString(100000, QChar(u'\u00fc')));
  events.push_back(huge);
  // Times and numbers kept beside the records: before 1970, after 2097, below zero.
  MemoryEvent far = MakeEvent(
      EventSpec{-3, "System", "error", "Far", -70000, "18500101000000.000000-000", "old"});
  far.Set(Property::TimeWritten, QStringLiteral("21500630120000.000000-000"))
      .Set(Property::EventIdentifier, qint64(0xC0000000u));
  events.push_back(far);
  // Messages made of their insertion strings are kept as the names of their lines: named and
  // unnamed items, empty values, line ends and ": " inside values, text beyond Latin-1, more
  // values than the insertion-strings column shows. A message that is not exactly such lines is
  // kept as delivered.
  const auto composed = [](const QStringList& values, const QString& message) {
    MemoryEvent e = MakeEvent(EventSpec{4624, "Security", "audit success",
                                        "Microsoft-Windows-Security-Auditing", 4624,
                                        "20240105093015.000000-000", message});
    e.Set(Property::InsertionStrings, values);
    return e;
  };
  events.push_back(composed({"S-1-5-18", "SYSTEM", "-", "0x3e7"},
                            "SubjectUserSid: S-1-5-18\r\nSubjectUserName: SYSTEM\r\n"
                            "SubjectDomainName: -\r\nSubjectLogonId: 0x3e7"));
  events.push_back(composed({"S-1-5-18", "alice", "CORP", "0x3e7"},
                            "SubjectUserSid: S-1-5-18\r\nSubjectUserName: alice\r\n"
                            "SubjectDomainName: CORP\r\nSubjectLogonId: 0x3e7"));
  events.push_back(composed({"S-1-5-18", "bob", "CORP", "0x3e7"},
                            "TargetUserSid: S-1-5-18\r\nTargetUserName: bob\r\n"
                            "TargetDomainName: CORP\r\nTargetLogonId: 0x3e7"));
  events.push_back(composed({"", "a\r\nb", "v: w", "tail", "\u0437\u043d", ""},
                            "Empty: \r\na\r\nb\r\nName: v: w\r\ntail\r\n"
                            "\u041a\u043b\u044e\u0447: \u0437\u043d\r\nLast: "));
  events.push_back(composed({"x", "y"}, "A: x\r\nB: y and more"));
  events.push_back(composed({"x", "y"}, "A: x\nB: y"));
  events.push_back(composed({"", ""}, "\r\n"));
  QStringList many;
  QStringList lines;
  for (int i = 0; i < 310; ++i) {
    many << QStringLiteral("v%1").arg(i % 7);
    lines << QStringLiteral("Item%1: v%2").arg(i).arg(i % 7);
  }
  events.push_back(composed(many, lines.join(QStringLiteral("\r\n"))));
  return events;
}

TEST(EventStoreTest, CellsAndRecordTextsEqualTheRowBuilderRules) {
  const DateTimeFormats formats = UsFormats();
  auto store = std::make_shared<EventStore>();
  const std::vector<MemoryEvent> events = VariedEvents();
  for (const MemoryEvent& e : events) store->Append(e);
  EventList list(formats);
  list.RedrawColumns(FullColumnSet());
  list.SetStore(store);
  ASSERT_EQ(list.rowCount(), static_cast<qint32>(events.size()));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    const FieldTexts expected = MakeFieldTexts(events[i], formats);
    const ViewRow row{static_cast<qint32>(i)};
    for (FieldId n = 1; n <= kFieldCount; ++n) {
      EXPECT_EQ(store->FieldText(StoreIndex{quint32(i)}, n, formats), expected[n]) << n;
      EXPECT_EQ(list.FieldText(row, n), expected[n]) << n;
      EXPECT_EQ(list.Cell(row, FullColumnSet().fieldColumn[n]), expected[n]) << n;
      QString appended = QStringLiteral("before");
      TimeTexts times;
      list.AppendFieldText(row, n, appended, times);
      EXPECT_EQ(appended, QStringLiteral("before") + expected[n]) << n;
    }
    EXPECT_EQ(list.RecordText(row), BuildRecordText(expected));
    EXPECT_EQ(store->Message(StoreIndex{quint32(i)}), events[i].Get(Property::Message).text());
  }
}

// An empty data item reaches the store as a null text (every Sysmon event's RuleName, read by
// the EVTX reader): stored, read back as message and insertion strings and written in every
// report format, it gives exactly what an empty text gives.
TEST(EventStoreTest, NullValuesReadAsEmptyOnesThroughTheStoreAndReports) {
  const QString message = QStringLiteral("RuleName: \r\nUtcTime: 2024-01-05\r\n\r\nLast: ");
  const auto sysmon = [&](const QString& empty) {
    MemoryEvent e = MakeEvent(EventSpec{1, "Application", "information", "Microsoft-Windows-Sysmon",
                                        1, "20240105093015.000000-000", message});
    e.Set(Property::InsertionStrings, QStringList{empty, "2024-01-05", empty, empty});
    return e;
  };
  ASSERT_TRUE(QString().isNull());
  ASSERT_FALSE(QStringLiteral("").isNull());
  struct Read {
    QString message;
    QString appended[2];
    QString insertionStrings;
    FieldTexts cells;
    std::map<ReportFormat, QByteArray> reports;
  };
  const auto read = [&](const QString& empty) {
    auto store = std::make_shared<EventStore>();
    store->Append(sysmon(empty));
    store->Append(sysmon(empty));  // the second one finds the first one's shape
    const StoreIndex index{1};
    Read r;
    r.message = store->Message(index);
    for (bool strip : {false, true}) {
      store->AppendMessage(index, r.appended[strip], strip);
    }
    store->AppendInsertionStrings(index, r.insertionStrings);
    for (FieldId n = 1; n <= kFieldCount; ++n) r.cells[n] = store->FieldText(index, n, UsFormats());
    EventList list(UsFormats());
    list.RedrawColumns(FullColumnSet());
    list.SetStore(store);
    const EventListReportModel model(list);
    for (ReportFormat format : {ReportFormat::Html, ReportFormat::Xml, ReportFormat::Csv,
                                ReportFormat::Rtf, ReportFormat::Text}) {
      r.reports[format] = BuildReport(model, DeriveReportOptions(format, true, true, false), true);
    }
    return r;
  };
  const Read null = read(QString());
  const Read empty = read(QStringLiteral(""));
  EXPECT_EQ(null.message, message);
  EXPECT_EQ(null.appended[false], message);
  EXPECT_EQ(null.appended[true], QStringLiteral("RuleName: UtcTime: 2024-01-05Last: "));
  EXPECT_EQ(null.insertionStrings, empty.insertionStrings);
  EXPECT_EQ(null.cells, empty.cells);
  EXPECT_EQ(null.cells, MakeFieldTexts(sysmon(QStringLiteral("")), UsFormats()));
  for (const auto& [format, report] : empty.reports) {
    EXPECT_FALSE(report.isEmpty()) << int(format);
    EXPECT_EQ(null.reports.at(format), report) << int(format);
  }
}

// Find takes short cuts by storage form; it must agree with searching the cell texts.
TEST(EventStoreTest, FindAgreesWithSearchingTheCellTexts) {
  auto store = std::make_shared<EventStore>();
  const std::vector<MemoryEvent> events = VariedEvents();
  for (const MemoryEvent& e : events) store->Append(e);
  EventList list(UsFormats());
  list.RedrawColumns(FullColumnSet());
  list.SetStore(store);
  const auto naive = [&](const QString& text) -> std::optional<qint32> {
    const qint32 n = list.rowCount();
    const qint32 s = list.selectedRow()->value + 2;
    for (qint32 row = s; row <= n; ++row) {
      for (int c = 0; c < list.columnCount(); ++c) {
        if (list.Cell(ViewRow{row - 1}, c).contains(text, Qt::CaseInsensitive)) return row - 1;
      }
    }
    for (qint32 row = 1; row <= s - 2; ++row) {
      for (int c = 0; c < list.columnCount(); ++c) {
        if (list.Cell(ViewRow{row - 1}, c).contains(text, Qt::CaseInsensitive)) return row - 1;
      }
    }
    return std::nullopt;
  };
  for (const char* needle :
       {"none",   "4711",  "-",      "0A",  "1e",        "line2",       "LINE 1", "\u00c9",
        "am",     "12/31", "c,d",    "x9",  " 42 ",      "svc started", "70000",  "5000000000",
        "\u4e2d", "ab",    "system", "zzz", "2023 11:5", "pm",          "41 4",   "a b"}) {
    const QString text = QString::fromUtf8(needle);
    for (qint32 selected = 0; selected < list.rowCount(); ++selected) {
      list.Select(ViewRow{selected});
      const std::optional<ViewRow> found = list.FindNext(text);
      const std::optional<qint32> expected = naive(text);
      EXPECT_EQ(found ? std::optional<qint32>(found->value) : std::nullopt, expected)
          << needle << " from " << selected;
    }
  }
}

TEST(EventStoreTest, MessageLookupFindsTheFirstAddedOfEqualNumbers) {
  auto store = std::make_shared<EventStore>();
  store->Append(MakeEvent(
      EventSpec{17, "Application", "error", "A", 1, "20240101000000.000000-000", "first"}));
  store->Append(
      MakeEvent(EventSpec{17, "System", "error", "B", 1, "20240101000000.000000-000", "second"}));
  store->Append(
      MakeEvent(EventSpec{3, "System", "error", "B", 1, "20240101000000.000000-000", "third"}));
  EXPECT_EQ(store->GetRecordMessage(RecordNumber{17}), QStringLiteral("first"));
  EXPECT_EQ(store->GetRecordMessage(RecordNumber{3}), QStringLiteral("third"));
  EXPECT_EQ(store->GetRecordMessage(RecordNumber{99}), QString());
  EXPECT_EQ(EventStore().GetRecordMessage(RecordNumber{0}), QString());
}

// A store filled in parts and joined equals one filled in turn: interned texts renumbered,
// text blocks taken over, a text larger than a block, record blocks crossed in both stores,
// record numbers and sources first where they first appear in the whole.
TEST(EventStoreTest, JoinedPartsEqualOneStoreFilledInTurn) {
  std::vector<MemoryEvent> events = VariedEvents();
  for (int i = 0; i < 66000; ++i) {
    events.push_back(MakeEvent(EventSpec{i % 1000, i % 2 ? "System" : "Security", "error",
                                         QStringLiteral("Late%1").arg(i / 10000), i % 300,
                                         "20240101000000.000000-000",
                                         i % 2 ? QStringLiteral("m") : QStringLiteral("\u4e2d")}));
  }
  events.push_back(
      MakeEvent(EventSpec{3, "Application", "error", "MyService", 1, "20240101000000.000000-000",
                          QString(9'000'000, QChar(u'\u4e2d'))}));
  events.push_back(VariedEvents()[2]);
  EventStore reference;
  for (const MemoryEvent& e : events) reference.Append(e);

  EventStore joined;
  for (size_t i = 0; i < 4; ++i) joined.Append(events[i]);
  EventStore middle{EventStore::Unindexed{}};
  for (size_t i = 4; i < events.size() - 1; ++i) middle.Append(events[i]);
  EventStore last{EventStore::Unindexed{}};
  last.Append(events.back());
  joined.FinishAppending();
  middle.FinishAppending();
  joined.AppendStore(std::move(middle));
  joined.AppendStore(std::move(last));
  EXPECT_EQ(middle.size(), 0u);
  testing::ExpectSameStore(joined, reference);
}

// Texts moved with their blocks into another arena read the same through the shifted handles:
// Latin-1, UTF-16, raw bytes and nothing.
TEST(EventStoreTest, TextsMovedToAnotherArenaReadTheSame) {
  TextArena here;
  here.Add(u"first");
  TextArena other;
  const QByteArray bytes("\x01\xff\x00z", 4);
  const TextArena::Handle plain = other.Add(u"plain");
  const TextArena::Handle wide = other.Add(u"\u4e2d\u6587");
  const TextArena::Handle raw = other.AddBytes(bytes.constData(), bytes.size());
  const TextArena::Adoption moved = here.Absorb(other);
  ASSERT_TRUE(moved.moved);
  EXPECT_EQ(here.Get(TextArena::Shift(moved, plain)), QStringLiteral("plain"));
  EXPECT_TRUE(here.Equals(TextArena::Shift(moved, wide), u"\u4e2d\u6587"));
  EXPECT_FALSE(here.Equals(TextArena::Shift(moved, plain), u"plaiN"));
  EXPECT_EQ(here.Bytes(TextArena::Shift(moved, raw)), QByteArrayView(bytes));
  EXPECT_EQ(TextArena::Shift(moved, TextArena::kEmpty), TextArena::kEmpty);
  EXPECT_TRUE(here.Equals(TextArena::kEmpty, u""));
}

// The keyed time sort reads the packed value; the rule reads the cell text back with the same
// formats. Both must give the same key.
TEST(EventStoreTest, PackedTimesMatchTheCellTextReadBack) {
  for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::German, QLocale::Germany),
                                QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
    const DateTimeFormats formats = DateTimeFormats::FromLocale(locale);
    for (const char* text : {"20240105093015.000000-000", "19990228235959.000000+000",
                             "20241231000000.5", "10010101120000"}) {
      const PackedDateTime packed = PackWmiDateTime(QString::fromLatin1(text));
      ASSERT_NE(packed, 0u) << text;
      const QString cell = FormatWmiDateTime(QString::fromLatin1(text), formats);
      const QDateTime back =
          formats.locale.toDateTime(cell, formats.date + QLatin1Char(' ') + formats.time);
      ASSERT_TRUE(back.isValid()) << cell.toStdString();
      EXPECT_EQ(back.toString(QStringLiteral("yyyyMMddHHmmss")).toULongLong(), packed) << text;
    }
  }
  EXPECT_EQ(PackWmiDateTime(u"20241301000000"), 0u);
  EXPECT_EQ(PackWmiDateTime(u""), 0u);
}

// Logs list consecutive numbers, kept as runs; scattered numbers go to a table. Either way the
// first entry with a number is found, across logs that share numbers.
TEST(RecordNumberIndexTest, FindsTheFirstEntryOfANumberInRunsAndScattered) {
  const std::vector<std::vector<qint32>> loads = {
      {},
      {5, 6, 7, 1, 2, 3, 5, 6, 9},
      [] {
        std::vector<qint32> numbers;  // three logs of consecutive numbers, then scattered ones
        for (int log = 0; log < 3; ++log) {
          for (qint32 n = 1; n <= 3000; ++n) numbers.push_back(n);
        }
        for (qint32 i = 0; i < 5000; ++i) numbers.push_back((i * 7919) % 9000 - 10);
        numbers.push_back(std::numeric_limits<qint32>::max());
        numbers.push_back(std::numeric_limits<qint32>::min());
        return numbers;
      }(),
  };
  for (const std::vector<qint32>& numbers : loads) {
    RecordNumberIndex index;
    std::map<qint32, qint64> first;
    for (size_t i = 0; i < numbers.size(); ++i) {
      index.Add(numbers[i], quint32(i));
      first.emplace(numbers[i], qint64(i));
    }
    index.Finish();
    for (qint32 n = -20; n < 9100; ++n) {
      const auto it = first.find(n);
      ASSERT_EQ(index.First(n), it == first.end() ? -1 : it->second) << n;
    }
    for (qint32 n : {std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min()}) {
      const auto it = first.find(n);
      EXPECT_EQ(index.First(n), it == first.end() ? -1 : it->second) << n;
    }
  }
}

}  // namespace
}  // namespace corvane
