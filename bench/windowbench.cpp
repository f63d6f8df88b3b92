// windowbench: the real main window, offscreen, over generated folders of .evtx logs, kept
// between runs: three logs (Application, Security, System; a million events by default)
// written by the tests' EVTX writer, and a Security log of real Windows events (the healthy
// chunks of the shared sample Security logs repeated; 500,000 events by default; skipped without
// the samples). Each measurement runs in a child process of its own so its peak resident memory
// is its own:
//   - the bare reader: the same events walked through the resolver, every property read, in the
//     same process just before the window starts, on one thread (the load reads its parts on
//     every processor the process may use, and its processor time is printed beside it);
//   - the window: started on a folder of three events shown as "All Logs" (the empty window's
//     memory), then the folder opened on "All Logs" until the sorted list is shown, the longest
//     stretch without a repaint during that load, a header-click sort, a Find with no match,
//     and selecting every row and one row in a hundred, each followed by a sort;
//     then two more loads and reader runs in turns, whose medians are compared as well. The
//     window process runs three times for each folder;
//   - the window with two data columns (TargetUserName and IpAddress beside the Normal set),
//     once for each folder: its memory above the empty window, a header-click sort on a data
//     column against one on Source Name, Find over one data column against Find over one field
//     column (the core list over the same events), and a load filtered on
//     EventData.TargetUserName = the first value met (through the cell's "Filter on this value")
//     against the unfiltered load.
// The window takes descriptions as the program does (a log's LocaleMetaData, the Windows tree
// it lies in). With --tree DIR (a folder descriptionbench kept: DIR/tree/Windows/...), only the
// tree's log is measured, with descriptions and with them off: the load's time and the memory
// per event above the empty window of each, and their ratios.
//
// With --large, the figures of a list of ten million events: the written folder (a million
// events by default) and folders of real events (5 and 10 million by default, --real N,N; each
// Application, Security and System logs of a third of the events, since a file holds at most
// 65,535 chunks), one window process on every processor given and one on a single processor
// for each, and a table of Find with no match, the header-click sort on Time Generated, the
// longest gap without a repaint during a load, the load over the bare reader on one processor
// and on all, the memory per event and the peak. Run it pinned: taskset -c 2,3 windowbench
// --large.
//
// Usage: windowbench [--events N] [--folder DIR] [--security-events N] [--tree DIR]
//                    [--large [--real N,N,...] [--processes N]]
#include "app/settingsstore.h"
#include "benchchild.h"
#include "benchfolder.h"
#include "events/logselection.h"
#include "events/source/backends.h"
#include "events/source/evtx/evtxbackend.h"
#include "mainwindow/columnset.h"
#include "mainwindow/eventlist.h"
#include "mainwindow/eventlistmodel.h"
#include "mainwindow/mainwindow.h"
#include "realchunks.h"
#include "widgets/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace corvane;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- the bare reader: the same events through the resolver, every property read

struct ReaderRun {
  quint64 events = 0;
  double wall = 0;
  double cpu = 0;
};

ReaderRun ReadAll(const QString& folder) {
  ReaderRun run;
  const double start = Now();
  const double cpuStart = CpuSeconds();
  SourceResolver resolver = MakeDefaultResolver();
  auto service = resolver.Connect(PlainMoniker(folder));
  if (!service) {
    std::fprintf(stderr, "%s\n", qPrintable(service.error().message));
    return run;
  }
  auto cursor = service.value()->ExecQuery(LogQuery(4, {}));
  quint64 events = 0, touched = 0;
  Value scratch;
  for (;;) {
    auto next = cursor->Next();
    if (!next || !next.value()) break;
    for (Property p : kLogEventProperties) {
      // Read as the store reads them.
      const Value& v = ReadProperty(*next.value(), p, scratch);
      touched += quint64(v.integer()) + quint64(v.text().size()) + quint64(v.bytes().size()) +
                 quint64(v.textArray().size());
    }
    ++events;
  }
  run.events = events + touched % 1;
  run.wall = Now() - start;
  run.cpu = CpuSeconds() - cpuStart;
  return run;
}

