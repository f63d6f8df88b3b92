// The query texts and names of the logs.
#include "events/logselection.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A selection of 1 to 4 stands for a fixed choice, here Application for 1, Security for 2 and the
// three standard logs together for 4. From 5 on it indexes the list of other logs at selection
// minus 5, so 5 reads other[0] and 7 runs past a list of two.
TEST(LogSelectionTest, QueriesNamesAndTheFilterClause) {
  const QStringList other = {"Microsoft-Windows-Sysmon/Operational", "O'Brien\\Log"};
  EXPECT_EQ(CurrentLogQuery(2, QString(), other),
            QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'"));
  EXPECT_EQ(
      CurrentLogQuery(2, QStringLiteral(" and (Type='Error')"), other),
      QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security' and (Type='Error')"));
  EXPECT_EQ(CurrentLogQuery(4, QString(), {}),
            QStringLiteral("Select * from Win32_NTLogEvent Where (Logfile='System' Or "
                           "Logfile='Application' Or Logfile='Security')"));
  // Selection 0 names no log, so the filter is dropped too and no query text results.
  EXPECT_EQ(CurrentLogQuery(0, QStringLiteral(" and (x)"), other), QString());
  // 6 - 5 = 1 picks the second name, whose quote and backslash each gain a backslash inside the
  // WQL literal.
  EXPECT_EQ(CurrentLogQuery(6, QString(), other),
            QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='O\\'Brien\\\\Log'"));
  EXPECT_EQ(CurrentLogQuery(7, QString(), other), QString());
  EXPECT_EQ(LogDisplayName(1, {}), QStringLiteral("Application Log"));
  EXPECT_EQ(LogDisplayName(4, {}), QStringLiteral("All Logs"));
  EXPECT_EQ(LogDisplayName(5, other), other[0]);
  EXPECT_EQ(LogDisplayName(0, other), QString());
}

TEST(LogSelectionTest, OtherLogsLeaveOutTheStandardOnes) {
  // The result is sorted, holds "Setup" once, drops the empty name, and leaves out "application"
  // although its case differs.
  EXPECT_EQ(OtherLogNames({"System", "Windows PowerShell", "application", "Setup", "Setup", ""}),
            (QStringList{"Setup", "Windows PowerShell"}));
}

}  // namespace
}  // namespace corvane
