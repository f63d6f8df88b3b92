// Following a growing .evtx log: the records added after the load, judged by the load's query
// and date window; a log cut short, replaced or removed ends the following with its reason.
#include "events/follower.h"

#include "events/logselection.h"
#include "events/source/backends.h"
#include "events/source/evtx/evtxfile.h"
#include "support/growinglog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <thread>

namespace corvane {
namespace {

class FollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("Application.evtx"));
    Grow(5);
  }
  void TearDown() override { Stop(); }

  void Grow(int count) {
    QString error;
    ASSERT_TRUE(testing::WriteGrowingLog(m_path, count, &error)) << error.toStdString();
  }
  // Loads the log as the window does, then follows it on a thread of its own.
  void LoadAndFollow(const QString& computer, LoadRequest request) {
    request.monikerText = PlainMoniker(computer);
    LoadJob load(m_resolver, request);
    load.Run();
    ASSERT_FALSE(load.outcome().error);
    m_listed = load.outcome().store->size();
    m_job = std::make_shared<FollowJob>(m_resolver, request, load.outcome().store);
    m_job->SetSettleMilliseconds(20);
    m_thread = std::thread([job = m_job] { job->Run(); });
  }
  static LoadRequest Application(const QString& clause = {}) {
    LoadRequest request;
    request.queryText = LogQuery(1, {}) + clause;
    return request;
  }
  // Waits up to five seconds for the condition.
  static bool Eventually(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > 5000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  bool Ended() const { return !m_running(); }
  void Stop() {
    if (m_thread.joinable()) {
      m_job->Cancel();
      m_thread.join();
    }
  }
  std::vector<qint32> Taken() {
    std::vector<qint32> numbers;
    if (std::unique_ptr<EventStore> events = m_job->TakeEvents()) {
      for (quint32 i = 0; i < events->size(); ++i) {
        numbers.push_back(events->RecordNumberOf(StoreIndex{i}).value);
      }
    }
    return numbers;
  }

  QTemporaryDir m_dir;
  QString m_path;
  SourceResolver m_resolver = MakeDefaultResolver();
  quint32 m_listed = 0;
  std::shared_ptr<FollowJob> m_job;
  std::thread m_thread;
  std::function<bool()> m_running = [this] { return m_job->endReason().isEmpty(); };
};

