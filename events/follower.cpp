// Following a listed log as it grows. A round over grown files asks the source to begin each
// log at the chunk of its last record number, so its cost follows what was added, not the file.
#include "events/follower.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimeZone>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>

namespace corvane {
namespace {

QString LogKey(const QString& log) {
  return log.toCaseFolded();
}

// A file's identity, size and time of change, to tell a file written to (a log's chunks are
// made whole, so records join a file that keeps its size) from one replaced or cut short.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  qint64 size = -1;    // -1: gone
  qint64 changed = 0;  // nanoseconds

  bool operator==(const FileState&) const = default;
};

FileState StateOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    return {};
  }
  return {st.st_dev, st.st_ino, qint64(st.st_size),
          qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::atomic<quint64> g_rounds{0};
std::atomic<quint64> g_roundNanoseconds{0};
std::atomic<quint64> g_longestRound{0};

}  // namespace

FollowJob::Rounds FollowJob::RoundsSoFar() {
  return {g_rounds.load(std::memory_order_relaxed),
          g_roundNanoseconds.load(std::memory_order_relaxed),
          g_longestRound.load(std::memory_order_relaxed)};
}

struct FollowJob::Watched {
  std::map<QString, FileState> files;
  QStringList folders;
};

FollowJob::FollowJob(SourceResolver resolver, LoadRequest request,
                     std::shared_ptr<const EventStore> listed)
    : m_resolver(std::move(resolver)), m_request(std::move(request)), m_listed(std::move(listed)) {
  m_wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const Result<Moniker> moniker = ParseMoniker(m_request.monikerText);
  if (!moniker || ClassifyComputer(moniker.value().computer) != ComputerKind::Path) {
    return;
  }
  m_watched = std::make_unique<Watched>();
  const QString path = ExpandHome(moniker.value().computer);
  if (QFileInfo(path).isDir()) {
    QDirIterator it(path, QStringList{QStringLiteral("*.evtx")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      m_watched->files[file] = StateOf(file);
      const QString folder = QFileInfo(file).absolutePath();
      if (!m_watched->folders.contains(folder)) m_watched->folders.append(folder);
    }
  } else {
    m_watched->files[path] = StateOf(path);
    m_watched->folders.append(QFileInfo(path).absolutePath());
  }
}

FollowJob::~FollowJob() {
  if (m_wakeDescriptor >= 0) {
    ::close(m_wakeDescriptor);
  }
}

void FollowJob::Cancel() {
  m_cancel.store(true, std::memory_order_relaxed);
  if (m_wakeDescriptor >= 0) {
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeDescriptor, &one, sizeof one);
  }
  std::lock_guard lock(m_lock);
  if (m_cursor) {
    m_cursor->Interrupt();
  }
}

std::unique_ptr<EventStore> FollowJob::TakeEvents() {
  std::lock_guard lock(m_lock);
  return std::move(m_pending);
}

void FollowJob::Deliver(std::unique_ptr<EventStore> events, quint64 count) {
  events->FinishAppending();
  std::lock_guard lock(m_lock);
  if (m_pending) {
    m_pending->AppendStore(std::move(*events));
    m_pending->FinishAppending();
  } else {
    m_pending = std::move(events);
  }
  m_found.fetch_add(count, std::memory_order_relaxed);
}

void FollowJob::End(QString reason) {
  m_endReason = std::move(reason);
}

bool FollowJob::Wait(int descriptor, int milliseconds) {
  if (m_cancel.load(std::memory_order_relaxed)) {
    return false;
  }
  pollfd fds[2] = {{m_wakeDescriptor, POLLIN, 0}, {descriptor, POLLIN, 0}};
  ::poll(fds, descriptor >= 0 ? 2 : 1, milliseconds);
  if (descriptor >= 0 && (fds[1].revents & POLLIN)) {
    char buffer[4096];
    while (::read(descriptor, buffer, sizeof buffer) > 0) {
    }
  }
  return !m_cancel.load(std::memory_order_relaxed);
}

