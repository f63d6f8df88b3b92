// The recent-computer list in the settings store.
#include "connect/recentcomputers.h"

#include "app/settingsstore.h"

namespace corvane {
namespace {

const QString kSection = QStringLiteral("Options");
QString InUseKey(int n) {
  return QStringLiteral("Remote%1").arg(n);
}
QString NameKey(int n) {
  return QStringLiteral("RemoteComputer%1").arg(n);
}
const QString kDefaultName = QStringLiteral("Remote Computer");

bool InUse(const SettingsStore& settings, int n) {
  return settings.GetSetting(kSection, InUseKey(n), QStringLiteral("0")) == u"1";
}

}  // namespace

std::array<RecentSlot, kRecentSlots> ReadRecentComputers(const SettingsStore& settings) {
  std::array<RecentSlot, kRecentSlots> entries;
  for (int n = 1; n <= kRecentSlots; ++n) {
    entries[n - 1].inUse = InUse(settings, n);
    entries[n - 1].name = settings.GetSetting(kSection, NameKey(n), kDefaultName);
  }
  return entries;
}

void MenuAddRemoteComputer(SettingsStore& settings, const QString& computer) {
  for (int n = 1; n <= kRecentSlots; ++n) {
    if (settings.GetSetting(kSection, NameKey(n), QStringLiteral("<void>")) == computer) {
      return;
    }
  }
  for (int n = kRecentSlots - 1; n >= 1; --n) {
    if (InUse(settings, n)) {
      settings.SaveSetting(kSection, NameKey(n + 1),
                           settings.GetSetting(kSection, NameKey(n), kDefaultName));
      settings.SaveSetting(kSection, InUseKey(n + 1), QStringLiteral("1"));
    }
  }
  settings.SaveSetting(kSection, InUseKey(1), QStringLiteral("1"));
  settings.SaveSetting(kSection, NameKey(1), computer);
}

void ClearRecentComputers(SettingsStore& settings) {
  for (int n = 1; n <= kRecentSlots; ++n) {
    settings.DeleteSetting(kSection, InUseKey(n));
    settings.DeleteSetting(kSection, NameKey(n));
  }
}

}  // namespace corvane
