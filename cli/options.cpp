// corvane-query's options: the help text, the reading of each option and its value, and the
// checks of the options that go only with others.
#include "cli/options.h"

#include "cli/exitstatus.h"
#include "events/source/wsman/batchfetcher.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <sched.h>

#include <algorithm>
#include <cstdio>

namespace corvane::cli {

namespace {

const char kHelp[] =
    "Usage: corvane-query [--computer COMPUTER [--user NAME [--password-fd N]] [--batch N]]\n"
    "                     [--format csv|jsonl|xml|ecs|timesketch [--bulk INDEX]] [--local]\n"
    "                     [--messages TREE|CATALOG[,CATALOG...]|none]\n"
    "                     \"WQL text\"\n"
    "       corvane-query [--computer COMPUTER] --report html|xml|csv|rtf|text\n"
    "                     [--columns normal|full] [--table|--blocks] [--indent]\n"
    "                     [--skip-blank] [--output FILE] \"WQL text\"\n"
    "       corvane-query --make-catalog TREE FILE\n"
    "\n"
    "Runs a WQL query over the Windows event logs of a computer and prints every matching\n"
    "object with the properties the query selects: all of them for \"Select *\", or those\n"
    "named (\"Select TimeGenerated, EventCode, Message from ...\") in that order; or\n"
    "the report of the matching events.\n"
    "\n"
    "  --computer NAME  a remote Windows computer: a host name (win1, win1:5986,\n"
    "                   https://win1.example.org:5986/wsman or http://win1:5985/wsman),\n"
    "                   read over WinRM's HTTPS listener or its HTTP listener with every\n"
    "                   message encrypted (a name alone: 5986, then 5985 when nothing\n"
    "                   listens or answers there); or a path (with a \"/\": ./Logs,\n"
    "                   ~/Logs, /mnt/c/...) to a folder of .evtx files (Application.evtx,\n"
    "                   Security.evtx, System.evtx and any other log, e.g. a copy of\n"
    "                   winevt\\Logs), one .evtx file, or a folder or file of systemd\n"
    "                   journal files (e.g. a copy of /var/log/journal). \".\", the\n"
    "                   default, is this machine's own journal as the Application,\n"
    "                   Security and System logs.\n"
    "  --format FORMAT  csv (default): a header line, then one line per object (RFC 4180;\n"
    "                   InsertionStrings joined by line feeds, Data as hexadecimal);\n"
    "                   jsonl: one JSON object per line, the event's named data in\n"
    "                   an EventData object after the properties;\n"
    "                   xml: the event XML of each event (for journal entries, or when\n"
    "                   the query names its properties, an Event element with one\n"
    "                   child per property);\n"
    "                   ecs: one Elastic Common Schema document per line (@timestamp,\n"
    "                   event.*, host.name, log.level, message, winlog.*);\n"
    "                   timesketch: JSON lines with message, datetime and\n"
    "                   timestamp_desc before the properties.\n"
    "  --bulk INDEX     ecs: a {\"create\":{\"_index\":INDEX}} line before each document, so\n"
    "                   the output can be posted to a _bulk endpoint as it is.\n"
    "  --utc, --local   times in UTC (default), or in this machine's time zone: the WMI\n"
    "                   texts of TimeGenerated and TimeWritten with the zone's offset, and\n"
    "                   a report's cells (the event XML keeps its own UTC times).\n"
    "  --messages TREE  the Message of an event whose record carries none: the description\n"
    "                   composed from the message files of the Windows installation at TREE\n"
    "                   (the folder holding Windows/System32, or a folder inside it), found\n"
    "                   through its registry hives; \"none\": the event's data as\n"
    "                   \"Name: value\" lines. By default, the installation the computer's\n"
    "                   path lies in (.../Windows/System32/winevt/Logs), if it lies in one.\n"
    "  --threads N      reads N parts of the logs at once and writes them in order; the\n"
    "                   output is the same whatever N. The default is the number of\n"
    "                   processors this process may run on.\n"
    "  --report FORMAT  the report the window writes, of every event in the order the\n"
    "                   query returns them: html, xml (ISO-8859-1), csv (UTF-8, with a\n"
    "                   byte order mark when it holds more than ASCII), rtf, or text (UTF-8).\n"
    "                   Cells are the list's texts, dates in this user's locale.\n"
    "  --columns SET    the list's Normal (default) or Full column set.\n"
    "  --table          one table row or line per event (default; XML and CSV always);\n"
    "  --blocks         one block per event, a field a line (HTML, RTF, text).\n"
    "  --indent         blocks: the fields after the first indented under it.\n"
    "  --skip-blank     blocks: fields without a value left out.\n"
    "  --output FILE    the report goes to FILE instead of standard output.\n"
    "  --user NAME      logs in to a remote computer as NAME (DOMAIN\\user or user@REALM);\n"
    "                   the password is asked for on the terminal, without echo. Without\n"
    "                   --user, the Kerberos ticket of the current user logs in.\n"
    "  --password-fd N  reads the password from file descriptor N (up to a line end)\n"
    "                   instead; never give a password as an argument.\n"
    "  --batch N        asks a remote computer for N events at a time (1 to 32000; 1000\n"
    "                   by default); a batch too large for the computer's envelope is\n"
    "                   asked for again smaller.\n"
    "  --messages CATALOG  the same from message catalogs (several: comma-separated or\n"
    "                   the option repeated; the first that knows a message gives it).\n"
    "  --make-catalog TREE FILE  writes every message and event definition of the\n"
    "                   Windows installation at TREE into the catalog FILE (SQLite).\n"
    "  --help           shows this text.\n"
    "\n"
    "Examples:\n"
    "  corvane-query --computer ~/Logs \"Select * from Win32_NTLogEvent Where Logfile='System'\"\n"
    "  corvane-query --computer ~/Logs \"Select * from Win32_NTEventlogFile\"\n"
    "  corvane-query --computer ./Security.evtx \"Select TimeGenerated, EventCode from\n"
    "      Win32_NTLogEvent Where EventCode = 4625\"\n"
    "  corvane-query --computer ./Security.evtx \"Select TimeGenerated, EventData.IpAddress\n"
    "      from Win32_NTLogEvent Where EventData.TargetUserName = 'alice'\"\n"
    "\n"
    "An item of an event's named data is the property EventData.Name (EventData and UserData\n"
    "items, a journal entry's fields); Null where the event has none, and on a remote computer.\n"
    "\n"
    "Damaged chunks and records are skipped and reported on standard error.\n"
    "Exit status: 0 success, 1 bad arguments, 2 the query was rejected, 3 the source failed\n"
    "(nothing was read), 4 the report could not be written, 5 some logs could not be read;\n"
    "the others were written (each log that failed is named on standard error).\n";

std::optional<ReportFormat> ReportFormatNamed(const QString& name) {
  for (ReportFormat format : {ReportFormat::Html, ReportFormat::Xml, ReportFormat::Csv,
                              ReportFormat::Rtf, ReportFormat::Text}) {
    if (name == FormatTexts(format).caption.toLower()) {
      return format;
    }
  }
  return std::nullopt;
}

// The processors this process may run on.
int AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1, QThread::idealThreadCount());
}

