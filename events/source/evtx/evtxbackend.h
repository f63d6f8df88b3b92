// The event source of a computer named by a path: a folder of Windows logs (such as a copy of
// winevt\Logs) or one .evtx file, read by our own EVTX reader.
#pragma once

#include "events/source/eventsource.h"

#include <QString>

#include <vector>

namespace corvane::evtx {

// One log of a path computer.
struct EvtxLog {
  QString name;  // "Application", "Microsoft-Windows-Sysmon/Operational", or a file's channel
  QString path;  // empty for one of the three standard logs that has no file
  qint64 size = 0;
};

// The logs a path names, standard ones first. NotFound when the path does not exist or a
// folder holds none of Application.evtx, Security.evtx and System.evtx; AccessDenied when it
// cannot be read; DamagedData when a single file is not an EVTX log.
Result<std::vector<EvtxLog>> EvtxLogsOf(const QString& path);

// The log name a file of a logs folder stands for: "%4" in the base name is "/".
QString LogNameFromFileName(const QString& fileName);

class EvtxBackend : public Backend {
 public:
  // The moniker's computer is the path ("~" expanded).
  Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) override;
};

}  // namespace corvane::evtx

namespace corvane {

// True for an existing .evtx file or a folder holding at least one .evtx file.
bool IsEvtxComputer(const QString& path);

}  // namespace corvane
