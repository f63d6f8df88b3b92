// casebench: a case of many computers, made at run time of the shared samples' real chunks, and
// what opening it costs against reading its files bare. The case is a folder per host
// (WS01/C/Windows/System32/winevt/Logs) with Application, Security and System logs, 6 million
// events in all by default; each host's events name it as their Computer, because every
// computer name in the chosen chunks is one of 15 characters, as Windows' own names are, and is
// written over with the host's "WSnn.corp.local" (the records' sizes stay as they were). The
// Application logs are made of chunks of application logs of the samples (Shell-Core, Group
// Policy, CAPI2, LiveId): the samples hold no Application chunk with its checksums. Every pass
// over a log's chunks is moved in time past the one before and each host by a few seconds, so
// a timeline of the case sorts real times, not copies of a few. The case is kept between runs.
//
// It prints, each measurement in a process of its own:
//   - finding the case's computers (FindComputers): with the case's files out of the file cache
//     (posix_fadvise), then again in the same process, then in a new process;
//   - All Computers / All Logs: the load as the window runs it (LoadJob and the sort the window
//     runs after a load, on the same thread) against a bare parallel read of the same files
//     (the EVTX reader over every file's parts on as many threads, every property read, nothing
//     stored), in turns, medians of three;
//   - one computer's Security log: the case's query with ComputerName and Logfile against
//     opening that computer's logs folder alone, in turns, medians of three;
//   - the real main window, offscreen, opening the case on All Logs: the load until shown, the
//     peak memory above the empty window per event, a header-click sort on Time Generated and a
//     Find with no match, as windowbench measures them.
//
// Usage: casebench [--folder DIR] [--events N] [--hosts N] [--rounds N]
//        casebench --profile bare|load|find DIR   (one bare read, one load, or FindComputers
//        again and again, over a made case, alone)
// Run it pinned: taskset -c 4,5 build/bench/casebench
#include "app/settingsstore.h"
#include "benchchild.h"
#include "benchfolder.h"
#include "events/loader.h"
#include "events/logselection.h"
#include "events/source/backends.h"
#include "events/source/case/casefolder.h"
#include "events/source/evtx/evtxbackend.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxfile.h"
#include "mainwindow/columnset.h"
#include "mainwindow/eventlist.h"
#include "mainwindow/mainwindow.h"
#include "realchunks.h"
#include "widgets/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

constexpr int kHostNameLength = 15;  // "WS01.corp.local"

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

QString HostFolder(int host) {
  return QStringLiteral("WS%1").arg(host, 2, 10, QLatin1Char('0'));
}

QString HostName(int host) {
  return HostFolder(host) + QStringLiteral(".corp.local");
}

QString LogsFolder(const QString& caseFolder, int host) {
  return caseFolder + u'/' + HostFolder(host) + QStringLiteral("/C/Windows/System32/winevt/Logs");
}

// ---- the case's files

// A sample chunk whose records all name computers of the host names' length, and those names.
struct NamedChunk {
  QByteArray bytes;
  QStringList computers;
};

// The computers a chunk's records name, read through the program's own reader.
QStringList ComputersOf(const QByteArray& chunk) {
  const QByteArray file = FileHeader(1, U64(chunk.constData() + 32) + 1) + chunk;
  auto opened = evtx::EvtxFile::FromBytes(reinterpret_cast<const uchar*>(file.constData()),
                                          file.size(), QStringLiteral("chunk"));
  QStringList names;
  if (!opened) return names;
  evtx::EvtxReader reader(*opened.value());
  evtx::EvtxEvent event;
  while (const evtx::EvtxRecord* record = reader.Next()) {
    event.Reset(record);
    const QString name = event.Get(Property::ComputerName).text();
    if (!names.contains(name)) names.append(name);
  }
  return names;
}

