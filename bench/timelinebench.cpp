// timelinebench: the timeline's count over stores of one and ten million events (a year of
// times, five types), on the processors it is given, and the lookup of a bucket's first listed
// row in a list sorted by time. Run it pinned: taskset -c 2,3 build/bench/timelinebench
#include "mainwindow/eventlist.h"
#include "mainwindow/timeline.h"

#include "events/source/memorysource.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace corvane;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::shared_ptr<EventStore> MakeStore(quint32 events) {
  static const char* const kTypes[] = {"error", "warning", "information", "audit failure",
                                       "audit success"};
  auto store = std::make_shared<EventStore>();
  const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
  MemoryEvent event;
  event.Set(Property::Logfile, QStringLiteral("Security"))
      .Set(Property::SourceName, QStringLiteral("Microsoft-Windows-Security-Auditing"))
      .Set(Property::ComputerName, QStringLiteral("WS01"))
      .Set(Property::Message, QStringLiteral("An account failed to log on."));
  for (quint32 i = 0; i < events; ++i) {
    // A year of events, busier by day than by night.
    const qint64 second = qint64(i) * (365LL * 86400) / events;
    const QDateTime at = start.addSecs(second);
    event.Set(Property::RecordNumber, qint64(i + 1))
        .Set(Property::EventCode, qint64(4624 + i % 7))
        .Set(Property::Type, QString::fromLatin1(kTypes[(i * 7919u) % 5]))
        .Set(Property::TimeGenerated,
             at.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".000000-000"));
    store->Append(event);
  }
  store->FinishAppending();
  return store;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const DateTimeFormats formats =
      DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  std::printf("%-12s %12s %12s %14s %14s\n", "events", "count (s)", "zoomed (s)", "buckets",
              "first row (s)");
  for (const quint32 events : {1000000u, 10000000u}) {
    const std::shared_ptr<EventStore> store = MakeStore(events);
    EventList list(formats);
    list.RedrawColumns(NormalColumnSet());
    list.SetStore(store);
    list.HeaderClick(2);  // by Time Generated, as after a load

    double best = 1e9;
    double zoomedBest = 1e9;
    Timeline timeline;
    for (int run = 0; run < 5; ++run) {
      auto begin = std::chrono::steady_clock::now();
      timeline = Timeline::Of(*store, formats, 1200);
      best = std::min(best, Seconds(std::chrono::steady_clock::now() - begin));
      begin = std::chrono::steady_clock::now();
      const qint64 from = timeline.BucketStart(10);
      const Timeline zoomed = Timeline::Of(*store, formats, from, from + 7 * 86400, 1200);
      zoomedBest = std::min(zoomedBest, Seconds(std::chrono::steady_clock::now() - begin));
    }
    // The worst bucket to look up is the one whose events are listed last: the first or the
    // last bucket, as the list is sorted one way or the other.
    double lookup = 0;
    std::optional<ViewRow> row;
    for (const size_t bucket : {size_t(0), timeline.buckets().size() - 1}) {
      const auto begin = std::chrono::steady_clock::now();
      row = timeline.FirstListedRow(list, bucket);
      lookup = std::max(lookup, Seconds(std::chrono::steady_clock::now() - begin));
      if (!row) {
        break;
      }
    }
    std::printf("%-12u %12.3f %12.3f %14zu %14.3f%s\n", events, best, zoomedBest,
                timeline.buckets().size(), lookup, row ? "" : " (none found)");
    if (timeline.counted() != events) {
      std::printf("counted %llu of %u events\n",
                  static_cast<unsigned long long>(timeline.counted()), events);
      return 1;
    }
  }
  return 0;
}