// ---- child: the window

// Records the longest time between two paints of the window while a timer asks for one every
// 20 ms, so a gap means the window could not repaint, not that nothing changed.
class PaintWatch : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (m_on && event->type() == QEvent::Paint) {
      const double now = Now();
      if (m_last > 0 && now - m_last > m_longest) {
        m_longest = now - m_last;
        m_longestEnd = now - m_start;
      }
      m_last = now;
    }
    return false;
  }
  void Start() {
    m_on = true;
    m_last = m_start = Now();
    m_longest = 0;
  }
  void Stop() { m_on = false; }
  double longest() const { return m_longest; }
  // When the longest gap ended, in seconds after Start.
  double longestEnd() const { return m_longestEnd; }

 private:
  bool m_on = false;
  double m_start = 0;
  double m_longestEnd = 0;
  double m_last = 0;
  double m_longest = 0;
};

// Sleeps in the event loop, as the program does, until the load has ended.
void WaitForLoad(MainWindow& window) {
  if (window.LoadPending()) {
    QEventLoop loop;
    QObject::connect(&window, &MainWindow::LoadFinished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  QCoreApplication::processEvents();
}

// "All Logs" of the computer shown, until the list is painted: the seconds it took.
double ShowAllLogs(MainWindow& window) {
  const double start = Now();
  window.command(Command::AllLogs)->trigger();
  WaitForLoad(window);
  window.listView()->viewport()->repaint();
  return Now() - start;
}

// The application of a window process, with settings of its own that no box waits on.
struct BenchApp {
  int argc = 1;
  char name[12] = "windowbench";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  QTemporaryDir dir;
  SettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
  BenchApp() {
    SetMessageHandler([](const MessageRequest&) { return QMessageBox::Ok; });
  }
};

// A column set of the one field (none for 0).
ColumnSet OneColumn(FieldId field) {
  ColumnSet set;
  set.fieldColumn.fill(-1);
  set.fieldColumn[0] = 0;
  if (field != 0) {
    set.fieldColumn[field] = 0;
    set.columnCount = 1;
  }
  return set;
}

// Find with no match over a list of one column, the given one, of the window's events.
double FindOver(const EventStore& store, const ColumnSet& columns) {
  EventList list(DateTimeFormats::System());
  list.RedrawColumns(columns);
  list.SetStore(std::shared_ptr<const EventStore>(&store, [](const EventStore*) {}));
  const double t = Now();
  const bool found = list.FindNext(QStringLiteral("zq-no-such-text")).has_value();
  return Now() - t + (found ? 1e9 : 0);
}

// What the window's loads take: descriptions as the program takes them, or none.
SourceResolver WindowResolver(bool described) {
  return MakeDefaultResolver(DiskBackend::kEvtxChunksPerPart, {}, 0,
                             evtx::Descriptions{described ? evtx::Descriptions::Mode::Automatic
                                                          : evtx::Descriptions::Mode::None,
                                                {},
                                                {},
                                                {}});
}

int DataWindowMode(const QString& folder, const QString& emptyFolder) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  BenchApp bench;
  SettingsStore& settings = bench.settings;
  const ColumnSet normal = NormalColumnSet();
  for (FieldId n = 1; n <= kFieldCount; ++n) {
    settings.SaveSetting(QString::fromLatin1(kColumnSection), ColumnKey(n),
                         QString::number(normal.fieldColumn[n]));
  }
  settings.SaveSetting(QString::fromLatin1(kColumnSection), QString::fromLatin1(kDataColumnsKey),
                       QStringLiteral("TargetUserName,IpAddress"));
  SaveColumnMode(settings, ColumnMode::Custom);
  MainWindow window(WindowResolver(true), settings);
  window.Start(emptyFolder);
  WaitForLoad(window);
  ShowAllLogs(window);
  const long baselineKb = PeakRssKb();
  window.OpenComputerFromOutside(folder);
  WaitForLoad(window);
  window.listView()->viewport()->repaint();
  const long peakKb = PeakRssKb();
  const qint64 rows = window.list().rowCount();
  std::vector<double> loads;
  for (int round = 0; round < 3; ++round) {
    loads.push_back(ShowAllLogs(window));
  }
  std::sort(loads.begin(), loads.end());
  const int sourceColumn = window.globals().fieldColumn[Field::SourceName];
  const int dataColumn = normal.columnCount;  // TargetUserName
  QHeaderView* header = window.listView()->horizontalHeader();
  const auto click = [&](int column) {
    const double t = Now();
    emit header->sectionClicked(column);
    window.listView()->viewport()->repaint();
    return Now() - t;
  };
  std::vector<double> textSorts, dataSorts;
  for (int round = 0; round < 3; ++round) {
    textSorts.push_back(click(sourceColumn));
    dataSorts.push_back(click(dataColumn));
  }
  std::sort(textSorts.begin(), textSorts.end());
  std::sort(dataSorts.begin(), dataSorts.end());
  const EventStore& store = *window.list().store();
  ColumnSet user = OneColumn(Field::User);
  ColumnSet source = OneColumn(Field::SourceName);
  ColumnSet insertion = OneColumn(Field::InsertionStrings);
  ColumnSet data = OneColumn(0);
  data.dataColumns = {QStringLiteral("TargetUserName")};
  const double findUser = FindOver(store, user), findSource = FindOver(store, source);
  const double findInsertion = FindOver(store, insertion), findData = FindOver(store, data);
  const EventStore::Memory m = store.MemoryUsed();
  // Filtered on the first cell's value that is not "-", as a right click would.
  double filtered = -1;
  qint64 filteredRows = 0;
  for (qint32 r = 0; r < window.list().rowCount(); ++r) {
    const QString cell = window.list().Cell(ViewRow{r}, dataColumn);
    if (!cell.isEmpty() && cell != u"-") {
      std::unique_ptr<QMenu> menu(window.BuildRowMenu(window.model()->index(r, dataColumn)));
      QAction* only = menu->findChild<QAction*>(QStringLiteral("mnuRowFilterValue"));
      const double t = Now();
      only->trigger();
      WaitForLoad(window);
      window.listView()->viewport()->repaint();
      filtered = Now() - t;
      filteredRows = window.list().rowCount();
      break;
    }
  }
  std::printf("data %lld %ld %ld %.3f %.3f %.3f %.4f %.4f %.4f %.4f %.3f %lld %.1f\n", rows, peakKb,
              baselineKb, loads[1], textSorts[1], dataSorts[1], findUser, findSource, findInsertion,
              findData, filtered, filteredRows,
              double(m.records + m.texts + m.values + m.index + m.shapes) / double(rows));
  window.close();
  return 0;
}

// Keeps the process to the first processor it may use, before any thread starts.
void UseOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
      return;
    }
  }
}

