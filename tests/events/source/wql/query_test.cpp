// Tests of the WQL engine: the query texts the program builds, the comparison rules, LIKE
// patterns, malformed texts, MayMatchLog and OrderByCost, over a small set of events.
#include "events/source/wql/query.h"
#include "events/source/memorysource.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>
#include <vector>

namespace corvane::wql {
namespace {

using Records = std::set<qint64>;

// The Logfile condition ends the text, so cases can append a further clause that starts with "
// and" and the result stays one complete query.
const QString kApplication =
    QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Application'");
const QString kSecurity = QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'");
const QString kSystem = QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='System'");
// The parentheses matter once a clause is appended: AND binds tighter than OR, so without them "
// and (Type='Error')" would narrow just the Security part and let through each System and
// Application event.
const QString kAllLogs = QStringLiteral(
    "Select * from Win32_NTLogEvent Where (Logfile='System' Or Logfile='Application' Or "
    "Logfile='Security')");
// Ends right after WHERE, so a condition must follow. On its own this text is malformed, and the
// same text appears as such in the malformed cases below.
const QString kAnyLog = QStringLiteral("Select * from Win32_NTLogEvent Where ");

// Builds a baseline event that callers then override. Data and InsertionStrings stay unset and so
// read as null, which the IS NULL cases rely on. CategoryString is set to an empty text, which is
// not null: CategoryString = '' finds events 1, 2, 5 and 8. EventIdentifier is moved away from
// EventCode, for example 7 becomes 1073741831, so a mix-up of the two properties would show.
MemoryEvent Event(qint64 record, const char* log, const QString& source, qint64 code,
                  const char* type) {
  MemoryEvent event;
  event.Set(Property::RecordNumber, record)
      .Set(Property::Logfile, QString::fromLatin1(log))
      .Set(Property::SourceName, source)
      .Set(Property::EventCode, code)
      .Set(Property::EventIdentifier, code + 0x40000000LL)
      .Set(Property::Type, QString::fromLatin1(type))
      .Set(Property::Category, qint64(0))
      .Set(Property::CategoryString, QString())
      .Set(Property::ComputerName, QStringLiteral("WS-017.corp.example"))
      .Set(Property::User, QStringLiteral("CORP\\alice"))
      .Set(Property::Message, QStringLiteral("Nothing remarkable."));
  return event;
}

// Eight events across the three logs. Values chosen so each rule below tells them apart.
std::vector<MemoryEvent> Fixture() {
  // The record numbers 1 to 8 serve as the events' identities in the expected sets. Changing a
  // value here, or adding an event, can change the expected set of many cases at once.
  std::vector<MemoryEvent> events;
  // The source holds both an apostrophe and a backslash, the two characters a query must escape
  // inside a quoted text. Event 8 has the same start in other letter case, so a LIKE on the name
  // finds 1 and 8, and EventCode=7 then separates them.
  events.push_back(Event(1, "Application", QStringLiteral("O'Brien\\x Service"), 7, "Error"));
  // 4625 stands in the message but not in the event code, so the free-text query can reach this
  // event just through its Message branch. The bytes "AB" display as "41 42", and the three
  // strings as "a b c " with a space after the last one too.
  events.back()
      .Set(Property::Message, QStringLiteral("The service failed 4625 times."))
      .Set(Property::Data, QByteArray("AB"))
      .Set(Property::InsertionStrings, QStringList{"a", "b", "c"});
  events.push_back(
      Event(2, "Application", QStringLiteral("My 'quoted' source"), 4625, "Information"));
  // The null User separates two forms that look alike: User <> 'CORP\\Bob' is false for this
  // event, while NOT (User = 'CORP\\Bob') is true, because the inner comparison is false and NOT
  // inverts it.
  events.back().Set(Property::User, Value()).Set(Property::Category, qint64(3));
  events.push_back(Event(3, "Security", QStringLiteral("Microsoft-Windows-Security-Auditing"), 4625,
                         "Audit Failure"));
  // The length 2 is needed: the first byte is zero, and a QByteArray built from the pointer alone
  // would stop there and be empty.
  events.back()
      .Set(Property::Data, QByteArray("\x00\xff", 2))
      .Set(Property::InsertionStrings, QStringList{"CORP", "alice"})
      .Set(Property::Category, qint64(12544))
      .Set(Property::CategoryString, QStringLiteral("Logon"));
  events.push_back(Event(4, "Security", QStringLiteral("Microsoft-Windows-Security-Auditing"), 4624,
                         "Audit Success"));
  // Empty but set, in contrast to the unset properties of the baseline: Data = '' and Data IS NOT
  // NULL both hold for this event. The spaces around 42 check that a text still reads as a number
  // with blanks on both sides.
  events.back()
      .Set(Property::Data, QByteArray())
      .Set(Property::InsertionStrings, QStringList())
      .Set(Property::CategoryString, QStringLiteral(" 42 "));
  events.push_back(
      Event(5, "System", QStringLiteral("Service Control Manager"), 7036, "Information"));
  events.back().Set(Property::Message,
                    QStringLiteral("The Print Spooler service entered the running state."));
  // The lower-case type makes Type='Error' find events 1 and 6, so a comparison that respected
  // letter case would lose this one.
  events.push_back(Event(6, "System", QStringLiteral("disk"), 7, "error"));
  events.back()
      .Set(Property::Message, Value())
      .Set(Property::CategoryString, QStringLiteral("-3.5"));
  // 4625 is in the source name while the code is 1000, so the free-text query finds this event
  // through SourceName. The category text set next starts with digits but is no number as a whole,
  // so CategoryString > 0 must not select it.
  events.push_back(Event(7, "Application", QStringLiteral("SourceWith4625"), 1000, "Warning"));
  events.back().Set(Property::CategoryString, QStringLiteral("4625 things"));
  events.push_back(Event(8, "Application", QStringLiteral("o'brien\\X tools"), 8, "Information"));
  events.back().Set(Property::User, QStringLiteral("CORP\\Bob"));
  return events;
}

// Runs the query over the events and returns the record numbers of those that match. As a set, the
// result ignores the order of the events, and two events with the same record number would count
// once.
Records MatchingRecords(const Query& query, const std::vector<MemoryEvent>& events) {
  Records records;
  for (const MemoryEvent& event : events) {
    if (query.Matches(event)) {
      records.insert(event.Get(Property::RecordNumber).integer());
    }
  }
  return records;
}

// A query text with the record numbers it must select. DataItemsAreReadByName uses this type too,
// with its own events, so the numbers refer to the event list of the test at hand.
struct MatchCase {
  QString query;
  Records expected;
};

// Runs each query twice, as parsed and after OrderByCost, against the same expected set. Exact
// sets catch an event too many as well as one too few.
TEST(WqlQuery, SelectsExactlyTheExpectedEvents) {
  // The filter's free-text clause, with four ways to match. Over the three logs it finds event 1
  // by message, 2 and 3 by event code and 7 by source name; event 4, with code 4624, stays out.
  const QString freeText = QStringLiteral(
      " and ((Category LIKE '%4625%') OR (EventCode=4625) OR (SourceName LIKE '%4625%') OR "
      "(Message LIKE '%4625%'))");
  const QString custom =
      QStringLiteral(R"( and ((SourceName LIKE '%O\'Brien\\x%') AND (EventCode=7)))");
  // Two traces show the rule for an integer against a text. EventCode < '10' compares numbers, so
  // 7, 7 and 8 qualify: events 1, 6 and 8. EventCode > '7x' compares decimal texts, because '7x'
  // is no whole number: "7", "7036", "4625" and "1000" all sort before "7x", and "8" alone sorts
  // after it, which leaves event 8.
  const std::vector<MatchCase> cases = {
      // The four log queries, alone and with each kind of clause the filter writes.
      {kApplication, {1, 2, 7, 8}},
      {kSecurity, {3, 4}},
      {kSystem, {5, 6}},
      {kAllLogs, {1, 2, 3, 4, 5, 6, 7, 8}},
      {QStringLiteral("Select * from Win32_NTLogEvent"), {1, 2, 3, 4, 5, 6, 7, 8}},
      {kApplication + freeText, {1, 2, 7}},
      {kAllLogs + freeText, {1, 2, 3, 7}},
      {kApplication + custom, {1}},
      {kAllLogs + QStringLiteral(R"( and ((SourceName LIKE '%O\'Brien\\x%')))"), {1, 8}},
      {kAllLogs + QStringLiteral(" and (Type='Error')"), {1, 6}},
      {kSystem + QStringLiteral(" and (Type='Error')"), {6}},
      {kAllLogs + QStringLiteral(R"( and (SourceName='My \'quoted\' source'))"), {2}},
      {kApplication + QStringLiteral(R"( and (SourceName='o\'brien\\x tools'))"), {8}},
      {kAllLogs + QStringLiteral(" and (User='CORP\\\\alice')"), {1, 3, 4, 5, 6, 7}},
      // Letter case of keywords, class, property names and values; any whitespace.
      {QStringLiteral("sElEcT  *\tFROM win32_ntlogevent\n where LOGFILE = 'sYsTeM'"), {5, 6}},
      {kAnyLog + QStringLiteral("sourcename like 'SERVICE%' or TYPE='audit failure'"), {3, 5}},
      {kAnyLog + QStringLiteral("'system' = Logfile"), {5, 6}},
      {kAnyLog + QStringLiteral("\"System\" = Logfile"), {5, 6}},
      // Precedence: NOT over AND over OR.
      {kAnyLog + QStringLiteral("Logfile='System' OR Logfile='Security' AND EventCode=4624"),
       {4, 5, 6}},
      {kAnyLog + QStringLiteral("(Logfile='System' OR Logfile='Security') AND EventCode=4624"),
       {4}},
      {kAnyLog + QStringLiteral("NOT Logfile='Application' AND NOT EventCode=7"), {3, 4, 5}},
      {kAnyLog + QStringLiteral("NOT (Logfile='Application' OR EventCode=7)"), {3, 4, 5}},
      {kAnyLog + QStringLiteral("TRUE AND NOT FALSE AND RecordNumber < 3"), {1, 2}},
      // Numbers against integer properties.
      {kAnyLog + QStringLiteral("EventCode = 4625"), {2, 3}},
      {kAnyLog + QStringLiteral("EventCode = +4625.0"), {2, 3}},
      {kAnyLog + QStringLiteral("EventCode > 4624.5"), {2, 3, 5}},
      {kAnyLog + QStringLiteral("EventCode <> 7 AND EventCode != 4625 AND RecordNumber <= 5"),
       {4, 5}},
      {kAnyLog + QStringLiteral("RecordNumber >= 7"), {7, 8}},
      {kAnyLog + QStringLiteral("Category > -1 AND Category < 4"), {1, 2, 4, 5, 6, 7, 8}},
      {kAnyLog + QStringLiteral("4625 < EventCode"), {5}},
      // Integer property against a text: as numbers when the text is a whole number, else as
      // the decimal text.
      {kAnyLog + QStringLiteral("EventCode = '4625'"), {2, 3}},
      {kAnyLog + QStringLiteral("EventCode = ' 7 '"), {1, 6}},
      {kAnyLog + QStringLiteral("EventCode < '10'"), {1, 6, 8}},
      {kAnyLog + QStringLiteral("EventCode > '7x'"), {8}},
      {kAnyLog + QStringLiteral("EventCode = '4625.5'"), {}},
      {kAnyLog + QStringLiteral("EventCode LIKE '46%'"), {2, 3, 4}},
      {kAnyLog + QStringLiteral("Category LIKE '%54%'"), {3}},
      // Text property against a number: as numbers when the text reads as one, else only <>.
      {kAnyLog + QStringLiteral("CategoryString = 42"), {4}},
      {kAnyLog + QStringLiteral("CategoryString > 0"), {4}},
      {kAnyLog + QStringLiteral("CategoryString < 0"), {6}},
      {kAnyLog + QStringLiteral("CategoryString = -3.5"), {6}},
      {kAnyLog + QStringLiteral("CategoryString <> 42"), {1, 2, 3, 5, 6, 7, 8}},
      {kAnyLog + QStringLiteral("CategoryString = ''"), {1, 2, 5, 8}},
      // Byte and text arrays compare as their display texts.
      {kAnyLog + QStringLiteral("Data = '41 42'"), {1}},
      {kAnyLog + QStringLiteral("Data LIKE '%ff'"), {3}},
      {kAnyLog + QStringLiteral("Data LIKE '00 F_'"), {3}},
      {kAnyLog + QStringLiteral("Data = ''"), {4}},
      {kAnyLog + QStringLiteral("InsertionStrings = 'A B C '"), {1}},
      {kAnyLog + QStringLiteral("InsertionStrings LIKE '% alice %'"), {3}},
      {kAnyLog + QStringLiteral("InsertionStrings LIKE '%'"), {1, 3, 4}},
      // Null: comparisons and LIKE are false, <> too; NOT inverts; IS [NOT] NULL.
      {kAnyLog + QStringLiteral("User <> 'CORP\\\\Bob'"), {1, 3, 4, 5, 6, 7}},
      {kAnyLog + QStringLiteral("NOT (User = 'CORP\\\\Bob')"), {1, 2, 3, 4, 5, 6, 7}},
      {kAnyLog + QStringLiteral("Message LIKE '%'"), {1, 2, 3, 4, 5, 7, 8}},
      {kAnyLog + QStringLiteral("Message IS NULL OR User is null"), {2, 6}},
      {kAnyLog + QStringLiteral("Data IS NOT NULL"), {1, 3, 4}},
      {kAnyLog + QStringLiteral("Data IS NULL AND RecordNumber < 4"), {2}},
      // LIKE wildcards over the fixture.
      {kAnyLog + QStringLiteral("SourceName LIKE 'd_sk'"), {6}},
      {kAnyLog + QStringLiteral("SourceName LIKE '[a-e]isk'"), {6}},
      {kAnyLog + QStringLiteral("SourceName LIKE '[A-E]ISK'"), {6}},
      {kAnyLog + QStringLiteral("SourceName LIKE '[^mo]%'"), {5, 6, 7}},
      {kAnyLog + QStringLiteral("SourceName LIKE 'microsoft%security%auditing'"), {3, 4}},
      {kAnyLog + QStringLiteral("SourceName NOT LIKE '%i%'"), {2}},
      {kAnyLog + QStringLiteral("Message LIKE '%[0-9][0-9][0-9][0-9]%'"), {1}},
      {kAnyLog + QStringLiteral("Message LIKE '%7036%' OR Message LIKE '%spooler%'"), {5}},
  };
  const std::vector<MemoryEvent> events = Fixture();
  // Cheap properties first for some, the opposite for others; the results must not change.
  const auto cost = [](Property p) { return p == Property::Logfile ? 50 : 100 - int(p); };
  // A text that fails to parse ends the whole test, since value() would have no query to return. A
  // wrong set is reported and the loop goes on, with the query text in the trace.
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    Result<Query> parsed = Query::Parse(c.query);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
    EXPECT_EQ(MatchingRecords(parsed.value(), events), c.expected);
    // OrderByCost() changes the query in place, so it works on a copy. This also checks that a
    // copied query matches as the original does.
    Query reordered = parsed.value();
    reordered.OrderByCost(cost);
    EXPECT_EQ(MatchingRecords(reordered, events), c.expected) << "after OrderByCost";
  }
}

// LIKE patterns against single texts, where the order of the runs matters.
TEST(WqlQuery, LikePatterns) {
  // Both strings are read up to their terminating zero, so a case cannot hold a zero character.
  struct LikeCase {
    const char16_t* text;
    const char16_t* pattern;
    bool matches;
  };
  // In "ababc" against %ab%abc, the final run takes the last three characters, which leaves "ab"
  // for the first run. In "abc" the final run takes the whole text and nothing is left for "ab",
  // so the match fails. Searching the runs strictly from left to right, without pinning the last
  // one, would risk settling on the first "ab" of a text and then misjudging its end.
  const std::vector<LikeCase> cases = {
      {u"ababc", u"%ab%abc", true},  // the last run is pinned to the end first
      {u"abc", u"%ab%abc", false},   // the two runs may not overlap
      {u"abcabc", u"abc%abc", true},
      {u"abcab", u"abc%abc", false},
      {u"abc", u"abc", true},
      {u"abcd", u"abc", false},
      {u"abc", u"a%%c", true},
      {u"", u"", true},
      {u"x", u"", false},
      {u"", u"%", true},
      {u"ab", u"___", false},
      {u"abc", u"___", true},
      {u"a%c", u"a[%]c", true},
      {u"abc", u"a[%]c", false},
      {u"a_c", u"%[_]%", true},
      {u"a-c", u"a[-]c", true},
      {u"aXc", u"a[^a-z]c", false},  // the set ignores letter case
      {u"a1c", u"a[^a-z]c", true},
      {u"Ärger", u"ä%", true},  // letter case beyond ASCII
      {u"STRASSE", u"%strasse", true},
      {u"xxmississippi", u"%ssi%pi", true},
      {u"mississipp", u"%ssi%pi", false},
      // Long texts, searched eight characters at a time, with the match in the last few.
      {u"a long text with the word Spooler near its end", u"%SPOOLER%", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"%aab%", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", u"%aab%", false},
      {u"0123456789abcdefghij", u"%hij%", true},
      {u"xxxxxxaabbxxxxxxxxxxxxxxxx", u"%abb%", true},  // a failed candidate just before a match
      {u"0123456789abcdefghij", u"%hik%", false},
      {u"temperature 300 \u212Aelvin today", u"%kelvin%", true},  // KELVIN SIGN folds to k
      {u"ein gro\u00DFer Fehler im Programm", u"%GRO\u00DFER%", true},
  };
  for (const LikeCase& c : cases) {
    const QString pattern = QString::fromUtf16(c.pattern);
    SCOPED_TRACE(pattern.toStdString() + " / " + QString::fromUtf16(c.text).toStdString());
    // The pattern goes between the quotes unescaped. A new case with an apostrophe or a backslash
    // would have to be written with the query's own escapes, or it would end the text early or
    // change the pattern.
    Result<Query> parsed = Query::Parse(kAnyLog + "SourceName LIKE '" + pattern + "'");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
    // SourceName is the one property the condition names, so nothing else has to be set. An empty
    // text is still a value here and not null, which is why "" can match the patterns "" and "%".
    MemoryEvent event;
    event.Set(Property::SourceName, QString::fromUtf16(c.text));
    EXPECT_EQ(parsed.value().Matches(event), c.matches);
  }
}

// Random patterns and texts over a small alphabet, checked against a regular expression that
// says the same thing; the texts are long enough to exercise the block-wise search.
TEST(WqlQuery, LikeAgreesWithARegularExpression) {
  // This list and the next are parallel: the same index gives the LIKE piece and its regular
  // expression, so an addition to one needs its partner at the same place in the other. The
  // literal letters and the sets are written alike in both; % becomes .* and _ becomes a dot.
  const QStringList pieces = {"a", "b", "B", "ab", "%", "_", "[ab]", "[^a]", "[b-c]"};
  const QStringList regexPieces = {"a", "b", "B", "ab", ".*", ".", "[ab]", "[^a]", "[b-c]"};
  const QString letters = QStringLiteral("aAbBc");
  // The fixed seed gives the same 20000 rounds on each run, so a mismatch can be reproduced.
  quint32 state = 12345;
  auto next = [&](quint32 bound) {
    // A linear congruential step; the unsigned arithmetic wraps at 32 bits by definition. The
    // lowest bits of such a generator repeat after very few steps, so they are shifted out before
    // the remainder is taken. From the seed, the state becomes 87628868, shifted 342300, and
    // next(6) returns 0. The bound must not be zero; results run from 0 to bound - 1.
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  int matched = 0;
  for (int round = 0; round < 20000; ++round) {
    QString pattern;
    QString regex;
    // One to six pieces, so the empty pattern does not come up here; LikePatterns covers it.
    const int count = 1 + int(next(6));
    for (int i = 0; i < count; ++i) {
      const int k = int(next(quint32(pieces.size())));
      pattern += pieces[k];
      regex += regexPieces[k];
    }
    QString text;
    // Zero to 29 characters, which takes in the empty text as well as texts of several
    // eight-character blocks.
    const int length = int(next(30));
    for (int i = 0; i < length; ++i) {
      text += letters[int(next(quint32(letters.size())))];
    }
    // LIKE must cover the whole text, while a regular expression is content with a part of it,
    // hence the anchoring. Case-insensitive matching mirrors LIKE, also inside sets: [^a] must
    // refuse "A" as well.
    const QRegularExpression reference(
        QRegularExpression::anchoredPattern(regex),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    Result<Query> parsed = Query::Parse(kAnyLog + "SourceName LIKE '" + pattern + "'");
    ASSERT_TRUE(parsed.ok()) << pattern.toStdString();
    MemoryEvent event;
    event.Set(Property::SourceName, text);
    const bool expected = reference.match(text).hasMatch();
    matched += expected ? 1 : 0;
    // Stops at the first disagreement and prints the pattern and the text, which is enough to turn
    // it into a case for LikePatterns.
    ASSERT_EQ(parsed.value().Matches(event), expected)
        << pattern.toStdString() << " / " << text.toStdString();
  }
  EXPECT_GT(matched, 100);  // the sample holds matches as well as misses
}

TEST(WqlQuery, MalformedTextsAreRejectedNamingThePlace) {
  // The place is given as a piece of the query and not as a number, so cases stay readable. The
  // search takes the first occurrence and respects letter case, so the piece must be long enough
  // to be unique up to there: "Logfile='Sec" picks the second condition, and "= 4" the second sign
  // of "==".
  struct BadCase {
    QString query;
    QString at;  // the error is at the first occurrence of this text; empty: at the end
  };
  const QString where = QStringLiteral("Select * from Win32_NTLogEvent Where ");
  // An unclosed bracket is reported where it opens and not at the end of the text. In
  // "((SourceName LIKE '%x%')" the inner pair is closed, so the error names the outer bracket, the
  // first of the two. An unclosed quote is likewise reported at its opening quote, also when a
  // backslash has made the last quote part of the text.
  const std::vector<BadCase> cases = {
      {QString(), QString()},
      {QStringLiteral("Delete * from Win32_NTLogEvent"), QStringLiteral("Delete")},
      {QStringLiteral("Select Logfiles from Win32_NTLogEvent"), QStringLiteral("Logfiles")},
      {QStringLiteral("Select Logfile, from Win32_NTLogEvent"), QStringLiteral("from")},
      {QStringLiteral("Select Logfile Message from Win32_NTLogEvent"), QStringLiteral("Message")},
      {QStringLiteral("Select *, Message from Win32_NTLogEvent"), QStringLiteral(",")},
      {QStringLiteral("Select Message, * from Win32_NTLogEvent"), QStringLiteral("*")},
      {QStringLiteral("Select from Win32_NTLogEvent"), QStringLiteral("from")},
      {QStringLiteral("Select FileSize from Win32_NTLogEvent"), QStringLiteral("FileSize")},
      {QStringLiteral("Select * Win32_NTLogEvent"), QStringLiteral("Win32")},
      {QStringLiteral("Select * from Win32_Process"), QStringLiteral("Win32")},
      {QStringLiteral("Select * from"), QString()},
      {QStringLiteral("Select * from Win32_NTLogEvent Logfile='System'"),
       QStringLiteral("Logfile")},
      {QStringLiteral("Select * from Win32_NTEventlogFile Where Logfile='System'"),
       QStringLiteral("Logfile")},
      {where, QString()},
      {where + QStringLiteral("Foo = 1"), QStringLiteral("Foo")},
      {where + QStringLiteral("Logfile='System' and (Foo LIKE '%x%')"), QStringLiteral("Foo")},
      {where + QStringLiteral("Logfile='System"), QStringLiteral("'")},
      {where + QStringLiteral("Logfile='System\\'"), QStringLiteral("'")},
      {where + QStringLiteral("(Logfile='System'"), QStringLiteral("(")},
      {where + QStringLiteral("Logfile='x' and ((SourceName LIKE '%x%')"), QStringLiteral("((")},
      {where + QStringLiteral("Logfile='System')"), QStringLiteral(")")},
      {where + QStringLiteral("Logfile="), QString()},
      {where + QStringLiteral("Logfile 'System'"), QStringLiteral("'")},
      {where + QStringLiteral("Logfile='System' and"), QString()},
      {where + QStringLiteral("Logfile='System' Logfile='Security'"),
       QStringLiteral("Logfile='Sec")},
      {where + QStringLiteral("EventCode == 4"), QStringLiteral("= 4")},
      {where + QStringLiteral("EventCode = 12abc"), QStringLiteral("12")},
      {where + QStringLiteral("EventCode = 4 #"), QStringLiteral("#")},
      {where + QStringLiteral("SourceName LIKE 5"), QStringLiteral("5")},
      {where + QStringLiteral("SourceName LIKE 'ab[cd'"), QStringLiteral("[")},
      {where + QStringLiteral("SourceName = Logfile"), QStringLiteral("Logfile")},
      {where + QStringLiteral("'a' = 'b'"), QStringLiteral("'b'")},
      {where + QStringLiteral("EventCode IS 4"), QStringLiteral("4")},
      {where + QStringLiteral("NOT"), QString()},
      {where + QStringLiteral("()"), QStringLiteral(")")},
      {where + QStringLiteral("Logfile='a' OR AND Logfile='b'"), QStringLiteral("AND")},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    Result<Query> parsed = Query::Parse(c.query);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, ErrorCode::InvalidQuery);
    // Messages count from 1. For "Logfile=" after the 37-character prefix, the text has 45
    // characters and the error is at character 46. The end is that of the whole text, trailing
    // blanks included: the prefix alone gives 38.
    const qsizetype expected = c.at.isEmpty() ? c.query.size() + 1 : c.query.indexOf(c.at) + 1;
    const QString message = parsed.error().message;
    EXPECT_TRUE(message.contains(QStringLiteral("at character %1 of the query").arg(expected)))
        << message.toStdString();
  }
  // One message is checked word for word, since the loop above looks just for the place within it.
  const Result<Query> unknown = Query::Parse(where + QStringLiteral("Foo = 1"));
  EXPECT_EQ(unknown.error().message,
            QStringLiteral("Unknown property \"Foo\" at character 38 of the query."));
}

TEST(WqlQuery, ErrorsCarryTheirPositionAndHelp) {
  // The position is the 0-based offset of the token the message names, and agrees with the
  // message's 1-based "at character N".
  struct PositionCase {
    // The fields work as in the malformed cases, with a part of the help added. A part is enough,
    // so the rest of the sentence can be reworded without touching the case.
    QString query;
    QString at;    // the error is at the first occurrence of this text; empty: at the end
    QString help;  // a part of the help sentence; empty: no help
  };
  const QString where = QStringLiteral("Select * from Win32_NTLogEvent Where ");
  // Help is expected where the reader needs to know what may be written: the form of a query, the
  // class names, the property names or an escape. The property list depends on the class, so
  // Logfile is refused for Win32_NTEventlogFile with that class's own names. Where the token
  // itself shows the problem, as with a stray "#", the help must stay empty.
  const std::vector<PositionCase> cases = {
      {QString(), QString(), QStringLiteral("SELECT * FROM Win32_NTLogEvent")},
      {QStringLiteral("Select from Win32_NTLogEvent"), QStringLiteral("from"),
       QStringLiteral("SELECT * FROM Win32_NTLogEvent")},
      {QStringLiteral("Select EventCode, Messages from Win32_NTLogEvent"),
       QStringLiteral("Messages"), QStringLiteral("TimeGenerated, TimeWritten, Type and User.")},
      {QStringLiteral("Select * from Win32_Process"), QStringLiteral("Win32"),
       QStringLiteral("Win32_NTLogEvent (the events of the logs) and Win32_NTEventlogFile")},
      {where + QStringLiteral("Foo = 1"), QStringLiteral("Foo"),
       QStringLiteral("Category, CategoryString, ComputerName, Data, EventCode, EventIdentifier, "
                      "InsertionStrings, Logfile, Message, RecordNumber, SourceName, "
                      "TimeGenerated, TimeWritten, Type and User.")},
      {QStringLiteral("Select * from Win32_NTEventlogFile Where Logfile='System'"),
       QStringLiteral("Logfile"),
       QStringLiteral("The properties of Win32_NTEventlogFile are ComputerName, LogfileName, "
                      "FileSize and NumberOfRecords.")},
      {where + QStringLiteral("Logfile='System\\'"), QStringLiteral("'"),
       QStringLiteral("A backslash makes the next character part of the text")},
      {where + QStringLiteral("SourceName LIKE 'ab[cd'"), QStringLiteral("["),
       QStringLiteral("write \"[[]\"")},
      {where + QStringLiteral("(Logfile='System'"), QStringLiteral("("), QString()},
      {where + QStringLiteral("EventCode = 4 #"), QStringLiteral("#"), QString()},
      {where + QStringLiteral("EventCode = 12abc"), QStringLiteral("12"), QString()},
      {where + QStringLiteral("Logfile="), QString(), QString()},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    const Result<Query> parsed = Query::Parse(c.query);
    ASSERT_FALSE(parsed.ok());
    const Error& error = parsed.error();
    // Counted from 0, unlike the message: Foo after the prefix is at 37 and its message says 38.
    // An error at the end has the text's size as its position, one past the last character.
    const qsizetype expected = c.at.isEmpty() ? c.query.size() : c.query.indexOf(c.at);
    EXPECT_TRUE(error.hasPosition());
    EXPECT_EQ(error.position, expected);
    EXPECT_TRUE(error.message.contains(
        QStringLiteral("at character %1 of the query").arg(error.position + 1)))
        << error.message.toStdString();
    // The empty case needs its own check, because every string contains the empty string:
    // contains() alone would accept a help text where none is expected.
    if (c.help.isEmpty()) {
      EXPECT_TRUE(error.help.isEmpty()) << error.help.toStdString();
    } else {
      EXPECT_TRUE(error.help.contains(c.help)) << error.help.toStdString();
    }
  }
}

TEST(WqlQuery, ASelectListNamesThePropertiesInItsOrder) {
  // `all` tells a query with * from one that lists its properties, even if both name the same
  // ones; `selected` is compared with its order.
  struct SelectCase {
    QString query;
    bool all;
    std::vector<Property> selected;
  };
  // What * stands for: the properties of kLogEventProperties in the order of that array.
  const std::vector<Property> everyEvent(kLogEventProperties.begin(), kLogEventProperties.end());
  // A property listed twice keeps its first place and is dropped after that: User, Type, User
  // gives User, Type. The names ignore letter case and may have blanks around the commas.
  const std::vector<SelectCase> cases = {
      {QStringLiteral("Select * from Win32_NTLogEvent"), true, everyEvent},
      {QStringLiteral("SELECT * FROM win32_ntlogevent WHERE EventCode = 1"), true, everyEvent},
      {QStringLiteral("Select TimeGenerated, EventCode, Message from Win32_NTLogEvent Where "
                      "Logfile = 'System'"),
       false,
       {Property::TimeGenerated, Property::EventCode, Property::Message}},
      {QStringLiteral("select message,eventcode , LOGFILE from Win32_NTLogEvent"),
       false,
       {Property::Message, Property::EventCode, Property::Logfile}},
      {QStringLiteral("Select User, Type, User from Win32_NTLogEvent"),
       false,
       {Property::User, Property::Type}},
      {QStringLiteral("Select * from Win32_NTEventlogFile"),
       true,
       {Property::LogfileName, Property::FileSize}},
      {QStringLiteral("Select FileSize from Win32_NTEventlogFile Where FileSize > 0"),
       false,
       {Property::FileSize}},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    const Result<Query> parsed = Query::Parse(c.query);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
    EXPECT_EQ(parsed.value().selectsAll(), c.all);
    EXPECT_EQ(parsed.value().selectedProperties(), c.selected);
  }
  // The select list decides what is shown, not what is tested: the condition still reads its own
  // properties, and a copy keeps the list.
  const Result<Query> parsed =
      Query::Parse(QStringLiteral("Select Message from Win32_NTLogEvent Where EventCode = 4"));
  ASSERT_TRUE(parsed.ok());
  const Query copy = parsed.value();
  EXPECT_EQ(copy.selectedProperties(), std::vector<Property>{Property::Message});
  // namedProperties() covers the condition and leaves out the select list: EventCode is tested and
  // so is in the set, while Message is merely selected and is not.
  EXPECT_TRUE(copy.namedProperties().test(size_t(Property::EventCode)));
  EXPECT_FALSE(copy.namedProperties().test(size_t(Property::Message)));
}

TEST(WqlQuery, DataItemsAreReadByName) {
  // 1: a failed logon from one address; 2: another address, the name in other letter case;
  // 3: a list whose name repeats; 4: no data at all; 5: an item called Logfile, which is no log.
  std::vector<MemoryEvent> events;
  // Events 1 and 2 agree in log, source and code, so the cases can tell them apart by their data
  // items alone.
  events.push_back(Event(1, "Security", QStringLiteral("Auditing"), 4625, "Audit Failure"));
  events.back()
      .AddData(QStringLiteral("TargetUserName"), QStringLiteral("alice"))
      .AddData(QStringLiteral("IpAddress"), QStringLiteral("10.0.0.5"))
      .AddData(QStringLiteral("LogonType"), QStringLiteral("3"));
  events.push_back(Event(2, "Security", QStringLiteral("Auditing"), 4625, "Audit Failure"));
  events.back()
      .AddData(QStringLiteral("ipaddress"), QStringLiteral("10.0.0.7"))
      .AddData(QStringLiteral("LogonType"), QStringLiteral("10"));
  events.push_back(Event(3, "System", QStringLiteral("Policy"), 1, "Information"));
  // Adding the same name again keeps both values, and reading the item later gives the list bob,
  // carol in the order of the calls.
  events.back()
      .AddData(QStringLiteral("Member"), QStringLiteral("bob"))
      .AddData(QStringLiteral("Member"), QStringLiteral("carol"));
  events.push_back(Event(4, "Application", QStringLiteral("App"), 2, "Information"));
  events.push_back(Event(5, "Application", QStringLiteral("App"), 3, "Information"));
  // The item says System while the event's log is Application, so reading the property in place of
  // the item, or the other way round, gives a different result.
  events.back().AddData(QStringLiteral("Logfile"), QStringLiteral("System"));

  const std::vector<MatchCase> cases = {
      {kSecurity + QStringLiteral(" and EventCode=4625 and EventData.IpAddress='10.0.0.5'"), {1}},
      {kAnyLog + QStringLiteral("eventdata.IPADDRESS LIKE '10.0.0.%'"), {1, 2}},
      {kAnyLog + QStringLiteral("EventData.IpAddress IS NULL"), {3, 4, 5}},
      {kAnyLog + QStringLiteral("EventData.IpAddress IS NOT NULL"), {1, 2}},
      {kAnyLog + QStringLiteral("EventData.IpAddress <> '10.0.0.5'"), {2}},
      {kAnyLog + QStringLiteral("NOT (EventData.IpAddress = '10.0.0.5')"), {2, 3, 4, 5}},
      // Numbers as numbers when the text reads as one: "10" > 3, though "10" < "3" as texts.
      {kAnyLog + QStringLiteral("EventData.LogonType > 3"), {2}},
      {kAnyLog + QStringLiteral("EventData.LogonType = '3'"), {1}},
      // A repeated name holds when any of its values does.
      {kAnyLog + QStringLiteral("EventData.Member = 'carol'"), {3}},
      {kAnyLog + QStringLiteral("EventData.Member <> 'bob'"), {3}},
      {kAnyLog + QStringLiteral("EventData.Member NOT LIKE 'b%'"), {3}},
      {kAnyLog + QStringLiteral("EventData.Logfile = 'System'"), {5}},
      {kAnyLog + QStringLiteral("'alice' = EventData.TargetUserName"), {1}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    const Result<Query> parsed = Query::Parse(c.query);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
    EXPECT_EQ(MatchingRecords(parsed.value(), events), c.expected);
  }

  // No log can be left unread for a data item, not even one called Logfile.
  const Result<Query> logfileItem =
      Query::Parse(kAnyLog + QStringLiteral("EventData.Logfile = 'System'"));
  ASSERT_TRUE(logfileItem.ok());
  // The item's value is not known from the log's name, so neither answer may be drawn from it:
  // Application could still match, and System need not match throughout. Taking the item for the
  // property would turn both answers round.
  EXPECT_TRUE(logfileItem.value().MayMatchLog(u"Application"));
  EXPECT_FALSE(logfileItem.value().MatchesEveryEventOfLog(u"System"));
  EXPECT_TRUE(logfileItem.value().namesData());
  EXPECT_FALSE(logfileItem.value().namedProperties().test(size_t(Property::Logfile)));

  // A select list may name data items among the properties, each once.
  const Result<Query> listed = Query::Parse(QStringLiteral(
      "Select TimeGenerated, EventData.IpAddress, EventCode, eventdata.ipaddress from "
      "Win32_NTLogEvent"));
  ASSERT_TRUE(listed.ok()) << listed.error().message.toStdString();
  // The expected column of a data item carries Property::Category beside its name; it is no
  // request for Category, and selectedProperties() below leaves the column out. The second
  // ipaddress is the same item in other letter case, so the first spelling and the first place
  // remain.
  const std::vector<SelectedColumn> columns = {{Property::TimeGenerated, {}},
                                               {Property::Category, QStringLiteral("IpAddress")},
                                               {Property::EventCode, {}}};
  EXPECT_EQ(listed.value().selectedColumns(), columns);
  EXPECT_EQ(listed.value().selectedProperties(),
            (std::vector<Property>{Property::TimeGenerated, Property::EventCode}));
  // Get() with a text takes the same dotted names as a query and ignores letter case in both
  // parts. A repeated item comes back as a list, a single one as plain text, and a missing one as
  // null.
  EXPECT_EQ(events[2].Get(u"EventData.member"), Value(QStringList{"bob", "carol"}));
  EXPECT_EQ(events[0].Get(u"EVENTDATA.TargetUserName"), Value(QStringLiteral("alice")));
  EXPECT_TRUE(events[3].Get(u"EventData.TargetUserName").isNull());

  // For a service without data items, each condition on one becomes what it is for an event
  // without it, and the select list keeps its properties; the result is a query the engine
  // takes, and it selects the events the original selects where no event has data.
  struct ServiceCase {
    QString text;
    QString expected;
  };
  // The fixture events have a record number, so RecordNumber IS NULL serves as a false condition
  // and IS NOT NULL as a true one. Comparisons and LIKE on a missing item are false, <> included,
  // and IS NULL is true. The rest of the text stays as it was, so a NOT in front still inverts the
  // replacement. A select list left without columns gets RecordNumber, because an empty list does
  // not parse.
  const std::vector<ServiceCase> serviceCases = {
      {kSecurity + QStringLiteral(" and EventData.IpAddress='10.0.0.5'"),
       kSecurity + QStringLiteral(" and (RecordNumber IS NULL)")},
      {QStringLiteral("Select EventCode, EventData.X, Message from Win32_NTLogEvent Where NOT "
                      "(EventData.X LIKE 'a%') OR EventData.Y IS NULL OR 'v' <> EventData.Z"),
       QStringLiteral("Select EventCode, Message from Win32_NTLogEvent Where NOT "
                      "((RecordNumber IS NULL)) OR (RecordNumber IS NOT NULL) OR "
                      "(RecordNumber IS NULL)")},
      {QStringLiteral("Select EventData.X, EventData.Y from Win32_NTLogEvent Where "
                      "EventData.X IS NOT NULL"),
       QStringLiteral("Select RecordNumber from Win32_NTLogEvent Where (RecordNumber IS NULL)")},
      {kAllLogs, kAllLogs},
  };
  // The fixture adds no data items, which is the condition under which the original and the
  // rewritten query must agree.
  std::vector<MemoryEvent> bare = Fixture();
  for (const ServiceCase& c : serviceCases) {
    SCOPED_TRACE(c.text.toStdString());
    const Result<Query> parsed = Query::Parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
    const QString rewritten = parsed.value().TextWithoutData(c.text);
    EXPECT_EQ(rewritten, c.expected);
    const Result<Query> again = Query::Parse(rewritten);
    ASSERT_TRUE(again.ok()) << again.error().message.toStdString();
    EXPECT_FALSE(again.value().namesData());
    // Comparing the two results checks the meaning and not just the wording. In the second case,
    // NOT applied to a false condition makes the whole condition true, so both queries select the
    // eight events.
    EXPECT_EQ(MatchingRecords(again.value(), bare), MatchingRecords(parsed.value(), bare));
  }

  // Logs have no data items, and a name must follow the dot.
  for (const QString& wrong :
       {QStringLiteral("Select * from Win32_NTEventlogFile Where EventData.X = 1"),
        QStringLiteral("Select * from Win32_NTLogEvent Where EventData. = 1"),
        QStringLiteral("Select * from Win32_NTLogEvent Where EventDatum.X = 1")}) {
    // The third text has a name after the dot, but the word before it is not EventData, so it must
    // not pass as a data item.
    SCOPED_TRACE(wrong.toStdString());
    const Result<Query> parsed = Query::Parse(wrong);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, ErrorCode::InvalidQuery);
  }
}

TEST(WqlQuery, AnErrorShowsTheQueryWithACaret) {
  const QString text = QStringLiteral("Select * from Win32_NTLogEvent Where Foo = 1");
  const Result<Query> parsed = Query::Parse(text);
  ASSERT_FALSE(parsed.ok());
  // The query line is indented by two blanks and Foo is at offset 37, so the caret follows 39
  // blanks. The help is taken from the error itself, which leaves its wording to the tests above
  // and fixes just its place after the caret line.
  EXPECT_EQ(parsed.error().Describe(text),
            QStringLiteral("Unknown property \"Foo\" at character 38 of the query.\n"
                           "  Select * from Win32_NTLogEvent Where Foo = 1\n"
                           "                                       ^\n") +
                parsed.error().help);
  // At the end of the text, the caret stands just past it.
  const QString cut = QStringLiteral("Select * from");
  const Result<Query> ended = Query::Parse(cut);
  ASSERT_FALSE(ended.ok());
  // The text has 13 characters, and with the indent the caret follows 15 blanks. The line break
  // after the caret is part of the check: the help must start on a line of its own.
  EXPECT_TRUE(
      ended.error().Describe(cut).contains(QStringLiteral("\n  Select * from\n               ^\n")))
      << ended.error().Describe(cut).toStdString();
}

TEST(WqlQuery, LogConditionsDecideWholeLogsWhereTheyCan) {
  // `every`: the logs (among `may`) whose every event matches, so no event need be tested.
  struct LogCase {
    // `may` lists logs that could hold a match, `mayNot` logs that can be left out. A name in
    // `every` has to appear in `may` too, spelled the same way, or the loop below does not look at
    // it.
    QString query;
    std::vector<QString> may;
    std::vector<QString> mayNot;
    std::vector<QString> every;
  };
  // A Logfile condition is settled by the log's name, while conditions on other properties stay
  // open. SourceName='x' OR Logfile='System' is certain for System and open for Application. In
  // NOT (SourceName='x' AND Logfile='System'), the AND is certainly false for Security, so the NOT
  // makes that log match throughout, while System stays open. A log has a name, so Logfile IS NULL
  // rules it out.
  const std::vector<LogCase> cases = {
      {kApplication + QStringLiteral(" and (SourceName LIKE '%x%')"),
       {"Application", "application"},
       {"System", "Security"},
       {}},
      {kAllLogs + QStringLiteral(" and (Type='Error')"),
       {"System", "Application", "Security"},
       {"Setup", "ForwardedEvents"},
       {}},
      {kAllLogs,
       {"System", "Application", "Security"},
       {"Setup"},
       {"System", "Application", "Security"}},
      {QStringLiteral("Select * from Win32_NTLogEvent"),
       {"System", "Setup"},
       {},
       {"System", "Setup"}},
      {kAnyLog + QStringLiteral("NOT (Logfile='System')"),
       {"Application"},
       {"System"},
       {"Application"}},
      {kAnyLog + QStringLiteral("SourceName='x' OR Logfile='System'"),
       {"Application", "System"},
       {},
       {"System"}},
      {kAnyLog + QStringLiteral("NOT (SourceName='x' AND Logfile='System')"),
       {"System", "Security"},
       {},
       {"Security"}},
      {kAnyLog + QStringLiteral("Logfile LIKE 'Sec%' AND NOT (EventCode = 4)"),
       {"Security"},
       {"System"},
       {}},
      {kAnyLog + QStringLiteral("Logfile IS NULL"), {}, {"System"}, {}},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    Result<Query> parsed = Query::Parse(c.query);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
    for (const QString& log : c.may) {
      EXPECT_TRUE(parsed.value().MayMatchLog(log)) << log.toStdString();
      // This search respects letter case, unlike MayMatchLog(), which must accept "application"
      // for 'Application'.
      const bool every = std::find(c.every.begin(), c.every.end(), log) != c.every.end();
      EXPECT_EQ(parsed.value().MatchesEveryEventOfLog(log), every) << log.toStdString();
    }
    for (const QString& log : c.mayNot) {
      EXPECT_FALSE(parsed.value().MayMatchLog(log)) << log.toStdString();
      // A log that cannot match must not be said to match throughout; the two answers would
      // contradict each other.
      EXPECT_FALSE(parsed.value().MatchesEveryEventOfLog(log)) << log.toStdString();
    }
  }
}

// An event that records which properties were read.
class CountingEvent : public EventObject {
 public:
  // Keeps a reference and no copy, so the event must outlive this object; passing a temporary
  // would leave the reference dangling.
  explicit CountingEvent(const MemoryEvent& event) : m_event(event) {}
  using EventObject::Get;
  // Declaring this overload would hide the base class's other Get() overloads, hence the using
  // declaration above. The property is noted before the read is passed on, so the list shows the
  // order of the reads, and repeated reads as well.
  Value Get(Property property) const override {
    m_read.push_back(property);
    return m_event.Get(property);
  }
  // Mutable because Get() is const. The test empties it between two runs.
  mutable std::vector<Property> m_read;

 private:
  const MemoryEvent& m_event;
};

TEST(WqlQuery, ReadsOnlyNamedPropertiesCheapestFirstAfterOrdering) {
  // The condition that comes first in the text is the one later declared expensive, so the two
  // runs must read different properties.
  Result<Query> parsed = Query::Parse(
      kAnyLog + QStringLiteral("Message LIKE '%zzz%' AND (EventCode = 99 OR User = 'x')"));
  ASSERT_TRUE(parsed.ok());
  Query& query = parsed.value();
  PropertySet expectedNamed;
  expectedNamed.set(size_t(Property::Message))
      .set(size_t(Property::EventCode))
      .set(size_t(Property::User));
  EXPECT_EQ(query.namedProperties(), expectedNamed);

  // A copy in a local variable: the vector from Fixture() is gone after this statement, and
  // CountingEvent needs an event that stays.
  const MemoryEvent event = Fixture().front();
  CountingEvent counting(event);
  // The message of event 1 has no "zzz", so the left side of the AND is false and decides the
  // result. Neither EventCode nor User may be read.
  EXPECT_FALSE(query.Matches(counting));
  EXPECT_EQ(counting.m_read, std::vector<Property>{Property::Message});

  // Message now costs 100 and the others 1, so the bracket moves to the front. For event 1 the
  // code is 7 and not 99, and the user is not x; the bracket is false and Message stays unread.
  // EventCode and User cost the same and keep their written order.
  query.OrderByCost([](Property p) { return p == Property::Message ? 100 : 1; });
  counting.m_read.clear();
  EXPECT_FALSE(query.Matches(counting));
  EXPECT_EQ(counting.m_read, (std::vector<Property>{Property::EventCode, Property::User}));
}

TEST(WqlQuery, RunsThroughTheMemoryBackend) {
  MemoryBackend backend;
  MemoryComputer computer;
  computer.events = Fixture();
  backend.SetComputer(QStringLiteral("pc"), std::move(computer));
  Result<std::unique_ptr<EventService>> service =
      backend.Connect(Moniker{QStringLiteral("pc"), {}, false, false});
  ASSERT_TRUE(service.ok());

  // Drains a cursor into a list. A null pointer marks the end of the results; an error also ends
  // the loop, so a failing query shows up as a list that is too short. Unlike MatchingRecords(),
  // this keeps the order in which the cursor delivers the events.
  auto records = [&](const QString& text) {
    std::vector<qint64> got;
    std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(text);
    while (true) {
      Result<const EventObject*> next = cursor->Next();
      if (!next.ok() || next.value() == nullptr) {
        break;
      }
      got.push_back(next.value()->Get(Property::RecordNumber).integer());
    }
    return got;
  };
  EXPECT_EQ(records(kAllLogs + QStringLiteral(" and (Type='Error')")), (std::vector<qint64>{1, 6}));

  std::unique_ptr<EventCursor> bad =
      service.value()->ExecQuery(kAnyLog + QStringLiteral("Foo = 1"));
  // ExecQuery() itself does not report a bad query: it still returns a cursor, and the error comes
  // from Next().
  ASSERT_NE(bad, nullptr);
  // Asked twice, because the error must stay: a second call that returned a null pointer would
  // look like a normal end with no events.
  for (int i = 0; i < 2; ++i) {
    Result<const EventObject*> next = bad->Next();
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().code, ErrorCode::InvalidQuery);
  }

  // Application, with four events in the fixture, comes in through FileSize, and System through
  // its name in other letter case. Security, with two events, satisfies neither side. The log
  // objects come from the backend, since the test supplies just events.
  std::unique_ptr<EventCursor> logs = service.value()->ExecQuery(QStringLiteral(
      "Select * from Win32_NTEventlogFile Where LogfileName='system' OR FileSize > 3"));
  std::vector<QString> names;
  for (Result<const EventObject*> next = logs->Next(); next.ok() && next.value();
       next = logs->Next()) {
    names.push_back(next.value()->Get(Property::LogfileName).text());
  }
  EXPECT_EQ(names, (std::vector<QString>{"Application", "System"}));
}

}  // namespace
}  // namespace corvane::wql
