// One load of the event list, run on a worker thread: connect, query, keep the events inside
// the date window, build the compact store. The caller polls progress and may cancel; the rows
// read until then are kept.
#pragma once

#include "app/jobrunner.h"
#include "events/eventstore.h"
#include "events/source/eventsource.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane {

struct LoadRequest {
  QString monikerText;
  QString queryText;
  bool dateFilterOn = false;
  QString dateFilterStart;  // compared as text with the raw TimeGenerated
  QString dateFilterEnd;
  // Ask the computer for its logs first (Win32_NTEventlogFile).
  bool listLogs = false;
  // When the computer holds a single log, list that log instead of the query (a computer that
  // is one .evtx file starts on the file's own log).
  bool preferSingleLog = false;
};

// Whether the event falls inside the request's date window (always, without one).
bool InDateWindow(const LoadRequest& request, const EventObject& event);

struct LoadOutcome {
  std::shared_ptr<EventStore> store;  // sealed; the events kept, in delivery order
  std::optional<Error> error;         // why connecting, querying or reading stopped
  bool cancelled = false;
  QStringList warnings;                 // damage the source stepped over, then its notes
  std::vector<SkippedLog> skippedLogs;  // logs of the result that could not be read
  QStringList absentLogs;               // logs the query names that the computer does not hold
  std::optional<QStringList> logs;      // the computer's logs, when asked
  // Beside each of `logs`, the computer it belongs to where the source names one: a case of
  // several computers lists each computer's logs.
  QStringList logComputers;
  QString startedOnLog;    // the single log listed instead of the query
  QString queryRead;       // the query the events were read with: the request's, or that log's
  quint64 eventsRead = 0;  // delivered by the source, before the date window
};

class LoadJob : public Job {
 public:
  LoadJob(SourceResolver resolver, LoadRequest request);
  ~LoadJob() override;

  // Runs the whole load; call once, on any thread.
  void Run() override;
  // Work to do on the same thread once the events are read (the caller orders its rows there,
  // so the window never waits for a sort of a large log).
  void SetAfterLoad(std::function<void(LoadOutcome&)> afterLoad) {
    m_afterLoad = std::move(afterLoad);
  }
  // Asks the running load to stop after the current event, and interrupts the reads that
  // wait; returns at once.
  void Cancel() override;
  JobProgress Progress() const override { return {eventsRead(), permille()}; }

  // Progress, safe to read from another thread while Run works.
  quint64 eventsRead() const { return m_eventsRead.load(std::memory_order_relaxed); }
  // 0 to 1000 where the source knows its size, else -1.
  int permille() const { return m_permille.load(std::memory_order_relaxed); }

  // The result; valid once Run has returned.
  LoadOutcome& outcome() { return m_outcome; }

 private:
  struct Part;

  void ReadLogs(EventService& service);
  void ReadPart(Part& part, size_t index);
  void ReportProgress(Part& part, quint64 read);
  // Cursors that Cancel interrupts while they are read.
  void Watch(EventCursor* cursor);
  void Unwatch(EventCursor* cursor);

  SourceResolver m_resolver;
  LoadRequest m_request;
  LoadOutcome m_outcome;
  std::function<void(LoadOutcome&)> m_afterLoad;
  std::atomic<bool> m_cancel{false};
  std::mutex m_watchLock;
  std::vector<EventCursor*> m_watched;
  std::atomic<quint64> m_eventsRead{0};
  std::atomic<int> m_permille{-1};
  // The parts of the query's result, read at the same time where the source splits it.
  std::vector<std::unique_ptr<Part>> m_parts;
  // The first part whose reading failed: the parts after it are dropped, as a single walk
  // would never have reached them.
  std::atomic<size_t> m_firstFailed{SIZE_MAX};
};

}  // namespace corvane
