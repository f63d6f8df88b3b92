// Where the program's help pages are: the folder "help" beside the program in a build tree, or
// the installed data folder (share/corvane/help beside bin/).
#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

inline const QString kMainHelpPage = QStringLiteral("main.html");
inline const QString kOptionsHelpPage = QStringLiteral("options.html");

// The folders a page is looked for in, first match first, for the folder the program is in.
QStringList HelpFolders(const QString& programFolder);

// The path of the page in the first of those folders that holds it, or empty when none does.
QString HelpPagePath(const QString& programFolder, const QString& page);

}  // namespace corvane