std::vector<NamedChunk> ChunksNamingHosts(const QString& samples, const QStringList& logs) {
  std::vector<NamedChunk> kept;
  size_t healthy = 0;
  for (QByteArray& chunk : HealthyChunks(samples, logs)) {
    ++healthy;
    QStringList names = ComputersOf(chunk);
    if (!names.isEmpty() && std::all_of(names.begin(), names.end(), [](const QString& name) {
          return name.size() == kHostNameLength;
        })) {
      kept.push_back(NamedChunk{std::move(chunk), std::move(names)});
    }
  }
  std::printf("  %zu of %zu healthy chunks of %s name computers of %d characters\n", kept.size(),
              healthy, qPrintable(logs.join(u", ")), kHostNameLength);
  return kept;
}

// The chunks with every computer name they hold, in records and in data, written over with
// the host's.
std::vector<QByteArray> ForHost(const std::vector<NamedChunk>& chunks, const QString& host) {
  const QByteArray hostBytes(reinterpret_cast<const char*>(host.utf16()), host.size() * 2);
  std::vector<QByteArray> out;
  for (const NamedChunk& chunk : chunks) {
    QByteArray bytes = chunk.bytes;
    for (const QString& name : chunk.computers) {
      bytes.replace(QByteArray(reinterpret_cast<const char*>(name.utf16()), name.size() * 2),
                    hostBytes);
    }
    out.push_back(std::move(bytes));
  }
  return out;
}

bool EnsureCase(const QString& folder, qint64 events, int hosts) {
  const QString marker = folder + QStringLiteral("/.case-%1-%2").arg(events).arg(hosts);
  if (QFile::exists(marker)) return true;
  QString samples = qEnvironmentVariable("CORVANE_SAMPLES_EVTX");
  if (samples.isEmpty()) samples = QStringLiteral(CORVANE_SHARED_DIR "/samples/evtx");
  std::printf("making the case in %s from the chunks of %s\n", qPrintable(folder),
              qPrintable(samples));
  const double start = Now();
  struct Source {
    const char* log;
    std::vector<NamedChunk> chunks;
  };
  std::vector<Source> sources = {
      {"Application",
       ChunksNamingHosts(
           samples,
           {"E_Windows_system32_winevt_logs_Microsoft-Windows-Shell-Core%4Operational.evtx",
            "sample-with-irregular-bool-values.evtx",
            "E_Windows_system32_winevt_logs_Microsoft-Windows-CAPI2%4Operational.evtx",
            "2-system-Microsoft-Windows-LiveId%4Operational.evtx"})},
      {"Security", ChunksNamingHosts(samples, {"security.evtx", "Security_with_size_t.evtx",
                                               "post-Security.evtx"})},
      {"System", ChunksNamingHosts(samples, {"system.evtx", "2-vss_7-System.evtx",
                                             "sample-with-zero-data-size-event.evtx"})},
  };
  for (const Source& source : sources) {
    if (source.chunks.empty()) {
      std::fprintf(stderr, "no sample chunks for the %s logs in %s\n", source.log,
                   qPrintable(samples));
      return false;
    }
  }
  const qint64 each = (events + hosts * 3 - 1) / (hosts * 3);
  qint64 written = 0, bytes = 0, notRenumbered = 0;
  for (int host = 1; host <= hosts; ++host) {
    const QString logs = LogsFolder(folder, host);
    if (!QDir().mkpath(logs)) return false;
    for (const Source& source : sources) {
      // Built under another name first: a run stopped half-way leaves no file that looks done.
      const QString path = logs + u'/' + QLatin1String(source.log) + QStringLiteral(".evtx");
      const ChunkTimes times{qint64(host) * 13'000'000, true};
      std::optional<BuiltFile> built = WriteChunks(ForHost(source.chunks, HostName(host)),
                                                   path + QStringLiteral(".part"), 0, each, times);
      if (!built || !QFile::rename(path + QStringLiteral(".part"), path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
      }
      written += built->events;
      bytes += built->bytes;
      notRenumbered += built->notRenumbered;
    }
  }
  QFile(marker).open(QIODevice::WriteOnly);
  std::printf("made %d hosts, %lld events, %.2f GB in %.1f s", hosts,
              static_cast<long long>(written), double(bytes) / 1e9, Now() - start);
  if (notRenumbered) {
    std::printf(" (%lld records kept their inner EventRecordID)",
                static_cast<long long>(notRenumbered));
  }
  std::printf("\n");
  return true;
}

QStringList CaseFiles(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, {QStringLiteral("*.evtx")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(it.next());
  files.sort();
  return files;
}

// Takes the files' pages out of the file cache, so the next read of them is a read of the disk
// (written out first: the cache keeps pages not yet written).
void Uncache(const QStringList& files) {
  for (const QString& path : files) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }
}

// The share of the files' bytes in the file cache: below 1, reads wait for the disk.
double Cached(const QStringList& files) {
  const long page = ::sysconf(_SC_PAGESIZE);
  double total = 0, resident = 0;
  for (const QString& path : files) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
      if (map != MAP_FAILED) {
        std::vector<unsigned char> pages(size_t((st.st_size + page - 1) / page));
        if (::mincore(map, size_t(st.st_size), pages.data()) == 0) {
          total += double(pages.size());
          for (unsigned char p : pages) resident += p & 1;
        }
        ::munmap(map, size_t(st.st_size));
      }
    }
    ::close(fd);
  }
  return total > 0 ? resident / total : 0;
}

