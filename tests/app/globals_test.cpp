// Start-up values of the shared state: what SetGlobalDefaults sets and what it leaves alone.
#include "app/globals.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Each field is first given a value other than its start-up one, so a field that SetGlobalDefaults
// resets can be told from one it skips.
TEST(Globals, SetGlobalDefaults) {
  Globals g;
  g.targetComputer = QStringLiteral("server01");
  g.currentLog = Log::System;
  g.filterClause = QStringLiteral(" and (Type='Error')");
  g.filterDescription = QStringLiteral("Type: Error");
  g.dateFilterOn = true;
  g.dateFilterStart = QStringLiteral("20240105000000");
  g.sourceList = QStringLiteral("*!%MyService");

  // The clause and the date switch are cleared, but "Type: Error" and the start 20240105000000
  // outlive the call, so neither text shows that a filter is on.
  SetGlobalDefaults(g);
  EXPECT_EQ(g.targetComputer, QStringLiteral("."));
  EXPECT_FALSE(g.dateFilterOn);
  EXPECT_TRUE(g.filterClause.isEmpty());
  EXPECT_EQ(g.messagePaneHeight, 1600);
  EXPECT_EQ(g.splitterDragY, 2147483647);
  // Left as they were.
  EXPECT_EQ(g.currentLog, Log::System);
  EXPECT_EQ(g.filterDescription, QStringLiteral("Type: Error"));
  EXPECT_EQ(g.dateFilterStart, QStringLiteral("20240105000000"));
  EXPECT_EQ(g.sourceList, QStringLiteral("*!%MyService"));
}

// Without SetGlobalDefaults the target computer is empty, not ".".
TEST(Globals, StartEmpty) {
  const Globals g;
  EXPECT_TRUE(g.targetComputer.isEmpty());
  EXPECT_EQ(g.currentLog, Log::None);
  EXPECT_EQ(g.columnCount, 0);
  for (qint16 column : g.fieldColumn) EXPECT_EQ(column, 0);
}

}  // namespace
}  // namespace corvane