TEST_F(FollowerTest, RecordsAddedAfterTheLoadComeOnceEachInOrder) {
  LoadAndFollow(m_dir.path(), Application());
  EXPECT_EQ(m_listed, 5u);
  Grow(8);
  ASSERT_TRUE(Eventually([&] { return m_job->Progress().done >= 3; }));
  Grow(12);
  ASSERT_TRUE(Eventually([&] { return m_job->Progress().done >= 7; }));
  std::vector<qint32> numbers = Taken();
  EXPECT_EQ(numbers, (std::vector<qint32>{6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(m_job->Progress().done, 7u);
  Stop();
  EXPECT_TRUE(m_job->endReason().isEmpty());  // stopped, not ended by the log
  EXPECT_TRUE(Taken().empty());
}

TEST_F(FollowerTest, TheQueryAndTheDateWindowStayInForce) {
  // Only even event codes, and only up to 00:00:10: records 6, 8 and 10 of 6..14.
  LoadRequest request =
      Application(QStringLiteral(" and (EventCode = 2 or EventCode = 4 or "
                                 "EventCode = 6 or EventCode = 8 or EventCode = "
                                 "10 or EventCode = 12 or EventCode = 14)"));
  request.dateFilterOn = true;
  request.dateFilterStart = QStringLiteral("20240101000000");
  request.dateFilterEnd = QStringLiteral("20240101000011");
  LoadAndFollow(m_path, request);
  EXPECT_EQ(m_listed, 2u);  // 2 and 4
  Grow(14);
  ASSERT_TRUE(Eventually([&] { return m_job->Progress().done >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Taken(), (std::vector<qint32>{6, 8, 10}));
}

TEST_F(FollowerTest, ARoundOnALargeGrownLogReadsOnlyItsNewChunks) {
  Grow(3000);
  LoadAndFollow(m_path, Application());
  ASSERT_EQ(m_listed, 3000u);
  const quint64 chunks = quint64(QFileInfo(m_path).size() - 4096) / 65536;
  ASSERT_GE(chunks, 8u);
  // The first round reads what may have come between the load and the start of following.
  ASSERT_TRUE(Eventually([] { return FollowJob::RoundsSoFar().count >= 1; }));
  const FollowJob::Rounds before = FollowJob::RoundsSoFar();
  const quint64 entered = evtx::EvtxReader::chunksEntered();
  Grow(3010);
  ASSERT_TRUE(Eventually([&] { return m_job->Progress().done >= 10; }));
  std::vector<qint32> wanted(10);
  std::iota(wanted.begin(), wanted.end(), 3001);
  EXPECT_EQ(Taken(), wanted);
  const quint64 rounds = FollowJob::RoundsSoFar().count - before.count;
  ASSERT_GE(rounds, 1u);
  // Each round: the chunk of the last listed record and any after it, and the first chunk that
  // opening a single file reads for its channel.
  EXPECT_LE(evtx::EvtxReader::chunksEntered() - entered, rounds * 3);
}

TEST_F(FollowerTest, ALargeLogRewrittenInPlaceStillEndsFollowing) {
  Grow(3000);
  LoadAndFollow(m_dir.path(), Application());
  ASSERT_EQ(m_listed, 3000u);
  ASSERT_TRUE(Eventually([] { return FollowJob::RoundsSoFar().count >= 1; }));
  // Cleared and begun again over the same bytes, with fewer but longer records that cover
  // every old chunk, so none of the old numbers is left.
  const QString provider(400, u'N');
  const QString probe = m_dir.filePath(QStringLiteral("probe.evtx"));
  ASSERT_TRUE(
      testing::WriteGrowingLog(probe, 2000, nullptr, QStringLiteral("Application"), provider));
  ASSERT_GE(QFileInfo(probe).size(), QFileInfo(m_path).size());
  ASSERT_TRUE(QFile::remove(probe));
  ASSERT_TRUE(
      testing::WriteGrowingLog(m_path, 2000, nullptr, QStringLiteral("Application"), provider));
  ASSERT_TRUE(Eventually([&] { return Ended(); }));
  EXPECT_EQ(m_job->endReason().toStdString(),
            "Following ended: the log \"Application\" was cleared.");
  m_thread.join();
  EXPECT_TRUE(Taken().empty());
}

struct EndCase {
  const char* name;
  std::function<void(const QString& path)> change;
  const char* reason;
};

class FollowerEndTest : public FollowerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(FollowerEndTest, ALogClearedOrReplacedEndsFollowingWithoutRows) {
  LoadAndFollow(m_dir.path(), Application());
  GetParam().change(m_path);
  ASSERT_TRUE(Eventually([&] { return Ended(); }));
  EXPECT_EQ(m_job->endReason().toStdString(), GetParam().reason);
  m_thread.join();
  EXPECT_TRUE(Taken().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FollowerEndTest,
    ::testing::Values(
        EndCase{"Shortened",
                [](const QString& path) {
                  QFile file(path);
                  ASSERT_TRUE(file.resize(4096 + 65536 / 2));
                },
                "Following ended: the log file \"Application.evtx\" became shorter (cleared?)."},
        EndCase{"Replaced",
                [](const QString& path) {
                  // A new log of more records, moved over the old one.
                  const QString other = path + QStringLiteral(".new");
                  ASSERT_TRUE(testing::WriteGrowingLog(other, 9));
                  ASSERT_TRUE(QFile::remove(path));
                  ASSERT_TRUE(QFile::rename(other, path));
                },
                "Following ended: the log file \"Application.evtx\" was removed or replaced."},
        EndCase{"Removed", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
                "Following ended: the log file \"Application.evtx\" was removed or replaced."},
        EndCase{"ClearedInPlace",
                [](const QString& path) {
                  // Begun again with numbers from 1 on, written over the old file, which keeps
                  // its size: its newest record is older than the newest listed.
                  ASSERT_TRUE(testing::WriteGrowingLog(path, 3, nullptr, "Application", "New"));
                },
                "Following ended: the log \"Application\" was cleared."}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