void FollowJob::Run() {
  // The last record number of each log the list holds: later ones are new. The newest time is
  // where a journal's walk starts.
  if (m_listed) {
    for (quint32 i = 0; i < m_listed->size(); ++i) {
      const StoreIndex index{i};
      const EventRecord& record = m_listed->record(index);
      const QString key = LogKey(m_listed->pool().At(m_listed->profile(record).logfile));
      const qint64 number = m_listed->RecordNumberOf(index).value;
      qint64& last = m_lastNumbers.insert(key, m_lastNumbers.value(key, 0)).value();
      last = std::max(last, number);
      const qint64 written = qint64(m_listed->TimeWritten(record));
      if (written > m_newest) {
        m_newest = written;
        m_newestListed.clear();
      }
      if (written == m_newest) {
        m_newestListed.insert({key, number});
      }
    }
    m_listed.reset();
  }
  const Result<Moniker> moniker = ParseMoniker(m_request.monikerText);
  if (!moniker) {
    End(moniker.error().message);
    return;
  }
  switch (ClassifyComputer(moniker.value().computer)) {
    case ComputerKind::Path:
      FollowFiles();
      return;
    case ComputerKind::Local:
      FollowJournal();
      return;
    case ComputerKind::Remote:
      End(QStringLiteral("New events of a remote computer cannot be followed."));
      return;
  }
}

void FollowJob::FollowFiles() {
  std::map<QString, FileState>& files = m_watched->files;
  const QStringList& folders = m_watched->folders;
  const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  for (const QString& folder : std::as_const(folders)) {
    if (notify >= 0) {
      ::inotify_add_watch(notify, QFile::encodeName(folder).constData(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_ATTRIB);
    }
  }
  bool due = true;  // the files may have grown between the load's end and now
  // Whether every file is still the one last looked at and no shorter; else ends following.
  const auto unchanged = [&files, this] {
    for (const auto& [file, known] : files) {
      const FileState now = StateOf(file);
      if (known.size < 0) {
        continue;  // gone before following began: nothing of it is listed
      }
      if (now.size < 0 || now.device != known.device || now.inode != known.inode) {
        End(QStringLiteral("Following ended: the log file \"%1\" was removed or replaced.")
                .arg(QFileInfo(file).fileName()));
        return false;
      }
      if (now.size < known.size) {
        End(QStringLiteral("Following ended: the log file \"%1\" became shorter (cleared?).")
                .arg(QFileInfo(file).fileName()));
        return false;
      }
    }
    return true;
  };
  for (;;) {
    if (!unchanged()) {
      break;
    }
    for (auto& [file, known] : files) {
      const FileState now = StateOf(file);
      // A file gone or replaced since the check above is told by the next check.
      if (known.size >= 0 && now.size >= 0 && now.inode == known.inode &&
          now.device == known.device && now != known) {
        due = true;
        known = now;
      }
    }
    if (due) {
      const auto begun = std::chrono::steady_clock::now();
      due = !ReadRound(unchanged);
      const quint64 took = quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - begun)
                                       .count());
      g_rounds.fetch_add(1, std::memory_order_relaxed);
      g_roundNanoseconds.fetch_add(took, std::memory_order_relaxed);
      quint64 longest = g_longestRound.load(std::memory_order_relaxed);
      while (took > longest && !g_longestRound.compare_exchange_weak(longest, took)) {
      }
      if (!m_endReason.isEmpty() || m_cancel.load(std::memory_order_relaxed)) {
        break;
      }
    }
    // Without inotify, or should a change slip by it, the sizes are looked at every second.
    if (!Wait(notify, due ? m_settleMs : 1000)) {
      break;
    }
  }
  if (notify >= 0) {
    ::close(notify);
  }
}

