// corvane-query's command line: its options, their help text and the checks of what goes with
// what, read into one QueryOptions before anything is opened.
#pragma once

#include "cli/commandlineremote.h"
#include "cli/queryreport.h"
#include "cli/recordwriter.h"
#include "events/source/evtx/evtxbackend.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::cli {

struct QueryOptions {
  QString computer;  // "." when none is given
  bool remote = false;
  OutputFormat format = OutputFormat::Csv;
  QString bulkIndex;                    // --bulk, with --format ecs
  bool localTimes = false;              // --local: times in this machine's zone, not UTC
  std::optional<ReportRequest> report;  // a report in place of the format
  int threads = 1;                      // the processors this process may run on by default
  RemoteLogin login;
  // --messages: a Windows tree, none, message catalogs, or (by default) the tree the
  // computer's path lies in
  evtx::Descriptions descriptions{evtx::Descriptions::Mode::Automatic, {}, {}, {}};
  QString queryText;
};

// --make-catalog TREE FILE
struct CatalogRequest {
  QString tree;  // the tree's root
  QString file;
};

// A run, a catalog to make, or an end at once: after the help (status 0) or a bad argument's
// message on standard error (status 1).

struct CommandLine {
  std::optional<QueryOptions> run;
  int exitStatus = 0;
  std::optional<CatalogRequest> makeCatalog;
};

// `args` without the program's name.
CommandLine ParseCommandLine(const QStringList& args);

}  // namespace corvane::cli
