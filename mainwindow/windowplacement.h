// Where the main window opens: two thirds of the screen, centred, the first time; afterwards
// the size, place and maximised state it had when it was closed, moved back on to a screen
// when the screens have changed since. Also the message pane's height, kept with them. Read
// from and written to the settings; nothing here knows of widgets.
#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace corvane {

class SettingsStore;

struct WindowPlacement {
  std::optional<QRect> geometry;  // the window's own area, without the frame; none stored
  bool maximised = false;
  std::optional<qint16> paneHeight;  // twips
};

// The keys, in the "Options" section beside the program's other options.
inline constexpr const char* kWindowLeftKey = "WindowLeft";
inline constexpr const char* kWindowTopKey = "WindowTop";
inline constexpr const char* kWindowWidthKey = "WindowWidth";
inline constexpr const char* kWindowHeightKey = "WindowHeight";
inline constexpr const char* kWindowMaximisedKey = "WindowMaximized";
inline constexpr const char* kMessagePaneHeightKey = "MessagePaneHeight";

// A value that is not a whole number, or a size below one pixel, counts as not stored.
WindowPlacement ReadWindowPlacement(const SettingsStore& settings);
void SaveWindowPlacement(SettingsStore& settings, const WindowPlacement& placement);

// The first start: two thirds of the available area of the screen in each direction, centred
// on it, never below the minimum and never beyond the screen.
QRect FirstPlacement(const QRect& available, const QSize& minimum);

// A stored area as the screens now allow it: kept as it is while enough of its top edge (where
// the title bar is grabbed) lies on one of the screens; otherwise moved on to the screen that
// holds most of it (the first screen when none does), made no larger than that screen and no
// smaller than the minimum. `screens` are the available areas, the primary screen first.
QRect PlaceOnScreens(const QRect& stored, const std::vector<QRect>& screens, const QSize& minimum);

}  // namespace corvane