int WindowMode(const QString& folder, const QString& emptyFolder, bool described, bool oneCpu) {
  if (oneCpu) UseOneProcessor();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The reader runs first in the same process, so both see the same machine and file cache;
  // it holds little memory, so the peak below is the window's.
  ReadAll(folder);  // warms the file cache
  const ReaderRun reader = ReadAll(folder);
  BenchApp bench;
  SettingsStore& settings = bench.settings;
  MainWindow window(WindowResolver(described), settings);
  PaintWatch watch;
  bench.app.installEventFilter(&watch);
  window.Start(emptyFolder);
  WaitForLoad(window);
  ShowAllLogs(window);
  const long baselineKb = PeakRssKb();

  // The folder on "All Logs": from the command until the sorted list has been painted.
  QTimer poke;
  poke.setInterval(20);
  QObject::connect(&poke, &QTimer::timeout, &window, [&window] { window.statusBar()->update(); });
  poke.start();
  watch.Start();
  const double start = Now();
  const double cpuStart = CpuSeconds();
  window.OpenComputerFromOutside(folder);
  WaitForLoad(window);
  window.listView()->viewport()->repaint();
  const double load = Now() - start;
  const double loadCpu = CpuSeconds() - cpuStart;
  watch.Stop();
  poke.stop();
  const qint64 rows = window.list().rowCount();
  const long peakKb = PeakRssKb();
  std::fprintf(stderr,
               "the longest gap without a repaint, %.0f ms, ended %.2f s into the %.2f s load\n",
               watch.longest() * 1000, watch.longestEnd(), load);

  // Timings on this machine swing by a third from run to run, so the load and the reader are
  // each run twice more, in turns, and the medians compared as well. (The peak above stays the
  // first load's: a reload holds the list it replaces until it is done.)
  std::vector<double> loads = {load};
  std::vector<double> reads = {reader.wall};
  for (int round = 0; round < 2; ++round) {
    reads.push_back(ReadAll(folder).wall);
    loads.push_back(ShowAllLogs(window));
  }
  std::sort(loads.begin(), loads.end());
  std::sort(reads.begin(), reads.end());

  // One header click on Time Generated (a keyed sort), and one on Source Name (a text sort).
  const int timeColumn = window.globals().fieldColumn[Field::TimeGenerated];
  double t = Now();
  emit window.listView()->horizontalHeader()->sectionClicked(timeColumn);
  window.listView()->viewport()->repaint();
  const double keyedSort = Now() - t;
  const int sourceColumn = window.globals().fieldColumn[Field::SourceName];
  t = Now();
  emit window.listView()->horizontalHeader()->sectionClicked(sourceColumn);
  window.listView()->viewport()->repaint();
  const double textSort = Now() - t;

  // Find with no match: every row is tested.
  window.findChild<QLineEdit*>(QStringLiteral("txtFind"))
      ->setText(QStringLiteral("zq-no-such-text"));
  t = Now();
  window.findChild<QPushButton*>(QStringLiteral("cmdFind"))->click();
  const double find = Now() - t;

  // Several rows selected: every row (Ctrl+A), then a sort that keeps them; and one row in a
  // hundred (each its own run, as Ctrl clicks make them), then a sort.
  QTableView* view = window.listView();
  t = Now();
  view->selectAll();
  view->viewport()->repaint();
  const double selectAll = Now() - t;
  t = Now();
  emit view->horizontalHeader()->sectionClicked(timeColumn);
  view->viewport()->repaint();
  const double sortAll = Now() - t;
  {
    QItemSelection scattered;
    const int lastColumn = window.model()->columnCount() - 1;
    for (int row = 0; row < window.model()->rowCount(); row += 100) {
      scattered.select(window.model()->index(row, 0), window.model()->index(row, lastColumn));
    }
    view->selectionModel()->select(scattered, QItemSelectionModel::ClearAndSelect);
  }
  t = Now();
  emit view->horizontalHeader()->sectionClicked(sourceColumn);
  view->viewport()->repaint();
  const double sortScattered = Now() - t;

  if (const EventStore* store = window.list().store()) {
    const EventStore::Memory m = store->MemoryUsed();
    const double n = std::max<double>(1, store->size());
    std::fprintf(stderr,
                 "store: %.0f bytes/event in records, %.0f in the text arena, %.0f in value "
                 "pools, %.0f in the record-number index, %.0f in shapes and profiles\n",
                 m.records / n, m.texts / n, m.values / n, m.index / n, m.shapes / n);
    std::fprintf(stderr, "store: %u of %u messages from a message file kept whole\n",
                 store->descriptionsKeptWhole(), store->size());
  }
  std::printf(
      "window %lld %.3f %.3f %ld %ld %.3f %.3f %.3f %.3f %llu %.3f %.3f %.3f %.3f %.3f %.3f %.3f "
      "%.3f %.3f\n",
      rows, load, watch.longest(), peakKb, baselineKb, keyedSort, textSort, find, loadCpu,
      static_cast<unsigned long long>(reader.events), reader.wall, reader.cpu, loads[1], reads[1],
      loads[0], reads[0], selectAll, sortAll, sortScattered);
  window.close();
  return 0;
}

