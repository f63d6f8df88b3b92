// corvane-query --format csv over a generated Application log inside a Windows tree (the tests'
// tree: hives, MinGW-built message DLLs), with its descriptions, with a message catalog made of
// the tree (--messages CATALOG) and with --messages none: the cost of composing a description for
// every event. Run it pinned, e.g.
//   taskset -c 0-3 build/bench/descriptionbench [events [folder]]
// (the tree is built in `folder` and kept there when one is given, for a profiler).
// It prints the best of three runs of each, events/s, and the ratio (the target: at least 0.7).
#include "support/evtxwriter.h"
#include "support/mtawriter.h"
#include "support/windowstreebuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace corvane::testing;

namespace {

// The events of the tree's log, repeated: classic ones with and without qualifiers, one with
// parameters, and a manifest provider's.
bool WriteLog(const QString& path, qint64 count) {
  EvtxWriter writer;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  writer.StreamTo(&file);
  for (qint64 i = 0; i < count; ++i) {
    EvtxEvent event =
        i % 4 == 0 ? TreeClassicEvent(
                         100, 0, {QStringLiteral("C:\\Data\\%1").arg(i), QString::number(i % 600)})
        : i % 4 == 1 ? TreeClassicEvent(101, 0x4000, {QStringLiteral("Spooler")})
        : i % 4 == 2
            ? TreeClassicEvent(103, 0, {QStringLiteral("%%1000"), QStringLiteral("%%1537")})
            : TreeManifestEvent(1);
    event.recordId = quint64(i + 1);
    event.timeCreated = 133480000000000000ULL + quint64(i) * 10000000ULL;
    event.channel = QStringLiteral("Application");
    event.computer = QStringLiteral("ws1");
    QString error;
    if (!writer.Add(event, &error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return false;
    }
  }
  writer.Finish();
  return true;
}

// Seconds of one run, its standard output sent to `output`; -1 when it fails.
double Run(const QStringList& args, const QString& output) {
  std::vector<QByteArray> storage{QByteArray(CORVANE_QUERY_PATH)};
  for (const QString& a : args) storage.push_back(a.toUtf8());
  std::vector<char*> argv;
  for (QByteArray& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const QByteArray out = QFile::encodeName(output);
  std::fflush(stdout);
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.constData(), "w", stdout)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const qint64 events = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
  QTemporaryDir temporary;
  const QDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path());
  QString error;
  bool skip = false;
  if (!BuildWindowsTree(dir.filePath(QStringLiteral("tree")), &error, &skip)) {
    std::fprintf(stderr, "the Windows tree could not be built: %s\n", qPrintable(error));
    return skip ? 0 : 1;
  }
  const QString logs = dir.filePath(QStringLiteral("tree/Windows/System32/winevt/Logs"));
  if (!WriteLog(logs + QStringLiteral("/Application.evtx"), events)) return 1;
  std::printf("%lld events, %.1f MB of log\n", events,
              double(QFileInfo(logs + QStringLiteral("/Application.evtx")).size()) / 1e6);
  const QString query = QStringLiteral("Select * from Win32_NTLogEvent");
  const auto best = [&](const QStringList& options, const char* name) {
    double fastest = -1;
    for (int i = 0; i < 3; ++i) {
      const double s = Run(options + QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                                                 QStringLiteral("--computer"), logs, query},
                           dir.filePath(QLatin1String(name)));
      if (s < 0) return -1.0;
      fastest = fastest < 0 ? s : std::min(fastest, s);
    }
    std::printf("%-22s %7.3f s  %9.0f events/s  %7.1f MB out\n", name, fastest,
                double(events) / fastest,
                double(QFileInfo(dir.filePath(QLatin1String(name))).size()) / 1e6);
    return fastest;
  };
  const QString catalog = dir.filePath(QStringLiteral("tree.catalog"));
  const double making =
      Run({QStringLiteral("--make-catalog"), dir.filePath(QStringLiteral("tree")), catalog},
          dir.filePath(QStringLiteral("make-catalog.out")));
  std::printf("making the catalog     %7.3f s  %7.1f kB\n", making,
              double(QFileInfo(catalog).size()) / 1e3);
  const double plain = best({QStringLiteral("--messages"), QStringLiteral("none")}, "without");
  const double described = best({}, "with descriptions");
  const double catalogued = best({QStringLiteral("--messages"), catalog}, "with a catalog");
  if (making < 0 || plain < 0 || described < 0 || catalogued < 0) {
    std::fprintf(stderr, "corvane-query failed\n");
    return 1;
  }
  const auto contents = [&](const char* name) {
    QFile file(dir.filePath(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  if (contents("with a catalog") != contents("with descriptions")) {
    std::fprintf(stderr, "the catalog's output differs from the tree's\n");
    return 1;
  }
  // For windowbench --tree: the same log again beside a LocaleMetaData file that describes every
  // record, as Windows writes one when it saves a log with its display information.
  {
    const QString mta = dir.filePath(QStringLiteral("mta"));
    QDir().mkpath(mta + QStringLiteral("/LocaleMetaData"));
    QFile::remove(mta + QStringLiteral("/Application.evtx"));
    MtaContent content;
    content.providers.push_back(SharedMtaProvider());
    for (qint64 i = 1; i <= events; ++i) {
      content.events.push_back(
          {quint64(i), QStringLiteral("Initiating changes for package KB50%1. Current state is "
                                      "Absent. Target state is Installed. Client id: "
                                      "WindowsUpdateAgent.")
                           .arg(i % 100000, 5, 10, QLatin1Char('0'))});
    }
    QFile file(mta + QStringLiteral("/LocaleMetaData/Application_1033.MTA"));
    if (!QFile::copy(logs + QStringLiteral("/Application.evtx"),
                     mta + QStringLiteral("/Application.evtx")) ||
        !file.open(QIODevice::WriteOnly) || file.write(WriteMta(content)) <= 0) {
      std::fprintf(stderr, "the LocaleMetaData log could not be written\n");
      return 1;
    }
  }
  std::printf("speed with descriptions: %.2fx of without (target: at least 0.70x)\n",
              plain / described);
  std::printf("speed with a catalog:    %.2fx of without, %.2fx of the tree\n", plain / catalogued,
              described / catalogued);
  return 0;
}
