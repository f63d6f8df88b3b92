// filterbench: loads of the window benchmark's generated folder (a million events in three .evtx
// logs) through the window's loader, unfiltered and under the filters the dialog writes: free
// text over the Normal columns, a source, a type, and named data items (a custom filter on
// one, and a right click's "Exclude this value"). Each load runs five times in turns; the
// median of each is printed with its ratio to the unfiltered load of the same run, and the
// properties the engine reads per event for it.
//
// Usage: filterbench [--events N] [--folder DIR]
#include "benchfolder.h"

#include "events/loader.h"
#include "events/logselection.h"
#include "events/source/backends.h"
#include "events/source/wql/query.h"
#include "filter/filterform.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvane;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Filter {
  const char* name;
  QString clause;
};

struct Run {
  double seconds = 0;
  quint64 kept = 0;
};

Run Load(const SourceResolver& resolver, const QString& folder, const QString& clause) {
  LoadRequest request;
  request.monikerText = PlainMoniker(folder);
  request.queryText = CurrentLogQuery(Log::All, clause, {});
  LoadJob job(resolver, request);
  const double start = Now();
  job.Run();
  Run run;
  run.seconds = Now() - start;
  run.kept = job.outcome().store->size();
  if (job.outcome().error) {
    std::fprintf(stderr, "load failed: %s\n", qPrintable(job.outcome().error->message));
  }
  return run;
}

QString NamedProperties(const QString& clause) {
  Result<wql::Query> query = wql::Query::Parse(CurrentLogQuery(Log::All, clause, {}));
  if (!query) return query.error().message;
  QStringList names;
  for (int p = 0; p < kPropertyCount; ++p) {
    if (query.value().namedProperties().test(size_t(p))) {
      names.append(PropertyName(Property(p)));
    }
  }
  return names.join(QStringLiteral(", "));
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  qint64 events = 1'000'000;
  QString folder;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == u"--events") events = args[i + 1].toLongLong();
    if (args[i] == u"--folder") folder = args[i + 1];
  }
  if (folder.isEmpty()) {  // the window benchmark's folder, shared with it
    folder = QDir::tempPath() + QStringLiteral("/corvane-windowbench-%1").arg(events);
  }
  if (!EnsureBenchFolder(folder, events)) return 2;

  const std::vector<Filter> filters = {
      {"no filter", QString()},
      {"free text \"backup\", Normal columns",
       BuildFreeTextClause(QStringLiteral("backup"), NormalColumnSet(), QLocale::c()).value()},
      {"source \"Service Control Manager\"",
       QStringLiteral(" and (SourceName='Service Control Manager')")},
      {"type \"Error\"", QStringLiteral(" and (Type='Error')")},
      {"EventData.TargetUserName = 'alice'",
       BuildCustomClause(
           {{QStringLiteral("alice"), DataColumnCaption(QStringLiteral("TargetUserName")), 0}},
           QLocale::c())
           ->clause},
      {"exclude EventData.IpAddress '10.0.4.4'",
       DataValueFilter(Globals(), QStringLiteral("IpAddress"), QStringLiteral("10.0.4.4"), true)
           .clause},
  };
  const SourceResolver resolver = MakeDefaultResolver();
  Load(resolver, folder, QString());  // warms the file cache
  constexpr int kTurns = 5;
  std::vector<std::vector<Run>> runs(filters.size());
  for (int turn = 0; turn < kTurns; ++turn) {
    for (size_t f = 0; f < filters.size(); ++f) {
      runs[f].push_back(Load(resolver, folder, filters[f].clause));
    }
  }
  const auto median = [](std::vector<Run> r) {
    std::sort(r.begin(), r.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return r[r.size() / 2];
  };
  const Run plain = median(runs[0]);
  std::printf("All Logs of %s, medians of %d loads in turns:\n", qPrintable(folder), kTurns);
  for (size_t f = 0; f < filters.size(); ++f) {
    const Run m = median(runs[f]);
    std::printf("  %-40s %6.3f s  %7llu events kept  %.2f x the unfiltered load\n", filters[f].name,
                m.seconds, static_cast<unsigned long long>(m.kept), m.seconds / plain.seconds);
    if (!filters[f].clause.isEmpty()) {
      std::printf("  %-40s reads: %s\n", "", qPrintable(NamedProperties(filters[f].clause)));
    }
  }
  std::printf("targets: free text <= 1.5 x; source and type < 1 x; data items <= 1.2 x\n");
  return 0;
}
