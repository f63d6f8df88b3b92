// reportbench: the HTML and CSV reports of the benchmarks' generated folder (a million events
// in three .evtx logs by default; Normal columns, messages included), written
//   - by corvane-query --report (each event written as it is read, as a script gets them),
//   - by the window's writers over a store already loaded, as the report dialog writes them,
// beside corvane-query --format csv of the same events in the same run. Every measurement runs
// in a process of its own, three times in turns; the medians are printed with MB/s of output,
// events/s, the ratio of speed to --format csv, and peak resident memory. For the writers the
// memory is the peak while writing above the resident memory of the loaded list.
//
// Usage: reportbench [--events N] [--folder DIR]
#include "benchfolder.h"

#include "events/loader.h"
#include "events/source/backends.h"
#include "mainwindow/eventlist.h"
#include "reports/eventlistreportmodel.h"
#include "reports/reportfile.h"
#include "reports/reportwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace corvane;

namespace {

constexpr char kAllEvents[] = "Select * from Win32_NTLogEvent";

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKb(const char* name) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray key = QByteArray(name) + ':';
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

// Makes the peak resident memory start again from the current one.
void ResetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

double CpuSeconds(const rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

struct Measure {
  double seconds = 0;
  double cpu = 0;  // processor time, user and system, of all its threads
  qint64 bytes = 0;
  long peakKb = 0;  // of the process; for the writers, the peak above the loaded list
  long baseKb = 0;  // for the writers: the loaded list's resident memory
};

// Runs a program to its end and gives its time and peak resident memory.
Measure RunChild(const QString& program, const QStringList& args, const QString& output,
                 bool toStdout) {
  Measure m;
  std::vector<QByteArray> storage;
  storage.push_back(QFile::encodeName(program));
  for (const QString& a : args) storage.push_back(a.toUtf8());
  std::vector<char*> argv;
  for (QByteArray& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const QByteArray out = QFile::encodeName(output);
  std::fflush(stdout);  // else the child would write what waits in the buffer once more
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (toStdout && !freopen(out.constData(), "w", stdout)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.seconds = Now() - start;
  m.cpu = CpuSeconds(usage);
  m.peakKb = usage.ru_maxrss;
  m.bytes = QFileInfo(output).size();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", qPrintable(program), status);
    m.seconds = -1;
  }
  return m;
}

// The child that loads the list as the window does and writes the two reports with its
// writers: prints "format seconds bytes peakAboveKb baseKb cpu" per report.
int RunWriters(const QString& folder, const QString& outDir) {
  LoadRequest request;
  request.monikerText = PlainMoniker(folder);
  request.queryText = QString::fromLatin1(kAllEvents);  // the events corvane-query reads
  LoadJob job(MakeDefaultResolver(), request);
  job.Run();
  if (job.outcome().error) {
    std::fprintf(stderr, "load failed: %s\n", qPrintable(job.outcome().error->message));
    return 2;
  }
  EventList list;
  list.RedrawColumns(NormalColumnSet());
  list.SetStore(job.outcome().store);
  list.HeaderClick(0);  // the order a load ends in
  list.HeaderClick(0);
  const EventListReportModel model(list);
  for (ReportFormat format : {ReportFormat::Csv, ReportFormat::Html}) {
    const QString path = outDir + QStringLiteral("/writers.") + FormatTexts(format).extension;
    const long baseKb = StatusKb("VmRSS");
    ResetPeak();
    const double start = Now();
    const double cpuStart = OwnCpuSeconds();
    const Status saved =
        SaveReportFile(path, model, DeriveReportOptions(format, true, false, false), true);
    const double seconds = Now() - start;
    const double cpu = OwnCpuSeconds() - cpuStart;
    if (!saved) {
      std::fprintf(stderr, "%s\n", qPrintable(saved.error().message));
      return 3;
    }
    std::printf("%d %.6f %lld %ld %ld %.6f\n", int(format), seconds,
                static_cast<long long>(QFileInfo(path).size()), StatusKb("VmHWM") - baseKb, baseKb,
                cpu);
    std::fflush(stdout);
    QFile::remove(path);
  }
  return 0;
}

Measure Median(std::vector<Measure> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  qint64 events = 1'000'000;
  QString folder;
  QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == u"--writers") return RunWriters(args[2], args[3]);
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == u"--events") events = args[i + 1].toLongLong();
    if (args[i] == u"--folder") folder = args[i + 1];
  }
  if (folder.isEmpty()) {  // shared with the other benchmarks
    folder = QDir::tempPath() + QStringLiteral("/corvane-windowbench-%1").arg(events);
  }
  if (!EnsureBenchFolder(folder, events)) return 2;
  QTemporaryDir outDir;
  const QString query = QStringLiteral(CORVANE_QUERY_PATH);
  const QString computer = QStringLiteral("--computer");

