// The job runner: results on the runner's thread, progress when it changes, cancel and drop that
// never wait, and no job left running when the runner goes.
#include "app/jobrunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace corvane {
namespace {

// Counts up to a limit, or waits at `blockAt` until cancelled.
class CountingJob : public Job {
 public:
  // Without a second argument the job never waits: i stays below m_limit, so it cannot reach
  // ~0ull, the largest quint64.
  explicit CountingJob(quint64 limit, quint64 blockAt = ~0ull)
      : m_limit(limit), m_blockAt(blockAt) {}

  void Run() override {
    m_runThread = std::this_thread::get_id();
    for (quint64 i = 0; i < m_limit; ++i) {
      if (i == m_blockAt) {
        // The wait gives up the lock while it sleeps, which lets blocked() and Cancel take it.
        // Since m_blocked is set under the same lock, a caller that sees it true knows that the
        // job is already waiting or cancelled.
        std::unique_lock lock(m_lock);
        m_blocked = true;
        m_wake.wait(lock, [this] { return m_cancelled.load(); });
      }
      // Tested before m_done is raised, so a job cancelled at its block counts only finished
      // steps: with blockAt 250, steps 0 to 249 are done and m_done stays 250.
      if (m_cancelled) break;
      m_done = i + 1;
    }
  }
  void Cancel() override {
    // The flag is atomic, yet it is set under the lock: otherwise it could change between the
    // wait's test and its sleep, and the wake-up would be lost.
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    m_wake.notify_all();
  }
  JobProgress Progress() const override { return {m_done.load(), -1}; }

  bool blocked() {
    std::lock_guard lock(m_lock);
    return m_blocked;
  }
  quint64 done() const { return m_done; }
  std::thread::id runThread() const { return m_runThread; }

 private:
  quint64 m_limit;
  quint64 m_blockAt;
  std::atomic<quint64> m_done{0};
  std::atomic<bool> m_cancelled{false};
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_blocked = false;
  // Neither atomic nor locked: the job's thread writes it, and the test reads it only after the
  // result has come back.
  std::thread::id m_runThread;
};

class JobRunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      // Static because QCoreApplication keeps a reference to argc and uses argv for as long as it
      // lives, which here is until the process ends.
      static int argc = 1;
      static char name[] = "jobrunner_test";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  JobRunnerTest() {
    // Connected without a context object, the lambda runs directly in whichever thread emits the
    // signal, so the thread check inside it shows where the runner emits Finished.
    QObject::connect(&m_runner, &JobRunner::Finished, [this](JobId id, std::shared_ptr<Job> job) {
      m_finished.emplace_back(id, std::move(job));
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    });
    QObject::connect(&m_runner, &JobRunner::ProgressChanged,
                     [this](JobId, JobProgress progress) { m_progress.push_back(progress); });
  }

  // Runs the event loop until the condition holds; false after five seconds.
  template <typename Condition>
  bool Until(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock and before any event is processed, so one that
    // already holds returns true at once.
    while (!condition()) {
      if (timer.elapsed() > 5000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  JobRunner m_runner;
  std::vector<std::pair<JobId, std::shared_ptr<Job>>> m_finished;
  std::vector<JobProgress> m_progress;
};

TEST_F(JobRunnerTest, AJobRunsOnItsOwnThreadAndItsResultComesBack) {
  auto job = std::make_shared<CountingJob>(1000);
  const JobId id = m_runner.Start(job);
  EXPECT_TRUE(m_runner.IsRunning(id));
  ASSERT_TRUE(Until([&] { return !m_finished.empty(); }));
  EXPECT_FALSE(m_runner.IsRunning(id));
  EXPECT_EQ(m_runner.threadCount(), 0u);
  ASSERT_EQ(m_finished.size(), 1u);
  EXPECT_EQ(m_finished[0].first, id);
  EXPECT_EQ(m_finished[0].second, job);
  EXPECT_EQ(job->done(), 1000u);
  EXPECT_NE(job->runThread(), std::this_thread::get_id());
}

TEST_F(JobRunnerTest, CancelReturnsAtOnceAndTheJobKeepsWhatItDid) {
  m_runner.SetProgressInterval(5);
  auto job = std::make_shared<CountingJob>(1000, 250);
  const JobId id = m_runner.Start(job);
  ASSERT_TRUE(Until([&] { return job->blocked(); }));
  // Progress is reported once it has changed, and not again while it stays.
  ASSERT_TRUE(Until([&] { return !m_progress.empty(); }));
  const size_t reports = m_progress.size();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(m_progress.size(), reports);
  EXPECT_EQ(m_progress.back().done, 250u);

  QElapsedTimer timer;
  timer.start();
  m_runner.Cancel(id);
  EXPECT_LT(timer.elapsed(), 100);
  ASSERT_TRUE(Until([&] { return !m_finished.empty(); }));
  EXPECT_EQ(job->done(), 250u);
}

TEST_F(JobRunnerTest, ADroppedJobsResultNeverComes) {
  // Blocks at step 10, so the job is surely unfinished when it is dropped and can end only by
  // being cancelled.
  auto dropped = std::make_shared<CountingJob>(1000, 10);
  const JobId first = m_runner.Start(dropped);
  ASSERT_TRUE(Until([&] { return dropped->blocked(); }));
  m_runner.Drop(first);
  EXPECT_FALSE(m_runner.IsRunning(first));
  const JobId second = m_runner.Start(std::make_shared<CountingJob>(5));
  // Waits for both threads to end, not just for the second result, so that a late result of the
  // dropped job would have had its chance to show up in m_finished.
  ASSERT_TRUE(Until([&] { return m_runner.threadCount() == 0; }));
  ASSERT_EQ(m_finished.size(), 1u);
  EXPECT_EQ(m_finished[0].first, second);
}

TEST_F(JobRunnerTest, ARunnerThatGoesCancelsAndWaitsForItsJobs) {
  auto job = std::make_shared<CountingJob>(1000, 3);
  {
    // A runner of its own rather than the fixture's, so that its destructor runs at the closing
    // brace while the job is still blocked.
    JobRunner runner;
    runner.Start(job);
    ASSERT_TRUE(Until([&] { return job->blocked(); }));
  }
  EXPECT_EQ(job.use_count(), 1);  // the thread has ended and let go of it
  EXPECT_EQ(job->done(), 3u);
  QCoreApplication::processEvents();  // the ended thread's call to the gone runner is dropped
}

}  // namespace
}  // namespace corvane
