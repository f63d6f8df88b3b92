// The application the desktop opens a file with: the file's type from the shared MIME database,
// then the default application the freedesktop.org associations name for it (the mimeapps.list
// files, the older defaults.list and the installed applications' own claims), as
// `xdg-mime query default` finds it, and the command line its desktop entry gives for the file.
#pragma once

#include "events/source/result.h"

#include <QString>
#include <QStringList>

namespace corvane {

struct AssociatedApplication {
  QString desktopId;  // "org.example.Viewer.desktop"
  QString program;    // the command to start
  QStringList arguments;
};

// Where to look: the XDG base folders, as the environment gives them (or their defaults).
struct XdgFolders {
  QString configHome;
  QStringList configDirs;
  QString dataHome;
  QStringList dataDirs;
  QStringList currentDesktops;  // XDG_CURRENT_DESKTOP, lower case

  static XdgFolders FromEnvironment();
};

Result<AssociatedApplication> FindAssociatedApplication(const QString& filePath,
                                                        const XdgFolders& folders);

// The arguments of a desktop entry's Exec value for a file: quoting undone, %f and %F the
// file's path, %u and %U its URL, %% a percent sign, the other field codes dropped. Empty for a
// value that does not parse.
QStringList ExpandExec(const QString& exec, const QString& filePath);

}  // namespace corvane