  struct Series {
    const char* name;
    std::vector<Measure> runs;
  };
  Series csv{"corvane-query --format csv", {}};
  Series reportCsv{"corvane-query --report csv", {}};
  Series reportHtml{"corvane-query --report html", {}};
  Series writersCsv{"writers, loaded list, CSV", {}};
  Series writersHtml{"writers, loaded list, HTML", {}};
  // The file cache warmed once.
  RunChild(query, {computer, folder, QString::fromLatin1(kAllEvents)}, outDir.filePath("warm"),
           true);
  constexpr int kTurns = 3;
  for (int turn = 0; turn < kTurns; ++turn) {
    csv.runs.push_back(RunChild(query, {computer, folder, QString::fromLatin1(kAllEvents)},
                                outDir.filePath("query.csv"), true));
    for (auto [series, format] : {std::pair{&reportCsv, "csv"}, std::pair{&reportHtml, "html"}}) {
      const QString out = outDir.filePath(QStringLiteral("report.") + QLatin1String(format));
      series->runs.push_back(
          RunChild(query,
                   {computer, folder, QStringLiteral("--report"), QLatin1String(format),
                    QStringLiteral("--output"), out, QString::fromLatin1(kAllEvents)},
                   out, false));
    }
    // The writers' child reports its own figures on a pipe.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 4;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      const QByteArray self = QFile::encodeName(app.applicationFilePath());
      const QByteArray f = QFile::encodeName(folder), o = QFile::encodeName(outDir.path());
      execl(self.constData(), self.constData(), "--writers", f.constData(), o.constData(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    QFile reader;
    reader.open(pipeFds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const QList<QByteArray> lines = reader.readAll().trimmed().split('\n');
    waitpid(pid, nullptr, 0);
    for (const QByteArray& line : lines) {
      const QList<QByteArray> f = line.split(' ');
      if (f.size() != 6) continue;
      Measure m{f[1].toDouble(), f[5].toDouble(), f[2].toLongLong(), f[3].toLong(), f[4].toLong()};
      (f[0].toInt() == int(ReportFormat::Csv) ? writersCsv : writersHtml).runs.push_back(m);
    }
  }

  const Measure base = Median(csv.runs);
  std::printf("%lld events of %s, medians of %d runs in turns:\n", static_cast<long long>(events),
              qPrintable(folder), kTurns);
  std::printf("  %-34s %7s %7s %7s %7s %10s %7s %9s %12s\n", "", "seconds", "cpu s", "MB out",
              "MB/s", "events/s", "speed", "cpu speed", "peak RSS MB");
  for (const Series* s : {&csv, &reportCsv, &reportHtml, &writersCsv, &writersHtml}) {
    if (s->runs.empty()) continue;
    const Measure m = Median(s->runs);
    const bool writers = s == &writersCsv || s == &writersHtml;
    std::printf(
        "  %-34s %7.2f %7.2f %7.1f %7.1f %10.0f %6.2fx %8.2fx %12.1f%s\n", s->name, m.seconds,
        m.cpu, m.bytes / 1e6, m.bytes / 1e6 / m.seconds, double(events) / m.seconds,
        base.seconds / m.seconds, base.cpu / m.cpu, m.peakKb / 1024.0,
        writers ? qPrintable(
                      QStringLiteral(" above the list's %1 MB").arg(m.baseKb / 1024.0, 0, 'f', 1))
                : "");
  }
  std::printf(
      "speed: events/s against --format csv (its run loads nothing into a list); cpu\n"
      "speed: the same by processor time (the load reads on every core; figures of a\n"
      "machine shared with other work). The writers' time is the writing alone, the\n"
      "list already loaded.\n"
      "targets: every report >= 0.5x; the writers' peak <= 64 MB above the list\n");
  return 0;
}
