// The program runs once per user: a second start hands its PATH over and ends at once.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(SingleInstanceTest, ASecondStartEndsSilentlyWhileTheFirstRuns) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // A runtime folder of its own keeps the test away from a copy of the program that the user may
  // have running, whose socket would make the first start here a second one.
  const QString runtime = home.filePath(QStringLiteral("runtime"));
  ASSERT_TRUE(QDir().mkpath(runtime));
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(QStringLiteral(CORVANE_PROGRAM), {home.path()});
  ASSERT_TRUE(first.waitForStarted());
  // The socket's name is the program's base name in capitals with "2" added: a program file named
  // corvane gives CORVANE2.
  const QString socket = runtime + QStringLiteral("/") +
                         QFileInfo(QStringLiteral(CORVANE_PROGRAM)).baseName().toUpper() +
                         QStringLiteral("2");
  // Waits up to 200 × 50 ms, ten seconds. Until the socket exists, a second start would find
  // nobody to hand its path to.
  for (int i = 0; i < 200 && !QFileInfo::exists(socket); ++i) QThread::msleep(50);
  ASSERT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(CORVANE_PROGRAM), {home.path()});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
  EXPECT_EQ(first.state(), QProcess::Running);

  first.terminate();
  // A process that ignores the polite request is killed, so none outlives the test and its
  // temporary folder.
  if (!first.waitForFinished(5000)) {
    first.kill();
    first.waitForFinished();
  }
}

}  // namespace
