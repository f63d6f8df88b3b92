// The layout arithmetic and the splitter drag in twips.
#include "mainwindow/layout.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

LayoutInput Design() {
  LayoutInput in;
  in.clientWidth = 7950;
  in.clientHeight = 6315;
  in.paneHeight = 1600;
  return in;
}

TEST(LayoutTest, DesignSizeWithEverythingShown) {
  const LayoutResult r = *ComputeLayout(Design());
  EXPECT_EQ(r.listTop, 465);
  EXPECT_EQ(r.listHeight, 6315 - 160 - 295 - 380 - 1600 - 105);
  EXPECT_EQ(r.listHeight, 3775);
  EXPECT_EQ(r.splitterTop, 4240);
  EXPECT_EQ(r.paneTop, 4310);
  EXPECT_EQ(r.listWidth, 7790);
  EXPECT_EQ(r.paneWidth, 7790);
  EXPECT_EQ(r.splitterWidth, 7790);
  EXPECT_FALSE(r.shrunkPaneHeight);
}

TEST(LayoutTest, HidingPartsGivesTheListTheirHeight) {
  const LayoutResult base = *ComputeLayout(Design());
  LayoutInput in = Design();
  in.findBarShown = false;
  LayoutResult r = *ComputeLayout(in);
  EXPECT_EQ(r.listTop, 95);
  EXPECT_EQ(r.listHeight, base.listHeight + 380);

  in = Design();
  in.statusBarShown = false;
  EXPECT_EQ(ComputeLayout(in)->listHeight, base.listHeight + 295);

  in = Design();
  in.messageShown = false;
  EXPECT_EQ(ComputeLayout(in)->listHeight, base.listHeight + 1600 + 105);
}

TEST(LayoutTest, SmallWindowShrinksThePaneAndKeepsTheListAt800) {
  LayoutInput in = Design();
  in.clientHeight = 3000;  // budget 3000-160-295-380-1600-105 = 460
  const LayoutResult r = *ComputeLayout(in);
  EXPECT_EQ(r.listHeight, 800);
  ASSERT_TRUE(r.shrunkPaneHeight);
  EXPECT_EQ(*r.shrunkPaneHeight, 1600 - 340);
  EXPECT_EQ(r.paneHeight, 1260);

  // A pane of 300 or less is not shrunk: the list takes what is left, at least 1.
  in.paneHeight = 300;
  in.clientHeight = 1000;
  const LayoutResult tiny = *ComputeLayout(in);
  EXPECT_EQ(tiny.listHeight, 1);
  EXPECT_FALSE(tiny.shrunkPaneHeight);
}

TEST(LayoutTest, MinimisedWindowIsNotLaidOut) {
  LayoutInput in = Design();
  in.minimized = true;
  EXPECT_FALSE(ComputeLayout(in));
}

TEST(SplitterDragTest, PressAndReleaseWithoutMovingChangesNothing) {
  SplitterDrag drag;
  drag.Press(4240, 30);
  EXPECT_TRUE(drag.active());
  EXPECT_FALSE(drag.Release(4240, 30, 465, 4310, 1600));
  EXPECT_FALSE(drag.active());
}

TEST(SplitterDragTest, DragUpGrowsThePaneByTheDistance) {
  SplitterDrag drag;
  drag.Press(4240, 30);
  EXPECT_FALSE(drag.Move(4240, 30));  // same place inside the bar: skipped
  const std::optional<int> top = drag.Move(4240, -500);
  ASSERT_TRUE(top);
  EXPECT_EQ(*top, 3740);
  // Released where the last move left it (the pointer is again at -500 relative to the old
  // place, which the drag recorded): the pane gains 500 plus the 40 of the bar's gap rule.
  const std::optional<qint16> height = drag.Release(*top, -500, 465, 4310, 1600);
  ASSERT_TRUE(height);
  EXPECT_EQ(*height, 4310 - 3740 - 30 + 1600);
}

TEST(SplitterDragTest, ReleaseTooHighOrTooLowIsBounded) {
  SplitterDrag drag;
  drag.Press(4240, 0);
  // Up past the list's least height: the bar is put at list top + 815.
  const std::optional<qint16> high = drag.Release(4240, -4000, 465, 4310, 1600);
  ASSERT_TRUE(high);
  EXPECT_EQ(*high, 4310 - (465 + 815) - 30 + 1600);

  drag.Press(4240, 0);
  const std::optional<qint16> low = drag.Release(4240, 9000, 465, 4310, 1600);
  ASSERT_TRUE(low);
  EXPECT_EQ(*low, 100);
}

TEST(SplitterDragTest, MovesWithoutADragAreIgnored) {
  SplitterDrag drag;
  EXPECT_FALSE(drag.Move(4240, 100));
  EXPECT_FALSE(drag.Release(4240, 100, 465, 4310, 1600));
}

}  // namespace
}  // namespace corvane
