// The event source of a computer named by a path: a folder of Windows logs (such as a copy of
// winevt\Logs) or one .evtx file, read by our own EVTX reader.
#pragma once

#include "events/messages/descriptionresolver.h"
#include "events/source/eventsource.h"

#include <QString>

#include <vector>

namespace corvane::evtx {

// One log of a path computer.
struct EvtxLog {
  QString name;  // "Application", "Microsoft-Windows-Sysmon/Operational", or a file's channel
  QString path;  // empty for one of the three standard logs that has no file
  qint64 size = 0;
  // The ComputerName of every record, when that is known (a case's log whose templates name one
  // computer): a condition on it is then settled for the whole log, not tested event by event.
  QString computer = {};
};

// The logs a path names, standard ones first. NotFound when the path does not exist or a
// folder holds none of Application.evtx, Security.evtx and System.evtx; AccessDenied when it
// cannot be read; DamagedData when a single file is not an EVTX log.
Result<std::vector<EvtxLog>> EvtxLogsOf(const QString& path);

// The log name a file of a logs folder stands for: "%4" in the base name is "/".
QString LogNameFromFileName(const QString& fileName);

// Where the Message of a record without one of its own comes from. Unless None, a log's
// LocaleMetaData file beside it (the user's LCID, then 1033, then any) comes before the tree.
struct Descriptions {
  enum class Mode {
    None,       // the event's data as "Name: value" lines
    Automatic,  // the Windows tree the computer's path lies in, when it lies in one
    Tree,       // the Windows tree at `tree`
    Catalogs,   // `catalogs`, read before
  };
  Mode mode = Mode::None;
  QString tree;
  QString language;  // of the user: "de-DE"; empty for en-US
  std::shared_ptr<const messages::DescriptionResolver> catalogs;
};

// The resolver `descriptions` asks for with the computer at `path`; null when none.
std::shared_ptr<const messages::DescriptionResolver> ResolverFor(const Descriptions& descriptions,
                                                                 const QString& path);

class EvtxBackend : public Backend {
 public:
  // A result read in parts (ExecQueryParts) holds about this many chunks (16 MiB of files) a
  // part: enough parts to keep two threads busy to the end, few enough that joining them costs
  // little. Larger logs are split into ranges of chunks; smaller ones that follow each other
  // share a part.
  static constexpr size_t kChunksPerPart = 256;

  explicit EvtxBackend(size_t chunksPerPart = kChunksPerPart, Descriptions descriptions = {})
      : m_chunksPerPart(chunksPerPart), m_descriptions(std::move(descriptions)) {}

  // The moniker's computer is the path ("~" expanded).
  Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) override;

  // A service over the logs given (one computer of a case, the three standard logs first, a
  // standard log without a file with an empty path), read as a folder's logs are, with the
  // descriptions the folder `place` is given.
  std::unique_ptr<EventService> ConnectLogs(std::vector<EvtxLog> logs, const QString& place) const;

 private:
  size_t m_chunksPerPart;
  Descriptions m_descriptions;
};

}  // namespace corvane::evtx

namespace corvane {

// True for an existing .evtx file or a folder holding at least one .evtx file.
bool IsEvtxComputer(const QString& path);

}  // namespace corvane
