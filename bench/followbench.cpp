// followbench: the real main window, offscreen, following a .evtx log that grows at a steady
// rate while it is shown. The log is written by the tests' EVTX writer, chunk by chunk as each
// fills (as Windows adds records), after a first part that the window loads; then the window
// follows it (View > "Follow New Events") while the writer adds events at --rate per second
// for --seconds. Printed: the rate reached, the events that joined the list and how long after
// they were written, the longest gap without a repaint while following (a timer asks for one
// every 10 ms, so a gap is the window held, not idle), and the store's bytes per event at the
// load's end against the end of following; the rounds of reading the grown file, with their
// mean and longest time and the chunks each read.
//
// Usage: followbench [--rate N] [--seconds S] [--initial N]
// Run it pinned: taskset -c 2,3 followbench
#include "app/settingsstore.h"
#include "events/follower.h"
#include "events/source/backends.h"
#include "events/source/evtx/evtxfile.h"
#include "mainwindow/eventlist.h"
#include "mainwindow/mainwindow.h"
#include "support/evtxwriter.h"
#include "widgets/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace corvane;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class PaintWatch : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (m_on && event->type() == QEvent::Paint) {
      const double now = Now();
      m_longest = std::max(m_longest, now - m_last);
      m_last = now;
    }
    return false;
  }
  void Start() {
    m_on = true;
    m_last = Now();
  }
  void Stop() { m_on = false; }
  double longest() const { return m_longest; }

 private:
  bool m_on = false;
  double m_last = 0;
  double m_longest = 0;
};

testing::EvtxEvent MakeEvent(quint64 number) {
  static const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
  testing::EvtxEvent e;
  e.recordId = number;
  e.timeCreated = testing::ToFileTime(start.addMSecs(qint64(number) * 100));
  e.providerName = number % 7 == 0 ? QStringLiteral("Disk") : QStringLiteral("Service Control");
  e.channel = QStringLiteral("Application");
  e.computer = QStringLiteral("pc1.example.org");
  e.eventId = quint16(7000 + number % 40);
  e.level = number % 11 == 0 ? 2 : 4;
  e.data = {{QStringLiteral("param1"),
             testing::EvtxValue::String(QStringLiteral("Service %1").arg(number % 90))},
            {QStringLiteral("param2"), testing::EvtxValue::String(QStringLiteral("running"))}};
  return e;
}

quint64 StoreBytes(const EventStore& store) {
  const EventStore::Memory m = store.MemoryUsed();
  return m.records + m.texts + m.values + m.index + m.shapes;
}

}  // namespace

int main(int argc, char** argv) {
  int rate = 10000, seconds = 5, initial = 100000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QByteArray option = argv[i];
    const int value = QByteArray(argv[i + 1]).toInt();
    if (option == "--rate")
      rate = value;
    else if (option == "--seconds")
      seconds = value;
    else if (option == "--initial")
      initial = value;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetMessageHandler([](const MessageRequest&) { return QMessageBox::Ok; });
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Application.evtx"));

  // The header of a finished log first (the reader counts chunks by the file's size), then the
  // chunks as they fill.
  {
    testing::EvtxWriter first;
    first.Add(MakeEvent(1));
    QFile header(path);
    if (!header.open(QIODevice::WriteOnly)) return 1;
    header.write(first.Finish().left(testing::EvtxWriter::kFileHeaderSize));
  }
  QFile out(path);
  if (!out.open(QIODevice::ReadWrite)) return 1;
  testing::EvtxWriter writer;
  writer.StreamTo(&out);
  quint64 next = 1;
  for (; next <= quint64(initial); ++next) writer.Add(MakeEvent(next));
  out.flush();

  SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
  MainWindow window(MakeDefaultResolver(), settings);
  window.resize(1200, 800);
  window.show();
  window.Start(path);
  while (window.LoadPending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const qint32 loaded = window.list().rowCount();
  const quint64 loadBytes = StoreBytes(*window.list().store());
  const quint64 chunksBefore = evtx::EvtxReader::chunksEntered();
  const FollowJob::Rounds roundsBefore = FollowJob::RoundsSoFar();
  window.command(Command::FollowNewEvents)->trigger();
  if (!window.IsFollowing()) {
    fprintf(stderr, "followbench: following did not start (%s)\n",
            qPrintable(window.StatusText(1)));
    return 1;
  }

  // The writer, at the rate, in steps of 10 ms.
  std::atomic<bool> stop{false};
  std::atomic<quint64> written{next - 1};
  const double writeStart = Now();
  std::thread writing([&] {
    const int perStep = std::max(1, rate / 100);
    for (int step = 0; !stop && step < seconds * 100; ++step) {
      for (int k = 0; k < perStep; ++k) writer.Add(MakeEvent(next++));
      out.flush();
      written = next - 1;
      const double due = writeStart + (step + 1) * 0.01;
      const double wait = due - Now();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
  });
  PaintWatch watch;
  window.listView()->viewport()->installEventFilter(&watch);
  QTimer poke;
  poke.setInterval(10);
  QObject::connect(&poke, &QTimer::timeout, &window,
                   [&window] { window.listView()->viewport()->update(); });
  poke.start();
  watch.Start();
  while (Now() - writeStart < seconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  stop = true;
  writing.join();
  const double wrote = Now() - writeStart;
  const quint64 added = written.load() - quint64(initial);
  // The events of the writer's last chunk reach the file when it fills: the list may hold
  // fewer than were added, by less than a chunk.
  const double settleStart = Now();
  while (Now() - settleStart < 2) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  watch.Stop();
  poke.stop();
  const FollowJob::Rounds roundsAfter = FollowJob::RoundsSoFar();
  const quint64 chunksRead = evtx::EvtxReader::chunksEntered() - chunksBefore;
  const qint32 joined = window.list().rowCount() - loaded;
  const quint64 endBytes = StoreBytes(*window.list().store());
  printf("followbench: %d events loaded, then %llu added in %.2f s (%.0f events/s)\n", loaded,
         (unsigned long long)added, wrote, double(added) / wrote);
  printf(
      "  rows that joined the list while following: %d, %llu short of all written: the "
      "writer's last chunk, not yet full, is not in the file (%s)\n",
      joined, (unsigned long long)(written.load() - quint64(window.list().rowCount())),
      window.IsFollowing() ? "still following" : qPrintable(window.StatusText(1)));
  printf("  longest gap without a repaint while following: %.0f ms (target: under 50 ms)\n",
         watch.longest() * 1000);
  const quint64 rounds = roundsAfter.count - roundsBefore.count;
  printf(
      "  rounds of reading: %llu, %.2f ms each on average, longest %.2f ms; %.1f chunks read "
      "a round\n",
      (unsigned long long)rounds,
      double(roundsAfter.nanoseconds - roundsBefore.nanoseconds) / 1e6 /
          double(std::max<quint64>(1, rounds)),
      double(roundsAfter.longestNanoseconds) / 1e6,
      double(chunksRead) / double(std::max<quint64>(1, rounds)));
  printf("  store bytes per event: %.1f after the load, %.1f after following (%d events)\n",
         double(loadBytes) / std::max(1, loaded),
         double(endBytes) / std::max(1, window.list().rowCount()), window.list().rowCount());
  return 0;
}