// ---- parent

// One window process with two data columns over the folder.
bool MeasureData(const QString& folder, const QString& emptyFolder) {
  const std::string out =
      RunChild({"windowbench", "--data-window", folder.toStdString(), emptyFolder.toStdString()});
  long long rows = 0, filteredRows = 0;
  long peakKb = 0, baselineKb = 0;
  double load = 0, textSort = 0, dataSort = 0, findUser = 0, findSource = 0, findInsertion = 0,
         findData = 0, filtered = 0, storeBytes = 0;
  if (std::sscanf(out.c_str(), "data %lld %ld %ld %lf %lf %lf %lf %lf %lf %lf %lf %lld %lf", &rows,
                  &peakKb, &baselineKb, &load, &textSort, &dataSort, &findUser, &findSource,
                  &findInsertion, &findData, &filtered, &filteredRows, &storeBytes) != 13 ||
      rows <= 0) {
    std::fprintf(stderr, "the data-column run failed: %s\n", out.c_str());
    return false;
  }
  std::printf("with two data columns (TargetUserName, IpAddress):\n");
  std::printf(
      "  peak memory above the empty window: %.0f bytes/event (target <= 160); store %.0f "
      "bytes/event\n",
      (peakKb - baselineKb) * 1024.0 / double(rows), storeBytes);
  std::printf(
      "  header-click sort, median of three: Source Name %.3f s, Data: TargetUserName "
      "%.3f s = %.2f x (target <= 1.5)\n",
      textSort, dataSort, dataSort / textSort);
  std::printf(
      "  Find with no match over one column: User %.4f s, Source Name %.4f s, Insertion "
      "Strings %.4f s, Data: TargetUserName %.4f s\n",
      findUser, findSource, findInsertion, findData);
  std::printf(
      "  load, median of three: %.3f s; filtered on EventData.TargetUserName = one value: "
      "%.3f s (%lld events) = %.2f x (target <= 1.2)\n\n",
      load, filtered, filteredRows, filtered / load);
  return true;
}

