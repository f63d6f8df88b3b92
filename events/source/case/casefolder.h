// A case: one folder holding the logs of several computers, such as a collection of an
// incident with a folder per host, or a heap of .evtx files of several hosts in one place.
// Finding its computers walks the folders below it and reads a few chunks spread over each
// log, so the files of each computer are known before any query reads them.
#pragma once

#include "events/source/result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane::wql {
class Query;
}

namespace corvane::cases {

// One .evtx file of a computer of the case.
struct CaseLog {
  QString name;  // the log: "Security", "Microsoft-Windows-Sysmon/Operational"
  QString path;
  qint64 size = 0;
  // The one computer its sampled chunks name, or empty (forwarded events of several
  // computers, an empty file). Only a guess: see MayHoldEventsOf.
  QString sampledComputer;
};

struct CaseComputer {
  // The Computer its logs' events carry (the one most of its standard logs name), or for logs
  // that name none the folder they lie in below the case (its first component: "WS01" of
  // WS01/C/Windows/...). A folder of one computer's logs holds logs that name another (from
  // before the computer was renamed, forwarded events): they stay with that computer, and
  // only a folder in which two computers have standard logs of their own is a heap of two.
  QString name;
  // The folder of its logs (the first, when several hold them), for the details and lookups.
  QString place;
  // Its .evtx files: one per log first (the three standard logs, then the others by name),
  // then further copies of a log in the order found.
  std::vector<CaseLog> logs;
  // A folder of journal files, read by the journal reader; empty for Windows logs.
  QString journalFolder;
};

struct CaseFolder {
  QString root;                         // the folder opened, absolute
  std::vector<CaseComputer> computers;  // by name, without regard to case
  QStringList warnings;                 // folders left unsearched, files that could not be read
  // True when the folder itself is the logs folder of one computer, as a copy of winevt\Logs
  // or of a journal folder is: it opens as it always has. Logs of one computer found deeper
  // (WS01/C/Windows/System32/winevt/Logs) open as that computer through the case.
  bool OneComputerFolder() const;
  // Logs of more than one computer.
  bool IsCase() const { return computers.size() > 1; }
};

// The computers of the folder at `path` (absolute or relative), searched to any depth but not
// through symbolic links, at most kMostFolders folders. NotFound when none holds a log.
Result<CaseFolder> FindComputers(const QString& path);

inline constexpr int kMostFolders = 20000;

// False only when no event of the log can satisfy the query's condition on its computer and
// log: every computer the file's records name is known (from its templates, read once and
// kept for the run) and none can. A file whose computers cannot be known so is read.
bool MayHoldEventsOf(const CaseLog& log, const wql::Query& query);
// The one computer every record of the log names, when its templates prove it (read once and
// kept for the run, as for MayHoldEventsOf); empty otherwise.
QString OnlyComputerOf(const CaseLog& log);

// True for a folder that holds the logs of more than one computer.
bool IsCaseFolder(const QString& path);

}  // namespace corvane::cases
