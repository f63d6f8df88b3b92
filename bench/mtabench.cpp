// mtabench: the LocaleMetaData reader over a generated file of a million events' descriptions
// (about as long as those of the shared sample): load time and rate, the memory the reader
// keeps and needs while reading, and the rate of descriptions read back (from the file, in the
// order of their record numbers).
//
//   build/bench/mtabench [events]
#include "events/messages/localemetadata.h"
#include "support/mtawriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

using namespace corvane;

namespace {

// VmRSS or VmHWM (the peak) of /proc/self/status, in bytes.
qint64 Memory(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(6).trimmed().split(' ')[0].toLongLong() * 1024;
  }
  return 0;
}

// The file is written by a child process, so that the reader's memory is measured alone.
bool WriteFile(const QString& path, int events) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child > 0) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  testing::MtaContent content;
  content.providers.push_back(testing::SharedMtaProvider());
  for (int i = 0; i < events; ++i) {
    content.events.push_back(
        {quint64(10 + i), QStringLiteral("Initiating changes for package KB50%1. Current state "
                                         "is Absent. Target state is Installed. Client id: "
                                         "WindowsUpdateAgent.")
                              .arg(i % 100000, 5, 10, QLatin1Char('0'))});
  }
  QFile file(path);
  _exit(file.open(QIODevice::WriteOnly) && file.write(testing::WriteMta(content)) > 0 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 1000000;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Bench_1033.MTA"));
  if (!WriteFile(path, events)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  const qint64 fileSize = QFileInfo(path).size();
  const qint64 before = Memory("VmRSS:");
  QElapsedTimer timer;
  timer.start();
  Result<messages::LocaleMetaData> mta = messages::LocaleMetaData::Load(path);
  const double loadSeconds = timer.nsecsElapsed() / 1e9;
  const qint64 peak = Memory("VmHWM:");
  malloc_trim(0);  // what the reader freed is not counted as what it keeps
  const qint64 after = Memory("VmRSS:");
  if (!mta || mta.value().descriptionCount() != events) {
    std::fprintf(stderr, "the file did not read back\n");
    return 1;
  }
  timer.restart();
  qint64 characters = 0;
  for (int i = 0; i < events; ++i) characters += mta.value().Description(quint64(10 + i))->size();
  const double readSeconds = timer.nsecsElapsed() / 1e9;
  std::printf("events                         %d\n", events);
  std::printf("file                           %.1f MB\n", fileSize / 1e6);
  std::printf("load                           %.3f s  (%.0f MB/s, %.2f M events/s)\n", loadSeconds,
              fileSize / 1e6 / loadSeconds, events / 1e6 / loadSeconds);
  std::printf("resident after load            %.1f MB  (%.1f bytes an event)\n",
              (after - before) / 1e6, double(after - before) / events);
  std::printf("peak during load                %.1f MB  (%.1f bytes an event)\n",
              (peak - before) / 1e6, double(peak - before) / events);
  std::printf("descriptions read back         %.2f M/s  (%lld characters)\n",
              events / 1e6 / readSeconds, characters);
  return 0;
}
