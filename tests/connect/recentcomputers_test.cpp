// The recent-computer list in the settings store.
#include "connect/recentcomputers.h"

#include "app/settingsstore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

class RecentComputersTest : public ::testing::Test {
 protected:
  std::vector<QString> InUse() const {
    std::vector<QString> names;
    for (const RecentSlot& slot : ReadRecentComputers(m_settings)) {
      if (slot.inUse) names.push_back(slot.name);
    }
    return names;
  }

  QTemporaryDir m_dir;
  SettingsStore m_settings{m_dir.filePath(QStringLiteral("settings.ini"))};
};

TEST_F(RecentComputersTest, KeepsTheLastFourNewestFirst) {
  for (const char* name : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
    MenuAddRemoteComputer(m_settings, QString::fromLatin1(name));
  }
  EXPECT_EQ(InUse(), (std::vector<QString>{"epsilon", "delta", "gamma", "beta"}));
  EXPECT_EQ(m_settings.GetSetting("Options", "Remote4"), QStringLiteral("1"));
  EXPECT_EQ(m_settings.GetSetting("Options", "RemoteComputer1"), QStringLiteral("epsilon"));
}

TEST_F(RecentComputersTest, AKnownNameKeepsItsPlaceAndLetterCaseCounts) {
  MenuAddRemoteComputer(m_settings, "alpha");
  MenuAddRemoteComputer(m_settings, "beta");
  MenuAddRemoteComputer(m_settings, "alpha");
  EXPECT_EQ(InUse(), (std::vector<QString>{"beta", "alpha"}));
  MenuAddRemoteComputer(m_settings, "ALPHA");
  EXPECT_EQ(InUse(), (std::vector<QString>{"ALPHA", "beta", "alpha"}));
}

TEST_F(RecentComputersTest, ClearDeletesEveryKey) {
  MenuAddRemoteComputer(m_settings, "alpha");
  MenuAddRemoteComputer(m_settings, "/data/logs");
  ClearRecentComputers(m_settings);
  EXPECT_TRUE(InUse().empty());
  EXPECT_EQ(m_settings.GetSetting("Options", "RemoteComputer1", "<none>"),
            QStringLiteral("<none>"));
  EXPECT_EQ(ReadRecentComputers(m_settings)[0].name, QStringLiteral("Remote Computer"));
}

}  // namespace
}  // namespace corvane