// ---- child: finding the computers

int FindMode(const QString& folder) {
  double t = Now();
  Result<cases::CaseFolder> found = cases::FindComputers(folder);
  const double first = Now() - t;
  t = Now();
  Result<cases::CaseFolder> again = cases::FindComputers(folder);
  const double second = Now() - t;
  if (!found || !again) {
    std::printf("find failed %s\n", qPrintable((found ? again : found).error().message));
    return 1;
  }
  size_t logs = 0;
  for (const cases::CaseComputer& computer : found.value().computers) {
    logs += computer.logs.size();
  }
  std::printf("find %zu %zu %.4f %.4f\n", found.value().computers.size(), logs, first, second);
  return 0;
}

// ---- child: the loads against the bare read

struct Run {
  double wall = 0;
  double cpu = 0;
  quint64 events = 0;
  double order = 0;  // of a load: the first order of the list, after the reading
};

// Every file's parts read on the loader's number of threads, each thread taking the next part
// and handing its caches on as the loader does; every property read, nothing kept.
Run BareRead(const QStringList& files, evtx::EvtxBackend& backend) {
  Run run;
  const double start = Now();
  const double cpuStart = CpuSeconds();
  std::vector<std::unique_ptr<EventService>> services;
  std::vector<std::unique_ptr<EventCursor>> parts;
  for (const QString& path : files) {
    Moniker moniker;
    moniker.computer = path;
    auto service = backend.Connect(moniker);
    if (!service) {
      std::fprintf(stderr, "%s\n", qPrintable(service.error().message));
      return run;
    }
    // Every record: a file opened alone is the log its records name, not its file's name.
    for (auto& part :
         service.value()->ExecQueryParts(QStringLiteral("Select * from Win32_NTLogEvent"))) {
      parts.push_back(std::move(part));
    }
    services.push_back(std::move(service).value());
  }
  std::atomic<size_t> next{0};
  std::atomic<quint64> events{0};
  const auto work = [&] {
    EventCursor* before = nullptr;
    quint64 mine = 0, touched = 0;
    Value scratch;
    for (size_t i; (i = next.fetch_add(1)) < parts.size();) {
      if (before) before->HandOn(*parts[i]);
      for (;;) {
        auto event = parts[i]->Next();
        if (!event || !event.value()) break;
        for (Property p : kLogEventProperties) {
          const Value& v = ReadProperty(*event.value(), p, scratch);
          touched += quint64(v.integer()) + quint64(v.text().size()) + quint64(v.bytes().size()) +
                     quint64(v.textArray().size());
        }
        ++mine;
      }
      before = parts[i].get();
    }
    events += mine + touched % 1;
  };
  const size_t threads = std::min<size_t>({parts.size(), size_t(QThread::idealThreadCount()), 8});
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  run.events = events;
  run.wall = Now() - start;
  run.cpu = CpuSeconds() - cpuStart;
  return run;
}

