// The main window's placement on the screens and in the settings.
#include "mainwindow/windowplacement.h"

#include "app/settingsstore.h"

#include <algorithm>

namespace corvane {
namespace {

// Reads and writes the window's place, maximised state and pane height as whole numbers in the
// settings, and fits a rectangle to the screens. Values that can't be used are left unset when
// read, so a caller can tell them from real ones. FirstPlacement makes a rectangle from the
// available area alone, while PlaceOnScreens keeps a stored one if its top edge can be reached and
// otherwise moves it.
const QString kSection = QStringLiteral("Options");

std::optional<int> ReadInt(const SettingsStore& settings, const char* key) {
  bool ok = false;
  // A text that is no whole number, an empty one included, gives none, so a stored 0 stays
  // distinct from no value.
  const int value = settings.GetSetting(kSection, QString::fromLatin1(key)).trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// How much of a window's top edge must lie on a screen for the window to be reached there.
constexpr int kGrabWidth = 100;
constexpr int kGrabHeight = 20;

qint64 Area(const QRect& r) {
  // Rectangles that don't meet count as 0, and the product is taken in 64 bits so that large sizes
  // can't overflow.
  return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

}  // namespace

WindowPlacement ReadWindowPlacement(const SettingsStore& settings) {
  WindowPlacement placement;
  const std::optional<int> left = ReadInt(settings, kWindowLeftKey);
  const std::optional<int> top = ReadInt(settings, kWindowTopKey);
  const std::optional<int> width = ReadInt(settings, kWindowWidthKey);
  const std::optional<int> height = ReadInt(settings, kWindowHeightKey);
  // The four values count together or not at all. Left and top may be negative, as on a screen to
  // the left of the main one.
  if (left && top && width && height && *width > 0 && *height > 0) {
    placement.geometry = QRect(*left, *top, *width, *height);
  }
  placement.maximised = ReadInt(settings, kWindowMaximisedKey).value_or(0) != 0;
  if (const std::optional<int> pane = ReadInt(settings, kMessagePaneHeightKey);
      pane && *pane >= 100 && *pane <= 32767) {
    placement.paneHeight = static_cast<qint16>(*pane);
  }
  return placement;
}

void SaveWindowPlacement(SettingsStore& settings, const WindowPlacement& placement) {
  const auto save = [&settings](const char* key, int value) {
    settings.SaveSetting(kSection, QString::fromLatin1(key), QString::number(value));
  };
  // Without a geometry or pane height the values saved earlier stay as they are; the maximised
  // state is written each time.
  if (placement.geometry) {
    save(kWindowLeftKey, placement.geometry->x());
    save(kWindowTopKey, placement.geometry->y());
    save(kWindowWidthKey, placement.geometry->width());
    save(kWindowHeightKey, placement.geometry->height());
  }
  save(kWindowMaximisedKey, placement.maximised ? 1 : 0);
  if (placement.paneHeight) {
    save(kMessagePaneHeightKey, *placement.paneHeight);
  }
}

QRect FirstPlacement(const QRect& available, const QSize& minimum) {
  // Two thirds of the area, raised to the minimum but never beyond the area: 1920 by 1040 gives
  // 1280 by 693. An empty area still gives a size of 1.
  const int width = std::min(std::max(available.width() * 2 / 3, minimum.width()),
                             std::max(available.width(), 1));
  const int height = std::min(std::max(available.height() * 2 / 3, minimum.height()),
                              std::max(available.height(), 1));
  QRect placed(0, 0, width, height);
  placed.moveCenter(available.center());
  return placed;
}

QRect PlaceOnScreens(const QRect& stored, const std::vector<QRect>& screens, const QSize& minimum) {
  if (screens.empty()) {
    return stored;
  }
  // Only the top strip is tested, since a window is moved by its top edge. Its full height must
  // lie on one screen: a top 5 pixels above all screens leaves 15 of 20, and the window is moved.
  const QRect grab(stored.left(), stored.top(), stored.width(), kGrabHeight);
  for (const QRect& screen : screens) {
    const QRect on = grab.intersected(screen);
    if (on.height() >= kGrabHeight && on.width() >= std::min(kGrabWidth, stored.width())) {
      return stored;
    }
  }
  // The first screen is used if the window overlaps none; with equal overlaps the earlier one is
  // kept.
  const QRect* best = &screens.front();
  qint64 bestArea = 0;
  for (const QRect& screen : screens) {
    const qint64 area = Area(stored.intersected(screen));
    if (area > bestArea) {
      best = &screen;
      bestArea = area;
    }
  }
  const QRect& screen = *best;
  // Shrinks to the screen, but the minimum wins here, so on a small screen the window may reach
  // past the right or bottom edge.
  const int width = std::max(std::min(stored.width(), screen.width()), minimum.width());
  const int height = std::max(std::min(stored.height(), screen.height()), minimum.height());
  // As near to where it was as the screen allows, the top left corner always on it.
  const int left = std::max(screen.left(), std::min(stored.left(), screen.right() + 1 - width));
  // On a screen from 0 to 1079, a window 600 high stored at 900 moves to 1079 + 1 - 600 = 480. If
  // it is taller than the screen, the outer max puts its top at the screen's top.
  const int top = std::max(screen.top(), std::min(stored.top(), screen.bottom() + 1 - height));
  return QRect(left, top, width, height);
}

}  // namespace corvane