// A file named for --messages is a catalog unless it lies in a Windows tree and is no SQLite
// database (a log of the tree, say, which names the tree as before).
bool IsCatalogFile(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    return false;
  }
  if (!messages::WindowsTree::RootContaining(path)) {
    return true;
  }
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

CommandLine Refuse(const QString& message) {
  return {std::nullopt, Fail(kExitArguments, message), {}};
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& args) {
  if (!args.isEmpty() && args.front() == u"--make-catalog") {
    if (args.size() != 3) {
      return Refuse(
          QStringLiteral("--make-catalog takes a Windows tree and a file, and nothing "
                         "else"));
    }
    const std::optional<QString> root = messages::WindowsTree::RootContaining(ExpandHome(args[1]));
    if (!root) {
      return Refuse(QStringLiteral("--make-catalog takes a folder that holds Windows/System32; "
                                   "\"%1\" is none")
                        .arg(args[1]));
    }
    CommandLine line;
    line.makeCatalog = CatalogRequest{*root, ExpandHome(args[2])};
    return line;
  }
  QueryOptions options;
  QStringList catalogs;
  bool computerGiven = false;
  bool formatGiven = false;
  bool zoneGiven = false;
  QStringList reportOnly;  // options given that mean something for a report alone
  int threads = 0;
  std::optional<ReportRequest>& report = options.report;
  RemoteLogin& login = options.login;
  QString& queryText = options.queryText;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == u"--help" || arg == u"-h") {
      std::fputs(kHelp, stdout);
      return {};
    }
    if (arg == u"--utc" || arg == u"--local") {
      if (zoneGiven && options.localTimes != (arg == u"--local")) {
        return Refuse(QStringLiteral("give either --utc or --local"));
      }
      zoneGiven = true;
      options.localTimes = arg == u"--local";
      continue;
    }
    if (arg == u"--table" || arg == u"--blocks" || arg == u"--indent" || arg == u"--skip-blank") {
      reportOnly.append(arg);
      continue;
    }
    if (arg == u"--computer" || arg == u"--format" || arg == u"--threads" || arg == u"--report" ||
        arg == u"--columns" || arg == u"--output" || arg == u"--user" || arg == u"--password-fd" ||
        arg == u"--batch" || arg == u"--bulk" || arg == u"--messages") {
      if (i + 1 >= args.size()) {
        return Refuse(QStringLiteral("%1 needs a value (see --help)").arg(arg));
      }
      const QString value = args[++i];
      if (arg == u"--report") {
        const std::optional<ReportFormat> reportFormat = ReportFormatNamed(value);
        if (!reportFormat) {
          return Refuse(QStringLiteral("unknown report format \"%1\": use html, xml, csv, rtf "
                                       "or text")
                            .arg(value));
        }
        report.emplace().format = *reportFormat;
        continue;
      }
      if (arg == u"--columns" || arg == u"--output") {
        reportOnly.append(arg);
        reportOnly.append(value);
        continue;
      }
      if (arg == u"--messages") {
        if (value == u"none") {
          options.descriptions.mode = evtx::Descriptions::Mode::None;
        } else if (IsCatalogFile(ExpandHome(value.section(u',', 0, 0)))) {
          for (const QString& name : value.split(u',', Qt::SkipEmptyParts)) {
            catalogs.append(ExpandHome(name));
          }
        } else if (!messages::WindowsTree::RootContaining(ExpandHome(value))) {
          return Refuse(QStringLiteral("--messages takes \"none\", a folder that holds "
                                       "Windows/System32 or message catalogs; \"%1\" is none")
                            .arg(value));
        } else {
          options.descriptions.mode = evtx::Descriptions::Mode::Tree;
          options.descriptions.tree = ExpandHome(value);
        }
        continue;
      }
      if (arg == u"--user") {
        login.user = value;
        continue;
      }
      if (arg == u"--bulk") {
        // An index name goes into the action line as a JSON string; the index's own rules (no
        // upper case, no spaces, ...) are the server's to judge.
        if (value.isEmpty()) {
          return Refuse(QStringLiteral("--bulk takes the name of an index"));
        }
        options.bulkIndex = value;
        continue;
      }
      if (arg == u"--batch") {
        bool number = false;
        const int batch = value.toInt(&number);
        if (!number || batch < 1 || batch > wsman::EnumerationOptions::kMostElements) {
          return Refuse(QStringLiteral("--batch takes a number of events from 1 to %1, not \"%2\"")
                            .arg(wsman::EnumerationOptions::kMostElements)
                            .arg(value));
        }
        login.batch = batch;
        continue;
      }
      if (arg == u"--password-fd") {
        bool number = false;
        login.passwordFd = value.toInt(&number);
        if (!number || login.passwordFd < 0) {
          return Refuse(QStringLiteral("--password-fd takes a file descriptor number, not \"%1\"")
                            .arg(value));
        }
        continue;
      }
      formatGiven = formatGiven || arg == u"--format";
      if (arg == u"--computer") {
        options.computer = value;
        computerGiven = true;
      } else if (arg == u"--threads") {
        bool number = false;
        threads = value.toInt(&number);
        if (!number || threads < 1 || threads > 256) {
          return Refuse(
              QStringLiteral("--threads takes a number from 1 to 256, not \"%1\"").arg(value));
        }
      } else if (const std::optional<OutputFormat> format = OutputFormatNamed(value)) {
        options.format = *format;
      } else {
        return Refuse(
            QStringLiteral("unknown format \"%1\": use csv, jsonl, xml, ecs or timesketch")
                .arg(value));
      }
    } else if (arg.startsWith(u"--")) {
      return Refuse(QStringLiteral("unknown option \"%1\" (see --help)").arg(arg));
    } else if (queryText.isEmpty()) {
      queryText = arg;
    } else {
      return Refuse(QStringLiteral("give the query as one argument, in quotes"));
    }
  }
  if (queryText.isEmpty()) {
    return Refuse(QStringLiteral("no query given (see --help)"));
  }
  if (report && formatGiven) {
    return Refuse(QStringLiteral("give either --format or --report"));
  }
  if (report) {
    report->localTimes = options.localTimes;
  }
  if (options.localTimes &&
      (options.format == OutputFormat::Ecs || options.format == OutputFormat::Timesketch)) {
    return Refuse(
        QStringLiteral("--local goes with csv, jsonl, xml and reports: ecs and "
                       "timesketch write UTC, as those tools read it"));
  }
  if (!options.bulkIndex.isEmpty() && options.format != OutputFormat::Ecs) {
    return Refuse(QStringLiteral("--bulk goes with --format ecs"));
  }
  for (qsizetype i = 0; i < reportOnly.size(); ++i) {
    const QString& option = reportOnly[i];
    if (!report) {
      return Refuse(QStringLiteral("%1 goes with --report (see --help)").arg(option));
    }
    if (option == u"--table" || option == u"--blocks") {
      report->table = option == u"--table";
    } else if (option == u"--indent") {
      report->indent = true;
    } else if (option == u"--skip-blank") {
      report->skipBlank = true;
    } else if (option == u"--output") {
      report->output = reportOnly[++i];
    } else if (const QString& set = reportOnly[++i]; set == u"normal" || set == u"full") {
      report->columns = set == u"normal" ? NormalColumnSet() : FullColumnSet();
    } else {
      return Refuse(QStringLiteral("unknown column set \"%1\": use normal or full").arg(set));
    }
  }
  if (!computerGiven) {
    options.computer = QStringLiteral(".");
  }
  options.remote = ClassifyComputer(options.computer) == ComputerKind::Remote;
  if (!login.user.isEmpty() && !options.remote) {
    return Refuse(QStringLiteral("--user goes with a remote computer; \"%1\" is a path")
                      .arg(options.computer));
  }
  if (login.passwordFd >= 0 && login.user.isEmpty()) {
    return Refuse(QStringLiteral("--password-fd goes with --user"));
  }
  options.descriptions.language = QLocale::system().name();
  if (!catalogs.isEmpty()) {
    if (options.descriptions.mode != evtx::Descriptions::Mode::Automatic) {
      return Refuse(QStringLiteral("--messages takes a tree, catalogs or none, not a mix"));
    }
    // Read here, once, so that a damaged catalog ends the run before any log is opened.
    std::vector<std::shared_ptr<const messages::MessageCatalog>> read;
    for (const QString& name : catalogs) {
      Result<messages::MessageCatalog> catalog = messages::MessageCatalog::Read(name);
      if (!catalog) {
        return {std::nullopt, Fail(kExitArguments, catalog.error().Describe()), {}};
      }
      read.push_back(std::make_shared<const messages::MessageCatalog>(std::move(catalog).value()));
    }
    options.descriptions.mode = evtx::Descriptions::Mode::Catalogs;
    options.descriptions.catalogs =
        messages::DescriptionResolver::ForCatalogs(read, options.descriptions.language);
  }
  options.threads = threads == 0 ? AvailableProcessors() : threads;
  return {std::move(options), 0, {}};
}

}  // namespace corvane::cli
