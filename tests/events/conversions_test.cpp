// Date texts in the user's formats, and the three small text conversions.
#include "events/conversions.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Checks the texts shown for raw WMI dates and the results of the small text helpers. The date
// tests share one set of United States formats, built on the first call and handed out by
// reference afterwards. A date goes from its WMI text through such formats to the shown text,
// while the helpers that widen the year and drop the zone are called on format strings directly.
const DateTimeFormats& EnUs() {
  static const DateTimeFormats formats =
      DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  return formats;
}

TEST(FormatWmiDateTime, EnglishUnitedStates) {
  // Pieces sit at fixed places: four characters of year, then two each for month, day, hour,
  // minute and second. In 20240105 93015 the hour piece is a blank and a 9, so it ends at once and
  // counts as 0, shown as 12 AM, while 30 and 15 still land in minute and second.
  const struct {
    const char* wmi;
    const char* shown;
  } cases[] = {
      {"20240105093015.000000-000", "1/5/2024 9:30:15 AM"},
      // The fraction and the offset do not move the time shown.
      {"20240105093015.999999+060", "1/5/2024 9:30:15 AM"},
      {"19991231235959.000000-480", "12/31/1999 11:59:59 PM"},
      {"20240229000000.000000+000", "2/29/2024 12:00:00 AM"},
      // Only the leading fourteen characters count; a short text is read as far as it goes.
      {"20240105093015", "1/5/2024 9:30:15 AM"},
      {"2024010509", "1/5/2024 9:00:00 AM"},
      // Each piece is read up to its first non-digit.
      {"20240105 93015.000000-000", "1/5/2024 12:30:15 AM"},
      // Nothing that makes a real date gives the empty text.
      {"", ""},
      {"garbage", ""},
      {"20241305093015.000000-000", ""},
      {"20240105250000.000000-000", ""},
      {"20241231235960.000000-000", ""},
      // The calendar: leap days, month lengths, and no year 0.
      {"20000229120000.000000+000", "2/29/2000 12:00:00 PM"},
      {"20230229000000.000000+000", ""},
      {"19000229000000.000000+000", ""},
      {"20240431000000.000000+000", ""},
      {"00000101000000.000000+000", ""},
      {"00010101000000.000000+000", "1/1/0001 12:00:00 AM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wmi);
    EXPECT_EQ(FormatWmiDateTime(QString::fromLatin1(c.wmi), EnUs()), QString::fromLatin1(c.shown));
  }
}

TEST(FormatWmiDateTime, FormatsFollowTheLocale) {
  const DateTimeFormats german =
      DateTimeFormats::FromLocale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatWmiDateTime(u"20240105093015.000000-000", german),
            QStringLiteral("05.01.2024 09:30:15"));
  EXPECT_EQ(EnUs().date, QStringLiteral("M/d/yyyy"));
  EXPECT_EQ(EnUs().time, QStringLiteral("h:mm:ss AP"));
}

TEST(FormatWmiDateTime, YearWidenedAndZoneDropped) {
  EXPECT_EQ(WidenYear(QStringLiteral("M/d/yy")), QStringLiteral("M/d/yyyy"));
  EXPECT_EQ(WidenYear(QStringLiteral("yyyy-MM-dd")), QStringLiteral("yyyy-MM-dd"));
  // Text in single quotes is literal, so the quoted yy must stay while the one before it grows.
  EXPECT_EQ(WidenYear(QStringLiteral("dd.MM.yy 'yy'")), QStringLiteral("dd.MM.yyyy 'yy'"));
  EXPECT_EQ(DropTimeZone(QStringLiteral("h:mm:ss AP t")), QStringLiteral("h:mm:ss AP"));
  EXPECT_EQ(DropTimeZone(QStringLiteral("HH:mm:ss tttt")), QStringLiteral("HH:mm:ss"));
  // The blank beside the zone goes with it, whether the zone stands first or last.
  EXPECT_EQ(DropTimeZone(QStringLiteral("t HH:mm:ss")), QStringLiteral("HH:mm:ss"));
  EXPECT_EQ(DropTimeZone(QStringLiteral("HH 'h' mm 'at' ss")), QStringLiteral("HH 'h' mm 'at' ss"));
}

TEST(Conversions, CapitalizeFirst) {
  EXPECT_EQ(CapitalizeFirst(QStringLiteral("audit success")), QStringLiteral("Audit success"));
  EXPECT_EQ(CapitalizeFirst(QStringLiteral("information")), QStringLiteral("Information"));
  // One letter alone is expected back unchanged, while the two characters éX below do get their
  // capital.
  EXPECT_EQ(CapitalizeFirst(QStringLiteral("e")), QStringLiteral("e"));
  EXPECT_EQ(CapitalizeFirst(QString()), QString());
  EXPECT_EQ(CapitalizeFirst(QStringLiteral("éX")), QStringLiteral("ÉX"));
}

TEST(Conversions, StripControlChars) {
  EXPECT_EQ(StripControlChars(u"line one\r\nline two\tend\x1f!"),
            QStringLiteral("line oneline twoend!"));
  EXPECT_EQ(StripControlChars(u""), QString());
  // The length is given because the text holds a null, where a view measured by its terminator
  // would end.
  EXPECT_EQ(StripControlChars(QStringView(u"a\0b", 3)), QStringLiteral("ab"));
  // Code 7F is kept, unlike the codes below the blank tested above.
  EXPECT_EQ(StripControlChars(u" keep blanks \x7f"), QStringLiteral(" keep blanks \x7f"));
}

TEST(Conversions, ByteToHex) {
  const std::pair<int, const char*> cases[] = {{0, "00"},  {9, "09"},  {10, "0A"},
                                               {15, "0F"}, {16, "10"}, {255, "FF"}};
  for (const auto& [value, hex] : cases) {
    EXPECT_EQ(ByteToHex(value), QString::fromLatin1(hex)) << value;
  }
}

}  // namespace
}  // namespace corvane
