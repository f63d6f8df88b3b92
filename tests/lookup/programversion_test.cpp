// The About box's version line.
#include "lookup/programversion.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AboutLine, RevisionOnlyAboveZero) {
  EXPECT_EQ(AboutLine({2, 1, 0}), QStringLiteral("Corvane 2.1"));
  EXPECT_EQ(AboutLine({2, 1, 5}), QStringLiteral("Corvane 2.1.5"));
  EXPECT_EQ(AboutLine({0, 10, 12}), QStringLiteral("Corvane 0.10.12"));
}

}  // namespace
}  // namespace corvane
