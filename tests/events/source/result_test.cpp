// Errors for a person: the message, the help on its own line, and the query line with a caret.
#include "events/source/result.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace corvane {
namespace {

TEST(Error, MessageThenHelp) {
  const Error plain(ErrorCode::NotFound, QStringLiteral("The file \"x\" does not exist."));
  EXPECT_FALSE(plain.hasPosition());
  EXPECT_EQ(plain.Describe(), plain.message);
  EXPECT_EQ(plain.Describe(u"Select * from x"), plain.message);  // no position, no query shown

  const Error helped(ErrorCode::AccessDenied, QStringLiteral("You may not read it."),
                     QStringLiteral("Ask for read access."));
  EXPECT_EQ(helped.Describe(), QStringLiteral("You may not read it.\nAsk for read access."));
}

TEST(Error, CaretUnderThePosition) {
  const QString text = QStringLiteral("a = 'b' #");
  const Error error(ErrorCode::InvalidQuery, QStringLiteral("Bad."), QStringLiteral("Help."), 8);
  EXPECT_EQ(error.Describe(text), QStringLiteral("Bad.\n  a = 'b' #\n          ^\nHelp."));
  // A position past the end stands just after the text.
  const Error atEnd(ErrorCode::InvalidQuery, QStringLiteral("Bad."), QString(), 99);
  EXPECT_EQ(atEnd.Describe(u"ab"), QStringLiteral("Bad.\n  ab\n    ^"));
}

TEST(Error, CaretKeepsInStepWithTabsWideAndCombiningCharacters) {
  // A tab stays a tab in both lines; a wide character takes two columns, a combining mark
  // none, a character outside the BMP (two code units) one.
  const QString text = QStringLiteral("\tx = '\u65e5e\u0301\U0001D11E' #");
  const qsizetype at = text.indexOf(u'#');
  const Error error(ErrorCode::InvalidQuery, QStringLiteral("Bad."), QString(), at);
  EXPECT_EQ(error.Describe(text), QStringLiteral("Bad.\n  ") + text + QStringLiteral("\n  \t") +
                                      QString(5 + 2 + 1 + 0 + 1 + 2, QLatin1Char(' ')) +
                                      QStringLiteral("^"));
}

TEST(Error, OnlyTheLineOfThePositionAndAnExcerptOfALongOne) {
  const QString text = QStringLiteral("Select *\nfrom Win32_NTLogEvent\nWhere x");
  const Error error(ErrorCode::InvalidQuery, QStringLiteral("Bad."), QString(),
                    text.indexOf(u"Win32"));
  EXPECT_EQ(error.Describe(text), QStringLiteral("Bad.\n  from Win32_NTLogEvent\n       ^"));

  const QString longText =
      QString(100, QLatin1Char('a')) + QLatin1Char('#') + QString(100, QLatin1Char('b'));
  const Error inside(ErrorCode::InvalidQuery, QStringLiteral("Bad."), QString(), 100);
  const QStringList lines = inside.Describe(longText).split(u'\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].startsWith(u"  ...a"));
  EXPECT_TRUE(lines[1].endsWith(u"b..."));
  EXPECT_LE(lines[1].size(), 2 + 3 + 72 + 3);
  EXPECT_EQ(lines[1].indexOf(u'#'), lines[2].indexOf(u'^'));
}

}  // namespace
}  // namespace corvane
