// Help sentences (Error::help) that several sources give for the same cause, worded once so
// that the same trouble reads the same whichever backend met it.
#pragma once

#include <QString>

namespace corvane::advice {

// A folder or file named by the user does not exist.
QString PathNotFound();

// This user may not read a file (or a folder and the files in it).
QString AskForReadAccess(bool folder);

// The journal's files are readable by the groups "systemd-journal" and "adm": the command an
// administrator runs to let this user read them.
QString JoinJournalGroup();

}  // namespace corvane::advice
