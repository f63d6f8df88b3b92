// The mapping of EVTX events to Win32_NTLogEvent properties, value rendering and event XML,
// on files made by the test writer.
#include "events/eventstore.h"
#include "events/source/evtx/evtxvalue.h"
#include "readback.h"
#include "support/evtxwriter.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <QXmlStreamReader>

namespace corvane::evtx {
namespace {

using testing::EvtxDataItem;
using testing::EvtxElement;
using testing::EvtxValue;
using testing::EvtxWriter;
using WrittenEvent = testing::EvtxEvent;

// The two masks share the top bit and differ in the audit bit, 0x0010 against 0x0020 in the upper
// 16 bits. That bit turns the type into an audit failure or an audit success.
constexpr quint64 kAuditFailure = 0x8010000000000000ULL;
constexpr quint64 kAuditSuccess = 0x8020000000000000ULL;

// Fixed to UTC, so that the expected texts do not shift with the time zone of the machine.
QDateTime Utc(int y, int mo, int d, int h, int mi, int s, int ms) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// The event from which most cases start. They change just what they test, so an expected value
// that a case does not set itself, such as the computer name, comes from here.
WrittenEvent BaseEvent() {
  WrittenEvent e;
  e.recordId = 7;
  // The second argument adds 4567 units of 100 ns to the 123 ms, which gives a fraction of
  // .1234567. CIM times show six digits of it and the XML shows seven, so a lost or rounded digit
  // is noticed.
  e.timeCreated = testing::ToFileTime(Utc(2024, 3, 5, 6, 7, 8, 123), 4567);
  // The written time is in the next second, so swapping the two times cannot go unnoticed.
  e.timeWritten = testing::ToFileTime(Utc(2024, 3, 5, 6, 7, 9, 0));
  e.providerName = QStringLiteral("Corvane-Test-Provider");
  e.channel = QStringLiteral("Application");
  e.computer = QStringLiteral("host1.example");
  return e;
}

// UserData as most manifests write it: one element with its namespace, holding leaves.
EvtxElement PlainUserData() {
  // Makes an element that has a typed value and no text, attributes or children. The value is
  // taken by copy and then moved into the element.
  const auto leaf = [](const char* name, EvtxValue value) {
    EvtxElement e{QString::fromLatin1(name), {}, {}, {}};
    e.value = std::move(value);
    return e;
  };
  // The xmlns attribute is a namespace declaration and must not turn up among the insertion
  // strings, unlike an ordinary attribute.
  EvtxElement root{
      QStringLiteral("LogFileCleared"),
      {{QStringLiteral("xmlns"),
        QStringLiteral("http://manifests.microsoft.com/win/2004/08/windows/eventlog")}},
      {},
      {}};
  // The order counts: insertion strings and message lines follow the document. The array gives one
  // item per value, and the empty leaf keeps its place as an empty string, so the six leaves make
  // seven strings.
  root.children = {
      leaf("SubjectUserSid", EvtxValue::Sid(QStringLiteral("S-1-5-21-9"))),
      leaf("Count", EvtxValue::UInt32(4000000000u)),
      leaf("Names", EvtxValue::Array({EvtxValue::String(QStringLiteral("x")),
                                      EvtxValue::String(QStringLiteral("yz"))})),
      leaf("Empty", EvtxValue::String(QString())),
      leaf("LogonId", EvtxValue::HexInt64(0x3e7)),
      leaf("Quoted", EvtxValue::String(QStringLiteral("a, \"b\""))),
  };
  return root;
}

// Writes the events into one log in memory and reads it back, so each test goes through the real
// format and not through prepared records. The options default to those of the writer.
test::ReadBack Write(const QList<WrittenEvent>& events, testing::EvtxWriterOptions options = {}) {
  EvtxWriter writer(options);
  for (const WrittenEvent& e : events) {
    QString error;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // rejected event then shows up again as a wrong record count in the caller.
    EXPECT_TRUE(writer.Add(e, &error)) << error.toStdString();
  }
  return test::ReadBytes(writer.Finish());
}

// One event and what it must read as. The change is applied to a fresh base event, and just the
// listed properties are compared, so a case can leave out what it is not about.
struct MappingCase {
  const char* what;
  std::function<void(WrittenEvent&)> change;
  std::vector<std::pair<Property, Value>> expected;
};

TEST(EvtxMapping, PropertiesFollowTheTable) {
  // 250 bytes that run through different values. The display text stops at 200 bytes, but the
  // property must keep the full data.
  const QByteArray binary250 = [] {
    QByteArray b;
    for (int i = 0; i < 250; ++i) b.append(char(i * 7));
    return b;
  }();
  const std::vector<MappingCase> cases = {
      {"audit failure with qualifiers, SYSTEM user, named data",
       [](WrittenEvent& e) {
         e.recordId = 0x100000005ULL;  // above 32 bits: RecordNumber keeps the low half
         e.providerName = QStringLiteral("Microsoft-Windows-Security-Auditing");
         e.eventId = 4625;
         // The qualifiers form the upper half of the identifier and the event id the lower one:
         // 0x8000 and 4625, which is 0x1211, give 0x80001211.
         e.qualifiers = 0x8000;
         e.level = 0;
         e.task = 12544;
         // The level is 0, which would read as information, so the type can come only from this
         // keyword.
         e.keywords = kAuditFailure;
         e.userSid = testing::SidFromString(QStringLiteral("S-1-5-18"));
         // Named items show their names in the message, one "name: value" line each, while the
         // insertion strings hold the values alone.
         e.data = {EvtxDataItem{QStringLiteral("SubjectUserName"),
                                EvtxValue::String(QStringLiteral("alice"))},
                   EvtxDataItem{QStringLiteral("LogonType"), EvtxValue::UInt32(3)}};
       },
       {{Property::RecordNumber, qint64(5)},
        {Property::EventCode, qint64(4625)},
        {Property::EventIdentifier, qint64(0x80001211)},
        {Property::Category, qint64(12544)},
        {Property::CategoryString, QString()},
        {Property::SourceName, QStringLiteral("Microsoft-Windows-Security-Auditing")},
        {Property::ComputerName, QStringLiteral("host1.example")},
        {Property::Type, QStringLiteral("audit failure")},
        {Property::User, QStringLiteral("NT AUTHORITY\\SYSTEM")},
        {Property::TimeGenerated, QStringLiteral("20240305060708.123456+000")},
        {Property::TimeWritten, QStringLiteral("20240305060709.000000+000")},
        {Property::Logfile, QStringLiteral("Application")},
        {Property::Data, Value()},
        {Property::InsertionStrings, QStringList{QStringLiteral("alice"), QStringLiteral("3")}},
        {Property::Message, QStringLiteral("SubjectUserName: alice\r\nLogonType: 3")}}},
      {"classic event: empty source name, category 0, 250 data bytes, unnamed strings",
       [&](WrittenEvent& e) {
         e.providerName = QStringLiteral("Service Control Manager");
         // An event source name that is there but empty must not blank the source; the provider
         // name is used instead.
         e.eventSourceName = QString();
         e.eventId = 7036;
         // 0x4000 above 7036, which is 0x1B7C, gives the identifier 0x40001B7C.
         e.qualifiers = 0x4000;
         e.level = 2;
         e.task = 0;
         e.dataAsStringArray = true;
         // The items have no names, so the message joins the bare strings by line breaks, without
         // a label or colon.
         e.data = {EvtxDataItem{QString(), EvtxValue::String(QStringLiteral("Print Spooler"))},
                   EvtxDataItem{QString(), EvtxValue::String(QStringLiteral("running"))}};
         // The binary part fills Data and stays out of the insertion strings and the message.
         e.binary = binary250;
       },
       {{Property::SourceName, QStringLiteral("Service Control Manager")},
        {Property::EventCode, qint64(7036)},
        {Property::EventIdentifier, qint64(0x40001B7C)},
        {Property::Category, qint64(0)},
        {Property::Type, QStringLiteral("error")},
        {Property::User, Value()},
        {Property::Data, binary250},
        {Property::InsertionStrings,
         QStringList{QStringLiteral("Print Spooler"), QStringLiteral("running")}},
        {Property::Message, QStringLiteral("Print Spooler\r\nrunning")}}},
      {"event source name wins over the provider name; no qualifiers",
       [](WrittenEvent& e) {
         e.eventSourceName = QStringLiteral("Classic Source");
         // Without qualifiers the identifier equals the event id. The event has no data either, so
         // the insertion strings and the message must be null and not empty.
         e.eventId = 1000;
         e.level = 3;
       },
       {{Property::SourceName, QStringLiteral("Classic Source")},
        {Property::EventIdentifier, qint64(1000)},
        {Property::Type, QStringLiteral("warning")},
        {Property::InsertionStrings, Value()},
        {Property::Message, Value()}}},
      {"forwarded event: the rendered message with its line ends, audit success over level",
       [](WrittenEvent& e) {
         // Level 2 alone would make this an error; the audit keyword has to win.
         e.level = 2;
         e.keywords = kAuditSuccess;
         // This item would give the message "A: x". The rendered message takes its place, but the
         // insertion strings still come from the data.
         e.data = {EvtxDataItem{QStringLiteral("A"), EvtxValue::String(QStringLiteral("x"))}};
         testing::EvtxRenderingInfo info;
         info.message = QStringLiteral("Line one\r\nLine two\r\n\tindented");
         e.renderingInfo = info;
       },
       {{Property::Type, QStringLiteral("audit success")},
        {Property::Message, QStringLiteral("Line one\r\nLine two\r\n\tindented")},
        {Property::InsertionStrings, QStringList{QStringLiteral("x")}}}},
      {"UserData: every leaf value and attribute in document order; another SID as its text",
       [](WrittenEvent& e) {
         e.level = 4;
         // The SID has no well-known account, so its text is shown as the user.
         e.userSid = testing::SidFromString(QStringLiteral("S-1-5-21-1-2-3-500"));
         // The root and "Inner" have no value of their own and add no item; their leaves are
         // labelled with their own names. "EventAuxInfo" is empty but has an attribute, which
         // counts as an item under the name of the attribute.
         EvtxElement root{QStringLiteral("LogFileCleared"), {}, {}, {}};
         root.children = {
             EvtxElement{QStringLiteral("SubjectUserSid"), {}, QStringLiteral("S-1-5-21-9"), {}},
             EvtxElement{
                 QStringLiteral("Inner"),
                 {},
                 {},
                 {EvtxElement{QStringLiteral("SubjectUserName"), {}, QStringLiteral("bob"), {}}}},
             EvtxElement{QStringLiteral("EventAuxInfo"),
                         {{QStringLiteral("ProcessName"), QStringLiteral("Setup.exe")}},
                         {},
                         {}}};
         e.userData = root;
       },
       {{Property::User, QStringLiteral("S-1-5-21-1-2-3-500")},
        {Property::Type, QStringLiteral("information")},
        {Property::InsertionStrings,
         QStringList{QStringLiteral("S-1-5-21-9"), QStringLiteral("bob"),
                     QStringLiteral("Setup.exe")}},
        {Property::Message,
         QStringLiteral(
             "SubjectUserSid: S-1-5-21-9\r\nSubjectUserName: bob\r\nProcessName: Setup.exe")}}},
      {"UserData of plain leaves: typed values, an array as one item per value, an empty leaf",
       [](WrittenEvent& e) { e.userData = PlainUserData(); },
       {{Property::InsertionStrings,
         QStringList{QStringLiteral("S-1-5-21-9"), QStringLiteral("4000000000"),
                     QStringLiteral("x"), QStringLiteral("yz"), QString(), QStringLiteral("0x3e7"),
                     QStringLiteral("a, \"b\"")}},
        {Property::Data, Value()},
        {Property::Message, QStringLiteral("SubjectUserSid: S-1-5-21-9\r\nCount: 4000000000\r\n"
                                           "Names: x\r\nNames: yz\r\nEmpty: \r\nLogonId: 0x3e7\r\n"
                                           "Quoted: a, \"b\"")}}},
  };
  // The cases share one file, so the reader has to move from one shape of event to the next
  // without carrying anything over. Their record ids may repeat, so results are matched to cases
  // by position.
  QList<WrittenEvent> events;
  for (const MappingCase& c : cases) {
    WrittenEvent e = BaseEvent();
    c.change(e);
    events.append(e);
  }
  const test::ReadBack read = Write(events);
  // Stops the test when records are missing, because the loop below uses the index of the case for
  // the records too.
  ASSERT_EQ(read.records.size(), cases.size());
  EXPECT_TRUE(read.warnings.isEmpty()) << read.warnings.join(u'\n').toStdString();
  for (size_t i = 0; i < cases.size(); ++i) {
    // The output names the case and the property, since the line number would be the same for each
    // comparison in the table.
    for (const auto& [property, value] : cases[i].expected) {
      EXPECT_EQ(read.records[i][property], value)
          << cases[i].what << ": " << PropertyName(property).toStdString() << " is \""
          << read.records[i][property].text().toStdString() << "\"";
    }
  }
}

TEST(EvtxMapping, TypeFromLevelAndUserFromWellKnownSids) {
  // Levels 1 and 2 both read as errors and 3 as a warning. The others tested, 0 included, fall
  // back to information.
  const std::vector<std::pair<int, const char*>> levels = {{0, "information"}, {1, "error"},
                                                           {2, "error"},       {3, "warning"},
                                                           {4, "information"}, {5, "information"}};
  // Well-known SIDs turn into the account names that Windows uses, while the last one belongs to a
  // domain and must come back unchanged.
  const std::vector<std::pair<const char*, const char*>> sids = {
      {"S-1-5-18", "NT AUTHORITY\\SYSTEM"},
      {"S-1-5-19", "NT AUTHORITY\\LOCAL SERVICE"},
      {"S-1-5-20", "NT AUTHORITY\\NETWORK SERVICE"},
      {"S-1-5-32-544", "BUILTIN\\Administrators"},
      {"S-1-5-32-545", "BUILTIN\\Users"},
      {"S-1-5-21-5-6-7-1001", "S-1-5-21-5-6-7-1001"}};
  QList<WrittenEvent> events;
  // The levels go in first and the SIDs after them. The checks depend on this order: the first SID
  // is record 6, after the six levels.
  for (const auto& [level, type] : levels) {
    WrittenEvent e = BaseEvent();
    e.level = quint8(level);
    events.append(e);
  }
  for (const auto& [sid, account] : sids) {
    WrittenEvent e = BaseEvent();
    e.userSid = testing::SidFromString(QString::fromLatin1(sid));
    events.append(e);
  }
  const test::ReadBack read = Write(events);
  ASSERT_EQ(read.records.size(), levels.size() + sids.size());
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(read.records[i][Property::Type].text(), QLatin1String(levels[i].second))
        << "level " << levels[i].first;
  }
  for (size_t i = 0; i < sids.size(); ++i) {
    // The offset skips the records written for the levels.
    EXPECT_EQ(read.records[levels.size() + i][Property::User].text(),
              QLatin1String(sids[i].second));
  }
}

TEST(EvtxMapping, EveryValueTypeRendersAsWindowsShowsIt) {
  // The 100 ns units are kept down to the last digit in the text of a file time, while a system
  // time ends at milliseconds.
  const quint64 fileTime = testing::ToFileTime(Utc(2024, 3, 5, 6, 7, 8, 123), 4567);
  // Each value is paired with a list, because an array gives one text per element. Hexadecimal
  // numbers are in lower case with "0x" and no leading zeros; binary data and GUIDs are in upper
  // case. A Bool is true for any value tested but 0, so 2 reads as true.
  const std::vector<std::pair<EvtxValue, QStringList>> values = {
      {EvtxValue::String(QStringLiteral("text")), {QStringLiteral("text")}},
      {EvtxValue::AnsiString("ansi"), {QStringLiteral("ansi")}},
      {EvtxValue::Int8(-5), {QStringLiteral("-5")}},
      {EvtxValue::UInt8(200), {QStringLiteral("200")}},
      {EvtxValue::Int16(-300), {QStringLiteral("-300")}},
      {EvtxValue::UInt16(60000), {QStringLiteral("60000")}},
      {EvtxValue::Int32(-70000), {QStringLiteral("-70000")}},
      {EvtxValue::UInt32(4000000000u), {QStringLiteral("4000000000")}},
      {EvtxValue::Int64(-5000000000LL), {QStringLiteral("-5000000000")}},
      {EvtxValue::UInt64(18446744073709551615ULL), {QStringLiteral("18446744073709551615")}},
      {EvtxValue::Real32(1.5f), {QStringLiteral("1.5")}},
      {EvtxValue::Real64(-2.25), {QStringLiteral("-2.25")}},
      {EvtxValue::Bool(0), {QStringLiteral("false")}},
      {EvtxValue::Bool(1), {QStringLiteral("true")}},
      {EvtxValue::Bool(2), {QStringLiteral("true")}},
      {EvtxValue::Binary(QByteArray::fromHex("01ab00")), {QStringLiteral("01AB00")}},
      {EvtxValue::Guid(QUuid(QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}"))),
       {QStringLiteral("{12345678-9ABC-DEF0-1234-56789ABCDEF0}")}},
      {EvtxValue::SizeT(0x1a2c, 8), {QStringLiteral("0x1a2c")}},
      {EvtxValue::SizeT(0xffffffffu, 4), {QStringLiteral("0xffffffff")}},
      {EvtxValue::FileTime(fileTime), {QStringLiteral("2024-03-05T06:07:08.1234567Z")}},
      {EvtxValue::SysTime(Utc(2024, 3, 5, 6, 7, 8, 123)),
       {QStringLiteral("2024-03-05T06:07:08.123Z")}},
      {EvtxValue::Sid(QStringLiteral("S-1-5-21-1-2-3")), {QStringLiteral("S-1-5-21-1-2-3")}},
      {EvtxValue::HexInt32(0xc000006du), {QStringLiteral("0xc000006d")}},
      {EvtxValue::HexInt64(0x3e7), {QStringLiteral("0x3e7")}},
      // Where the writers of digits change their way: lengths of one to five digits, an odd
      // and an even count of hexadecimal digits, the widest values.
      {EvtxValue::UInt32(0), {QStringLiteral("0")}},
      {EvtxValue::UInt32(9), {QStringLiteral("9")}},
      {EvtxValue::UInt32(10), {QStringLiteral("10")}},
      {EvtxValue::UInt32(99), {QStringLiteral("99")}},
      {EvtxValue::UInt32(100), {QStringLiteral("100")}},
      {EvtxValue::UInt32(9999), {QStringLiteral("9999")}},
      {EvtxValue::UInt32(10000), {QStringLiteral("10000")}},
      {EvtxValue::Int64(-9223372036854775807LL - 1), {QStringLiteral("-9223372036854775808")}},
      {EvtxValue::HexInt64(0), {QStringLiteral("0x0")}},
      {EvtxValue::HexInt32(0xf), {QStringLiteral("0xf")}},
      {EvtxValue::HexInt32(0x10), {QStringLiteral("0x10")}},
      {EvtxValue::HexInt64(0x8000000000000000ULL), {QStringLiteral("0x8000000000000000")}},
      {EvtxValue::HexInt64(0x0fffffffffffffffULL), {QStringLiteral("0xfffffffffffffff")}},
      {EvtxValue::Guid(QUuid(QStringLiteral("{ffffffff-ffff-ffff-ffff-ffffffffffff}"))),
       {QStringLiteral("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}")}},
      {EvtxValue::Array({EvtxValue::UInt16(1), EvtxValue::UInt16(2), EvtxValue::UInt16(3)}),
       {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
      {EvtxValue::Array(
           {EvtxValue::String(QStringLiteral("x")), EvtxValue::String(QStringLiteral("yz"))}),
       {QStringLiteral("x"), QStringLiteral("yz")}},
      {EvtxValue::Array(
           {EvtxValue::Guid(QUuid(QStringLiteral("{00000001-0002-0003-0405-060708090a0b}")))}),
       {QStringLiteral("{00000001-0002-0003-0405-060708090A0B}")}},
  };
  WrittenEvent e = BaseEvent();
  QStringList expected;
  // The values become items of a single event. Arrays make the expected list longer than the list
  // of values, so an index into the results is not the index of a value.
  for (size_t i = 0; i < values.size(); ++i) {
    e.data.append(EvtxDataItem{QStringLiteral("V%1").arg(i), values[i].first});
    expected += values[i].second;
  }
  const test::ReadBack read = Write({e});
  ASSERT_EQ(read.records.size(), 1u);
  const QStringList got = read.records[0][Property::InsertionStrings].textArray();
  // One value with too many or too few texts would shift those after it, so the count is checked
  // first and the joined texts are printed.
  ASSERT_EQ(got.size(), expected.size()) << got.join(u'|').toStdString();
  for (qsizetype i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], expected[i]) << "item " << i;
  }
}

// The direct reading of writers of bytes gives what the Values give, for each shape of
// payload: every value type whose text is not built (reals and ANSI texts are), texts at odd
// addresses, arrays (empty too), unnamed string
// items with binary data, fixed texts in the template, UserData and a message of the record's
// own (the last two read as Values).
TEST(EvtxMapping, DirectReadingsAreTheValues) {
  const quint64 fileTime = testing::ToFileTime(Utc(2024, 3, 5, 6, 7, 8, 123), 4567);
  QList<WrittenEvent> events;
  // One event with many value types side by side, so that reading one item must leave the reader
  // at the right place for the next.
  WrittenEvent every = BaseEvent();
  // The one-byte integers come directly before the first two strings. With the values packed one
  // after another, this keeps the texts from staying on two-byte boundaries.
  const QList<EvtxValue> values = {
      EvtxValue::Int8(-5),
      EvtxValue::String(QStringLiteral("odd \"place\", é")),
      EvtxValue::UInt8(200),
      EvtxValue::String(QStringLiteral("line\r\nend\t\\")),
      EvtxValue::Int16(-300),
      EvtxValue::UInt16(60000),
      EvtxValue::Int32(-70000),
      EvtxValue::UInt32(4000000000u),
      EvtxValue::Int64(-5000000000LL),
      EvtxValue::UInt64(18446744073709551615ULL),
      EvtxValue::Bool(2),
      EvtxValue::Binary(QByteArray::fromHex("01ab00")),
      EvtxValue::Guid(QUuid(QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}"))),
      EvtxValue::SizeT(0x1a2c, 8),
      EvtxValue::FileTime(fileTime),
      EvtxValue::SysTime(Utc(2024, 3, 5, 6, 7, 8, 123)),
      EvtxValue::Sid(QStringLiteral("S-1-5-21-1-2-3")),
      EvtxValue::HexInt32(0xc000006du),
      EvtxValue::HexInt64(0x3e7),
      EvtxValue::Array({EvtxValue::UInt16(1), EvtxValue::UInt16(2)}),
      EvtxValue::Array(
          {EvtxValue::String(QStringLiteral("x")), EvtxValue::String(QStringLiteral("yz"))}),
      EvtxValue::Array({}),
      EvtxValue::String(QString()),
  };
  // Item 3 gets a name with a comma, quotes and a letter beyond ASCII, to go with a value that
  // holds a line break, a tab and a backslash. The others are numbered plainly.
  for (qsizetype i = 0; i < values.size(); ++i) {
    every.data.append(EvtxDataItem{
        i == 3 ? QStringLiteral("Näme, \"%1\"").arg(i) : QStringLiteral("V%1").arg(i), values[i]});
  }
  // Starts with a zero byte and has values above 0x7F, so treating the data as text that ends at a
  // zero, or as signed characters, would show.
  every.binary = QByteArray::fromHex("00017ffeff");
  events.append(every);
  WrittenEvent reals = BaseEvent();  // these texts are built: the items are read as Values
  reals.data = {{QStringLiteral("R"), EvtxValue::Real64(-2.25)},
                {QStringLiteral("A"), EvtxValue::AnsiString("ansi")}};
  events.append(reals);
  // The classic shape: strings without names, a separate source name and qualifiers. One string
  // has a comma of its own, so joined items cannot be split at commas again.
  WrittenEvent classic = BaseEvent();
  classic.eventSourceName = QStringLiteral("Classic Source");
  classic.qualifiers = 16384;
  classic.dataAsStringArray = true;
  classic.data = {{QString(), EvtxValue::String(QStringLiteral("one"))},
                  {QString(), EvtxValue::String(QStringLiteral("two, three"))}};
  classic.binary = QByteArray::fromHex("7700");
  events.append(classic);
  // Carries a SID that reads as an account name, along with UserData in place of EventData.
  WrittenEvent user = BaseEvent();
  user.userSid = testing::SidFromString(QStringLiteral("S-1-5-18"));
  user.userData = PlainUserData();
  events.append(user);
  WrittenEvent forwarded = BaseEvent();
  forwarded.data = {{QStringLiteral("A"), EvtxValue::String(QStringLiteral("b"))}};
  // The rendering info is optional and has to be given a value before its message can be set
  // through the arrow.
  forwarded.renderingInfo = testing::EvtxRenderingInfo{};
  forwarded.renderingInfo->message = QStringLiteral("The message as rendered.");
  events.append(forwarded);
  WrittenEvent bare = BaseEvent();  // no EventData at all
  bare.level = 2;
  events.append(bare);

  EvtxWriter writer;
  for (qsizetype i = 0; i < events.size(); ++i) {
    // The base event gives each record the id 7. They are numbered from 1 here, so that a failure
    // text can tell which record it is about.
    events[i].recordId = quint64(i + 1);
    QString error;
    ASSERT_TRUE(writer.Add(events[i], &error)) << error.toStdString();
  }
  // Kept in a variable that outlives the file and the reader, because FromBytes is given just a
  // pointer and a size.
  const QByteArray bytes = writer.Finish();
  Result<std::unique_ptr<EvtxFile>> file = EvtxFile::FromBytes(
      reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), QStringLiteral("t.evtx"));
  ASSERT_TRUE(file.ok());
  EvtxReader reader(*file.value());
  // One event object serves for the whole file and is pointed at each record by Reset, so anything
  // left from the record before would show as a difference.
  EvtxEvent event(QStringLiteral("Application"));
  std::vector<int> direct;
  while (const EvtxRecord* record = reader.Next()) {
    // Each record is read in both orders, direct reading first and then Values first, with a Reset
    // before each. What one reading leaves behind must not be needed by the other or change its
    // result.
    for (const bool directFirst : {true, false}) {
      event.Reset(record);
      direct.push_back(test::ExpectDirectIsValue(event, directFirst,
                                                 QStringLiteral("record %1").arg(record->id)));
    }
  }
  // Two counts per record, so record k, counted from 0, has its first round at index 2k. The
  // indexes below stand for the first five events in the order they were added.
  ASSERT_EQ(direct.size(), 2 * size_t(events.size()));
  // Every property but User where the payload is simple (plain UserData too); the reals' items
  // and the rendered message are Values.
  EXPECT_EQ(direct[0], 14);
  // The event with the real number and the ANSI text: three properties fewer are read directly
  // than for the plain payload.
  EXPECT_EQ(direct[2], 11);
  EXPECT_EQ(direct[4], 14);
  EXPECT_EQ(direct[6], 14);
  // The forwarded event loses one against the plain ones, its rendered message.
  EXPECT_EQ(direct[8], 13);
}

TEST(EvtxMapping, CimTimesStayRightAsTheSecondChangesOrNot) {
  // One writer over a sequence, as the reader uses it: its saved second must never leak into a
  // time of another second, forwards or backwards, across days, years and the leap day.
  const QDateTime times[] = {
      Utc(2024, 2, 28, 23, 59, 59, 999),
      Utc(2024, 2, 28, 23, 59, 59, 0),
      Utc(2024, 2, 29, 0, 0, 0, 1),
      Utc(2023, 12, 31, 23, 59, 59, 500),
      Utc(2024, 1, 1, 0, 0, 0, 0),
      Utc(2024, 1, 1, 0, 0, 0, 0),
      Utc(1601, 1, 1, 0, 0, 0, 0),
      Utc(2099, 7, 4, 12, 30, 45, 678),
      // other seconds of the same day, forwards and backwards
      Utc(2099, 7, 4, 12, 30, 46, 0),
      Utc(2099, 7, 4, 23, 59, 59, 1),
      Utc(2099, 7, 4, 0, 0, 0, 2),
      Utc(2099, 7, 5, 0, 0, 0, 3),
  };
  // Shared by the whole sequence on purpose; a new writer for each time would have no saved second
  // to get wrong.
  CimTimeWriter writer;
  QString text;
  quint32 micro = 0;
  for (const QDateTime& time : times) {
    // Stays below 1000, so the product fits 32 bits. Starting from 0 it gives 13, then 13 * 7919 +
    // 13 = 102960, which leaves 960.
    micro = (micro * 7919 + 13) % 1000;  // a changing sub-millisecond part
    // Ten units of 100 ns make a microsecond. The extra 3 units lie below the six digits of the
    // text and must be cut off without rounding.
    const quint64 fileTime = testing::ToFileTime(time, int(micro * 10 + 3));
    writer.Write(fileTime, &text);
    // The expected text is built by Qt, apart from the writer's own arithmetic. The first time,
    // with 999 ms and 13 microseconds, ends in ".999013+000".
    const QString expected = time.toString(QStringLiteral("yyyyMMddhhmmss")) + u'.' +
                             QStringLiteral("%1%2+000")
                                 .arg(time.time().msec(), 3, 10, QLatin1Char('0'))
                                 .arg(micro, 3, 10, QLatin1Char('0'));
    EXPECT_EQ(text, expected) << time.toString(Qt::ISODateWithMs).toStdString();
    // The function without a saved second has to agree with the writer that has one.
    EXPECT_EQ(FileTimeCim(fileTime), expected);
    // The digits the store keeps, from the same writer, without the text.
    EXPECT_EQ(writer.Digits(fileTime), PackWmiDateTime(expected));
  }
  // The largest positive 64-bit file time lies far beyond the year 9999, which the fixed fourteen
  // digits cannot hold, so no packed digits are given.
  EXPECT_FALSE(writer.Digits(~quint64(0) >> 1)) << "a five-digit year is read from the text";
  // 10,000,000 units of 100 ns are one second. This asks again within the day just refused, so a
  // saved day must not let the second call through.
  EXPECT_FALSE(writer.Digits((~quint64(0) >> 1) - 10'000'000)) << "a second earlier that day";

  // The store takes the digits where the event gives them: the same as reading its texts.
  testing::EvtxWriter events;
  quint64 id = 0;
  for (const QDateTime& time : times) {
    WrittenEvent e = BaseEvent();
    e.recordId = ++id;
    e.timeCreated = testing::ToFileTime(time, int(id));
    // Each record gets a different distance between its times, one second short of an hour for
    // each id. It is never zero, which the comparison of the two stored times below depends on.
    e.timeWritten = testing::ToFileTime(time.addSecs(qint64(id) * 3599), 0);
    ASSERT_TRUE(events.Add(e));
  }
  const QByteArray bytes = events.Finish();
  auto file = EvtxFile::FromBytes(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(),
                                  QStringLiteral("t.evtx"));
  ASSERT_TRUE(file);
  EvtxReader reader(*file.value());
  EvtxEvent event(QStringLiteral("Application"));
  EventStore store;
  while (const EvtxRecord* record = reader.Next()) {
    event.Reset(record);
    // The reference to the stored record is used up within this pass, before the next Append adds
    // to the store.
    const EventRecord& stored = store.record(store.Append(event));
    // Packing the text of the property is the slower way to the same digits, and serves as the
    // reference for what the store took directly.
    EXPECT_EQ(store.TimeGenerated(stored),
              PackWmiDateTime(event.Get(Property::TimeGenerated).text()));
    EXPECT_EQ(store.TimeWritten(stored), PackWmiDateTime(event.Get(Property::TimeWritten).text()));
    // Equal values would mean that one time was stored in both places.
    EXPECT_NE(stored.timeWritten, stored.timeGenerated);
  }
  // Makes sure that the loop has seen a record for each time; with an early end the checks above
  // would simply not run.
  EXPECT_EQ(store.size(), std::size(times));
}

TEST(EvtxMapping, XmlWriterGivesTheTreesTextForEveryShape) {
  // The XML writer plans elements of fixed markup ahead of the values; names beyond ASCII,
  // fixed attributes that need escapes, nesting deeper than a planned indentation, arrays,
  // empty and null values go other ways, and each must give the text of the resolved tree.
  EvtxElement nested{QStringLiteral("Leaf"),
                     {{QStringLiteral("a"), QStringLiteral("x&y<\"z\">")}},
                     QStringLiteral("v"),
                     {}};
  // Wraps the leaf in 20 more elements, L0 innermost and L19 outermost, which takes the
  // indentation deeper than the planned one.
  for (int i = 0; i < 20; ++i) {
    nested = EvtxElement{QStringLiteral("L%1").arg(i), {}, {}, {nested}};
  }
  WrittenEvent deep = BaseEvent();
  // Names and an attribute value beyond ASCII at the root, next to a plain attribute and an
  // element with no content at all.
  deep.userData = EvtxElement{QStringLiteral("R\u00E9sum\u00E9"),
                              {{QStringLiteral("n\u00E9"), QStringLiteral("\u20AC")},
                               {QStringLiteral("plain"), QStringLiteral("1")}},
                              {},
                              {nested, EvtxElement{QStringLiteral("Empty"), {}, {}, {}}}};
  WrittenEvent values = BaseEvent();
  // Arrays of texts and of numbers, an empty text next to a null, a real number, a SID, and a name
  // beyond ASCII whose value also needs an escape.
  values.data = {
      EvtxDataItem{QStringLiteral("Items"),
                   EvtxValue::Array({EvtxValue::String(QStringLiteral("x")),
                                     EvtxValue::String(QStringLiteral("<y>"))})},
      EvtxDataItem{QStringLiteral("Numbers"),
                   EvtxValue::Array({EvtxValue::UInt16(1), EvtxValue::UInt16(2)})},
      EvtxDataItem{QStringLiteral("Blank"), EvtxValue::String(QString())},
      EvtxDataItem{QStringLiteral("Nothing"), EvtxValue::Null()},
      EvtxDataItem{QStringLiteral("Real"), EvtxValue::Real64(0.5)},
      EvtxDataItem{QStringLiteral("Sid"), EvtxValue::Sid(QStringLiteral("S-1-5-21-7-8-9-1001"))},
      EvtxDataItem{QStringLiteral("N\u00E4me"),
                   EvtxValue::String(QStringLiteral("\u00FC & \u00F6"))}};
  EvtxWriter writer;
  // The two shapes alternate and each comes twice, so that anything kept from the first record of
  // a shape is used again after the other shape has come between.
  for (const WrittenEvent& e : {deep, values, deep, values}) {
    QString error;
    ASSERT_TRUE(writer.Add(e, &error)) << error.toStdString();
  }
  const QByteArray bytes = writer.Finish();
  Result<std::unique_ptr<EvtxFile>> file = EvtxFile::FromBytes(
      reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), QStringLiteral("t.evtx"));
  ASSERT_TRUE(file.ok());
  EvtxReader reader(*file.value());
  int records = 0;
  while (const EvtxRecord* record = reader.Next()) {
    const QString written = RenderXml(*record);
    // One side writes straight from the record, the other first resolves the record into a tree.
    // Both must give the same text, character for character.
    EXPECT_EQ(written, RenderXml(ResolveRecord(*record))) << "record " << records;
    // Equal texts could still share a mistake, so a piece of each is pinned. Even records are the
    // deep event, whose attribute needs its ampersand, quotes and angle brackets escaped. Odd ones
    // show that each array element gets a Data element of its own.
    EXPECT_TRUE(written.contains(records % 2 == 0 ? u"<Leaf a=\"x&amp;y&lt;&quot;z&quot;&gt;\">v"
                                                  : u"<Data Name=\"Items\">&lt;y&gt;</Data>"))
        << written.toStdString();
    ++records;
  }
  // Guards against a loop that ends early, in which case the comparisons would pass without having
  // been made.
  EXPECT_EQ(records, 4);
}

TEST(EvtxMapping, EventXmlIsWellFormedAndCarriesTheEvent) {
  WrittenEvent e = BaseEvent();
  e.eventId = 4625;
  // Appears in the XML as a decimal attribute of the event id, so 0x8000 must read 32768 there.
  e.qualifiers = 0x8000;
  e.userSid = testing::SidFromString(QStringLiteral("S-1-5-18"));
  // The first value is full of characters that mean something in XML; the second checks that a
  // typed number keeps its hexadecimal form.
  e.data = {EvtxDataItem{QStringLiteral("Odd"), EvtxValue::String(QStringLiteral("a<b & \"c\">"))},
            EvtxDataItem{QStringLiteral("Pid"), EvtxValue::HexInt32(0x1a2c)}};
  const test::ReadBack read = Write({e});
  ASSERT_EQ(read.records.size(), 1u);
  const QString& xml = read.records[0].xml;
  // These pieces are compared as exact text, including the space before "/>" in an empty element
  // and the seven digits of the time.
  for (const char* part :
       {"<Event xmlns=\"http://schemas.microsoft.com/win/2004/08/events/event\">",
        "<Provider Name=\"Corvane-Test-Provider\"", "<EventID Qualifiers=\"32768\">4625</EventID>",
        "<TimeCreated SystemTime=\"2024-03-05T06:07:08.1234567Z\" />",
        "<EventRecordID>7</EventRecordID>", "<Security UserID=\"S-1-5-18\" />",
        "<Data Name=\"Pid\">0x1a2c</Data>"}) {
    EXPECT_TRUE(xml.contains(QLatin1String(part))) << part << "\n" << xml.toStdString();
  }
  // Qt's parser judges the text independently of the code that wrote it, both for being well
  // formed and for the value it gives back.
  QXmlStreamReader reader(xml);
  QString odd;
  // The loop also ends on malformed text, because atEnd turns true after an error. That is why the
  // error is checked after the loop.
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() &&
        reader.attributes().value(QLatin1String("Name")) == QLatin1String("Odd")) {
      odd = reader.readElementText();
    }
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  // The escapes must be undone exactly by a parser, so the value comes back with its markup
  // characters as plain text.
  EXPECT_EQ(odd, QStringLiteral("a<b & \"c\">"));
}

}  // namespace
}  // namespace corvane::evtx
