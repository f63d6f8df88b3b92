// The report path of corvane-query: the events read on a thread of their own into small event
// stores while the window's report writers write the stores read before.
#include "cli/queryreport.h"

#include "cli/commandlineremote.h"
#include "cli/exitstatus.h"
#include "events/eventstore.h"
#include "mainwindow/eventlist.h"
#include "reports/eventlistreportmodel.h"
#include "reports/reportfile.h"
#include "reports/reportwriter.h"

#include <QFile>
#include <QTimeZone>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane::cli {

namespace {

// The events of a query read on a thread of their own into small event stores, handed over in
// the order they were read: the report is written while the next events are read, and memory
// holds a few batches whatever the size of the logs.
class StoreBatches {
 public:
  static constexpr quint32 kBatchEvents = 16384;
  static constexpr size_t kBatchesAhead = 2;

  explicit StoreBatches(std::unique_ptr<EventCursor> cursor)
      : m_cursor(std::move(cursor)), m_reader([this] { Read(); }) {}

  ~StoreBatches() {
    {
      const std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_cursor->Interrupt();
    m_reader.join();
  }

  // The next batch in reading order, or null once every event has been handed over.
  std::shared_ptr<EventStore> Next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_ready.empty() || m_done; });
    if (m_ready.empty()) {
      return nullptr;
    }
    std::shared_ptr<EventStore> batch = std::move(m_ready.front());
    m_ready.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return batch;
  }

  // Why the walk ended before the end of the result, once it has ended.
  std::optional<Error> error() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
  }

 private:
  void Read() {
    auto batch = std::make_shared<EventStore>(EventStore::Unindexed{});
    quint64 count = 0;
    std::optional<Error> error;
    for (;;) {
      Result<const EventObject*> next = m_cursor->Next();
      if (!next) {
        error = next.error();
        break;
      }
      if (!next.value()) {
        break;
      }
      batch->Append(*next.value());
      if ((++count & 0xFFF) == 0) {
        ReportWarnings(m_cursor->TakeWarnings());
      }
      if (batch->size() >= kBatchEvents) {
        if (!Hand(std::move(batch))) {
          return;
        }
        batch = std::make_shared<EventStore>(EventStore::Unindexed{});
      }
    }
    ReportWarnings(m_cursor->TakeWarnings());
    ReportNotes(m_cursor->TakeNotes());
    ReportSkippedLogs(m_cursor->TakeSkippedLogs());
    if (batch->size() > 0) {
      Hand(std::move(batch));
    }
    {
      const std::lock_guard lock(m_mutex);
      m_error = std::move(error);
      m_done = true;
    }
    m_changed.notify_all();
  }

  // Waits for room; false when the reader is to stop.
  bool Hand(std::shared_ptr<EventStore> batch) {
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_stop || m_ready.size() < kBatchesAhead; });
      if (m_stop) {
        return false;
      }
      m_ready.push_back(std::move(batch));
    }
    m_changed.notify_all();
    return true;
  }

  std::unique_ptr<EventCursor> m_cursor;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<EventStore>> m_ready;
  std::optional<Error> m_error;
  bool m_done = false;
  bool m_stop = false;
  std::thread m_reader;  // last: it starts reading at once
};

}  // namespace

int WriteQueryReport(const QString& computer, const QString& queryText,
                     const ReportRequest& request, const evtx::Descriptions& descriptions) {
  Result<std::unique_ptr<EventService>> service =
      Resolver(DiskBackend::kEvtxChunksPerPart, descriptions).Connect(PlainMoniker(computer));
  if (!service) {
    return Fail(kExitSource, service.error().Describe());
  }
  StoreBatches batches(service.value()->ExecQuery(queryText));
  const ReportOptions options =
      DeriveReportOptions(request.format, request.table, !request.skipBlank, request.indent);
  EventList list;
  list.RedrawColumns(request.columns);
  if (request.localTimes) {
    list.SetTimeZone(QTimeZone::systemTimeZone());
  }
  const EventListReportModel model(list);
  const auto write = [&](QIODevice& device) {
    ReportSink sink(device, EncodingOf(options.format));
    ReportStream stream(model.captions(), model.messageColumn(), options, sink);
    while (std::shared_ptr<EventStore> batch = batches.Next()) {
      list.SetStore(batch);
      for (qint64 row = 0; row < list.rowCount(); ++row) {
        stream.WriteRow(model, row);
      }
    }
    list.SetStore(nullptr);
    stream.Finish();
    const Status finished = sink.Finish();
    if (std::optional<Error> error = batches.error(); finished && error) {
      return Status(std::move(*error));  // a walk that failed leaves no report file behind
    }
    return finished;
  };
  Status written;
  if (request.output.isEmpty()) {
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
      return Fail(kExitOutput,
                  QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
    }
    written = write(out);
  } else {
    written = WriteReportFile(request.output, write);
  }
  if (const std::optional<Error> error = batches.error()) {
    return EndWith(*error, queryText);
  }
  if (!written) {
    return Fail(kExitOutput, written.error().message);
  }
  return 0;
}

}  // namespace corvane::cli