// Three window processes over one folder, and the last one's figures in full; the medians of
// the load and of the memory per event to `figures`.
struct Figures {
  double load = 0;
  double bytesPerEvent = 0;
  // Of the last process, and the median ratio over all of them.
  double ratio = 0;
  double find = 0;  // Find with no match, median over the processes
  double keyedSort = 0;
  double gap = 0;
  double peakMb = 0;
  long long rows = 0;
};

bool Measure(const char* title, const QString& folder, const QString& emptyFolder,
             bool described = true, Figures* figures = nullptr, int processes = 3,
             bool oneCpu = false) {
  const std::string path = folder.toStdString();
  unsigned long long readerEvents = 0;
  double readerTime = 0, readerCpu = 0, loadCpu = 0;
  long long rows = 0;
  double load = 0, gap = 0, keyed = 0, text = 0, find = 0, loadMedian = 0, readerMedian = 0;
  double loadFastest = 0, readerFastest = 0;
  double selectAll = 0, sortAll = 0, sortScattered = 0;
  long peakKb = 0, baselineKb = 0;
  std::printf("== %s: %s\n", title, path.c_str());
  // Three window processes: which processor each thread lands on moves the figures, so the
  // ratio is also given over all of them.
  std::vector<double> ratios, fastestRatios, perEvent, loadMedians, finds;
  for (int run = 0; run < processes; ++run) {
    const std::string window =
        RunChild({"windowbench", "--window", path, emptyFolder.toStdString(),
                  described ? "described" : "plain", oneCpu ? "one" : "all"});
    if (std::sscanf(window.c_str(),
                    "window %lld %lf %lf %ld %ld %lf %lf %lf %lf %llu %lf %lf %lf %lf %lf %lf %lf "
                    "%lf %lf",
                    &rows, &load, &gap, &peakKb, &baselineKb, &keyed, &text, &find, &loadCpu,
                    &readerEvents, &readerTime, &readerCpu, &loadMedian, &readerMedian,
                    &loadFastest, &readerFastest, &selectAll, &sortAll, &sortScattered) != 19 ||
        rows <= 0) {
      std::fprintf(stderr, "the window run failed: %s\n", window.c_str());
      return false;
    }
    const double bytes = (peakKb - baselineKb) * 1024.0 / double(rows);
    std::printf(
        "process %d: first load %.2f s over reader %.2f s = %.2f x; of three in turns, "
        "fastest load %.2f s over fastest reader %.2f s = %.2f x, medians %.2f s over "
        "%.2f s = %.2f x; %.0f bytes/event above the empty window\n",
        run + 1, load, readerTime, load / readerTime, loadFastest, readerFastest,
        loadFastest / readerFastest, loadMedian, readerMedian, loadMedian / readerMedian, bytes);
    ratios.push_back(loadMedian / readerMedian);
    loadMedians.push_back(loadMedian);
    fastestRatios.push_back(loadFastest / readerFastest);
    perEvent.push_back(bytes);
    finds.push_back(find);
  }
  std::sort(finds.begin(), finds.end());
  std::sort(ratios.begin(), ratios.end());
  std::sort(fastestRatios.begin(), fastestRatios.end());
  std::sort(perEvent.begin(), perEvent.end());
  std::sort(loadMedians.begin(), loadMedians.end());
  const size_t middle = ratios.size() / 2;
  if (figures) {
    *figures = {loadMedians[middle],
                perEvent[middle],
                ratios[middle],
                finds[middle],
                keyed,
                gap,
                peakKb / 1024.0,
                rows};
  }
  std::printf(
      "All Logs load over the bare reader (target <= 1.5), median over the three "
      "processes: fastest against fastest %.2f x, median against median %.2f x\n"
      "peak memory above the empty window, median over the three processes: %.0f bytes/event "
      "(target <= 160)\n\n"
      "the last process in full:\n",
      fastestRatios[middle], ratios[middle], perEvent[middle]);
  std::printf("events: %lld listed (reader walked %llu)\n", rows, readerEvents);
  std::printf("bare reader:               %.2f s (%.0f events/s), %.2f s of CPU, one thread\n",
              readerTime, readerEvents / readerTime, readerCpu);
  std::printf(
      "All Logs load until shown: %.2f s, %.2f x the reader (target <= 1.5); "
      "%.2f s of CPU, %.2f x; %d processors\n",
      load, load / readerTime, loadCpu, loadCpu / readerCpu, QThread::idealThreadCount());
  std::printf(
      "peak RSS of the window:    %.1f MB, %.0f bytes/event; the empty window %.1f MB; "
      "above it: %.0f bytes/event (target <= 160)\n",
      peakKb / 1024.0, peakKb * 1024.0 / double(rows), baselineKb / 1024.0,
      (peakKb - baselineKb) * 1024.0 / double(rows));
  std::printf("longest time without a repaint during the load: %.0f ms (target <= 100)\n",
              gap * 1000);
  std::printf("header-click sort, Time Generated: %.3f s; Source Name: %.3f s (target <= 1)\n",
              keyed, text);
  std::printf("Find with no match:        %.3f s (target <= 1)\n", find);
  std::printf(
      "every row selected: %.3f s; then sorted: %.3f s; one row in a hundred selected, "
      "sorted: %.3f s\n\n",
      selectAll, sortAll, sortScattered);
  return true;
}

