// The main window's layout arithmetic and the splitter drag.
#include "mainwindow/layout.h"

namespace corvane {

namespace {
constexpr int kMargin = 160;
constexpr int kStatusBarHeight = 295;
constexpr int kFindBarHeight = 380;
constexpr int kListTopWithFind = 465;
constexpr int kListTopWithoutFind = 95;
constexpr int kPaneGap = 105;
constexpr int kLeastListHeight = 800;
constexpr int kLeastShrinkablePane = 300;
constexpr int kSplitterToPane = 70;
constexpr int kTooHighOffset = 815;
constexpr int kReleaseAdjust = 30;
constexpr int kLeastPaneHeight = 100;
// The timeline strip: bars and a line of axis labels, and the gap below it.
constexpr int kTimelineHeight = 1000;
constexpr int kTimelineGap = 60;
}  // namespace

std::optional<LayoutResult> ComputeLayout(const LayoutInput& input) {
  if (input.minimized) {
    return std::nullopt;
  }
  LayoutResult r;
  r.paneHeight = input.paneHeight;
  r.listWidth = input.clientWidth - kMargin;
  int h = input.clientHeight - kMargin;
  if (input.statusBarShown) {
    h -= kStatusBarHeight;
  }
  if (input.findBarShown) {
    h -= kFindBarHeight;
    r.listTop = kListTopWithFind;
  } else {
    r.listTop = kListTopWithoutFind;
  }
  if (input.timelineShown) {
    r.timelineTop = r.listTop;
    r.timelineHeight = kTimelineHeight;
    r.listTop += kTimelineHeight + kTimelineGap;
    h -= kTimelineHeight + kTimelineGap;
  }
  if (input.messageShown) {
    h = h - r.paneHeight - kPaneGap;
  }
  if (h <= 0) {
    h = 1;
  }
  // The pane gives up height to keep the list usable, whether or not it is shown.
  if (h < kLeastListHeight && r.paneHeight > kLeastShrinkablePane &&
      r.paneHeight - (kLeastListHeight - h) > 0) {
    r.paneHeight -= kLeastListHeight - h;
    r.shrunkPaneHeight = static_cast<qint16>(r.paneHeight);
    h = kLeastListHeight;
  }
  r.listHeight = h;
  r.paneWidth = input.clientWidth - kMargin;
  r.paneTop = r.listTop + h + kSplitterToPane;
  r.splitterWidth = input.clientWidth - kMargin;
  r.splitterTop = r.listTop + h;
  return r;
}

std::optional<int> SplitterDrag::Move(int barTop, double y) {
  if (!active()) {
    return std::nullopt;
  }
  const qint32 rounded = qRound(y);
  if (rounded == m_dragY) {
    return std::nullopt;
  }
  m_dragY = rounded;
  return barTop + rounded;
}

std::optional<qint16> SplitterDrag::Release(int barTop, double y, int listTop, int paneTop,
                                            qint16 messagePaneHeight) {
  if (!active()) {
    return std::nullopt;
  }
  if (qRound(y) != m_dragY) {
    barTop += qRound(y);
  }
  m_dragY = kNoSplitterDrag;
  if (barTop == m_pressTop) {
    return std::nullopt;
  }
  if (listTop + kLeastListHeight > barTop) {
    barTop = listTop + kTooHighOffset;
  }
  int height = paneTop - barTop - kReleaseAdjust + messagePaneHeight;
  height = qBound(kLeastPaneHeight, height, 32767);
  return static_cast<qint16>(height);
}

}  // namespace corvane
