// Long work off the window's thread: a job runs on a thread of its own, reports progress when it
// changes, can be cancelled without waiting, and hands its result back on the runner's thread.
// Loads use it now; reports and remote reads use the same runner.
#pragma once

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <thread>

namespace corvane {

struct JobProgress {
  quint64 done = 0;   // items handled so far (events read, rows written)
  int permille = -1;  // 0 to 1000 where the job knows its size, else -1

  bool operator==(const JobProgress&) const = default;
};

class Job {
 public:
  virtual ~Job() = default;

  // The work; called once, on the job's own thread.
  virtual void Run() = 0;
  // Asks Run to stop soon and keep what it has: called from another thread while Run works,
  // it must return at once (set a flag, interrupt a wait), never wait for Run.
  virtual void Cancel() = 0;
  // Safe to call from another thread while Run works.
  virtual JobProgress Progress() const { return {}; }
};

using JobId = quint64;

class JobRunner : public QObject {
  Q_OBJECT

 public:
  explicit JobRunner(QObject* parent = nullptr);
  // Cancels every job still running and waits for their threads, so no job outlives what it
  // reads from. A job's Cancel must therefore make Run end.
  ~JobRunner() override;

  // Starts the job on a thread of its own; the id names it in every later call and signal.
  JobId Start(std::shared_ptr<Job> job);

  // Asks the job to stop and returns at once. Its Finished still comes, with what it kept.
  void Cancel(JobId id);
  // Asks the job to stop and returns at once; its result is dropped when it ends: no Finished
  // and no more ProgressChanged for it. For a job whose result nobody wants any more.
  void Drop(JobId id);

  // True from Start until Finished is emitted (or the job was dropped).
  bool IsRunning(JobId id) const;
  // Jobs whose threads have not ended yet, dropped ones included.
  size_t threadCount() const { return m_jobs.size(); }

  // How often progress is looked at while a job runs.
  void SetProgressInterval(int milliseconds) { m_timer.setInterval(milliseconds); }

 signals:
  // The job's progress has changed since the last report.
  void ProgressChanged(corvane::JobId id, corvane::JobProgress progress);
  // The job's Run has returned; the job holds its result. Emitted on the runner's thread.
  void Finished(corvane::JobId id, std::shared_ptr<corvane::Job> job);

 private:
  struct Entry {
    std::shared_ptr<Job> job;
    std::thread thread;
    JobProgress reported;
    bool dropped = false;
  };

  void PollProgress();
  void OnThreadEnded(JobId id);

  std::map<JobId, Entry> m_jobs;
  JobId m_nextId = 1;
  QTimer m_timer;
};

}  // namespace corvane