// A load as the window runs it: the job, then on its thread the list's first order.
Run Load(const SourceResolver& resolver, const QString& computer, const QString& query,
         QStringList* warnings = nullptr) {
  Run run;
  const double start = Now();
  const double cpuStart = CpuSeconds();
  LoadRequest request;
  request.monikerText = SecurityMoniker(computer);
  request.queryText = query;
  LoadJob job(resolver, request);
  EventList list(DateTimeFormats::System());
  list.RedrawColumns(NormalColumnSet());
  job.SetAfterLoad([&list, &run](LoadOutcome& outcome) {
    const double orderStart = Now();
    list.SetStore(outcome.store);
    list.HeaderClick(0);
    list.HeaderClick(0);
    list.DropSortKeys();
    run.order = Now() - orderStart;
  });
  job.Run();
  run.wall = Now() - start;
  run.cpu = CpuSeconds() - cpuStart;
  run.events = quint64(list.rowCount());
  if (job.outcome().error) {
    std::fprintf(stderr, "load: %s\n", qPrintable(job.outcome().error->message));
  }
  if (warnings) *warnings = job.outcome().warnings;
  return run;
}

// What the window's loads take.
SourceResolver ProgramResolver() {
  return MakeDefaultResolver(
      DiskBackend::kEvtxChunksPerPart, {}, 0,
      evtx::Descriptions{evtx::Descriptions::Mode::Automatic, {}, QString(), {}});
}

int LoadsMode(const QString& folder, int host, int rounds) {
  const QStringList files = CaseFiles(folder);
  evtx::EvtxBackend backend(
      evtx::EvtxBackend::kChunksPerPart,
      evtx::Descriptions{evtx::Descriptions::Mode::Automatic, {}, QString(), {}});
  const SourceResolver resolver = ProgramResolver();
  BareRead(files, backend);  // the file cache, warm
  const double cachedBefore = Cached(files);
  QStringList warnings;
  std::vector<double> bare, bareCpu, loads, loadCpu;
  quint64 bareEvents = 0, loadEvents = 0;
  for (int round = 0; round < rounds; ++round) {
    const Run b = BareRead(files, backend);
    const Run l = Load(resolver, folder, LogQuery(4, {}), round == 0 ? &warnings : nullptr);
    bare.push_back(b.wall);
    bareCpu.push_back(b.cpu);
    loads.push_back(l.wall);
    loadCpu.push_back(l.cpu);
    bareEvents = b.events;
    loadEvents = l.events;
  }
  for (const QString& warning : warnings)
    std::fprintf(stderr, "warning: %s\n", qPrintable(warning));

  // One computer's Security log: through the case, and its folder opened alone.
  const QString oneQuery =
      QStringLiteral(
          "Select * from Win32_NTLogEvent Where Logfile='Security' And ComputerName='%1'")
          .arg(HostName(host));
  const QString alone = LogsFolder(folder, host);
  std::vector<double> oneCase, oneAlone;
  quint64 caseEvents = 0, aloneEvents = 0;
  for (int round = 0; round < rounds; ++round) {
    const Run c = Load(resolver, folder, oneQuery);
    const Run a = Load(resolver, alone, LogQuery(2, {}));
    oneCase.push_back(c.wall);
    oneAlone.push_back(a.wall);
    caseEvents = c.events;
    aloneEvents = a.events;
  }
  // The same comparison for one computer's folder opened alone, which no case code reads: what
  // the store costs over the bare read, apart from the case.
  QStringList hostFiles;
  for (const QString& file : files) {
    if (file.startsWith(alone + u'/')) hostFiles.append(file);
  }
  std::vector<double> hostBare, hostLoad;
  for (int round = 0; round < rounds; ++round) {
    hostBare.push_back(BareRead(hostFiles, backend).wall);
    hostLoad.push_back(Load(resolver, alone, LogQuery(4, {})).wall);
  }
  std::printf("loads %llu %llu %.3f %.3f %.3f %.3f %llu %llu %.4f %.4f %d %.4f %.4f %.3f %.3f\n",
              static_cast<unsigned long long>(bareEvents),
              static_cast<unsigned long long>(loadEvents), Median(bare), Median(bareCpu),
              Median(loads), Median(loadCpu), static_cast<unsigned long long>(caseEvents),
              static_cast<unsigned long long>(aloneEvents), Median(oneCase), Median(oneAlone),
              QThread::idealThreadCount(), Median(hostBare), Median(hostLoad), cachedBefore,
              Cached(files));
  return 0;
}

