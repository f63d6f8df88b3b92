// The query texts and names of the logs.
#include "events/logselection.h"

#include "events/source/memorysource.h"
#include "events/source/wql/query.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A log is chosen by number: 4 stands for the three standard logs together, and from 5 on the
// number minus 5 is the index into the list of other logs. With two other logs, 6 is the last one
// and 7 is past the end. A number that names no log gives an empty string, even when a filter
// clause is passed, so the clause cannot end up as a query of its own.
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
  EXPECT_EQ(CurrentLogQuery(0, QStringLiteral(" and (x)"), other), QString());
  // The quote and the backslash of the name each get a backslash before them, so the quote cannot
  // end the literal early.
  EXPECT_EQ(CurrentLogQuery(6, QString(), other),
            QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='O\\'Brien\\\\Log'"));
  EXPECT_EQ(CurrentLogQuery(7, QString(), other), QString());
  EXPECT_EQ(LogDisplayName(1, {}), QStringLiteral("Application Log"));
  EXPECT_EQ(LogDisplayName(4, {}), QStringLiteral("All Logs"));
  EXPECT_EQ(LogDisplayName(5, other), other[0]);
  EXPECT_EQ(LogDisplayName(0, other), QString());
}

TEST(LogSelectionTest, AComputerOfACaseNarrowsEachLogBeforeTheFilter) {
  EXPECT_EQ(CurrentLogQuery(2, QStringLiteral(" and (EventCode=4625)"), {}, QStringLiteral("WS01")),
            QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security' and "
                           "ComputerName='WS01' and (EventCode=4625)"));
  EXPECT_EQ(CurrentLogQuery(0, QString(), {}, QStringLiteral("WS01")), QString());
  // Whatever a computer is called, the query names that computer alone, in every log.
  const QStringList other = {QStringLiteral("Microsoft-Windows-Sysmon/Operational")};
  // Put in unescaped, this name would close the literal and add a second comparison, and events of
  // the computer x would match too.
  const QString odd = QStringLiteral("O'Brien\\PC' or ComputerName='x");
  for (qint16 log : {qint16(1), qint16(2), qint16(3), qint16(4), qint16(5)}) {
    SCOPED_TRACE(log);
    Result<wql::Query> query = wql::Query::Parse(CurrentLogQuery(log, QString(), other, odd));
    ASSERT_TRUE(query.ok()) << query.error().message.toStdString();
    // Dropping four characters turns a display name such as "Application Log" into the Logfile
    // value "Application". Number 4 covers several logs, so System stands for them.
    const QString logName = log == 5   ? other[0]
                            : log == 4 ? QStringLiteral("System")
                                       : LogDisplayName(log, {}).chopped(4);
    for (const QString& computer : {odd, QStringLiteral("x"), QStringLiteral("O'Brien")}) {
      MemoryEvent event(EventClass::NTLogEvent);
      event.Set(Property::Logfile, logName);
      event.Set(Property::ComputerName, computer);
      EXPECT_EQ(query.value().Matches(event), computer == odd) << computer.toStdString();
    }
    EXPECT_FALSE(query.value().MayMatchLogOf(QStringLiteral("x"), logName));
  }
}

TEST(LogSelectionTest, OtherLogsLeaveOutTheStandardOnes) {
  // Standard names are dropped whatever their case, as are the empty name and the second Setup;
  // the rest comes back sorted.
  EXPECT_EQ(OtherLogNames({"System", "Windows PowerShell", "application", "Setup", "Setup", ""}),
            (QStringList{"Setup", "Windows PowerShell"}));
}

}  // namespace
}  // namespace corvane
