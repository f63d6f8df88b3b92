// The main window's commands: one typed value each, with the menu item's object name, caption
// and kind in one table, and the state the window draws for it.
#pragma once

#include <QString>

#include <array>

namespace corvane {

enum class Command {
  OpenFolder,
  OpenFile,
  MessageFiles,
  Exit,
  Copy,
  SelectAll,
  FindText,
  FindNext,
  FindPrevious,
  NormalHeaders,
  FullHeaders,
  CustomHeaders,
  FindBar,
  MessageText,
  StatusBar,
  TimesInUtc,
  Timeline,
  FollowNewEvents,
  LoadWarnings,
  EventDetail,
  LookupMicrosoft,
  LookupGoogle,
  ApplicationLog,
  SecurityLog,
  SystemLog,
  AllLogs,
  Reload,
  AllEvents,
  FilterEvents,
  LocalComputer,
  RemoteComputer,
  AllComputers,  // of a case; its computers are items the case adds after it
  Recent1,
  Recent2,
  Recent3,
  Recent4,
  ClearRecentList,
  ReportAllEvents,
  ReportSelectedEvent,
  HelpPages,
  About,
};

inline constexpr int kCommandCount = int(Command::About) + 1;

struct CommandInfo {
  const char* objectName;  // the menu item's name, as the tests and accessibility tools see it
  const char* caption;     // with its "&" mnemonic; empty for items that get their text later
  bool checkable;
  const char* shortcut;  // in the portable form of a key sequence; empty for none
};

const CommandInfo& Describe(Command command);

// Recent1..Recent4 for slots 1 to 4.
inline Command RecentCommand(int slot) {
  return Command(int(Command::Recent1) + slot - 1);
}

// What the window draws for one command.
struct CommandState {
  bool enabled = true;
  bool checked = false;
  bool visible = true;
  QString text;  // only for items whose caption changes (the recent computers)

  bool operator==(const CommandState&) const = default;
};

using CommandStates = std::array<CommandState, kCommandCount>;

}  // namespace corvane
