// listbench: the event list's Find with no match and its header-click sorts on the two times,
// without a window, over a folder of .evtx logs loaded once as the window loads it ("All
// Logs", descriptions as the program takes them, the Normal columns, the load's own first
// order): Find in that order and after the clicks the window's benchmark makes before its
// Find (Time Generated, then Source Name), the first and second click on Time Generated, and
// Time Written where the columns show it; the peak resident memory at the end of the load.
// Each figure is the median of several runs, each from the same list state, so a change to
// Find or the sort is measured apart from the load. Run it pinned where threads matter:
// taskset -c 2,3 listbench /tmp/corvane-windowbench-real-10000000.
//
// Usage: listbench FOLDER [--runs N]
#include "events/loader.h"
#include "events/logselection.h"
#include "events/source/backends.h"
#include "events/source/evtx/evtxbackend.h"
#include "mainwindow/columnset.h"
#include "mainwindow/eventlist.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace corvane;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: listbench FOLDER [--runs N]\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  int runs = 5;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  }
  LoadRequest request;
  request.monikerText = PlainMoniker(folder);
  request.queryText = LogQuery(4, {});
  LoadJob job(
      MakeDefaultResolver(DiskBackend::kEvtxChunksPerPart, {}, 0,
                          evtx::Descriptions{evtx::Descriptions::Mode::Automatic, {}, {}, {}}),
      request);
  const double loadStart = Now();
  job.Run();
  if (job.outcome().error || !job.outcome().store) {
    std::fprintf(stderr, "the load failed: %s\n",
                 job.outcome().error ? qPrintable(job.outcome().error->message) : "no events");
    return 1;
  }
  EventList loaded(DateTimeFormats::System());
  loaded.RedrawColumns(NormalColumnSet());
  loaded.SetStore(job.outcome().store);
  loaded.HeaderClick(0);
  loaded.HeaderClick(0);
  loaded.DropSortKeys();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%d rows loaded in %.2f s; peak resident memory until then %.0f MB\n",
              loaded.rowCount(), Now() - loadStart, usage.ru_maxrss / 1024.0);

  std::vector<double> finds, loadOrderFinds, sorts, again, written;
  const int timeColumn = loaded.columns().fieldColumn[Field::TimeGenerated];
  const int writtenColumn = loaded.columns().fieldColumn[Field::TimeWritten];
  // Find runs where the window's benchmark runs it: after a click on Time Generated and one on
  // Source Name, so the rows' events lie in another order than the store's.
  EventList sorted = loaded;
  sorted.HeaderClick(timeColumn);
  sorted.HeaderClick(sorted.columns().fieldColumn[Field::SourceName]);
  for (int run = 0; run < runs; ++run) {
    double t = Now();
    const bool found = sorted.FindNext(QStringLiteral("zq-no-such-text")).has_value();
    finds.push_back(Now() - t + (found ? 1e9 : 0));
    t = Now();
    const bool foundInLoadOrder = loaded.FindNext(QStringLiteral("zq-no-such-text")).has_value();
    loadOrderFinds.push_back(Now() - t + (foundInLoadOrder ? 1e9 : 0));
    EventList list = loaded;
    t = Now();
    list.HeaderClick(timeColumn);
    sorts.push_back(Now() - t);
    t = Now();
    list.HeaderClick(timeColumn);  // the kept keys, turned over
    again.push_back(Now() - t);
    if (writtenColumn >= 0) {
      t = Now();
      list.HeaderClick(writtenColumn);
      written.push_back(Now() - t);
    }
  }
  std::printf(
      "Find with no match:                 %.3f s sorted by Source Name, %.3f s in the "
      "load's order (medians of %d)\n",
      Median(finds), Median(loadOrderFinds), runs);
  std::printf("header-click sort, Time Generated:  %.3f s; the second click %.3f s\n",
              Median(sorts), Median(again));
  if (!written.empty()) {
    std::printf("then Time Written:                  %.3f s\n", Median(written));
  }
  return 0;
}
