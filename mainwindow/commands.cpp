// The table of the main window's commands.
#include "mainwindow/commands.h"

namespace corvane {
namespace {

// In the order of the Command values.
constexpr std::array<CommandInfo, kCommandCount> kCommands = {{
    {"mnuFileOpenFolder", "Open Log &Folder...", false, "Ctrl+O"},
    {"mnuFileOpenFile", "Open Log Fi&le...", false, "Ctrl+Shift+O"},
    {"mnuFileMessageFiles", "&Message Files...", false, ""},
    {"mnuFileExit", "E&xit", false, ""},
    {"mnuEditCopy", "&Copy", false, "Ctrl+C"},
    {"mnuEditSelectAll", "Select &All", false, "Ctrl+A"},
    {"mnuEditFind", "&Find", false, "Ctrl+F"},
    {"mnuEditFindNext", "Find &Next", false, "F3"},
    {"mnuEditFindPrevious", "Find &Previous", false, "Shift+F3"},
    {"mnuViewNewNormalHeaders", "&Normal Headers", true, ""},
    {"mnuViewNewFullHeaders", "&Full Headers", true, ""},
    {"mnuViewNewCustomHeaders", "&Custom Headers...", true, ""},
    {"mnuViewNewToolbar", "F&ind Bar", true, ""},
    {"mnuViewNewMessage", "&Message Text", true, ""},
    {"mnuViewNewStatusBar", "&Status Bar", true, ""},
    {"mnuViewTimesInUtc", "Times in &UTC", true, ""},
    {"mnuViewTimeline", "&Timeline", true, ""},
    {"mnuViewFollowNewEvents", "F&ollow New Events", true, ""},
    {"mnuViewLoadWarnings", "Load &Warnings...", false, ""},
    {"mnuEventDetail", "&Detail...", false, ""},
    {"mnuViewLookupMicrosoft", "Lookup at &Microsoft", false, ""},
    {"mnuViewLookupGoogle", "Lookup at &Google", false, ""},
    {"mnuViewApplicationLog", "&Application Log", true, ""},
    {"mnuViewSecurityLog", "&Security Log", true, ""},
    {"mnuViewSystemLog", "S&ystem Log", true, ""},
    {"mnuViewAllLogs", "A&ll Logs", true, ""},
    {"mnuViewReload", "&Reload", false, "F5"},
    {"mnuViewAllEvents", "&All Events", true, ""},
    {"mnuViewFilteredEvents", "&Filter Events...", true, ""},
    {"mnuConnectLocalComputer", "&Local Computer", true, ""},
    {"mnuConnectRemoteComputer", "&Remote Computer...", false, ""},
    {"mnuConnectAllComputers", "&All Computers", true, ""},
    {"mnuConnectRemote1", "", true, ""},
    {"mnuConnectRemote2", "", true, ""},
    {"mnuConnectRemote3", "", true, ""},
    {"mnuConnectRemote4", "", true, ""},
    {"mnuReportClearList", "&Clear List", false, ""},
    {"mnuReportAllEvents", "&All Listed Events...", false, ""},
    {"mnuReportSelectedEvent", "&Selected Event...", false, ""},
    {"mnuHelpPages", "&Help Pages", false, ""},
    {"mnuHelpAbout", "&About...", false, ""},
}};

}  // namespace

// Looks up a command's fixed menu properties in one constant table, with the enum's integer value
// as the row index. The table and the Command enum must therefore change together: a new command
// needs its row at the same place. The array's size comes from About, which must stay the last
// value. Surplus rows fail to compile, but a missing one does not: the rows after the gap shift by
// one and the last is left with null strings.
const CommandInfo& Describe(Command command) {
  // Exit has the value 3 and so gets the fourth row, "mnuFileExit"; RecentCommand(2) gives 33, the
  // row "mnuConnectRemote2". The index is not checked, so the value must be one of the
  // enumerators. The reference is to static data and can be kept.
  return kCommands[size_t(command)];
}

}  // namespace corvane
