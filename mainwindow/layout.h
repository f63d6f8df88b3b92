// The main window's layout arithmetic and the splitter drag, in twips, free of any widget.
#pragma once

#include "app/globals.h"

#include <QtGlobal>

#include <optional>

namespace corvane {

struct LayoutInput {
  int clientWidth = 0;   // twips
  int clientHeight = 0;  // twips
  bool minimized = false;
  bool findBarShown = true;
  bool timelineShown = false;  // the timeline strip between the find bar and the list
  bool messageShown = true;
  bool statusBarShown = true;
  int paneHeight = 1600;  // the message pane's current height
};

struct LayoutResult {
  int timelineTop = 0;     // when the strip is shown
  int timelineHeight = 0;  // 0 when it is not
  int listTop = 0;
  int listWidth = 0;
  int listHeight = 0;
  int splitterTop = 0;
  int splitterWidth = 0;
  int paneTop = 0;
  int paneWidth = 0;
  int paneHeight = 0;
  // Set when the layout had to shrink the pane to keep the list 800 high; the new pane height
  // becomes the shared message pane height.
  std::optional<qint16> shrunkPaneHeight;
};

// Places the list, splitter and message pane for a client area; nothing for a minimised
// window.
std::optional<LayoutResult> ComputeLayout(const LayoutInput& input);

// The drag of the splitter bar: a left-button press starts it, moves carry the bar to the
// pointer, and the release turns the bar's place into a new message pane height.
class SplitterDrag {
 public:
  bool active() const { return m_dragY != kNoSplitterDrag; }
  qint32 dragY() const { return m_dragY; }

  // The left button alone starts a drag at the pointer's place inside the bar.
  void Press(int barTop, double y) {
    m_dragY = qRound(y);
    m_pressTop = barTop;
  }

  // A move with the left button held: the bar's new top, or nothing when the bar stays.
  std::optional<int> Move(int barTop, double y);

  // Ends the drag. Gives the new message pane height, or nothing when the bar ends where it
  // was pressed, so a click on the bar changes nothing.
  std::optional<qint16> Release(int barTop, double y, int listTop, int paneTop,
                                qint16 messagePaneHeight);

 private:
  qint32 m_dragY = kNoSplitterDrag;
  int m_pressTop = 0;
};

}  // namespace corvane
