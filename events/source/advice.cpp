// The shared help sentences.
#include "events/source/advice.h"

#include <pwd.h>
#include <unistd.h>

namespace corvane::advice {

// Builds the help sentences that go with errors about reading logs. The texts are fixed apart from
// two points: the wording for a folder or a file, and the user name that JoinJournalGroup looks up
// on the system.
QString PathNotFound() {
  return QStringLiteral(
      "Check the spelling of the path, and that the disk or network share "
      "that holds it is mounted.");
}

QString AskForReadAccess(bool folder) {
  if (folder) {
    return QStringLiteral(
        "Ask the folder's owner or an administrator for read access to the "
        "folder and the files in it, or copy the files into a folder of your "
        "own.");
  }
  return QStringLiteral(
      "Ask the file's owner or an administrator for read access to it, or "
      "open a copy of it that you own.");
}

QString JoinJournalGroup() {
  // getpwuid_r: errors are made on the load's worker threads too.
  QString user;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // The call also returns 0 when the user has no entry, and then leaves found null, so both are
  // tested. The effective user is the one whose rights count when files are opened.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_name) {
    // pw_name points into buffer, so the name is copied out before the function returns.
    user = QString::fromLocal8Bit(found->pw_name);
  }
  // Without a name the command would lack its last argument; the placeholder shows the reader what
  // to fill in.
  if (user.isEmpty()) {
    user = QStringLiteral("YOUR-NAME");
  }
  return QStringLiteral(
             "An administrator can let you read it with \"sudo usermod -aG "
             "systemd-journal %1\"; it takes effect when you next log in.")
      .arg(user);
}

}  // namespace corvane::advice
