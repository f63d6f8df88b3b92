// The twips and pixels arithmetic every window sizes itself with.
#include "widgets/twips.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(TwipsTest, TwipsAndPixels) {
  EXPECT_EQ(TwipsToPixels(1440, 96), 96);
  EXPECT_EQ(TwipsToPixels(15, 96), 1);
  EXPECT_EQ(PixelsToTwips(2, 96), 30);
  EXPECT_EQ(TwipsToPixels(1440, 144), 144);
}

}  // namespace
}  // namespace corvane
