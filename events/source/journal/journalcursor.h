// The walk over one query's result in a systemd journal.
//
// Threads: the journal is opened by the first call of Next(), on the thread that makes it, and
// the cursor and the objects it hands out are used on that thread from then on (a journal
// handle must not move between threads while in use). The cursor may be destroyed on another
// thread once that thread has stopped using it.
#pragma once

#include "events/source/eventsource.h"
#include "events/source/journal/journalentry.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct sd_journal;

namespace corvane {
class MemoryEvent;
namespace wql {
class Query;
}
}  // namespace corvane

namespace corvane::journal {

class JournalContext;
class JournalEvent;
class JournalFileSet;
class SdJournalSource;

// Which journal files a connection reads.
struct JournalLocation {
  bool local = false;              // this machine's own journal: its uids name local accounts
  bool systemJournal = false;      // local: read through sd_journal_open, not the files below
  bool throughLibrary = false;     // files read through libsystemd rather than directly
  std::vector<std::string> files;  // otherwise: the readable .journal files to read
  int unreadable = 0;              // journal files found that this user may not read
  QString displayName;             // the path or "the local computer", for messages
};

class JournalCursor : public EventCursor {
 public:
  JournalCursor(std::shared_ptr<const JournalLocation> location, QString queryText);
  ~JournalCursor() override;

  // Makes the walk one that follows the journal as it grows (libsystemd's reader only): it
  // starts at the entries written from the time on (microseconds since 1970) and, each time it
  // has caught up, Next gives null once and the next call waits for more. Interrupt ends it; a
  // journal whose oldest entries were removed while it was followed (vacuumed) fails it.
  void Follow(std::uint64_t fromMicroseconds);

  Result<const EventObject*> Next() override;
  void Interrupt() override;
  std::optional<double> Progress() const override;
  QStringList TakeWarnings() override;

 private:
  Status Open();
  Status OpenJournal();
  Result<const EventObject*> NextLog();
  Result<const EventObject*> NextEvent();
  Result<bool> ReadEntry(JournalEntry& entry);
  // Waits for the journal to change or for Interrupt; false when interrupted.
  Result<bool> WaitForEntries();
  void Skipped(const QString& reason);
  Error Fail(Error error);

  std::shared_ptr<const JournalLocation> m_location;
  QString m_queryText;
  std::unique_ptr<wql::Query> m_query;
  bool m_opened = false;
  bool m_done = false;
  std::optional<Error> m_error;
  std::thread::id m_thread;

  // This machine's journal (or files when asked) through libsystemd; else the direct reader.
  sd_journal* m_journal = nullptr;
  std::unique_ptr<SdJournalSource> m_journalSource;
  std::unique_ptr<JournalFileSet> m_files;
  std::unique_ptr<JournalContext> m_context;
  std::unique_ptr<JournalEvent> m_event;
  std::array<bool, 3> m_wanted{};  // by Log: the logs the query may match

  std::vector<MemoryEvent> m_logs;  // the Win32_NTEventlogFile objects
  size_t m_nextLog = 0;

  bool m_follow = false;
  std::uint64_t m_followFrom = 0;
  bool m_caughtUp = false;  // the last Next said so; the next one waits
  int m_wake = -1;          // an eventfd that Interrupt writes to
  std::atomic<bool> m_interrupted{false};
  std::uint64_t m_headTime = 0;  // the oldest entry's time when following began

  std::uint64_t m_firstTime = 0;
  std::uint64_t m_lastTime = 0;
  double m_progress = 0;
  int m_skipped = 0;
  QStringList m_warnings;
};

}  // namespace corvane::journal
