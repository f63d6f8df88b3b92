// Following a listed log as it grows, on a job of the window's runner: the records added to
// the .evtx files of a folder or file after the load, and the entries this machine's journal
// writes, each judged by the load's query and date window and gathered in a store that the
// window takes and adds to its list. A log that is cleared, replaced or shortened ends the
// following with a reason, before any of its records could be taken for new ones.
#pragma once

#include "app/jobrunner.h"
#include "events/eventstore.h"
#include "events/loader.h"
#include "events/source/eventsource.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

class FollowJob : public Job {
 public:
  // `listed`: the store the load filled, for the last record number of each log it holds; the
  // job lets go of it before it reads anything. Made right after the load: the files' state
  // then is what later changes are told by.
  FollowJob(SourceResolver resolver, LoadRequest request, std::shared_ptr<const EventStore> listed);
  ~FollowJob() override;

  // Follows until cancelled or until the log cannot be followed any more; call once.
  void Run() override;
  // Stops the waiting or reading at once; returns at once.
  void Cancel() override;
  // The events found so far.
  JobProgress Progress() const override { return {m_found.load(std::memory_order_relaxed), -1}; }

  // The events found since the last call, in the order read, or null when none came; safe to
  // call from any thread while Run works.
  std::unique_ptr<EventStore> TakeEvents();
  // Why following ended by itself (a log cleared or replaced, a read that failed); empty when
  // it was cancelled. Valid once Run has returned.
  const QString& endReason() const { return m_endReason; }

  // The rounds of reading files that every job of the process has made so far and the time
  // they took, for the benchmark.
  struct Rounds {
    quint64 count = 0;
    quint64 nanoseconds = 0;
    quint64 longestNanoseconds = 0;
  };
  static Rounds RoundsSoFar();

  // How long a round waits for the files to settle when a read met damage (a record being
  // written); for tests.
  void SetSettleMilliseconds(int milliseconds) { m_settleMs = milliseconds; }

 private:
  struct Watched;

  void FollowFiles();
  void FollowJournal();
  // Reads the query's result again, each .evtx log from the chunk that holds its last record
  // number on, and keeps the events past that number;
  // false when the round must be read again once the files settle. `stillSame` is asked
  // before the events are handed on: a log replaced while the round read it ends following.
  bool ReadRound(const std::function<bool()>& stillSame);
  // Waits for a change the descriptor tells of, for Cancel, or for the time to pass; false
  // once cancelled.
  bool Wait(int descriptor, int milliseconds);
  void Deliver(std::unique_ptr<EventStore> events, quint64 count);
  void End(QString reason);

  SourceResolver m_resolver;
  LoadRequest m_request;
  std::shared_ptr<const EventStore> m_listed;
  // By log name, case folded: the highest record number the list holds or a round judged.
  QHash<QString, qint64> m_lastNumbers;
  // The newest second the list holds (yyyymmddhhmmss, UTC) and its events, by log and record
  // number: a journal's walk starts at that second, whose listed entries it steps over.
  qint64 m_newest = 0;
  QSet<QPair<QString, qint64>> m_newestListed;
  std::atomic<bool> m_cancel{false};
  int m_wakeDescriptor = -1;  // an eventfd that Cancel writes to
  std::mutex m_lock;          // guards m_pending and m_cursor
  std::unique_ptr<EventStore> m_pending;
  EventCursor* m_cursor = nullptr;  // the walk a round reads, which Cancel interrupts
  std::atomic<quint64> m_found{0};
  QString m_endReason;
  // The files of a folder or file followed, as they were when the job was made.
  std::unique_ptr<Watched> m_watched;
  int m_settleMs = 200;
  bool m_settledOnce = false;  // the last round met damage and is being read again
};

}  // namespace corvane
