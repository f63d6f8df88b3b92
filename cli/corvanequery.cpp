// corvane-query: prints the events a WQL query selects from a folder of Windows logs, one
// .evtx file or a remote Windows computer, as CSV, JSON lines or event XML, or writes their
// report in one of the window's five report formats. Scriptable, and what the cross-checks
// drive. Here: the order of one run; the options are in options.cpp, the formats' writers
// behind recordwriter.h, the report in queryreport.cpp, the remote login in
// commandlineremote.cpp.
#include "cli/commandlineremote.h"
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/queryrecords.h"
#include "cli/queryreport.h"
#include "cli/recordwriter.h"
#include "events/messages/messagecatalog.h"
#include "events/source/case/casefolder.h"
#include "events/source/wql/query.h"

#include <QStringList>

using namespace corvane;
using namespace corvane::cli;

int main(int argc, char** argv) {
  // No QCoreApplication: nothing here needs an event loop or the application's settings, and
  // its set-up is a good part of a short run's start-up.
  QStringList args;
  for (int i = 1; i < argc; ++i) {
    args.append(QString::fromLocal8Bit(argv[i]));
  }
  const CommandLine commandLine = ParseCommandLine(args);
  if (commandLine.makeCatalog) {
    QStringList warnings;
    const messages::MessageCatalog catalog =
        messages::MessageCatalog::FromTree(commandLine.makeCatalog->tree, &warnings);
    ReportWarnings(warnings);
    if (const Status written = catalog.Write(commandLine.makeCatalog->file); !written) {
      return Fail(kExitOutput, written.error().Describe());
    }
    return 0;  // damaged files skipped, as a walk skips damaged records
  }
  if (!commandLine.run) {
    return commandLine.exitStatus;
  }
  const QueryOptions& options = *commandLine.run;
  if (options.remote) {
    if (const Status ready = SetUpRemote(options.computer, options.login); !ready) {
      return Fail(kExitArguments, ready.error().Describe());
    }
  }

  // Parsed here too, so that a rejected query fails before any file is opened and the CSV
  // header names the columns of the class even when nothing matches.
  Result<wql::Query> parsed = wql::Query::Parse(options.queryText);
  if (!parsed) {
    return Fail(kExitQuery, parsed.error().Describe(options.queryText));
  }
  const bool logList = parsed.value().eventClass() == EventClass::NTEventlogFile;
  if (options.report) {
    if (logList) {
      return Fail(kExitArguments, QStringLiteral("a report lists events: query Win32_NTLogEvent"));
    }
    return WithSkippedLogs(WriteQueryReport(options.computer, options.queryText, *options.report,
                                            options.descriptions));
  }
  if (logList &&
      (options.format == OutputFormat::Ecs || options.format == OutputFormat::Timesketch)) {
    return Fail(kExitArguments,
                QStringLiteral("ecs and timesketch list events: query Win32_NTLogEvent"));
  }
  RecordSelection selection = SelectionOf(parsed.value());
  // The logs of a case of several computers are told apart by their computer.
  if (logList && selection.allProperties &&
      ClassifyComputer(options.computer) == ComputerKind::Path &&
      cases::IsCaseFolder(options.computer)) {
    selection.properties.insert(selection.properties.begin(), Property::ComputerName);
  }
  selection.bulkIndex = options.bulkIndex;
  selection.localTimes = options.localTimes;
  return WithSkippedLogs(WriteQueryRecords(options.computer, options.queryText, options.format,
                                           selection, options.threads, options.descriptions));
}
