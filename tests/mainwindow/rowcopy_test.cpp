// The texts copied rows give the clipboard, and the Message column's one-line form.
#include "mainwindow/rowcopy.h"

#include "support/eventfixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::ColumnsOf;
using testing::EventSpec;
using testing::MakeEvent;

// The date formats are fixed to US English, so the cell texts do not change with the locale of the
// machine that runs the tests.
class RowCopyTest : public ::testing::Test {
 protected:
  RowCopyTest()
      : m_list(DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates))) {}

  // Row i holds record i + 1, so record numbers tell which rows were copied. The messages stand
  // for plain text, several lines with characters HTML must escape, and a tab inside a line.
  void Load(const ColumnSet& columns) {
    auto store = std::make_shared<EventStore>();
    const char* messages[] = {"Plain.",
                              "Subject:\r\n\tSecurity ID:\t\tS-1-5-18\r\n\r\nDone <ok> & \"fine\"",
                              "Tab\there"};
    for (int i = 0; i < 3; ++i) {
      EventSpec shape;
      shape.recordNumber = i + 1;
      // The third source holds a tab, which is also the cell separator of the copied text; it has
      // to come out as "A B".
      shape.source = i == 2 ? QStringLiteral("A\tB") : QStringLiteral("Src");
      shape.message = QString::fromLatin1(messages[i]);
      store->Append(MakeEvent(shape));
    }
    m_list.RedrawColumns(columns);
    m_list.SetStore(store);
  }

  EventList m_list;
};

TEST_F(RowCopyTest, TextHasAHeaderLineAndEachMessageOnTheLineAfterItsRow) {
  Load(ColumnsOf({Field::EventNumber, Field::Message, Field::SourceName}));
  // Rows 1 and 2 are taken in and row 0 is taken out, so the count of 2 holds even if the list
  // came up with its first row selected.
  m_list.SelectRows(ViewRow{1}, ViewRow{2}, true);
  m_list.SelectRows(ViewRow{0}, ViewRow{0}, false);
  const CopiedRows copied = CopySelectedRows(m_list);
  EXPECT_EQ(copied.rows, 2);
  // The Message column is not repeated in the row; a tab inside a cell would split it.
  EXPECT_EQ(copied.text, QStringLiteral("Event Number\tSource Name\n"
                                        "2\tSrc\n"
                                        "Subject: | Security ID: S-1-5-18 | Done <ok> & \"fine\"\n"
                                        "3\tA B\n"
                                        "Tab here\n"));
  // The HTML keeps the message's own lines, escaped.
  EXPECT_TRUE(copied.html.contains(QStringLiteral("<th>Event Number</th><th>Source Name</th>")));
  EXPECT_TRUE(copied.html.contains(QStringLiteral("<tr><td>2</td><td>Src</td></tr>")));
  // The message cell spans the columns left without Message: three are shown, so colspan is 2.
  EXPECT_TRUE(copied.html.contains(
      QStringLiteral("<td colspan=\"2\">Subject:<br>\tSecurity ID:\t\tS-1-5-18<br><br>Done "
                     "&lt;ok&gt; &amp; &quot;fine&quot;</td>")));
  EXPECT_FALSE(copied.html.contains(QStringLiteral("Plain.")));
}

TEST_F(RowCopyTest, ColumnsFollowTheShownOrderAndRowsTheListOrder) {
  Load(ColumnsOf({Field::EventNumber, Field::SourceName}));
  // Load appends records 1, 2, 3, so a copy that went by the store's order instead of the list's
  // would fail here.
  m_list.HeaderClick(0);
  m_list.HeaderClick(0);  // 3 2 1
  m_list.SelectRows(ViewRow{0}, ViewRow{2}, true);
  // The second argument lists column positions from left to right: 1 is Source Name, 0 is Event
  // Number. Message is not among the columns, yet each row is still followed by its message.
  const CopiedRows copied = CopySelectedRows(m_list, {1, 0});
  EXPECT_EQ(copied.text, QStringLiteral("Source Name\tEvent Number\nA B\t3\nTab here\n"
                                        "Src\t2\nSubject: | Security ID: S-1-5-18 | Done <ok> & "
                                        "\"fine\"\nSrc\t1\nPlain.\n"));
}

TEST_F(RowCopyTest, NothingSelectedCopiesNothing) {
  Load(ColumnsOf({Field::EventNumber}));
  m_list.ClearSelection();
  const CopiedRows copied = CopySelectedRows(m_list);
  // With no rows even the header line is left out, so the text is empty and not just a line of
  // titles.
  EXPECT_EQ(copied.rows, 0);
  EXPECT_TRUE(copied.text.isEmpty());
  EXPECT_TRUE(copied.html.isEmpty());
}

// Up to the limit rows are copied; past it a box says why not and where to go instead.
TEST(CopyRefusal, OnlyPastTheLimitWithTheWayOut) {
  EXPECT_FALSE(CopyRefusal(0));
  // The limit itself still copies; one row more is refused. The text below shows 100001 for limit
  // + 1, so the limit is 100000.
  EXPECT_FALSE(CopyRefusal(kMostCopiedRows));
  const std::optional<Notice> refused = CopyRefusal(kMostCopiedRows + 1);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->icon, Notice::Icon::Warning);
  EXPECT_TRUE(refused->text.contains(QStringLiteral("100001 rows are selected")))
      << refused->text.toStdString();
  EXPECT_TRUE(refused->text.contains(QStringLiteral("Report > Selected Event...")));
}

TEST(OneLineMessage, JoinsTheLinesWithAMark) {
  // A CR LF pair is one break, and a lone CR or LF is one too. Blank lines give no mark, runs of
  // blanks become one space and the ends are trimmed: the fourth case has five lines, of which "a
  // b" and "c" remain.
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"One line", "One line"},
      {"a\r\nb", "a | b"},
      {"a\nb\rc", "a | b | c"},
      {"\r\n  a\t\tb  \r\n\r\n c \r\n", "a b | c"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OneLineMessage(QString::fromLatin1(c.message)), QString::fromLatin1(c.shown))
        << c.message;
  }
}

}  // namespace
}  // namespace corvane
