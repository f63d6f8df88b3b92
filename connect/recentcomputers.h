// The list of the last four computers whose logs were read, kept in the settings store under
// "Options": "Remote1".."Remote4" ("1" when the slot is in use) and "RemoteComputer1".. (the
// name). Slot 1 holds the computer added last.
#pragma once

#include <QString>

#include <array>

namespace corvane {

class SettingsStore;

inline constexpr int kRecentSlots = 4;

struct RecentSlot {
  bool inUse = false;
  QString name;  // "Remote Computer" when the name key is missing
};

std::array<RecentSlot, kRecentSlots> ReadRecentComputers(const SettingsStore& settings);

// Puts the computer at the head of the list unless a slot already holds exactly that name;
// the oldest of four entries drops out.
void MenuAddRemoteComputer(SettingsStore& settings, const QString& computer);

// Deletes the eight keys.
void ClearRecentComputers(SettingsStore& settings);

}  // namespace corvane