bool FollowJob::ReadRound(const std::function<bool()>& stillSame) {
  Result<std::unique_ptr<EventService>> service = m_resolver.Connect(m_request.monikerText);
  if (!service) {
    if (stillSame()) End(QStringLiteral("Following ended: ") + service.error().message);
    return true;
  }
  std::unique_ptr<EventCursor> cursor =
      service.value()->ExecQueryAfter(m_request.queryText, m_lastNumbers);
  {
    std::lock_guard lock(m_lock);
    m_cursor = cursor.get();
  }
  auto events = std::make_unique<EventStore>(EventStore::Unindexed{});
  QHash<QString, qint64> numbers = m_lastNumbers;
  QHash<QString, qint64> highest;  // of every event the query matched, by log
  QHash<QString, QString> names;
  quint64 count = 0;
  std::optional<Error> failed;
  while (!m_cancel.load(std::memory_order_relaxed)) {
    Result<const EventObject*> next = cursor->Next();
    if (!next) {
      failed = next.error();
      break;
    }
    const EventObject* event = next.value();
    if (event == nullptr) {
      break;
    }
    const QString log = event->Get(Property::Logfile).text();
    const QString key = LogKey(log);
    if (!names.contains(key)) names.insert(key, log);
    const qint64 number = event->Get(Property::RecordNumber).integer();
    qint64& top = highest.insert(key, highest.value(key, 0)).value();
    top = std::max(top, number);
    const auto last = m_lastNumbers.constFind(key);
    if (last != m_lastNumbers.constEnd() && number <= last.value()) {
      continue;
    }
    numbers[key] = std::max(numbers.value(key, 0), number);
    if (InDateWindow(m_request, *event)) {
      events->Append(*event);
      ++count;
    }
  }
  const QStringList warnings = cursor->TakeWarnings();
  {
    std::lock_guard lock(m_lock);
    m_cursor = nullptr;
  }
  if (m_cancel.load(std::memory_order_relaxed)) {
    return true;
  }
  if (failed) {
    if (stillSame()) End(QStringLiteral("Following ended: ") + failed->message);
    return true;
  }
  // A log whose newest matching record is older than the newest listed one was cleared and
  // begun again: its numbers no longer tell new records from old.
  for (auto it = highest.constBegin(); it != highest.constEnd(); ++it) {
    if (it.value() < m_lastNumbers.value(it.key(), 0)) {
      End(QStringLiteral("Following ended: the log \"%1\" was cleared.")
              .arg(names.value(it.key())));
      return true;
    }
  }
  if (!warnings.isEmpty() && !m_settledOnce) {
    // A record being written reads as damage: the round is read again once it is complete.
    m_settledOnce = true;
    return false;
  }
  m_settledOnce = false;
  if (!stillSame()) {
    return true;
  }
  m_lastNumbers = std::move(numbers);
  if (count > 0) {
    Deliver(std::move(events), count);
  }
  return true;
}

void FollowJob::FollowJournal() {
  Result<std::unique_ptr<EventService>> service = m_resolver.Connect(m_request.monikerText);
  if (!service) {
    End(QStringLiteral("Following ended: ") + service.error().message);
    return;
  }
  qint64 from = 0;
  if (m_newest > 0) {
    const qint64 day = m_newest / 1000000, time = m_newest % 1000000;
    from = QDateTime(QDate(int(day / 10000), int(day / 100 % 100), int(day % 100)),
                     QTime(int(time / 10000), int(time / 100 % 100), int(time % 100)),
                     QTimeZone::utc())
               .toSecsSinceEpoch();
  }
  std::unique_ptr<EventCursor> cursor = service.value()->FollowQuery(m_request.queryText, from);
  if (!cursor) {
    End(QStringLiteral("Following ended: this computer's log cannot be waited for."));
    return;
  }
  {
    std::lock_guard lock(m_lock);
    m_cursor = cursor.get();
    if (m_cancel.load(std::memory_order_relaxed)) {
      cursor->Interrupt();
    }
  }
  auto events = std::make_unique<EventStore>(EventStore::Unindexed{});
  quint64 count = 0;
  bool caughtUp = false;
  while (!m_cancel.load(std::memory_order_relaxed)) {
    Result<const EventObject*> next = cursor->Next();
    if (m_cancel.load(std::memory_order_relaxed)) {
      break;
    }
    if (!next) {
      End(QStringLiteral("Following ended: ") + next.error().message);
      break;
    }
    const EventObject* event = next.value();
    if (event == nullptr) {
      // Caught up: what was found is handed on before the walk waits. Twice in a row, the
      // walk has ended.
      if (caughtUp) {
        End(QStringLiteral("Following ended: the journal's walk ended."));
        break;
      }
      caughtUp = true;
      if (count > 0) {
        Deliver(std::move(events), count);
        events = std::make_unique<EventStore>(EventStore::Unindexed{});
        count = 0;
      }
      continue;
    }
    caughtUp = false;
    const QString written = event->Get(Property::TimeWritten).text();
    if (written.left(14).toLongLong() == m_newest &&
        m_newestListed.contains({LogKey(event->Get(Property::Logfile).text()),
                                 event->Get(Property::RecordNumber).integer()})) {
      continue;  // listed by the load
    }
    if (InDateWindow(m_request, *event)) {
      events->Append(*event);
      ++count;
    }
  }
  std::lock_guard lock(m_lock);
  m_cursor = nullptr;
}

}  // namespace corvane
