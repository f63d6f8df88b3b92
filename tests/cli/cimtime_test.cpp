// WMI date-times read as UTC for the timeline formats: offsets that move the day, month and
// year, leap days, and texts that are not date-times.
#include "cli/cimtime.h"

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

TEST(CimTime, ReadsAsUtcWithItsOffsetApplied) {
  struct Case {
    const char* cim;
    const char* iso;  // nullptr: refused
    qint64 micro;
  };
  const Case cases[] = {
      {"19700101000000.000000+000", "1970-01-01T00:00:00.000000Z", 0},
      {"20160708181251.681640+000", "2016-07-08T18:12:51.681640Z", 1468001571681640},
      // An hour east of UTC on New Year's night is the old year in UTC, and five hours west on
      // the last evening of February in a leap year is the leap day's next.
      {"20240101003000.000001+060", "2023-12-31T23:30:00.000001Z", 1704065400000001},
      {"20240228220000.500000-300", "2024-02-29T03:00:00.500000Z", 1709175600500000},
      {"19691231235959.999999+000", "1969-12-31T23:59:59.999999Z", -1},
      {"20240101000000.000000", nullptr, 0},
      {"2024010100000a.000000+000", nullptr, 0},
      {"20241301000000.000000+000", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cim);
    qint64 micro = 0;
    char iso[28] = {};
    const bool read = ReadCimTime(std::string_view(c.cim), &micro, iso);
    ASSERT_EQ(read, c.iso != nullptr);
    if (!read) continue;
    EXPECT_STREQ(iso, c.iso);
    EXPECT_EQ(micro, c.micro);
    qint64 again = 0;
    EXPECT_TRUE(ReadCimTime(QString::fromLatin1(c.cim), &again, nullptr));
    EXPECT_EQ(again, micro);
  }
}

}  // namespace
}  // namespace corvane::cli