// One bare read or one load of the whole case, alone, for a profiler.
int ProfileMode(const QString& what, const QString& folder) {
  if (what == u"find") {
    const double start = Now();
    constexpr int kTimes = 200;
    for (int i = 0; i < kTimes; ++i) {
      if (!cases::FindComputers(folder)) return 1;
    }
    std::printf("find: %.3f ms each, samples kept\n", (Now() - start) * 1000 / kTimes);
    return 0;
  }
  const QStringList files = CaseFiles(folder);
  evtx::EvtxBackend backend(
      evtx::EvtxBackend::kChunksPerPart,
      evtx::Descriptions{evtx::Descriptions::Mode::Automatic, {}, QString(), {}});
  const Run run =
      what == u"bare" ? BareRead(files, backend) : Load(ProgramResolver(), folder, LogQuery(4, {}));
  std::printf("%s: %.3f s, %.3f s of CPU, %llu events; first order %.3f s\n", qPrintable(what),
              run.wall, run.cpu, static_cast<unsigned long long>(run.events), run.order);
  return 0;
}

// ---- child: the window

void WaitForLoad(MainWindow& window) {
  if (window.LoadPending()) {
    QEventLoop loop;
    QObject::connect(&window, &MainWindow::LoadFinished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  QCoreApplication::processEvents();
}

int WindowMode(const QString& folder, const QString& emptyFolder) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QByteArray runtime =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/xdg-casebench"));
    ::mkdir(runtime.constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime);
  }
  int argc = 1;
  char name[] = "casebench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QTemporaryDir dir;
  SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
  SetMessageHandler([](const MessageRequest&) { return QMessageBox::Ok; });
  MainWindow window(ProgramResolver(), settings);
  window.Start(emptyFolder);
  WaitForLoad(window);
  window.command(Command::AllLogs)->trigger();
  WaitForLoad(window);
  window.listView()->viewport()->repaint();
  const long baselineKb = PeakRssKb();

  double t = Now();
  window.OpenComputerFromOutside(folder);
  WaitForLoad(window);
  window.listView()->viewport()->repaint();
  const double load = Now() - t;
  const long peakKb = PeakRssKb();
  const qint64 rows = window.list().rowCount();

  const int timeColumn = window.globals().fieldColumn[Field::TimeGenerated];
  t = Now();
  emit window.listView()->horizontalHeader()->sectionClicked(timeColumn);
  window.listView()->viewport()->repaint();
  const double sort = Now() - t;

  window.findChild<QLineEdit*>(QStringLiteral("txtFind"))
      ->setText(QStringLiteral("zq-no-such-text"));
  t = Now();
  window.findChild<QPushButton*>(QStringLiteral("cmdFind"))->click();
  const double find = Now() - t;

  double storeBytes = 0;
  if (const EventStore* store = window.list().store()) {
    const EventStore::Memory m = store->MemoryUsed();
    const double n = std::max<double>(1, store->size());
    storeBytes = double(m.records + m.texts + m.values + m.index + m.shapes) / n;
    std::fprintf(stderr,
                 "store: %.0f bytes/event in records, %.0f in the text arena, %.0f in value "
                 "pools, %.0f in the record-number index, %.0f in shapes and profiles\n",
                 m.records / n, m.texts / n, m.values / n, m.index / n, m.shapes / n);
  }
  std::printf("window %lld %.3f %ld %ld %ld %.3f %.3f %.1f\n", rows, load, baselineKb, peakKb,
              PeakRssKb(), sort, find, storeBytes);
  window.close();
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  qint64 events = 6'000'000;
  int hosts = 20;
  int rounds = 3;
  QString folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--find-child" && i + 1 < argc) return FindMode(QString::fromLocal8Bit(argv[i + 1]));
    if (arg == "--loads-child" && i + 3 < argc)
      return LoadsMode(QString::fromLocal8Bit(argv[i + 1]), std::atoi(argv[i + 2]),
                       std::atoi(argv[i + 3]));
    if (arg == "--window-child" && i + 2 < argc)
      return WindowMode(QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]));
    if (arg == "--profile" && i + 2 < argc)
      return ProfileMode(QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]));
    if (arg == "--events" && i + 1 < argc) events = std::atoll(argv[++i]);
    if (arg == "--hosts" && i + 1 < argc) hosts = std::max(2, std::atoi(argv[++i]));
    if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    if (arg == "--folder" && i + 1 < argc) folder = QString::fromLocal8Bit(argv[++i]);
  }
  if (hosts > 99) {
    std::fprintf(stderr, "at most 99 hosts (WS01 to WS99)\n");
    return 2;
  }
  if (folder.isEmpty()) {
    folder = QDir::tempPath() + QStringLiteral("/corvane-casebench-%1-%2").arg(events).arg(hosts);
  }
  const QString emptyFolder = QDir::tempPath() + QStringLiteral("/corvane-windowbench-3");
  QStringList files;
  {
    QCoreApplication app(argc, argv);
    if (!EnsureCase(folder, events, hosts) || !EnsureBenchFolder(emptyFolder, 3)) return 2;
    files = CaseFiles(folder);
  }
  const std::string path = folder.toStdString();
  const int host = (hosts + 1) / 2;
  std::printf("case: %s, %d hosts, %lld files; %d processors\n\n", path.c_str(), hosts,
              static_cast<long long>(files.size()), QThread::idealThreadCount());

  // Finding the computers: out of the file cache, again in the same process, in a new one.
  Uncache(files);
  const std::string cold = RunChild({"casebench", "--find-child", path});
  const std::string warm = RunChild({"casebench", "--find-child", path});
  size_t computers = 0, logs = 0;
  double coldFirst = 0, coldAgain = 0, warmFirst = 0, warmAgain = 0;
  if (std::sscanf(cold.c_str(), "find %zu %zu %lf %lf", &computers, &logs, &coldFirst,
                  &coldAgain) != 4 ||
      std::sscanf(warm.c_str(), "find %zu %zu %lf %lf", &computers, &logs, &warmFirst,
                  &warmAgain) != 4) {
    std::fprintf(stderr, "finding the computers failed: %s%s\n", cold.c_str(), warm.c_str());
    return 1;
  }
  std::printf("FindComputers: %zu computers, %zu logs\n", computers, logs);
  std::printf("  cold (files out of the cache, new process): %.1f ms\n", coldFirst * 1000);
  std::printf("  again in that process (samples kept):       %.1f ms\n", coldAgain * 1000);
  std::printf("  new process, files in the cache:            %.1f ms\n\n", warmFirst * 1000);
  if (computers != size_t(hosts) || logs != size_t(hosts) * 3) {
    std::fprintf(stderr, "the case should hold %d computers with 3 logs each\n", hosts);
    return 1;
  }

  const std::string loads =
      RunChild({"casebench", "--loads-child", path, std::to_string(host), std::to_string(rounds)});
  unsigned long long bareEvents = 0, loadEvents = 0, caseEvents = 0, aloneEvents = 0;
  double bare = 0, bareCpu = 0, load = 0, loadCpu = 0, oneCase = 0, oneAlone = 0;
  int threads = 0;
  double hostBare = 0, hostLoad = 0, cachedBefore = 0, cachedAfter = 0;
  if (std::sscanf(
          loads.c_str(), "loads %llu %llu %lf %lf %lf %lf %llu %llu %lf %lf %d %lf %lf %lf %lf",
          &bareEvents, &loadEvents, &bare, &bareCpu, &load, &loadCpu, &caseEvents, &aloneEvents,
          &oneCase, &oneAlone, &threads, &hostBare, &hostLoad, &cachedBefore, &cachedAfter) != 15) {
    std::fprintf(stderr, "the loads failed: %s\n", loads.c_str());
    return 1;
  }
  std::printf(
      "All Computers / All Logs, medians of %d in turns, %d threads; %.0f%% of the case in "
      "the file cache before, %.0f%% after:\n",
      rounds, threads, cachedBefore * 100, cachedAfter * 100);
  std::printf("  bare parallel read:   %.2f s (%.0f events/s), %.2f s of CPU, %llu events\n", bare,
              double(bareEvents) / bare, bareCpu, bareEvents);
  std::printf("  load and first order: %.2f s (%.0f events/s), %.2f s of CPU, %llu rows\n", load,
              double(loadEvents) / load, loadCpu, loadEvents);
  std::printf("  load over bare read:  %.2f x (target <= 1.1); CPU %.2f x\n", load / bare,
              loadCpu / bareCpu);
  std::printf(
      "  beside it, %s's logs folder alone, All Logs: load %.3f s over bare read %.3f s = "
      "%.2f x\n\n",
      qPrintable(HostFolder(host)), hostLoad, hostBare, hostLoad / hostBare);
  std::printf("Security log of %s, medians of %d in turns:\n", qPrintable(HostName(host)), rounds);
  std::printf("  through the case (ComputerName and Logfile): %.3f s, %llu rows\n", oneCase,
              caseEvents);
  std::printf("  its logs folder opened alone:                %.3f s, %llu rows\n", oneAlone,
              aloneEvents);
  std::printf("  case over folder: %.2f x (target <= 1.0)\n\n", oneCase / oneAlone);
  if (bareEvents != loadEvents || caseEvents != aloneEvents) {
    std::fprintf(stderr, "the loads listed other counts than the reads\n");
    return 1;
  }

  const std::string window =
      RunChild({"casebench", "--window-child", path, emptyFolder.toStdString()});
  long long rows = 0;
  long baselineKb = 0, peakKb = 0, endKb = 0;
  double windowLoad = 0, sort = 0, find = 0, storeBytes = 0;
  if (std::sscanf(window.c_str(), "window %lld %lf %ld %ld %ld %lf %lf %lf", &rows, &windowLoad,
                  &baselineKb, &peakKb, &endKb, &sort, &find, &storeBytes) != 8 ||
      rows <= 0) {
    std::fprintf(stderr, "the window run failed: %s\n", window.c_str());
    return 1;
  }
  std::printf("the window opening the case on All Logs:\n");
  std::printf("  load until shown: %.2f s, %lld rows\n", windowLoad, rows);
  std::printf(
      "  peak memory: %.1f MB after the load, %.1f MB at the end; the empty window %.1f MB\n",
      peakKb / 1024.0, endKb / 1024.0, baselineKb / 1024.0);
  std::printf(
      "  above the empty window: %.0f bytes/event (target <= 160); store %.0f bytes/event\n",
      (peakKb - baselineKb) * 1024.0 / double(rows), storeBytes);
  std::printf("  header-click sort, Time Generated: %.3f s (target < 1.5)\n", sort);
  std::printf("  Find with no match: %.3f s (target < 3)\n", find);
  return 0;
}