// The figures of the large lists side by side: every processor given, and one.
int MeasureLarge(const QString& written, qint64 writtenEvents, const QString& emptyFolder,
                 const std::vector<qint64>& realSizes, int processes) {
  struct Column {
    QString title;
    QString folder;
    Figures all, one;
  };
  std::vector<Column> columns = {
      {QStringLiteral("%1 M written").arg(double(writtenEvents) / 1e6), written, {}, {}}};
  {
    int argc = 1;
    char name[12] = "windowbench";
    char* argv[2] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QString samples = qEnvironmentVariable("CORVANE_SAMPLES_EVTX");
    if (samples.isEmpty()) samples = QStringLiteral(CORVANE_SHARED_DIR "/samples/evtx");
    for (qint64 n : realSizes) {
      const QString folder =
          QDir::tempPath() + QStringLiteral("/corvane-windowbench-real-%1").arg(n);
      if (!EnsureRealFolder(samples, folder, n)) {
        std::printf("real events (%lld): skipped, no sample logs\n", static_cast<long long>(n));
        continue;
      }
      columns.push_back({QStringLiteral("%1 M real").arg(double(n) / 1e6), folder, {}, {}});
    }
  }
  const int runs = processes > 0 ? processes : 1;
  for (Column& c : columns) {
    const std::string title = c.title.toStdString();
    if (!Measure((title + ", every processor given").c_str(), c.folder, emptyFolder, true, &c.all,
                 runs) ||
        !Measure((title + ", one processor").c_str(), c.folder, emptyFolder, true, &c.one, runs,
                 true)) {
      return 1;
    }
  }
  std::printf("| | ");
  for (const Column& c : columns) std::printf("%s (%lld) | ", qPrintable(c.title), c.all.rows);
  std::printf("target |\n|---|");
  for (size_t i = 0; i <= columns.size(); ++i) std::printf("---|");
  const auto row = [&](const char* name, const char* target, auto value) {
    std::printf("\n| %s | ", name);
    for (const Column& c : columns) std::printf("%s | ", value(c).c_str());
    std::printf("%s |", target);
  };
  const auto text = [](const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return std::string(buffer);
  };
  row("Find, no match", "under 1 s", [&](const Column& c) { return text("%.3f s", c.all.find); });
  row("header-click sort, Time Generated", "under 0.5 s",
      [&](const Column& c) { return text("%.3f s", c.all.keyedSort); });
  row("longest gap without a repaint during a load", "under 50 ms",
      [&](const Column& c) { return text("%.0f ms", c.all.gap * 1000); });
  row("load / bare reader, one processor", "at most 1.2x",
      [&](const Column& c) { return text("%.2fx", c.one.ratio); });
  row("load / bare reader, every processor", "1.1-1.2x",
      [&](const Column& c) { return text("%.2fx", c.all.ratio); });
  row("memory above the empty window", "flat",
      [&](const Column& c) { return text("%.0f B/event", c.all.bytesPerEvent); });
  row("peak memory of the window", "",
      [&](const Column& c) { return text("%.0f MB", c.all.peakMb); });
  row("one processor: Find / sort", "", [&](const Column& c) {
    return text("%.3f s", c.one.find) + text(" / %.3f s", c.one.keyedSort);
  });
  std::printf("\n(%d processors given; %d window process%s for each figure)\n",
              QThread::idealThreadCount(), runs, runs == 1 ? "" : "es");
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  qint64 events = 1'000'000;
  qint64 securityEvents = 500'000;
  QString folder;
  QString tree;
  bool large = false;
  int processes = 0;
  std::vector<qint64> realSizes = {5'000'000, 10'000'000};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data-window" && i + 2 < argc)
      return DataWindowMode(QString::fromLocal8Bit(argv[i + 1]),
                            QString::fromLocal8Bit(argv[i + 2]));
    if (arg == "--window" && i + 4 < argc)
      return WindowMode(QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]),
                        std::string(argv[i + 3]) == "described", std::string(argv[i + 4]) == "one");
    if (arg == "--large") large = true;
    if (arg == "--processes" && i + 1 < argc) processes = std::max(1, std::atoi(argv[++i]));
    if (arg == "--real" && i + 1 < argc) {
      realSizes.clear();
      for (const QString& n : QString::fromLocal8Bit(argv[++i]).split(u',', Qt::SkipEmptyParts))
        realSizes.push_back(n.toLongLong());
    }
    if (arg == "--tree" && i + 1 < argc) tree = QString::fromLocal8Bit(argv[++i]);
    if (arg == "--events" && i + 1 < argc) events = std::atoll(argv[++i]);
    if (arg == "--folder" && i + 1 < argc) folder = QString::fromLocal8Bit(argv[++i]);
    if (arg == "--security-events" && i + 1 < argc) securityEvents = std::atoll(argv[++i]);
  }
  if (folder.isEmpty()) {
    folder = QDir::tempPath() + QStringLiteral("/corvane-windowbench-%1").arg(events);
  }
  const QString emptyFolder = QDir::tempPath() + QStringLiteral("/corvane-windowbench-3");
  const QString securityFolder =
      QDir::tempPath() + QStringLiteral("/corvane-windowbench-security-%1").arg(securityEvents);
  bool haveSecurity = false;
  {
    QCoreApplication app(argc, argv);
    if (!EnsureBenchFolder(folder, events) || !EnsureBenchFolder(emptyFolder, 3)) return 2;
    const QString securityFile = securityFolder + QStringLiteral("/Security.evtx");
    haveSecurity = QFile::exists(securityFile);
    if (!haveSecurity && securityEvents > 0) {
      QString samples = qEnvironmentVariable("CORVANE_SAMPLES_EVTX");
      if (samples.isEmpty()) samples = QStringLiteral(CORVANE_SHARED_DIR "/samples/evtx");
      QDir().mkpath(securityFolder);
      // Built under another name first: a run stopped half-way leaves no file that looks done.
      const QString part = securityFile + QStringLiteral(".part");
      haveSecurity = BuildRealFile(samples, {"security.evtx", "Security_with_size_t.evtx"}, part, 0,
                                   securityEvents)
                         .has_value() &&
                     QFile::rename(part, securityFile);
    }
  }
  if (large) return MeasureLarge(folder, events, emptyFolder, realSizes, processes);
  if (!tree.isEmpty()) {
    {
      QCoreApplication app(argc, argv);
      if (!EnsureBenchFolder(emptyFolder, 3)) return 2;
    }
    const QString logs = tree + QStringLiteral("/tree/Windows/System32/winevt/Logs");
    Figures with, without;
    if (!Measure("a log inside a Windows tree, with descriptions", logs, emptyFolder, true,
                 &with) ||
        !Measure("the same log, descriptions off", logs, emptyFolder, false, &without)) {
      return 1;
    }
    std::printf(
        "descriptions: load, median of the processes' medians, %.3f s with, %.3f s without = "
        "%.2f x (target <= 1.3); memory above the empty window %.0f bytes/event with, %.0f "
        "without (target <= 160 with)\n",
        with.load, without.load, with.load / without.load, with.bytesPerEvent,
        without.bytesPerEvent);
    std::printf(
        "descriptions: Find with no match over the described messages %.3f s, over the same "
        "log with descriptions off %.3f s = %.2f x (target <= 1.5)\n",
        with.find, without.find, with.find / without.find);
    // The log again with its LocaleMetaData file beside it (descriptionbench writes it).
    const QString mta = tree + QStringLiteral("/mta");
    if (QFileInfo::exists(mta + QStringLiteral("/LocaleMetaData"))) {
      Figures fromFile, fileOff;
      if (!Measure("the log with its LocaleMetaData file", mta, emptyFolder, true, &fromFile) ||
          !Measure("the same log, descriptions off", mta, emptyFolder, false, &fileOff)) {
        return 1;
      }
      std::printf(
          "LocaleMetaData: load %.3f s with, %.3f s without = %.2f x; memory above the empty "
          "window %.0f bytes/event with, %.0f without (target <= 160 with); Find with no match "
          "%.3f s with, %.3f s without = %.2f x\n",
          fromFile.load, fileOff.load, fromFile.load / fileOff.load, fromFile.bytesPerEvent,
          fileOff.bytesPerEvent, fromFile.find, fileOff.find, fromFile.find / fileOff.find);
    }
    return 0;
  }
  if (!Measure("written events, three logs", folder, emptyFolder)) return 1;
  if (!MeasureData(folder, emptyFolder)) return 1;
  if (!haveSecurity) {
    std::printf("real Security events: skipped, no sample Security logs\n");
    return 0;
  }
  if (!Measure("real Security events", securityFolder, emptyFolder)) return 1;
  return MeasureData(securityFolder, emptyFolder) ? 0 : 1;
}
