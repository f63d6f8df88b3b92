// One load of the event list on a worker thread.
#include "events/loader.h"

#include "events/logselection.h"

#include <QThread>

#include <algorithm>
#include <system_error>
#include <thread>

namespace corvane {

// Loads the events of one query into a single store. Run connects, may list the computer's logs
// first, and splits the query into parts when the process has more than one core. Threads take the
// parts by index, ReadPart fills a store for each, and Run joins the stores in part order, so the
// rows keep the order of a single walk. An event is kept when its generated time, compared as
// text, lies strictly between the two bounds. Atomics carry the cancel flag, the progress and the
// first failed part between threads; a lock guards the list of cursors that Cancel interrupts.
bool InDateWindow(const LoadRequest& request, const EventObject& event) {
  if (!request.dateFilterOn) {
    return true;
  }
  const QString generated = event.Get(Property::TimeGenerated).text();
  return QString::compare(generated, request.dateFilterStart, Qt::CaseSensitive) > 0 &&
         QString::compare(generated, request.dateFilterEnd, Qt::CaseSensitive) < 0;
}

LoadJob::LoadJob(SourceResolver resolver, LoadRequest request)
    : m_resolver(std::move(resolver)), m_request(std::move(request)) {}

// The lock also keeps the cursors alive here: Run empties the list under it before it destroys the
// parts. The flag is set before the interrupts, so that a reading loop woken by one finds it.
void LoadJob::Cancel() {
  std::lock_guard lock(m_watchLock);
  m_cancel.store(true, std::memory_order_relaxed);
  for (EventCursor* cursor : m_watched) {
    cursor->Interrupt();
  }
}

void LoadJob::Watch(EventCursor* cursor) {
  std::lock_guard lock(m_watchLock);
  m_watched.push_back(cursor);
  // A cancel that came before the cursor existed is seen by the reading loop's own check.
}

void LoadJob::Unwatch(EventCursor* cursor) {
  std::lock_guard lock(m_watchLock);
  std::erase(m_watched, cursor);
}

void LoadJob::ReadLogs(EventService& service) {
  QStringList logs;
  std::unique_ptr<EventCursor> cursor = service.ExecQuery(QString::fromLatin1(kLogListQuery));
  if (cursor) {
    Watch(cursor.get());
  }
  while (cursor && !m_cancel.load(std::memory_order_relaxed)) {
    Result<const EventObject*> next = cursor->Next();
    if (!next || next.value() == nullptr) {
      break;  // a source that cannot list its logs simply has no others
    }
    logs.append(next.value()->Get(Property::LogfileName).text());
    m_outcome.logComputers.append(next.value()->Get(Property::ComputerName).text());
  }
  if (cursor) {
    // The cursor ends with this method, so Cancel must lose sight of it first.
    Unwatch(cursor.get());
  }
  // Set even when nothing could be listed: an empty list then tells "asked, none found" from the
  // unset value of a load that did not ask.
  m_outcome.logs = logs;
}

// One part of the result, read into a store of its own (the first into the load's store).
struct LoadJob::Part {
  std::unique_ptr<EventCursor> cursor;
  EventStore* store = nullptr;
  std::unique_ptr<EventStore> own;
  quint64 read = 0;
  quint64 reported = 0;
  std::atomic<int> permille{0};
  std::optional<Error> error;
  bool cancelled = false;
  QStringList warnings;
  QStringList notes;
  std::vector<SkippedLog> skipped;
  QStringList absent;
};

LoadJob::~LoadJob() = default;

// Adds just the events since the part's last report: a second report at 2048 after one at 1024
// adds 1024. The overall figure is the plain average of the parts, so two parts at 500 and 0 give
// 250, whatever their sizes.
void LoadJob::ReportProgress(Part& part, quint64 read) {
  m_eventsRead.fetch_add(read - part.reported, std::memory_order_relaxed);
  part.reported = read;
  const std::optional<double> progress = part.cursor->Progress();
  if (!progress) {
    return;
  }
  part.permille.store(qBound(0, int(*progress * 1000), 1000), std::memory_order_relaxed);
  int sum = 0;
  for (const std::unique_ptr<Part>& each : m_parts) {
    sum += each->permille.load(std::memory_order_relaxed);
  }
  m_permille.store(sum / int(m_parts.size()), std::memory_order_relaxed);
}

void LoadJob::ReadPart(Part& part, size_t index) {
  EventStore& store = *part.store;
  if (!part.cursor) {
    return;
  }
  EventCursor& cursor = *part.cursor;
  quint64 read = 0;
  for (;;) {
    if (m_cancel.load(std::memory_order_relaxed)) {
      part.cancelled = true;
      break;
    }
    // Parts before the failed one read on, since their rows come ahead of the failure and are
    // kept.
    if (m_firstFailed.load(std::memory_order_relaxed) < index) {
      break;  // dropped
    }
    Result<const EventObject*> next = cursor.Next();
    if (m_cancel.load(std::memory_order_relaxed)) {
      part.cancelled = true;  // an interrupted read ends the walk early, whatever it returned
      break;
    }
    if (!next) {
      part.error = next.error();
      size_t failed = m_firstFailed.load();
      // Lowers the shared index to the smallest failed part. A failed exchange reloads `failed`,
      // so the loop ends once another thread has stored a smaller index: with 1 stored, a failure
      // of part 3 changes nothing.
      while (index < failed && !m_firstFailed.compare_exchange_weak(failed, index)) {
      }
      break;
    }
    const EventObject* event = next.value();
    if (event == nullptr) {
      break;
    }
    ++read;
    if (InDateWindow(m_request, *event)) {
      store.Append(*event);
    }
    // Every 1024 events; the remainder is counted when Run stores the final total.
    if ((read & 1023) == 0) {
      ReportProgress(part, read);
    }
  }
  part.read = read;
  part.warnings = cursor.TakeWarnings();
  part.notes = cursor.TakeNotes();
  part.skipped = cursor.TakeSkippedLogs();
  part.absent = cursor.AbsentLogs();
  store.FinishAppending();
}

void LoadJob::Run() {
  m_outcome.store = std::make_shared<EventStore>();
  Result<std::unique_ptr<EventService>> service = m_resolver.Connect(m_request.monikerText);
  if (!service) {
    // The outcome still holds an empty store, and the after-load work runs on this path too.
    m_outcome.error = service.error();
    if (m_afterLoad) {
      m_afterLoad(m_outcome);
    }
    return;
  }
  QString query = m_request.queryText;
  if (m_request.listLogs) {
    ReadLogs(*service.value());
    if (m_request.preferSingleLog && m_outcome.logs && m_outcome.logs->size() == 1 &&
        !m_outcome.logs->front().isEmpty()) {
      m_outcome.startedOnLog = m_outcome.logs->front();
      query = QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='%1'")
                  .arg(EscapeWqlValue(m_outcome.startedOnLog));
    }
  }
  m_outcome.queryRead = query;
  // The processors this process may run on (its affinity, not the machine's): on one, parts
  // would only add the joining.
  const size_t cores = size_t(std::max(1, QThread::idealThreadCount()));
  std::vector<std::unique_ptr<EventCursor>> cursors;
  if (cores > 1) {
    cursors = service.value()->ExecQueryParts(query, kQueryDefaultFlags);
  } else {
    cursors.push_back(service.value()->ExecQuery(query, kQueryDefaultFlags));
  }
  for (std::unique_ptr<EventCursor>& cursor : cursors) {
    if (cursor) {
      // The raw pointer stays good after the move below, which hands over ownership but leaves the
      // cursor where it is.
      Watch(cursor.get());
    }
    auto part = std::make_unique<Part>();
    part->cursor = std::move(cursor);
    if (m_parts.empty()) {
      part->store = m_outcome.store.get();
    } else {
      part->own = std::make_unique<EventStore>(EventStore::Unindexed{});
      part->store = part->own.get();
    }
    m_parts.push_back(std::move(part));
  }

  // Parts are taken in order by this thread and, where the machine has more cores, helpers.
  std::atomic<size_t> nextPart{0};
  const auto work = [this, &nextPart] {
    EventCursor* before = nullptr;  // the part this thread read last, which hands on its caches
    // Each fetch_add yields an index no other thread gets. The cursor in `before` is still alive
    // because m_parts keeps every part until the threads are joined.
    for (size_t i; (i = nextPart.fetch_add(1)) < m_parts.size();) {
      if (before && m_parts[i]->cursor) {
        before->HandOn(*m_parts[i]->cursor);
      }
      ReadPart(*m_parts[i], i);
      before = m_parts[i]->cursor.get();
    }
  };
  // Past a few threads, reading is bound by the disk and joining, not by parsing.
  constexpr size_t kMaxThreads = 8;
  // Counts this thread as well: 3 parts on 4 cores make 3 threads, so 2 helpers are started.
  const size_t threads = std::min({m_parts.size(), cores, kMaxThreads});
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to spare: this one reads every part
    }
  }
  work();
  for (std::thread& helper : helpers) {
    helper.join();
  }

  size_t kept = m_parts.size();
  // Without a failure the index is SIZE_MAX and all parts stay. If part 2 of 5 failed, parts 0 to
  // 2 are joined, with the rows part 2 read before its error, and parts 3 and 4 are left out.
  if (const size_t failed = m_firstFailed.load(); failed < kept) {
    kept = failed + 1;
    m_outcome.error = m_parts[failed]->error;
  }
  EventStore& store = *m_outcome.store;
  quint64 read = 0;
  QStringList notes;
  for (size_t i = 0; i < kept; ++i) {
    Part& part = *m_parts[i];
    read += part.read;
    m_outcome.cancelled = m_outcome.cancelled || part.cancelled;
    m_outcome.warnings += part.warnings;
    notes += part.notes;
    for (const QString& log : part.absent) {
      if (!m_outcome.absentLogs.contains(log)) {
        m_outcome.absentLogs.append(log);
      }
    }
    for (SkippedLog& skipped : part.skipped) {
      m_outcome.skippedLogs.push_back(std::move(skipped));
    }
    if (i > 0) {
      store.AppendStore(std::move(*part.own));
    }
    part.own.reset();
  }
  m_outcome.warnings += notes;
  {
    // Must come before m_parts.clear(), which destroys the cursors: a Cancel arriving later then
    // finds none to interrupt.
    std::lock_guard lock(m_watchLock);
    m_watched.clear();
  }
  m_parts.clear();
  store.FinishAppending();
  // Replaces the running count, which lacks the events after each part's last report and may
  // include those of dropped parts.
  m_eventsRead.store(read, std::memory_order_relaxed);
  m_outcome.eventsRead = read;
  if (m_afterLoad) {
    m_afterLoad(m_outcome);
  }
}

}  // namespace corvane
