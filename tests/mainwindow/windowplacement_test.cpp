// Where the main window opens, and its placement in the settings.
#include "mainwindow/windowplacement.h"

#include "app/settingsstore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Runs the placement functions on screens given as plain rectangles, so no window or real display
// is needed, then sends a placement through an ini file and back. The first two tests share this
// minimum size, which an expected rectangle goes below only where the screen itself is smaller.
const QSize kMinimum(400, 300);

TEST(WindowPlacement, FirstStartTakesTwoThirdsOfTheScreenCentred) {
  EXPECT_EQ(FirstPlacement(QRect(0, 0, 1800, 1200), kMinimum), QRect(300, 200, 1200, 800));
  // A screen that is not at the origin, as the second of two.
  EXPECT_EQ(FirstPlacement(QRect(1920, 30, 900, 600), kMinimum), QRect(2070, 130, 600, 400));
  // A small screen: the minimum, but never more than the screen.
  EXPECT_EQ(FirstPlacement(QRect(0, 0, 450, 320), kMinimum), QRect(25, 10, 400, 300));
  // Two thirds would be 200 by 133; the minimum raises that to 400 by 300, and the screen then
  // cuts it to 300 by 200, so the screen's limit wins over the minimum.
  EXPECT_EQ(FirstPlacement(QRect(0, 0, 300, 200), kMinimum), QRect(0, 0, 300, 200));
}

TEST(WindowPlacement, AWindowOffEveryScreenIsMovedBackOn) {
  // Side by side with level tops: x runs 0 to 1279 on the first and 1280 to 2303 on the second,
  // which is also shorter.
  const std::vector<QRect> screens = {QRect(0, 0, 1280, 1000), QRect(1280, 0, 1024, 768)};
  const struct {
    const char* what;
    QRect stored;
    QRect placed;
  } cases[] = {
      {"on the first screen", QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)},
      {"on the second screen", QRect(1400, 50, 800, 600), QRect(1400, 50, 800, 600)},
      {"its title bar across both", QRect(1000, 10, 800, 600), QRect(1000, 10, 800, 600)},
      {"right of both: the first screen's right edge", QRect(3000, 100, 800, 600),
       QRect(480, 100, 800, 600)},
      {"above the screens, partly over the second", QRect(1500, -500, 800, 600),
       QRect(1500, 0, 800, 600)},
      {"above the second and too large for it", QRect(2000, -900, 1500, 1000),
       QRect(1280, 0, 1024, 768)},
      {"shrunk below the minimum", QRect(-5000, -5000, 100, 50), QRect(0, 0, 400, 300)},
      {"its title bar just above the top", QRect(100, -15, 800, 600), QRect(100, 0, 800, 600)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceOnScreens(c.stored, screens, kMinimum), c.placed) << c.what;
  }
}

TEST(WindowPlacement, SettingsKeepThePlacementAndIgnoreBadValues) {
  // Declared before the store, so the folder outlives it and is removed last.
  QTemporaryDir dir;
  SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
  WindowPlacement none = ReadWindowPlacement(settings);
  EXPECT_FALSE(none.geometry);
  EXPECT_FALSE(none.maximised);
  EXPECT_FALSE(none.paneHeight);

  SaveWindowPlacement(settings, WindowPlacement{QRect(-20, 40, 900, 700), true, qint16(2400)});
  const WindowPlacement read = ReadWindowPlacement(settings);
  EXPECT_EQ(read.geometry, QRect(-20, 40, 900, 700));
  EXPECT_TRUE(read.maximised);
  EXPECT_EQ(read.paneHeight, qint16(2400));
  // The width has a text key of its own, which lets the steps below spoil it alone.
  EXPECT_EQ(settings.GetSetting(QStringLiteral("Options"), QStringLiteral("WindowWidth")),
            QStringLiteral("900"));

  const QString options = QStringLiteral("Options");
  // One unreadable number drops the whole rectangle, though its position and height are still
  // good.
  settings.SaveSetting(options, QStringLiteral("WindowWidth"), QStringLiteral("wide"));
  // A valid number this time, but 40 is refused as a height where 2400 was taken.
  settings.SaveSetting(options, QStringLiteral("MessagePaneHeight"), QStringLiteral("40"));
  const WindowPlacement bad = ReadWindowPlacement(settings);
  EXPECT_FALSE(bad.geometry);
  EXPECT_FALSE(bad.paneHeight);
  // Each part is read on its own, so the flag survives its bad neighbours.
  EXPECT_TRUE(bad.maximised);
}

}  // namespace
}  // namespace corvane
