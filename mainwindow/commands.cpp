// The table of the main window's commands.
#include "mainwindow/commands.h"

namespace corvane {
namespace {

// In the order of the Command values.
constexpr std::array<CommandInfo, kCommandCount> kCommands = {{
    {"mnuFileOpenFolder", "Open Log &Folder...", false, true},
    {"mnuFileOpenFile", "Open Log Fi&le...", false, true},
    {"mnuFileExit", "E&xit", false, true},
    {"mnuViewNewNormalHeaders", "&Normal Headers", true, true},
    {"mnuViewNewFullHeaders", "&Full Headers", true, true},
    {"mnuViewNewCustomHeaders", "&Custom Headers...", true, true},
    {"mnuViewNewToolbar", "F&ind Bar", true, true},
    {"mnuViewNewMessage", "&Message Text", true, true},
    {"mnuViewNewStatusBar", "&Status Bar", true, true},
    {"mnuEventDetail", "&Detail...", false, false},
    {"mnuViewLookupMicrosoft", "Lookup at &Microsoft", false, true},
    {"mnuViewLookupGoogle", "Lookup at &Google", false, true},
    {"mnuViewApplicationLog", "&Application Log", true, true},
    {"mnuViewSecurityLog", "&Security Log", true, true},
    {"mnuViewSystemLog", "S&ystem Log", true, true},
    {"mnuViewAllLogs", "A&ll Logs", true, true},
    {"mnuViewAllEvents", "&All Events", true, true},
    {"mnuViewFilteredEvents", "&Filter Events...", true, true},
    {"mnuConnectLocalComputer", "&Local Computer", true, true},
    {"mnuConnectRemoteComputer", "&Remote Computer...", false, true},
    {"mnuConnectRemote1", "", true, true},
    {"mnuConnectRemote2", "", true, true},
    {"mnuConnectRemote3", "", true, true},
    {"mnuConnectRemote4", "", true, true},
    {"mnuReportClearList", "&Clear List", false, true},
    {"mnuReportAllEvents", "&All Listed Events...", false, false},
    {"mnuReportSelectedEvent", "&Selected Event...", false, false},
    {"mnuHelpPages", "&Help Pages", false, true},
    {"mnuHelpAbout", "&About...", false, true},
}};

}  // namespace

const CommandInfo& Describe(Command command) { return kCommands[size_t(command)]; }

}  // namespace corvane
