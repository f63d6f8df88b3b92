// Connecting to a journal: find its files, tell a missing or unreadable journal from an empty
// one, and hand out walks over it.
#include "events/source/journal/journalbackend.h"

#include "events/source/advice.h"
#include "events/source/journal/journalcursor.h"

#include <systemd/sd-id128.h>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace corvane {
namespace {

using journal::JournalLocation;

bool IsJournalFileName(const QString& name) {
  // "name.journal~" is a file the journal set aside after an unclean shutdown; it still holds
  // readable entries.
  return name.endsWith(u".journal") || name.endsWith(u".journal~");
}

// The journal files of a folder and of its direct subfolders, sorted by path.
QStringList JournalFilesOf(const QString& folder) {
  QStringList files;
  const QDir dir(folder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir()) {
      const QDir sub(entry.filePath());
      const QFileInfoList inner = sub.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
      for (const QFileInfo& file : inner) {
        if (IsJournalFileName(file.fileName())) {
          files.append(file.filePath());
        }
      }
    } else if (IsJournalFileName(entry.fileName())) {
      files.append(entry.filePath());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool CanRead(const QString& path) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

// Splits the files into those this user may read and a count of the others.
void SortByAccess(const QStringList& files, JournalLocation& location) {
  for (const QString& file : files) {
    if (CanRead(file)) {
      location.files.push_back(QFile::encodeName(file).toStdString());
    } else {
      ++location.unreadable;
    }
  }
}

// A folder that exists but cannot be listed hides how many journal files it holds.
bool FolderUnlistable(const QString& folder) {
  const QFileInfo info(folder);
  return info.isDir() && (!info.isReadable() || !info.isExecutable());
}

class JournalService : public EventService {
 public:
  explicit JournalService(std::shared_ptr<const JournalLocation> location)
      : m_location(std::move(location)) {}

  std::unique_ptr<EventCursor> ExecQuery(const QString& queryText, int) override {
    return std::make_unique<journal::JournalCursor>(m_location, queryText);
  }

 private:
  std::shared_ptr<const JournalLocation> m_location;
};

Result<std::unique_ptr<EventService>> ConnectLocal() {
  auto location = std::make_shared<JournalLocation>();
  location->local = true;
  location->displayName = QStringLiteral("the local computer");

  // The library opens what it can and passes over the rest in silence; looking at the files of
  // this machine first tells "nothing readable" from "nothing there".
  sd_id128_t machine;
  int readable = 0;
  int unreadable = 0;
  if (sd_id128_get_machine(&machine) >= 0) {
    char id[SD_ID128_STRING_MAX];
    sd_id128_to_string(machine, id);
    for (const char* root : {"/var/log/journal/", "/run/log/journal/"}) {
      const QString folder = QString::fromLatin1(root) + QString::fromLatin1(id);
      if (FolderUnlistable(folder)) {
        ++unreadable;
        continue;
      }
      JournalLocation probe;
      SortByAccess(JournalFilesOf(folder), probe);
      readable += static_cast<int>(probe.files.size());
      unreadable += probe.unreadable;
    }
  }
  if (readable == 0 && unreadable > 0) {
    return Error{ErrorCode::AccessDenied,
                 QStringLiteral("You may not read this computer's journal. Members of the groups "
                                "\"systemd-journal\" and \"adm\" may read it, as may root."),
                 advice::JoinJournalGroup()};
  }
  location->unreadable = unreadable;
  return std::unique_ptr<EventService>(std::make_unique<JournalService>(std::move(location)));
}

Result<std::unique_ptr<EventService>> ConnectPath(const QString& computer, bool throughLibrary) {
  const QString path = ExpandHome(computer);
  const QFileInfo info(path);
  if (!info.exists()) {
    return Error{ErrorCode::NotFound,
                 QStringLiteral("The journal \"%1\" does not exist.").arg(computer),
                 advice::PathNotFound()};
  }
  auto location = std::make_shared<JournalLocation>();
  location->displayName = QStringLiteral("\"%1\"").arg(computer);
  location->throughLibrary = throughLibrary;
  const QString denied = QStringLiteral(
                             "You may not read the journal files in \"%1\". Ask for read access to "
                             "them, or open them as a member of the groups \"systemd-journal\" or "
                             "\"adm\".")
                             .arg(computer);
  // The files of a copied /var/log/journal keep their group, so joining it is the usual cure.
  const QString deniedHelp = advice::JoinJournalGroup();
  if (info.isDir()) {
    if (FolderUnlistable(path)) {
      return Error{ErrorCode::AccessDenied, denied, deniedHelp};
    }
    SortByAccess(JournalFilesOf(path), *location);
  } else {
    SortByAccess(QStringList{path}, *location);
  }
  if (location->files.empty() && location->unreadable > 0) {
    return Error{ErrorCode::AccessDenied, denied, deniedHelp};
  }
  return std::unique_ptr<EventService>(std::make_unique<JournalService>(std::move(location)));
}

}  // namespace

Result<std::unique_ptr<EventService>> JournalBackend::Connect(const Moniker& moniker) {
  if (moniker.computer == u".") {
    return ConnectLocal();
  }
  return ConnectPath(moniker.computer, m_fileReader == FileReader::Library);
}

bool IsJournalComputer(const QString& path) {
  const QFileInfo info(ExpandHome(path));
  if (info.isFile()) {
    return IsJournalFileName(info.fileName());
  }
  return info.isDir() && !JournalFilesOf(info.filePath()).isEmpty();
}

}  // namespace corvane
