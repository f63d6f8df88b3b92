// The byte-to-text conversions of the journal mapping: undecodable bytes stay visible, dates
// land on the right calendar day.
#include "events/source/journal/journaltext.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace corvane::journal {
namespace {

TEST(JournalText, DecodesUtf8AndShowsEveryOtherByte) {
  struct Case {
    std::string_view bytes;
    QString text;
  };
  const Case cases[] = {
      {"plain ascii text longer than eight", "plain ascii text longer than eight"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", QString::fromUtf8("été € 😀")},
      {"a\xff", "a\\xFF"},
      {"\xc3", "\\xC3"},                             // sequence cut short at the end
      {"\xc3(", "\\xC3("},                           // lead byte without its continuation
      {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong "/"
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {std::string_view("x\0y", 3), "x\\x00y"},
      {"0123456789\x80", "0123456789\\x80"},  // the odd byte after a full eight-byte stride
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    EXPECT_EQ(DecodeText(c.bytes), c.text);
  }
}

TEST(JournalText, FormatsCimDateTimes) {
  EXPECT_EQ(CimDateTime(0), QStringLiteral("19700101000000.000000+000"));
  EXPECT_EQ(CimDateTime(951782400123456), QStringLiteral("20000229000000.123456+000"));
  EXPECT_EQ(CimDateTime(253402300799999999), QStringLiteral("99991231235959.999999+000"));
  EXPECT_EQ(CimDateTime(253402300800000000), QString());  // year 10000
  // Against Qt's calendar over a spread of days.
  for (std::uint64_t day = 0; day < 200000; day += 997) {
    const std::uint64_t usec = day * 86400000000ULL + 3723000042ULL;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(usec / 1000), Qt::UTC);
    EXPECT_EQ(CimDateTime(usec),
              time.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".000042+000"));
  }
}

TEST(JournalText, ReadsNumbersStrictly) {
  EXPECT_EQ(ParseDecimal("1000"), 1000u);
  EXPECT_EQ(ParseDecimal(""), std::nullopt);
  EXPECT_EQ(ParseDecimal("-1"), std::nullopt);
  EXPECT_EQ(ParseDecimal("12 "), std::nullopt);
  EXPECT_EQ(ParseDecimal("99999999999999999999"), std::nullopt);
  EXPECT_EQ(ParseHex32Prefix("39f53479d3a045ac8e11786248231fbf"), 0x39f53479u);
  EXPECT_EQ(ParseHex32Prefix("39F53479-d3a0-45ac-8e11-786248231fbf"), 0x39f53479u);
  EXPECT_EQ(ParseHex32Prefix("39f5347"), std::nullopt);
  EXPECT_EQ(ParseHex32Prefix("39f5347g"), std::nullopt);
  EXPECT_EQ(FacilityName(10), QStringLiteral("authpriv"));
  EXPECT_EQ(FacilityName(23), QStringLiteral("local7"));
  EXPECT_EQ(FacilityName(24), QString());
}

}  // namespace
}  // namespace corvane::journal
