// The output formats' path: the cursor's objects through a format's writer into blocks of
// bytes, written as they fill; on several threads, the parts of the logs read at once and
// their blocks written part after part.
#include "cli/queryrecords.h"

#include "cli/commandlineremote.h"
#include "cli/exitstatus.h"
#include "cli/utf8buffer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvane::cli {

namespace {

constexpr size_t kBlock = 256 * 1024;
constexpr size_t kChunksPerPart = 16;  // output is written in blocks that stay in the cache

void WriteOut(const Utf8Buffer& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// One thread: the cursor's objects written in blocks as they come.
int WriteAll(EventCursor& cursor, RecordWriter& writer, Utf8Buffer& bytes,
             const QString& queryText) {
  quint64 count = 0;
  for (;;) {
    Result<const EventObject*> next = cursor.Next();
    if (!next) {
      WriteOut(bytes);
      ReportWarnings(cursor.TakeWarnings());
      ReportNotes(cursor.TakeNotes());
      ReportSkippedLogs(cursor.TakeSkippedLogs());
      return EndWith(next.error(), queryText);
    }
    const EventObject* object = next.value();
    if (!object) {
      break;
    }
    writer.Write(*object);
    if (bytes.size() >= kBlock) {
      WriteOut(bytes);
      bytes.clear();
    }
    if ((++count & 0xFFF) == 0) {
      ReportWarnings(cursor.TakeWarnings());
    }
  }
  WriteOut(bytes);
  bytes.clear();
  ReportWarnings(cursor.TakeWarnings());
  ReportNotes(cursor.TakeNotes());
  ReportSkippedLogs(cursor.TakeSkippedLogs());
  return 0;
}

// Several threads: each takes the next part and writes it into blocks; the main thread writes
// the blocks part after part, the part in front as its blocks come, so the output is the one
// thread's. A thread starts a part only while it is among the next `threads` to be written:
// memory holds a few parts' output whatever the size of the logs.
class PartsWriter {
 public:
  PartsWriter(std::vector<std::unique_ptr<EventCursor>> parts, int threads, OutputFormat format,
              const RecordSelection& selection)
      : m_parts(std::move(parts)),
        m_outputs(m_parts.size()),
        m_threads(size_t(threads)),
        m_format(format),
        m_selection(selection) {}

  int Run(Utf8Buffer& header, const QString& queryText) {
    WriteOut(header);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < std::min(m_threads, m_parts.size()); ++t) {
      workers.emplace_back([this] { Work(); });
    }
    int status = 0;
    for (size_t part = 0; part < m_parts.size() && status == 0; ++part) {
      status = WritePart(part, queryText);
    }
    {
      const std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : workers) {
      worker.join();
    }
    return status;
  }

 private:
  struct PartOutput {
    std::deque<Utf8Buffer> blocks;
    bool done = false;
    std::optional<Error> error;
    QStringList warnings;
    QStringList notes;
    std::vector<SkippedLog> skippedLogs;
  };

  // Writes the part's blocks as they come, then its warnings; an error ends the whole walk.
  int WritePart(size_t part, const QString& queryText) {
    PartOutput& output = m_outputs[part];
    for (;;) {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return !output.blocks.empty() || output.done; });
      if (output.blocks.empty()) {
        break;
      }
      Utf8Buffer block = std::move(output.blocks.front());
      output.blocks.pop_front();
      lock.unlock();
      WriteOut(block);
      block.clear();
      lock.lock();
      m_free.push_back(std::move(block));
    }
    ReportWarnings(output.warnings);
    ReportNotes(output.notes);
    ReportSkippedLogs(output.skippedLogs);
    {
      const std::lock_guard lock(m_mutex);
      m_written = part + 1;
    }
    m_changed.notify_all();
    return output.error ? EndWith(*output.error, queryText) : 0;
  }

  Utf8Buffer TakeBuffer() {
    const std::lock_guard lock(m_mutex);
    if (m_free.empty()) {
      return {};
    }
    Utf8Buffer buffer = std::move(m_free.back());
    m_free.pop_back();
    return buffer;
  }

  void Hand(size_t part, Utf8Buffer* block) {
    {
      const std::lock_guard lock(m_mutex);
      m_outputs[part].blocks.push_back(std::move(*block));
    }
    m_changed.notify_all();
    *block = TakeBuffer();
  }

  void Work() {
    EventCursor* before = nullptr;  // the part this thread read last
    // One writer for every part the thread reads, writing into whichever block `block` holds:
    // what it words once per template serves the next part too, which reads the same templates.
    Utf8Buffer block;
    const std::unique_ptr<RecordWriter> writer = MakeRecordWriter(m_format, m_selection, &block);
    for (;;) {
      size_t part = 0;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stop || m_next < m_written + m_threads; });
        if (m_stop || m_next >= m_parts.size()) {
          return;
        }
        part = m_next++;
      }
      EventCursor& cursor = *m_parts[part];
      if (before) {
        before->HandOn(cursor);
      }
      before = &cursor;
      block = TakeBuffer();
      std::optional<Error> error;
      for (;;) {
        Result<const EventObject*> next = cursor.Next();
        if (!next) {
          error = next.error();
          break;
        }
        if (!next.value()) {
          break;
        }
        writer->Write(*next.value());
        if (block.size() >= kBlock) {
          Hand(part, &block);
        }
      }
      const QStringList warnings = cursor.TakeWarnings();
      QStringList notes = cursor.TakeNotes();
      std::vector<SkippedLog> skippedLogs = cursor.TakeSkippedLogs();
      {
        const std::lock_guard lock(m_mutex);
        PartOutput& output = m_outputs[part];
        if (block.size() > 0) {
          output.blocks.push_back(std::move(block));
        }
        output.error = std::move(error);
        output.warnings = warnings;
        output.notes = std::move(notes);
        output.skippedLogs = std::move(skippedLogs);
        output.done = true;
      }
      m_changed.notify_all();
    }
  }

  std::vector<std::unique_ptr<EventCursor>> m_parts;
  std::vector<PartOutput> m_outputs;
  size_t m_threads;
  OutputFormat m_format;
  const RecordSelection& m_selection;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_next = 0;     // the next part a thread takes
  size_t m_written = 0;  // the parts written so far
  bool m_stop = false;
  std::vector<Utf8Buffer> m_free;  // written blocks, for reuse
};

}  // namespace

int WriteQueryRecords(const QString& computer, const QString& queryText, OutputFormat format,
                      const RecordSelection& selection, int threads,
                      const evtx::Descriptions& descriptions) {
  // Parts of a megabyte of log: each part's output is held until the parts before it are
  // written, so small parts keep memory small; a part costs little more than its query's parse.
  Result<std::unique_ptr<EventService>> service =
      Resolver(kChunksPerPart, descriptions).Connect(PlainMoniker(computer));
  if (!service) {
    return Fail(kExitSource, service.error().Describe());
  }
  Utf8Buffer bytes;
  const std::unique_ptr<RecordWriter> writer = MakeRecordWriter(format, selection, &bytes);
  writer->WriteHeader();
  if (threads > 1) {
    std::vector<std::unique_ptr<EventCursor>> parts = service.value()->ExecQueryParts(queryText);
    if (parts.size() > 1) {
      PartsWriter partsWriter(std::move(parts), threads, format, selection);
      const int status = partsWriter.Run(bytes, queryText);
      std::fflush(stdout);
      return status;
    }
    return WriteAll(*parts.front(), *writer, bytes, queryText);
  }
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(queryText);
  return WriteAll(*cursor, *writer, bytes, queryText);
}

}  // namespace corvane::cli
