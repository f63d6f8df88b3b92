// The filter's rules without the dialog: clause and description texts, date windows, the lists,
// and every clause read back by the WQL engine.
#include "filter/filterform.h"

#include "events/logselection.h"
#include "events/source/wql/query.h"
#include "support/eventfixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;

const QLocale kUs(QLocale::English, QLocale::UnitedStates);
const DateTimeFormats kUsFormats = DateTimeFormats::FromLocale(kUs);

// The engine must accept every clause the dialog writes: one it rejects would show the user an
// empty list instead of a filter.
wql::Query Parsed(const QString& clause) {
  Result<wql::Query> query = wql::Query::Parse(LogQuery(1, {}) + clause);
  EXPECT_TRUE(query.ok()) << clause.toStdString() << ": "
                          << (query.ok() ? "" : query.error().message.toStdString());
  return query.ok() ? std::move(query).value() : wql::Query::Parse(LogQuery(1, {})).value();
}

TEST(FilterClauses, FreeText) {
  struct Case {
    const char* name;
    ColumnSet columns;
    QString text;
    std::optional<QString> clause;
  };
  using namespace Field;
  const ColumnSet codeSourceMessage = testing::ColumnsOf({EventCode, SourceName, Message});
  const Case cases[] = {
      {"a number compares numeric fields with =", codeSourceMessage, "4625",
       " and ((EventCode=4625) OR (Message LIKE '%4625%') OR (SourceName LIKE '%4625%'))"},
      {"a word leaves the numeric fields out", codeSourceMessage, "disk",
       " and ((Message LIKE '%disk%') OR (SourceName LIKE '%disk%'))"},
      {"a number as the locale writes it goes in plain", testing::ColumnsOf({EventNumber, User}),
       "4,625", " and ((RecordNumber=4625) OR (User LIKE '%4,625%'))"},
      {"both data columns give two terms", testing::ColumnsOf({DataText, DataHex}), "41",
       " and ((Data LIKE '%41%') OR (Data LIKE '%41%'))"},
      {"blanks are searched as typed", testing::ColumnsOf({Message}), "  ",
       " and ((Message LIKE '%  %'))"},
      {"times and insertion strings are not searched",
       testing::ColumnsOf({TimeGenerated, InsertionStrings, Type}), "x",
       " and ((Type LIKE '%x%'))"},
      {"quotes, backslashes and wildcards are taken literally", testing::ColumnsOf({Message}),
       "O'Brien\\C:\\temp_1 100% [a]",
       " and ((Message LIKE '%O\\'Brien\\\\C:\\\\temp[_]1 100[%] [[]a]%'))"},
      {"no term left", testing::ColumnsOf({EventCode, EventIdentifier}), "abc", std::nullopt},
      {"no searched column", testing::ColumnsOf({TimeGenerated}), "abc", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<QString> clause = BuildFreeTextClause(c.text, c.columns, kUs);
    EXPECT_EQ(clause, c.clause);
    if (clause) Parsed(*clause);
  }
}

TEST(FilterClauses, CustomRowsJoinWithAndAndNameEveryRowGiven) {
  using namespace Field;
  struct Case {
    const char* name;
    std::vector<CustomFilterRow> rows;
    std::optional<QString> clause;
    QString description;
  };
  const Case cases[] = {
      {"a source and a code that is not a number",
       {{"Disk", "Source Name", SourceName}, {"abc", "Event Code", EventCode}, {"", "User", User}},
       " and ((SourceName LIKE '%Disk%'))",
       "SourceName=Disk AND EventCode=abc"},
      {"numbers and texts",
       {{"7", "Event Code", EventCode}, {" it's ", "User", User}},
       " and ((EventCode=7) AND (User LIKE '% it\\'s %'))",
       "EventCode=7 AND User= it's"},
      {"data items equal their values, quotes and backslashes escaped",
       {{"10.0.0.5", "Data: IpAddress", 0},
        {"O'Brien\\x", "Data: TargetUserName", 0},
        {"3", "Event Code", EventCode}},
       " and ((EventData.IpAddress = '10.0.0.5') AND "
       "(EventData.TargetUserName = 'O\\'Brien\\\\x') AND (EventCode=3))",
       "EventData.IpAddress=10.0.0.5 AND EventData.TargetUserName=O'Brien\\x AND EventCode=3"},
      {"no value", {{"", "User", User}}, std::nullopt, ""},
      {"only a code that is not a number", {{"x", "Event Code", EventCode}}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<CustomClause> custom = BuildCustomClause(c.rows, kUs);
    ASSERT_EQ(custom.has_value(), c.clause.has_value());
    if (!custom) continue;
    EXPECT_EQ(custom->clause, *c.clause);
    EXPECT_EQ(custom->description, c.description);
    Parsed(custom->clause);
  }
}

TEST(FilterClauses, LikeValuesMatchTheTextTyped) {
  struct Case {
    QString typed;
    QString message;
    bool matches;
  };
  const Case cases[] = {
      {"C:\\temp_1", "copied to C:\\temp_1 today", true},
      {"C:\\temp_1", "copied to C:\\tempX1 today", false},
      {"100%", "disk 100% full", true},
      {"100%", "1000 files", false},
      {"[x]", "value [x] set", true},
      {"[x]", "value x set", false},
      {"O'Brien\\Svc", "started by O'Brien\\Svc", true},
      {"O'Brien\\Svc", "started by O'BrienSvc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString() + " in " + c.message.toStdString());
    const std::optional<QString> clause =
        BuildFreeTextClause(c.typed, testing::ColumnsOf({Field::Message}), kUs);
    ASSERT_TRUE(clause);
    const wql::Query query = Parsed(*clause);
    EventSpec shape;
    shape.message = c.message;
    EXPECT_EQ(query.Matches(MakeEvent(shape)), c.matches);
  }
}

TEST(FilterDates, RecentPeriods) {
  struct Case {
    int item;
    QDate today;
    QDate first;
    QDate last;
  };
  const QDate wednesday(2024, 1, 10);
  const Case cases[] = {
      {0, wednesday, wednesday, wednesday},
      {1, wednesday, QDate(2024, 1, 9), QDate(2024, 1, 9)},
      {2, wednesday, QDate(2024, 1, 9), wednesday},
      {3, wednesday, QDate(2024, 1, 7), wednesday},                    // from Sunday
      {3, QDate(2024, 1, 7), QDate(2024, 1, 7), QDate(2024, 1, 7)},    // a Sunday: today only
      {3, QDate(2024, 1, 13), QDate(2024, 1, 7), QDate(2024, 1, 13)},  // a Saturday: seven days
      {4, wednesday, QDate(2024, 1, 3), wednesday},                    // eight days
      {5, QDate(2024, 3, 1), QDate(2024, 1, 31), QDate(2024, 3, 1)},   // thirty-one, leap year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.item << " " << c.today.toString().toStdString());
    const DayRange days = RecentPeriod(c.item, c.today);
    EXPECT_EQ(days.first, c.first);
    EXPECT_EQ(days.last, c.last);
  }
  EXPECT_EQ(DayStartText(QDate(2024, 1, 5)), QStringLiteral("20240105000000"));
  EXPECT_EQ(DayEndText(QDate(2024, 1, 5)), QStringLiteral("20240105235959"));
}

TEST(FilterDates, DatesAreReadAsTheListShowsThemOrAsIso) {
  struct Case {
    const char* text;
    std::optional<QDateTime> read;
  };
  const Case cases[] = {
      {"1/5/2024", QDateTime(QDate(2024, 1, 5), QTime(0, 0))},
      {" 12/31/2023 ", QDateTime(QDate(2023, 12, 31), QTime(0, 0))},
      {"1/5/2024 9:30:15 AM", QDateTime(QDate(2024, 1, 5), QTime(9, 30, 15))},
      {"2024-01-05", QDateTime(QDate(2024, 1, 5), QTime(0, 0))},
      {"2024-01-05 17:00", QDateTime(QDate(2024, 1, 5), QTime(17, 0))},
      {"13/5/2024", std::nullopt},
      {"2/30/2024", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadFilterDate(QString::fromLatin1(c.text), kUsFormats), c.read);
  }
  // Another locale reads its own order of day and month.
  const DateTimeFormats german = DateTimeFormats::FromLocale(QLocale(QLocale::German));
  EXPECT_EQ(ReadFilterDate(QStringLiteral("05.01.2024"), german),
            QDateTime(QDate(2024, 1, 5), QTime(0, 0)));
}

TEST(FilterSources, SplitSortedAndBounded) {
  EXPECT_TRUE(SplitSourceList(QString()).isEmpty());
  EXPECT_EQ(SplitSourceList(QStringLiteral("*!%")), QStringList{QString()});
  EXPECT_EQ(SplitSourceList(QStringLiteral("*!%beta*!%Alpha*!%alpha*!%Gamma Svc")),
            (QStringList{"Alpha", "alpha", "beta", "Gamma Svc"}));
  // An empty name beside others is a name of its own, not glued to the next one.
  EXPECT_EQ(SplitSourceList(QStringLiteral("*!%*!%Foo")), (QStringList{"", "Foo"}));
  QString many;
  for (int i = 0; i < 10005; ++i) many += QStringLiteral("*!%S%1").arg(i, 5, 10, QChar(u'0'));
  const QStringList names = SplitSourceList(many);
  EXPECT_EQ(names.size(), 10000);
  EXPECT_EQ(names.last(), QStringLiteral("S09999"));
}

class FilterFormTest : public ::testing::Test {
 protected:
  FilterForm Form(const ColumnSet& columns = NormalColumnSet(),
                  const QString& sources = QStringLiteral("*!%Zeta*!%O'Brien\\Svc*!%Alpha")) {
    return FilterForm(columns, sources, kUsFormats, QDate(2024, 1, 10));
  }
  // What OK puts in force over m_current after the input, which must pass its check.
  FilterChange Applied(const std::function<void(FilterForm&)>& input) {
    FilterForm form = Form();
    input(form);
    const std::optional<FilterChange> change = form.Apply(m_current);
    EXPECT_TRUE(change);
    return change.value_or(FilterChange());
  }
  Globals m_current;
};

TEST_F(FilterFormTest, OpensOnFreeTextWithTheFirstItemsAndTheListsColumns) {
  const FilterForm form = Form(testing::ColumnsOf(
      {Field::Message, Field::User, Field::EventCode, Field::TimeGenerated, Field::DataText}));
  EXPECT_EQ(form.kind(), FilterKind::FreeText);
  EXPECT_EQ(form.recentItem(), 0);
  EXPECT_EQ(form.typeItem(), 0);
  EXPECT_EQ(form.sourceItem(), 0);
  EXPECT_EQ(form.sources(), (QStringList{"Alpha", "O'Brien\\Svc", "Zeta"}));
  // Only the custom-filter fields among the columns, in column order.
  ASSERT_EQ(form.customRows().size(), 2u);
  EXPECT_EQ(form.customRows()[0].caption, QStringLiteral("User"));
  EXPECT_EQ(form.customRows()[1].field, Field::EventCode);
  EXPECT_EQ(Form(NormalColumnSet(), QString()).sourceItem(), -1);
}

TEST_F(FilterFormTest, DataNamesFollowTheFieldRowsAndOfferTheirValues) {
  QStringList asked;
  FilterForm form(testing::ColumnsOf({Field::User}), QString(), kUsFormats, QDate(2024, 1, 10),
                  {"TargetUserName", "Bad-Name", "9Lives", "_EXE"}, [&](const QString& name) {
                    asked << name;
                    return QStringList{"alice", "bob"};
                  });
  // Names no query can write are left out.
  ASSERT_EQ(form.customRows().size(), 3u);
  EXPECT_EQ(form.customRows()[1].caption, u"Data: TargetUserName");
  EXPECT_EQ(form.customRows()[2].caption, u"Data: _EXE");
  EXPECT_TRUE(form.OfferedValues(0).isEmpty());
  EXPECT_EQ(form.OfferedValues(1), (QStringList{"alice", "bob"}));
  EXPECT_EQ(asked, QStringList{"TargetUserName"});  // asked only when a data row is edited
  form.BeginCustomEdit();
  form.SetCustomValue(1, QStringLiteral("alice"));
  const std::optional<FilterChange> change = form.Apply(m_current);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->clause, u" and ((EventData.TargetUserName = 'alice'))");
}

TEST(DataValueFilterTest, NarrowsTheFilterInForceAndKeepsItsDateWindow) {
  Globals none;
  const FilterChange only = DataValueFilter(none, "IpAddress", "10.0.0.5", false);
  EXPECT_EQ(only.clause, u" and ((EventData.IpAddress = '10.0.0.5'))");
  EXPECT_EQ(only.description, u"EventData.IpAddress=10.0.0.5");
  EXPECT_FALSE(only.dateFilterOn);
  Globals current;
  current.filterClause = QStringLiteral(" and ((EventCode=4625))");
  current.filterClauseDescription = QStringLiteral("EventCode=4625");
  current.filterDescription = QStringLiteral("EventCode=4625; Recent Events: Today");
  current.dateFilterOn = true;
  current.dateFilterStart = QStringLiteral("20240110000000");
  const FilterChange out = DataValueFilter(current, "TargetUserName", "O'Brien", true);
  EXPECT_EQ(out.clause,
            u" and ((EventCode=4625)) and ((NOT (EventData.TargetUserName = "
            u"'O\\'Brien')))");
  EXPECT_EQ(out.clauseDescription, u"EventCode=4625 AND EventData.TargetUserName<>O'Brien");
  EXPECT_EQ(out.description,
            u"EventCode=4625; Recent Events: Today AND EventData.TargetUserName<>O'Brien");
  EXPECT_TRUE(out.dateFilterOn);
  EXPECT_EQ(out.dateFilterStart, current.dateFilterStart);
}

// A span dragged over the timeline: the window keeps the events of its first second up to
// those of the second before its end, however the loader compares the texts.
TEST(TimeSpanFilterTest, KeepsTheSpanAndTheConditionInForce) {
  Globals current;
  current.filterClause = QStringLiteral(" and ((EventCode=4625))");
  current.filterClauseDescription = QStringLiteral("EventCode=4625");
  DateTimeFormats formats =
      DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  formats.zone = QTimeZone("Europe/Berlin");
  const qint64 from = QDateTime(QDate(2024, 1, 5), QTime(9, 30), Qt::UTC).toSecsSinceEpoch();
  const FilterChange span = TimeSpanFilter(current, from, from + 180, formats);
  EXPECT_EQ(span.clause, current.filterClause);
  EXPECT_EQ(span.description,
            u"EventCode=4625; Date: 1/5/2024 10:30:00 AM to 1/5/2024 10:32:59 AM");
  ASSERT_TRUE(span.dateFilterOn);
  const auto kept = [&](const char* generated) {
    const QString text = QString::fromLatin1(generated);
    return text > span.dateFilterStart && text < span.dateFilterEnd;
  };
  EXPECT_FALSE(kept("20240105092959.999999-000"));
  EXPECT_TRUE(kept("20240105093000.000000-000"));
  EXPECT_TRUE(kept("20240105093259.999999-000"));
  EXPECT_FALSE(kept("20240105093300.000000-000"));
}

TEST_F(FilterFormTest, EachKindWritesItsClauseWindowAndDescription) {
  m_current.filterClause = QStringLiteral(" and (Type='Error')");
  m_current.filterClauseDescription = QStringLiteral("Type: Error");
  m_current.dateFilterStart = QStringLiteral("20230101000000");
  m_current.dateFilterEnd = QStringLiteral("20230101235959");
  struct Case {
    const char* name;
    std::function<void(FilterForm&)> input;
    QString clause;
    bool dateOn;
    QString start, end, description;
  };
  const QString keep = m_current.filterClause;
  const Case cases[] = {
      {"free text", [](FilterForm& f) { f.SetFreeText("disk"); },
       BuildFreeTextClause("disk", NormalColumnSet(), kUs).value(), false, "20230101000000",
       "20230101235959", "Free Text: disk"},
      {"recent events keep the clause", [](FilterForm& f) { f.ChooseRecent(1); }, keep, true,
       "20240109000000", "20240109235959", "Type: Error; Recent Events: Yesterday"},
      {"a date range keeps the clause",
       [](FilterForm& f) {
         f.SetStartText("1/2/2024");
         f.SetEndText("2024-01-04");
       },
       keep, true, "20240102000000", "20240104235959", "Type: Error; Date: 1/2/2024 to 2024-01-04"},
      {"a reversed range is exchanged",
       [](FilterForm& f) {
         f.SetStartText("2024-01-04 18:00");
         f.SetEndText("2024-01-04 06:00");
       },
       keep, true, "20240104000000", "20240104235959",
       "Type: Error; Date: 2024-01-04 06:00 to 2024-01-04 18:00"},
      {"custom",
       [](FilterForm& f) {
         f.BeginCustomEdit();
         f.SetCustomValue(2, "svc");
       },
       " and ((SourceName LIKE '%svc%'))", false, "20230101000000", "20230101235959",
       "SourceName=svc"},
      {"type", [](FilterForm& f) { f.ChooseType(3); }, " and (Type='Audit Success')", false,
       "20230101000000", "20230101235959", "Type: Audit Success"},
      {"source with a quote and a backslash", [](FilterForm& f) { f.ChooseSource(1); },
       " and (SourceName='O\\'Brien\\\\Svc')", false, "20230101000000", "20230101235959",
       "Source: O'Brien\\Svc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilterChange change = Applied(c.input);
    EXPECT_EQ(change.clause, c.clause);
    EXPECT_EQ(change.dateFilterOn, c.dateOn);
    EXPECT_EQ(change.dateFilterStart, c.start);
    EXPECT_EQ(change.dateFilterEnd, c.end);
    EXPECT_EQ(change.description, c.description);
    Parsed(change.clause);
  }
}

// The days typed and the recent periods are those of the zone the list shows; the bounds put
// in force are the UTC times the logs store.
TEST_F(FilterFormTest, DateBoundsAreTheShownZonesDaysInUtc) {
  DateTimeFormats formats = kUsFormats;
  formats.zone = QTimeZone(2 * 3600);
  FilterForm form(NormalColumnSet(), QString(), formats, QDate(2024, 1, 10));
  form.SetStartText("1/5/2024");
  form.SetEndText("1/6/2024");
  std::optional<FilterChange> change = form.Apply(m_current);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->dateFilterStart, QStringLiteral("20240104220000"));
  EXPECT_EQ(change->dateFilterEnd, QStringLiteral("20240106215959"));

  formats.zone = QTimeZone(-5 * 3600);
  FilterForm recent(NormalColumnSet(), QString(), formats, QDate(2024, 1, 10));
  recent.ChooseRecent(0);  // today
  change = recent.Apply(m_current);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->dateFilterStart, QStringLiteral("20240110050000"));
  EXPECT_EQ(change->dateFilterEnd, QStringLiteral("20240111045959"));
}

TEST_F(FilterFormTest, ADateFilterNamesTheConditionItKeeps) {
  struct Case {
    const char* name;
    QString clause, clauseDescription, description;  // in force
    std::function<void(FilterForm&)> input;
    QString newDescription, newClauseDescription;
  };
  const auto range = [](FilterForm& f) {
    f.SetStartText("3/1/2018");
    f.SetEndText("3/6/2018");
  };
  const auto today = [](FilterForm& f) { f.ChooseRecent(0); };
  const Case cases[] = {
      {"a type and a range", " and (Type='Error')", "Type: Error", "Type: Error", range,
       "Type: Error; Date: 3/1/2018 to 3/6/2018", "Type: Error"},
      {"a source and a recent period", " and (SourceName='Disk')", "Source: Disk", "Source: Disk",
       today, "Source: Disk; Recent Events: Today", "Source: Disk"},
      {"an earlier date filter is not named again", " and (SourceName='Disk')", "Source: Disk",
       "Source: Disk; Recent Events: Today", range, "Source: Disk; Date: 3/1/2018 to 3/6/2018",
       "Source: Disk"},
      {"a custom filter's own words", " and ((SourceName LIKE '%Disk%'))",
       "SourceName=Disk AND EventCode=abc", "SourceName=Disk AND EventCode=abc", today,
       "SourceName=Disk AND EventCode=abc; Recent Events: Today",
       "SourceName=Disk AND EventCode=abc"},
      // All Events leaves the descriptions as they were and empties the clause.
      {"no condition in force", "", "Type: Error", "Type: Error", range,
       "Date: 3/1/2018 to 3/6/2018", ""},
      {"a filter by condition names only itself", " and (Type='Error')", "Type: Error",
       "Type: Error; Recent Events: Today", [](FilterForm& f) { f.ChooseSource(0); },
       "Source: Alpha", "Source: Alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_current.filterClause = c.clause;
    m_current.filterClauseDescription = c.clauseDescription;
    m_current.filterDescription = c.description;
    const FilterChange change = Applied(c.input);
    EXPECT_EQ(change.description, c.newDescription);
    EXPECT_EQ(change.clauseDescription, c.newClauseDescription);
  }
}

TEST_F(FilterFormTest, FailedChecksPutNothingInForce) {
  const std::function<void(FilterForm&)> inputs[] = {
      [](FilterForm& f) { f.SetFreeText(QString()); },
      [](FilterForm& f) {
        f.SetStartText("1/2/2024");
        f.SetEndText("soon");
      },
      [](FilterForm& f) {
        f.SetStartText("");
        f.SetEndText("1/2/2024");
      },
      [](FilterForm& f) { f.BeginCustomEdit(); },
      [](FilterForm& f) {
        f.BeginCustomEdit();
        f.SetCustomValue(0, "x");
      },  // Event Number
  };
  for (const auto& input : inputs) {
    FilterForm form = Form(testing::ColumnsOf({Field::EventNumber, Field::SourceName}));
    input(form);
    EXPECT_FALSE(form.Apply(m_current));
  }
  // Free text over numeric columns only, with a word: no term would be left.
  FilterForm numeric = Form(testing::ColumnsOf({Field::EventCode}));
  numeric.SetFreeText(QStringLiteral("word"));
  EXPECT_FALSE(numeric.Apply(m_current));
}

TEST_F(FilterFormTest, ARefusedOkSaysWhichInputToMendAndHow) {
  using namespace Field;
  const DateTimeFormats british =
      DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
  const DateTimeFormats german = DateTimeFormats::FromLocale(QLocale(QLocale::German));
  const DateTimeFormats swedish = DateTimeFormats::FromLocale(QLocale(QLocale::Swedish));
  const ColumnSet numberAndSource = testing::ColumnsOf({EventNumber, EventCode, SourceName});
  const auto range = [](const char* start, const char* end) {
    return [start, end](FilterForm& f) {
      f.SetStartText(start);
      f.SetEndText(end);
    };
  };
  const auto custom = [](int row, const char* value) {
    return [row, value](FilterForm& f) {
      f.BeginCustomEdit();
      f.SetCustomValue(row, value);
    };
  };
  const QString usForms = QStringLiteral("enter a date as 12/31/2024 or 2024-12-31");
  struct Case {
    const char* name;
    DateTimeFormats formats;
    ColumnSet columns;
    std::function<void(FilterForm&)> input;
    std::optional<FilterRefusal> refusal;
  };
  const Case cases[] = {
      {"no 31 February", kUsFormats, NormalColumnSet(), range("2018-02-31", "3/6/2018"),
       FilterRefusal{FilterInput::Start, -1, "From: " + usForms}},
      {"day and month the other way round", kUsFormats, NormalColumnSet(),
       range("3/1/2018", "31/12/2018"), FilterRefusal{FilterInput::End, -1, "To: " + usForms}},
      {"the day first where the locale writes it first", british, NormalColumnSet(),
       range("12/31/2018", "1/1/2019"),
       FilterRefusal{FilterInput::Start, -1, "From: enter a date as 31/12/2024 or 2024-12-31"}},
      {"slashes where the locale writes dots", german, NormalColumnSet(),
       range("03/01/2018", "06.03.2018"),
       FilterRefusal{FilterInput::Start, -1, "From: enter a date as 31.12.2024 or 2024-12-31"}},
      {"the example is not broken at its blanks", DateTimeFormats::FromLocale(QLocale::c()),
       NormalColumnSet(), range("3/1/2018", "6 Mar 2018"),
       FilterRefusal{FilterInput::Start, -1,
                     QStringLiteral("From: enter a date as 31\u00a0Dec\u00a02024 or 2024-12-31")}},
      {"a locale that writes ISO dates names one form", swedish, NormalColumnSet(),
       range("2018-03-01", "soon"),
       FilterRefusal{FilterInput::End, -1, "To: enter a date as 2024-12-31"}},
      {"an empty box", kUsFormats, NormalColumnSet(), range("", "3/6/2018"),
       FilterRefusal{FilterInput::Start, -1, "From: " + usForms}},
      {"a word as an event number", kUsFormats, numberAndSource, custom(0, "abc"),
       FilterRefusal{FilterInput::CustomValue, 0, "Event Number: enter a whole number"}},
      {"a fraction as an event code", kUsFormats, numberAndSource, custom(1, "4.5"),
       FilterRefusal{FilterInput::CustomValue, 1, "Event Code: enter a whole number"}},
      {"more digits than a number holds", kUsFormats, numberAndSource,
       custom(0, "99999999999999999999"),
       FilterRefusal{FilterInput::CustomValue, 0, "Event Number: too large a number"}},
      {"grouped as the locale groups, still too many", kUsFormats, numberAndSource,
       custom(0, "99,999,999,999,999,999,999"),
       FilterRefusal{FilterInput::CustomValue, 0, "Event Number: too large a number"}},
      {"no value at all", kUsFormats, numberAndSource, custom(2, ""),
       FilterRefusal{FilterInput::CustomValue, 0, "Enter a value for at least one field"}},
      {"no column the custom list offers", kUsFormats, testing::ColumnsOf({Message}),
       [](FilterForm& f) { f.BeginCustomEdit(); },
       FilterRefusal{FilterInput::CustomValue, -1,
                     "None of the columns shown can be filtered here"}},
      {"no free text", kUsFormats, NormalColumnSet(), [](FilterForm& f) { f.SetFreeText(""); },
       FilterRefusal{FilterInput::FreeText, -1, "Enter the text to look for"}},
      {"a word where only numbers are searched", kUsFormats,
       testing::ColumnsOf({EventCode, TimeGenerated}), [](FilterForm& f) { f.SetFreeText("disk"); },
       FilterRefusal{FilterInput::FreeText, -1,
                     "The columns searched hold numbers: enter a whole number"}},
      {"no column searched", kUsFormats, testing::ColumnsOf({TimeGenerated}),
       [](FilterForm& f) { f.SetFreeText("disk"); },
       FilterRefusal{FilterInput::FreeText, -1, "None of the columns shown is searched"}},
      // What passes its check has nothing to mend.
      {"a number beside a word that is no number", kUsFormats, numberAndSource,
       [](FilterForm& f) {
         f.BeginCustomEdit();
         f.SetCustomValue(0, "abc");
         f.SetCustomValue(2, "Disk");
       },
       std::nullopt},
      {"a British date", british, NormalColumnSet(), range("31/12/2018", "2019-01-01"),
       std::nullopt},
      {"a recent period", kUsFormats, NormalColumnSet(), [](FilterForm& f) { f.ChooseRecent(2); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterForm form(c.columns, QString(), c.formats, QDate(2024, 1, 10));
    c.input(form);
    EXPECT_EQ(form.Check(), c.refusal);
    EXPECT_FALSE(form.refusal());  // nothing is said before OK
    EXPECT_EQ(form.Apply(m_current).has_value(), !c.refusal);
    EXPECT_EQ(form.refusal(), c.refusal);
  }
}

TEST_F(FilterFormTest, AReasonFollowsItsInputUntilMendedOrAnotherKindIsChosen) {
  FilterForm form = Form(testing::ColumnsOf({Field::EventNumber, Field::SourceName}));
  form.SetStartText(QStringLiteral("soon"));
  form.SetEndText(QStringLiteral("later"));
  ASSERT_FALSE(form.Apply(m_current));
  EXPECT_EQ(form.refusal()->input, FilterInput::Start);
  form.SetStartText(QStringLiteral("1/2/20244"));  // still no date
  EXPECT_EQ(form.refusal()->input, FilterInput::Start);
  form.SetStartText(QStringLiteral("1/2/2024"));  // the other box is still wrong
  EXPECT_EQ(form.refusal()->input, FilterInput::End);
  form.SetEndText(QStringLiteral("1/3/2024"));
  EXPECT_FALSE(form.refusal());
  form.SetEndText(QStringLiteral("later"));  // wrong again, but OK has not been pressed since
  EXPECT_FALSE(form.refusal());

  // A custom value refused, then another kind chosen, then the custom kind again.
  form.BeginCustomEdit();
  form.SetCustomValue(0, QStringLiteral("abc"));
  ASSERT_FALSE(form.Apply(m_current));
  ASSERT_TRUE(form.refusal());
  form.BeginCustomEdit();  // the same kind: the reason stays
  EXPECT_EQ(form.refusal()->customRow, 0);
  form.ChooseType(1);
  EXPECT_FALSE(form.refusal());
  form.BeginCustomEdit();
  EXPECT_FALSE(form.refusal());
  ASSERT_FALSE(form.Apply(m_current));
  form.SetCustomValue(0, QStringLiteral("42"));
  EXPECT_FALSE(form.refusal());
  EXPECT_TRUE(form.Apply(m_current));
  EXPECT_FALSE(form.refusal());
  // The option itself chosen away from the refused kind.
  form.SetFreeText(QString());
  ASSERT_FALSE(form.Apply(m_current));
  form.SelectKind(FilterKind::FreeText);
  EXPECT_TRUE(form.refusal());
  form.SelectKind(FilterKind::RecentEvents);
  EXPECT_FALSE(form.refusal());
}

TEST_F(FilterFormTest, TheSourceKindOfAnEmptyListFiltersOnTheEmptyName) {
  FilterForm form = Form(NormalColumnSet(), QString());
  form.SelectKind(FilterKind::EventSource);
  const std::optional<FilterChange> change = form.Apply(m_current);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->clause, QStringLiteral(" and (SourceName='')"));
  EXPECT_EQ(change->description, QStringLiteral("Source: "));
}

}  // namespace
}  // namespace corvane
