// Following this machine's journal as it grows: entries sent through `logger` to a real
// systemd-journald after a load reach the follower once each, in order, and Cancel ends the
// wait at once. The journald is the test's own, in a mount namespace of its own with a fresh
// /run and /var/log/journal, so the machine's journal is never touched; the test is skipped
// where such a namespace or journald cannot be had (not root, no unshare, no journald).
#include "events/follower.h"

#include "events/source/backends.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <thread>

namespace corvane {
namespace {

constexpr char kInside[] = "CORVANE_PRIVATE_JOURNAL";
constexpr char kJournald[] = "/lib/systemd/systemd-journald";
constexpr char kSocket[] = "/run/systemd/journal/dev-log";

// The script run in the new mount namespace: a journald of its own, then this test again.
constexpr char kScript[] = R"(
mount -t tmpfs tmpfs /run && mount -t tmpfs tmpfs /var/log/journal || exit 77
mkdir -p /run/systemd/journal
"$3" & journald=$!
i=0
while [ ! -S /run/systemd/journal/dev-log ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
if [ ! -S /run/systemd/journal/dev-log ]; then kill $journald; exit 77; fi
CORVANE_PRIVATE_JOURNAL=1 "$1" --gtest_filter="$2"
result=$?
kill $journald
wait $journald
exit $result
)";

void Send(const QString& text) {
  QProcess logger;
  logger.start(QStringLiteral("logger"),
               {QStringLiteral("-u"), QString::fromLatin1(kSocket), QStringLiteral("-t"),
                QStringLiteral("corvfollow"), text});
  ASSERT_TRUE(logger.waitForFinished(5000));
  ASSERT_EQ(logger.exitCode(), 0);
}

bool Eventually(const std::function<bool()>& condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > 10000) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(JournalFollowTest, EntriesSentAfterTheLoadComeOnceEachAndCancelEndsTheWait) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (qEnvironmentVariableIsEmpty(kInside)) {
    if (::getuid() != 0 || !QFile::exists(QString::fromLatin1(kJournald))) {
      GTEST_SKIP() << "a journald of the test's own needs root and " << kJournald;
    }
    QProcess inside;
    inside.setProcessChannelMode(QProcess::ForwardedChannels);
    inside.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
         QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kScript),
         QStringLiteral("sh"), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
         QStringLiteral("%1.%2").arg(info->test_suite_name(), info->name()),
         QString::fromLatin1(kJournald)});
    if (!inside.waitForStarted(5000)) {
      GTEST_SKIP() << "unshare cannot be run";
    }
    ASSERT_TRUE(inside.waitForFinished(60000));
    if (inside.exitCode() == 77) {
      GTEST_SKIP() << "no mount namespace or journald of the test's own could be made";
    }
    EXPECT_EQ(inside.exitCode(), 0) << "the test failed inside its namespace (see above)";
    return;
  }

  const SourceResolver resolver = MakeDefaultResolver();
  LoadRequest request;
  request.monikerText = PlainMoniker(QStringLiteral("."));
  request.queryText =
      QStringLiteral("Select * from Win32_NTLogEvent Where SourceName = 'corvfollow'");
  Send(QStringLiteral("before the load"));
  std::shared_ptr<EventStore> listed;
  ASSERT_TRUE(Eventually([&] {
    LoadJob load(resolver, request);
    load.Run();
    listed = load.outcome().store;
    return !load.outcome().error && listed->size() == 1;
  }));

  auto job = std::make_shared<FollowJob>(resolver, request, listed);
  std::thread thread([job] { job->Run(); });
  for (int i = 1; i <= 3; ++i) Send(QStringLiteral("entry %1").arg(i));
  EXPECT_TRUE(Eventually([&] { return job->Progress().done >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing more may come
  QElapsedTimer stopping;
  stopping.start();
  job->Cancel();
  thread.join();
  EXPECT_LT(stopping.elapsed(), 500);  // the wait ends at once, not at its next timeout
  EXPECT_TRUE(job->endReason().isEmpty()) << job->endReason().toStdString();
  QStringList messages;
  if (std::unique_ptr<EventStore> found = job->TakeEvents()) {
    for (quint32 i = 0; i < found->size(); ++i) messages.append(found->Message(StoreIndex{i}));
  }
  EXPECT_EQ(messages, (QStringList{QStringLiteral("entry 1"), QStringLiteral("entry 2"),
                                   QStringLiteral("entry 3")}));
}

}  // namespace
}  // namespace corvane
