// The job runner: one thread per job, results handed back through the event loop.
#include "app/jobrunner.h"

#include <QMetaObject>

namespace corvane {

JobRunner::JobRunner(QObject* parent) : QObject(parent) {
  m_timer.setInterval(50);
  connect(&m_timer, &QTimer::timeout, this, &JobRunner::PollProgress);
}

JobRunner::~JobRunner() {
  for (auto& [id, entry] : m_jobs) {
    entry.job->Cancel();
  }
  for (auto& [id, entry] : m_jobs) {
    entry.thread.join();
  }
}

JobId JobRunner::Start(std::shared_ptr<Job> job) {
  const JobId id = m_nextId++;
  Entry& entry = m_jobs[id];
  entry.job = std::move(job);
  // The thread tells the runner it has ended through the runner's event loop. The runner joins
  // every thread before it is destroyed, and a call still queued then is discarded with it.
  entry.thread = std::thread([this, id, job = entry.job] {
    job->Run();
    QMetaObject::invokeMethod(
        this, [this, id] { OnThreadEnded(id); }, Qt::QueuedConnection);
  });
  if (!m_timer.isActive()) {
    m_timer.start();
  }
  return id;
}

void JobRunner::Cancel(JobId id) {
  if (const auto it = m_jobs.find(id); it != m_jobs.end()) {
    it->second.job->Cancel();
  }
}

void JobRunner::Drop(JobId id) {
  if (const auto it = m_jobs.find(id); it != m_jobs.end()) {
    it->second.dropped = true;
    it->second.job->Cancel();
  }
}

bool JobRunner::IsRunning(JobId id) const {
  const auto it = m_jobs.find(id);
  return it != m_jobs.end() && !it->second.dropped;
}

void JobRunner::PollProgress() {
  for (auto& [id, entry] : m_jobs) {
    if (entry.dropped) {
      continue;
    }
    const JobProgress now = entry.job->Progress();
    if (now != entry.reported) {
      entry.reported = now;
      emit ProgressChanged(id, now);
    }
  }
}

void JobRunner::OnThreadEnded(JobId id) {
  const auto it = m_jobs.find(id);
  if (it == m_jobs.end()) {
    return;
  }
  it->second.thread.join();  // Run has returned; the thread is ending
  std::shared_ptr<Job> job = std::move(it->second.job);
  const bool dropped = it->second.dropped;
  m_jobs.erase(it);
  if (m_jobs.empty()) {
    m_timer.stop();
  }
  if (!dropped) {
    emit Finished(id, std::move(job));
  }
}

}  // namespace corvane
