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
  std::unique_ptr<EventCursor> FollowQuery(const QString& queryText, qint64 fromSeconds) override {
    if (!m_location->systemJournal && !m_location->throughLibrary) {
      return nullptr;  // files read directly are copies: nothing writes to them
    }
    auto cursor = std::make_unique<journal::JournalCursor>(m_location, queryText);
    cursor->Follow(std::uint64_t(std::max<qint64>(0, fromSeconds)) * 1000000);
    return cursor;
  }

 private:
  std::shared_ptr<const JournalLocation> m_location;
};

// The folder names journald gives a machine's journal: its 128-bit id in 32 hex digits.
bool IsMachineFolderName(const QString& name) {
  return name.size() == 32 && std::all_of(name.begin(), name.end(), [](QChar c) {
           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
         });
}

// "neither A nor B exists", "A holds no journal files and B does not exist", ...
QString WhyNoJournal(const QStringList& folders, const QStringList& absent) {
  if (folders.size() == 2 && absent.size() == 2) {
    return QStringLiteral("neither %1 nor %2 exists").arg(folders[0], folders[1]);
  }
  if (folders.size() == 2 && absent.isEmpty()) {
    return QStringLiteral("neither %1 nor %2 holds any journal files").arg(folders[0], folders[1]);
  }
  QStringList clauses;
  for (const QString& folder : folders) {
    clauses.append(absent.contains(folder)
                       ? QStringLiteral("%1 does not exist").arg(folder)
                       : QStringLiteral("%1 holds no journal files").arg(folder));
  }
  const QString last = clauses.takeLast();
  return clauses.isEmpty() ? last
                           : clauses.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

Error NoJournal(const QStringList& folders, const QStringList& absent) {
  return Error{ErrorCode::NotFound,
               QStringLiteral("This computer keeps no systemd journal: %1.")
                   .arg(WhyNoJournal(folders, absent)),
               QStringLiteral(
                   "systemd-journald keeps the journal in /var/log/journal when Storage= in "
                   "/etc/systemd/journald.conf is \"persistent\", or \"auto\" (the default) and "
                   "that folder exists, and otherwise in /run/log/journal, lost at the next start; "
                   "with Storage=none, or where journald does not run (as in many containers), it "
                   "keeps none. To keep one, set Storage=persistent and run \"sudo systemctl "
                   "restart systemd-journald\".")};
}

Result<std::unique_ptr<EventService>> ConnectLocal(const QStringList& folders, bool system) {
  auto location = std::make_shared<JournalLocation>();
  location->local = true;
  location->systemJournal = system;
  location->displayName = QStringLiteral("the local computer");

  QString machine;
  sd_id128_t id;
  if (sd_id128_get_machine(&id) >= 0) {
    char text[SD_ID128_STRING_MAX];
    machine = QString::fromLatin1(sd_id128_to_string(id, text));
  }

  // The library opens what it can and passes over the rest in silence; looking at the folders
  // first, as it looks (the journal files in a folder itself and in this machine's folder in
  // it), tells "nothing readable" and "no journal" from an empty journal.
  //
  // A journal is kept when a folder holds a journal file or a machine's folder. journald makes
  // the machine's folder when it opens its first file there, and a running journald always has
  // a file open, so a machine's folder that is empty is an empty journal (its files removed by
  // hand, say), not a missing one. An existing /var/log/journal with nothing in it says nothing:
  // Debian's systemd package makes it at install, whether or not journald ever runs (in a
  // container or a chroot), and such a computer keeps no journal. The folder of another
  // machine's id counts too: the library reads all of /run/log/journal as this machine's, and
  // in /var/log/journal it is usually this machine's own journal from before its id changed.
  QStringList absent;
  bool kept = false;
  for (const QString& folder : folders) {
    if (!QFileInfo(folder).isDir()) {
      absent.append(folder);
      continue;
    }
    if (FolderUnlistable(folder)) {
      kept = true;  // it may well hold one
      ++location->unreadable;
      continue;
    }
    QStringList files;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
      const QString name = entry.fileName();
      if (entry.isDir()) {
        if (!IsMachineFolderName(name)) {
          continue;
        }
        kept = true;
        if (name.compare(machine, Qt::CaseInsensitive) != 0) {
          continue;
        }
        if (FolderUnlistable(entry.filePath())) {
          ++location->unreadable;
          continue;
        }
        const QFileInfoList inner =
            QDir(entry.filePath()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& file : inner) {
          if (IsJournalFileName(file.fileName())) {
            files.append(file.filePath());
          }
        }
      } else if (IsJournalFileName(name)) {
        kept = true;
        files.append(entry.filePath());
      }
    }
    std::sort(files.begin(), files.end());
    SortByAccess(files, *location);
  }
  if (location->files.empty() && location->unreadable > 0) {
    return Error{ErrorCode::AccessDenied,
                 QStringLiteral("You may not read this computer's journal. Members of the groups "
                                "\"systemd-journal\" and \"adm\" may read it, as may root."),
                 advice::JoinJournalGroup()};
  }
  if (!kept) {
    return NoJournal(folders, absent);
  }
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
    return m_localFolders.isEmpty() ? ConnectLocal(SystemJournalFolders(), true)
                                    : ConnectLocal(m_localFolders, false);
  }
  return ConnectPath(moniker.computer, m_fileReader == FileReader::Library);
}

QStringList JournalBackend::SystemJournalFolders() {
  return {QStringLiteral("/var/log/journal"), QStringLiteral("/run/log/journal")};
}

bool IsJournalComputer(const QString& path) {
  const QFileInfo info(ExpandHome(path));
  if (info.isFile()) {
    return IsJournalFileName(info.fileName());
  }
  return info.isDir() && !JournalFilesOf(info.filePath()).isEmpty();
}

}  // namespace corvane
