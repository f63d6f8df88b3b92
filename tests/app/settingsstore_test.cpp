// The settings store: defaults for missing keys, writes that last, deletes.
#include "app/settingsstore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Three stores open the same file in turn, so what a later one reads must have come through the
// file and not from an earlier store's memory.
TEST(SettingsStore, ReadWriteDeleteAndPersist) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("Corvane.ini"));
  {
    SettingsStore store(path);
    EXPECT_EQ(
        store.GetSetting(QStringLiteral("Options"), QStringLiteral("LogView"), QStringLiteral("1")),
        QStringLiteral("1"));
    // With no default given, a missing key reads as an empty text. QString's comparison treats
    // null and empty alike, so this does not tell the two apart.
    EXPECT_EQ(store.GetSetting(QStringLiteral("Options"), QStringLiteral("LogView")), QString());
    // The comma, quotes, equals sign and semicolon can all have a meaning in an INI file, so this
    // value shows that they survive being written and read back.
    store.SaveSetting(QStringLiteral("Options"), QStringLiteral("RemoteComputer1"),
                      QStringLiteral("server, with \"quotes\" = and ; signs"));
    store.SaveSetting(QStringLiteral("ColumnHeader"), QStringLiteral("Mode"),
                      QStringLiteral("Full"));
    store.SaveSetting(QStringLiteral("Options"), QStringLiteral("Empty"), QString());
    // Deleting a key that was never stored must do no harm to the values saved before it.
    store.DeleteSetting(QStringLiteral("Options"), QStringLiteral("NotThere"));
  }
  SettingsStore again(path);
  EXPECT_EQ(again.GetSetting(QStringLiteral("Options"), QStringLiteral("RemoteComputer1")),
            QStringLiteral("server, with \"quotes\" = and ; signs"));
  EXPECT_EQ(again.GetSetting(QStringLiteral("ColumnHeader"), QStringLiteral("Mode"),
                             QStringLiteral("Normal")),
            QStringLiteral("Full"));
  EXPECT_EQ(again.GetSetting(QStringLiteral("Options"), QStringLiteral("Empty"),
                             QStringLiteral("default")),
            QString())
      << "a stored empty text is a value, not a missing key";
  // Sections keep their keys apart.
  EXPECT_EQ(
      again.GetSetting(QStringLiteral("Options"), QStringLiteral("Mode"), QStringLiteral("none")),
      QStringLiteral("none"));

  again.DeleteSetting(QStringLiteral("ColumnHeader"), QStringLiteral("Mode"));
  // The first store was destroyed before its file was read again, but this one is still alive when
  // the third opens the file, so the delete has to be written out here.
  again.Sync();
  SettingsStore third(path);
  EXPECT_EQ(third.GetSetting(QStringLiteral("ColumnHeader"), QStringLiteral("Mode"),
                             QStringLiteral("Normal")),
            QStringLiteral("Normal"));
  // The delete in ColumnHeader leaves the keys of Options alone; the first six characters are
  // enough to show it.
  EXPECT_EQ(third.GetSetting(QStringLiteral("Options"), QStringLiteral("RemoteComputer1")).left(6),
            QStringLiteral("server"));
}

}  // namespace
}  // namespace corvane
