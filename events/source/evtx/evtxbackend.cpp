// Connects to a path, lists its logs, and runs WQL queries over them: Logfile conditions pick
// the files before any record is read, and the cheap properties are tested first.
#include "events/source/evtx/evtxbackend.h"

#include "events/messages/localemetadatafile.h"
#include "events/source/advice.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/memorysource.h"
#include "events/source/wql/query.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace corvane::evtx {
namespace {

// The LocaleMetaData files beside a result's logs, each read once for all the parts that read
// its log; its warnings go to the first part that asks.
class MetaDataFiles {
 public:
  explicit MetaDataFiles(quint32 lcid) : m_lcid(lcid) {}

  // A null metaData means that no file was found, that it failed to load, or that it held no
  // descriptions. The file name is set as soon as a file is found, even when loading it fails.
  struct Found {
    std::shared_ptr<const messages::LocaleMetaData> metaData;
    QString fileName;  // "LocaleMetaData/Security_1033.MTA"
    QStringList warnings;
  };
  // The lock is held through the load, so two parts that ask for the same log at once cannot both
  // read its file: the second waits and gets the stored answer.
  Found For(const QString& evtxPath) {
    const std::lock_guard lock(m_mutex);
    auto it = m_files.find(evtxPath);
    if (it != m_files.end()) {
      return {it->second.metaData, it->second.fileName, {}};
    }
    Found found;
    const QString path = messages::FindLocaleMetaDataFile(evtxPath, m_lcid);
    if (!path.isEmpty()) {
      const QFileInfo info(path);
      found.fileName = info.dir().dirName() + u'/' + info.fileName();
      Result<messages::LocaleMetaData> loaded = messages::LocaleMetaData::Load(path);
      if (!loaded) {
        // A file that fails to load costs the query only its descriptions: the error becomes a
        // warning and the walk goes on.
        found.warnings.append(loaded.error().message);
      } else {
        found.warnings = loaded.value().warnings();
        if (loaded.value().descriptionCount() > 0) {
          found.metaData =
              std::make_shared<const messages::LocaleMetaData>(std::move(loaded).value());
        }
      }
    }
    // What is stored leaves the warnings out, which is how later askers get none. A missing or
    // failed file is stored as well, so the search and the load are not tried again for that log.
    m_files.emplace(evtxPath, Found{found.metaData, found.fileName, {}});
    return found;
  }

 private:
  quint32 m_lcid;
  std::mutex m_mutex;
  std::map<QString, Found> m_files;
};

// LogsOf fills the first places of its list in this order and finds a log's place by its index
// here, so the two must stay in step.
const QStringList kStandardLogs = {QStringLiteral("Application"), QStringLiteral("Security"),
                                   QStringLiteral("System")};

bool IsEvtxName(const QString& fileName) {
  return fileName.endsWith(QLatin1String(".evtx"), Qt::CaseInsensitive);
}

// The channel of the first readable record, for a computer that is one file.
QString ChannelOf(const EvtxFile& file, std::shared_ptr<TemplateCache> templates) {
  EvtxReader reader(file, 0, file.chunkOrder().size(), std::move(templates));
  EvtxEvent event;
  // At most 16 records are tried, so a file whose events name no channel does not have to be read
  // to its end. The empty result makes LogsOf fall back on the file name.
  for (int tries = 0; tries < 16; ++tries) {
    const EvtxRecord* record = reader.Next();
    if (!record) {
      break;
    }
    event.Reset(record);
    const QString channel = event.Channel();
    if (!channel.isEmpty()) {
      return channel;
    }
  }
  return {};
}

// The costs are relative ranks handed to Query::OrderByCost: a Logfile condition (1) ranks far
// ahead of one on Message (10). They must not affect which events match.
int PropertyCost(Property property) {
  switch (property) {
    case Property::Logfile:
    case Property::CategoryString:
    case Property::TimeWritten:
      return 1;
    case Property::RecordNumber:
    case Property::EventCode:
    case Property::EventIdentifier:
    case Property::Category:
    case Property::Type:
      return 2;
    case Property::SourceName:
    case Property::ComputerName:
    case Property::TimeGenerated:
      return 3;
    case Property::User:
      return 4;
    case Property::Data:
    case Property::InsertionStrings:
      return 8;
    case Property::Message:
      return 10;
    // A property not listed ranks between User (4) and the event's data (8).
    default:
      return 5;
  }
}

// A log, or a range of its chunks read from a file opened once for all its ranges.
struct LogPiece {
  EvtxLog log;
  std::shared_ptr<const EvtxFile> file;  // null: opened when reached, the whole log read
  // The range is half open, counted in places of the file's chunkOrder(): first is read, end is
  // not. Both stay 0 and unused while file is null.
  size_t first = 0;
  size_t end = 0;
};

// The one file of a computer that is a single .evtx file, as opening it to learn its channel
// left it: open, and with the templates of its first records compiled. The first query takes
// it instead of opening and compiling again; a later one opens the file anew, as it may have
// changed since.
struct OpenedLog {
  QString path;  // the log's, as EvtxLog::path gives it
  std::shared_ptr<const EvtxFile> file;
  std::shared_ptr<TemplateCache> templates;
};

// The logs of one query's result that could not be read, shared by the parts that walk it: a
// log that fails is stepped over while another may still be read, and the last to fail, when
// none could be, ends the walk with its error.
class UnreadableLogs {
 public:
  // The count is of logs, not of pieces or parts. A log split into ranges is already open, so it
  // takes a place in the count but does not fail here.
  explicit UnreadableLogs(size_t logs) : m_logs(logs) {}
  // Whether the walk goes on past this log.
  bool StepOver() {
    const std::lock_guard lock(m_mutex);
    // With three logs, the first two failures give true and the third gives false. With a single
    // log its first failure already ends the walk.
    return ++m_failed < m_logs;
  }

 private:
  std::mutex m_mutex;
  size_t m_logs;
  size_t m_failed = 0;
};

// The logs of the folder's list that the query may hold events of but that have no file.
QStringList AbsentLogsOf(const std::vector<EvtxLog>& logs, const wql::Query& query) {
  QStringList absent;
  for (const EvtxLog& log : logs) {
    // An empty path marks a standard log that LogsOf listed without finding its file.
    if (log.path.isEmpty() && query.MayMatchLog(log.name)) {
      absent.append(log.name);
    }
  }
  return absent;
}

// Walks the selected logs one after another and hands out matching events. Nothing is parsed or
// opened until the first Next, which runs Start; the setters that Start or the readers depend on
// must therefore be called before it. One EvtxEvent is reused for all records, so a returned event
// holds only until the following Next.
class EvtxCursor : public EventCursor {
 public:
  // The whole result: every log the query may hold events of.
  EvtxCursor(std::vector<EvtxLog> logs, QString queryText, OpenedLog opened = {})
      : m_logs(std::move(logs)), m_queryText(std::move(queryText)), m_opened(std::move(opened)) {
    // Without templates from an opened file, the empty cache made with the member stays, so the
    // readers have one to share either way.
    if (m_opened.templates) {
      m_templates = std::move(m_opened.templates);
    }
  }
  // A part of it: the pieces, chosen by the caller, in order.
  EvtxCursor(std::vector<LogPiece> pieces, QString queryText,
             std::shared_ptr<UnreadableLogs> unreadable)
      : m_queryText(std::move(queryText)),
        m_selected(std::move(pieces)),
        m_givenPieces(true),
        m_unreadable(std::move(unreadable)) {}

  Result<const EventObject*> Next() override {
    // An error is final: once set, each later call returns it again instead of resuming the walk.
    if (m_error) {
      return *m_error;
    }
    if (!m_query) {
      if (Status started = Start(); !started) {
        m_error = started.error();
        return *m_error;
      }
    }
    // Queries for the log files themselves are answered from the objects Start built, without
    // opening a file.
    if (m_query->eventClass() == EventClass::NTEventlogFile) {
      while (m_nextLog < m_logObjects.size()) {
        const MemoryEvent& log = m_logObjects[m_nextLog++];
        if (m_query->Matches(log)) {
          return static_cast<const EventObject*>(&log);
        }
      }
      return static_cast<const EventObject*>(nullptr);
    }
    // Each turn opens the next piece if no reader is active, then takes one record. A piece that
    // ends or cannot be opened leads to another turn, a record that does not match likewise.
    for (;;) {
      if (!m_reader) {
        if (m_nextLog >= m_selected.size()) {
          // The total may rest on listed file sizes while the readers count their own bytes, so
          // the two are set equal here to let Progress end at 1.
          m_done = m_total;
          return static_cast<const EventObject*>(nullptr);
        }
        // The index moves on before the file is opened, so stepping over a failed log continues
        // with the one after it.
        const LogPiece& piece = m_selected[m_nextLog++];
        if (piece.file) {
          // The reader is built on a plain reference, so the cursor holds its own share of the
          // file for as long as it reads.
          m_file = piece.file;
          m_reader = std::make_unique<EvtxReader>(*m_file, piece.first, piece.end, m_templates);
        } else {
          Result<std::unique_ptr<EvtxFile>> file = EvtxFile::Open(piece.log.path);
          if (!file) {
            // Only the failure that leaves no readable log in the whole result becomes the
            // cursor's error; earlier ones are noted as skipped logs.
            if (!m_unreadable->StepOver()) {
              m_error = file.error();
              return *m_error;
            }
            m_skipped.push_back(SkippedLog{piece.log.name, file.error()});
            // Start counted this log's listed size in the total, so it is added as done although
            // nothing was read.
            m_done += piece.log.size;
            continue;
          }
          m_file = std::move(file).value();
          m_reader =
              std::make_unique<EvtxReader>(*m_file, 0, m_file->chunkOrder().size(), m_templates);
        }
        m_event.SetLogfile(piece.log.name);
        if (m_metaDataFiles) {
          MetaDataFiles::Found found = m_metaDataFiles->For(piece.log.path);
          m_warnings += found.warnings;
          // This is set for each piece even when nothing was found, so that one log's descriptions
          // do not carry over to the events of the next.
          m_event.SetLocaleMetaData(std::move(found.metaData), std::move(found.fileName));
        }
        // Decided once per piece, so that a query which only names the log need not test each
        // record. A log that carries a computer name is asked about with that name too.
        m_everyEvent = piece.log.computer.isEmpty()
                           ? m_query->MatchesEveryEventOfLog(piece.log.name)
                           : m_query->MatchesEveryEventOfLogOf(piece.log.computer, piece.log.name);
      }
      const EvtxRecord* record = m_reader->Next();
      if (!record) {
        // The warnings and the byte count are taken while the reader still exists; both would be
        // lost with it.
        m_warnings += m_reader->TakeWarnings();
        m_done += m_reader->bytesToRead();
        // The reader goes before the file it was built on.
        m_reader.reset();
        m_file.reset();
        continue;
      }
      m_event.Reset(record);
      if (m_everyEvent || m_query->Matches(m_event)) {
        return static_cast<const EventObject*>(&m_event);
      }
    }
  }

  std::optional<double> Progress() const override {
    // The total is 0 before the first Next and stays 0 for a query over log files, so neither
    // reports progress.
    if (m_total <= 0) {
      return std::nullopt;
    }
    // Finished pieces plus the active reader's share: with a total of 200, 100 done and 50 from
    // the reader, the result is 0.75. The cap at 1 covers a reader that counts more than the
    // listed size.
    const qint64 done = m_done + (m_reader ? m_reader->bytesDone() : 0);
    return std::min(1.0, double(done) / double(m_total));
  }

  void SetDescriptions(std::shared_ptr<const messages::DescriptionResolver> resolver,
                       std::shared_ptr<MetaDataFiles> metaDataFiles) {
    m_event.SetDescriptions(resolver);
    // The missing MetaDataFiles is what switches descriptions off. A null resolver alone does not,
    // as the LocaleMetaData files may still supply them.
    m_event.SetDescriptionsOff(!metaDataFiles);
    m_descriptions = std::move(resolver);
    m_metaDataFiles = std::move(metaDataFiles);
  }

  // Both cursors then share one cache, so templates compiled by this one need not be compiled
  // again. It reaches only the readers that next opens afterwards; a cursor of another type is
  // left alone.
  void HandOn(EventCursor& next) override {
    if (auto* cursor = dynamic_cast<EvtxCursor*>(&next)) {
      cursor->m_templates = m_templates;
    }
  }

  QStringList TakeWarnings() override {
    // A reader in the middle of its log is asked as well, so its warnings need not wait for the
    // log's end.
    if (m_reader) {
      m_warnings += m_reader->TakeWarnings();
    }
    if (m_descriptions) {
      m_warnings += m_descriptions->TakeWarnings();
    }
    QStringList taken;
    taken.swap(m_warnings);
    return taken;
  }

  std::vector<SkippedLog> TakeSkippedLogs() override { return std::exchange(m_skipped, {}); }

  // Each log named (case folded) begins at the chunk that holds its record of that number.
  void SetAfter(QHash<QString, qint64> lastNumbers) { m_after = std::move(lastNumbers); }

  QStringList AbsentLogs() const override { return m_absent; }
  void SetAbsentLogs(QStringList absent) { m_absent = std::move(absent); }

 private:
  // Runs once, from the first Next: parses the query, then selects the logs and sums their sizes.
  // An error in the query text therefore shows up at the first Next, not when the cursor is made.
  Status Start() {
    Result<wql::Query> parsed = wql::Query::Parse(m_queryText);
    if (!parsed) {
      return parsed.error();
    }
    m_query = std::make_unique<wql::Query>(std::move(parsed).value());
    m_query->OrderByCost(PropertyCost);
    if (m_query->eventClass() == EventClass::NTEventlogFile) {
      // Every listed log gets an object, including a standard log without a file, whose size is 0.
      for (const EvtxLog& log : m_logs) {
        MemoryEvent object(EventClass::NTEventlogFile);
        object.Set(Property::LogfileName, log.name);
        object.Set(Property::FileSize, log.size);
        m_logObjects.push_back(std::move(object));
      }
      return {};
    }
    // A part's pieces were already selected by ExecQueryParts, which also gives the absent logs to
    // its first part.
    if (!m_givenPieces) {
      m_absent = AbsentLogsOf(m_logs, *m_query);
      for (const EvtxLog& log : m_logs) {
        if (log.path.isEmpty() || !m_query->MayMatchLog(log.name)) {
          continue;
        }
        // The file left open by Connect serves only the log with the same path; for others this is
        // null.
        std::shared_ptr<const EvtxFile> file =
            m_opened.path == log.path ? m_opened.file : std::shared_ptr<const EvtxFile>();
        // The keys are case folded, so "SECURITY" and "Security" find the same entry.
        const auto after = m_after.constFind(log.name.toCaseFolded());
        if (after != m_after.constEnd() && !file) {
          // Opened here to find where to begin; one that cannot be is failed by Next as the
          // whole walk fails it.
          if (Result<std::unique_ptr<EvtxFile>> opened = EvtxFile::Open(log.path); opened) {
            file = std::move(opened).value();
          }
        }
        if (!file) {
          // Left unopened until Next reaches it, so a folder of many logs does not hold all its
          // files open at once.
          m_selected.push_back(LogPiece{log, nullptr, 0, 0});
          continue;
        }
        size_t first = 0;
        // Without a positive number, or when PlaceAfter finds no place, the log is read from its
        // first chunk. The sign is tested before the cast, as a negative number would turn into a
        // huge unsigned one.
        if (after != m_after.constEnd() && after.value() > 0) {
          first = file->PlaceAfter(quint64(after.value())).value_or(0);
        }
        m_selected.push_back(LogPiece{log, file, first, file->chunkOrder().size()});
      }
    }
    // The selected piece now holds its own share of the file; if the query did not select the log,
    // this lets the file go.
    m_opened = {};
    // A cursor for the whole result makes its own count, one piece per log. Parts bring a shared
    // one, so a part whose logs all fail does not end with an error while another part can still
    // read.
    if (!m_unreadable) {
      m_unreadable = std::make_shared<UnreadableLogs>(m_selected.size());
    }
    // An opened piece counts the bytes of its range alone, an unopened one its listed size.
    for (const LogPiece& piece : m_selected) {
      m_total +=
          piece.file ? EvtxReader::RangeBytes(*piece.file, piece.first, piece.end) : piece.log.size;
    }
    return {};
  }

  std::vector<EvtxLog> m_logs;
  QString m_queryText;
  OpenedLog m_opened;  // until Start: a file of m_logs already open
  std::unique_ptr<wql::Query> m_query;
  std::vector<MemoryEvent> m_logObjects;
  std::vector<LogPiece> m_selected;
  bool m_givenPieces = false;
  size_t m_nextLog = 0;
  std::shared_ptr<const EvtxFile> m_file;
  // Shared by the readers of its logs and handed on to the next cursor of the thread.
  std::shared_ptr<TemplateCache> m_templates = std::make_shared<TemplateCache>();
  std::unique_ptr<EvtxReader> m_reader;
  EvtxEvent m_event;
  std::shared_ptr<const messages::DescriptionResolver> m_descriptions;
  std::shared_ptr<MetaDataFiles> m_metaDataFiles;
  bool m_everyEvent = false;                     // the query holds for every event of the open log
  std::shared_ptr<UnreadableLogs> m_unreadable;  // of the whole result
  std::vector<SkippedLog> m_skipped;
  QHash<QString, qint64> m_after;
  QStringList m_absent;
  QStringList m_warnings;
  qint64 m_total = 0;
  qint64 m_done = 0;
  std::optional<Error> m_error;
};

class EvtxService : public EventService {
 public:
  EvtxService(std::vector<EvtxLog> logs, size_t chunksPerPart, OpenedLog opened,
              std::shared_ptr<const messages::DescriptionResolver> descriptions,
              std::shared_ptr<MetaDataFiles> metaDataFiles)
      : m_logs(std::move(logs)),
        m_chunksPerPart(std::max<size_t>(1, chunksPerPart)),
        m_opened(std::move(opened)),
        m_descriptions(std::move(descriptions)),
        m_metaDataFiles(std::move(metaDataFiles)) {}

  std::unique_ptr<EventCursor> ExecQuery(const QString& queryText, int) override {
    // The exchange empties m_opened, so just one query receives the file that Connect opened.
    auto cursor = std::make_unique<EvtxCursor>(m_logs, queryText, std::exchange(m_opened, {}));
    cursor->SetDescriptions(m_descriptions, m_metaDataFiles);
    return cursor;
  }

  std::unique_ptr<EventCursor> ExecQueryAfter(const QString& queryText,
                                              const QHash<QString, qint64>& lastNumbers) override {
    auto cursor = std::make_unique<EvtxCursor>(m_logs, queryText, std::exchange(m_opened, {}));
    cursor->SetDescriptions(m_descriptions, m_metaDataFiles);
    cursor->SetAfter(lastNumbers);
    return cursor;
  }

  // The logs the query may hold events of, in parts of about m_chunksPerPart chunks. Only a
  // log to be split is opened here (once for all its ranges); the others are opened when their
  // part reaches them, one at a time, as the whole walk opens them. A file that cannot be
  // opened joins a part whole, and fails where the whole walk would.
  std::vector<std::unique_ptr<EventCursor>> ExecQueryParts(const QString& queryText,
                                                           int flags) override {
    std::vector<std::unique_ptr<EventCursor>> parts;
    const Result<wql::Query> parsed = wql::Query::Parse(queryText);
    // A query that does not parse, or asks for log files, produces no parts here. It falls through
    // to ExecQuery, whose cursor reports the parse error at its first Next.
    if (parsed && parsed.value().eventClass() == EventClass::NTLogEvent) {
      size_t selected = 0;
      for (const EvtxLog& log : m_logs) {
        selected += !log.path.isEmpty() && parsed.value().MayMatchLog(log.name);
      }
      const auto unreadable = std::make_shared<UnreadableLogs>(selected);
      std::vector<LogPiece> group;
      size_t groupChunks = 0;
      // Turns the small logs gathered so far into one part. The group is cleared explicitly
      // because a moved-from vector has no guaranteed content.
      const auto flush = [&] {
        if (!group.empty()) {
          parts.push_back(std::make_unique<EvtxCursor>(std::move(group), queryText, unreadable));
          static_cast<EvtxCursor&>(*parts.back()).SetDescriptions(m_descriptions, m_metaDataFiles);
          group.clear();
          groupChunks = 0;
        }
      };
      for (const EvtxLog& log : m_logs) {
        if (log.path.isEmpty() || !parsed.value().MayMatchLog(log.name)) {
          continue;
        }
        // The chunks that the listed size suggests, rounded up: a header block with two and a half
        // chunks after it gives 3, and a file no larger than the header gives 0. It decides
        // whether opening the file for a split is worthwhile.
        const size_t listedChunks =
            size_t(std::max<qint64>(0, log.size - kFileHeaderBlock) + kChunkSize - 1) / kChunkSize;
        // Three states: a file, an error, or a null pointer for a log too small to be opened here.
        Result<std::shared_ptr<const EvtxFile>> opened = std::shared_ptr<const EvtxFile>();
        if (listedChunks >= m_chunksPerPart) {
          if (m_opened.file && m_opened.path == log.path) {
            opened = std::exchange(m_opened, {}).file;
          } else if (Result<std::unique_ptr<EvtxFile>> file = EvtxFile::Open(log.path); file) {
            opened = std::shared_ptr<const EvtxFile>(std::move(file).value());
          } else {
            opened = file.error();
          }
        }
        // A failed open and an unopened log both count 0 chunks, and so join the group whole.
        const size_t chunks = opened && opened.value() ? opened.value()->chunkOrder().size() : 0;
        if (chunks < m_chunksPerPart) {
          group.push_back(LogPiece{log, nullptr, 0, 0});
          // Even an empty log counts as one chunk, so a folder of many tiny logs is still divided.
          // With 4 chunks per part, four such logs fill a part.
          groupChunks += std::max<size_t>(1, listedChunks);
          if (groupChunks >= m_chunksPerPart) {
            flush();
          }
          continue;
        }
        const std::shared_ptr<const EvtxFile> file = std::move(opened).value();
        // The waiting small logs go out first, so the parts keep the order of the log list.
        flush();
        // Rounded up, then divided evenly: 10 chunks at 4 per part give 3 ranges, 0 to 3, 3 to 6
        // and 6 to 10. Each end is the next range's start, so no chunk is missed or read twice.
        const size_t count = (chunks + m_chunksPerPart - 1) / m_chunksPerPart;
        for (size_t i = 0; i < count; ++i) {
          parts.push_back(std::make_unique<EvtxCursor>(
              std::vector<LogPiece>{
                  LogPiece{log, file, chunks * i / count, chunks * (i + 1) / count}},
              queryText, unreadable));
          static_cast<EvtxCursor&>(*parts.back()).SetDescriptions(m_descriptions, m_metaDataFiles);
        }
      }
      flush();
      if (!parts.empty()) {
        // Only the first part carries the absent logs, so that they are reported once for the
        // whole result.
        static_cast<EvtxCursor&>(*parts.front())
            .SetAbsentLogs(AbsentLogsOf(m_logs, parsed.value()));
      }
    }
    // One part gains nothing over the plain walk, and no parts would leave the caller without a
    // cursor, so both cases return a single whole cursor.
    if (parts.size() < 2) {
      parts.clear();
      parts.push_back(ExecQuery(queryText, flags));
    }
    return parts;
  }

 private:
  std::vector<EvtxLog> m_logs;
  size_t m_chunksPerPart;
  OpenedLog m_opened;
  std::shared_ptr<const messages::DescriptionResolver> m_descriptions;
  std::shared_ptr<MetaDataFiles> m_metaDataFiles;  // null when descriptions are off
};

}  // namespace

// Event log files write the slash of a channel name as %4: "Example%4Operational.evtx" becomes
// "Example/Operational". A name without the extension is kept whole apart from that replacement.
QString LogNameFromFileName(const QString& fileName) {
  QString name = fileName;
  if (IsEvtxName(name)) {
    name.chop(5);
  }
  return name.replace(QLatin1String("%4"), QLatin1String("/"));
}

namespace {

// For a single file the result is one log, and opened, if not null, receives the open file. For a
// folder the three standard logs come first, present or not, then the others by name; opened is
// left untouched.
Result<std::vector<EvtxLog>> LogsOf(const QString& path, OpenedLog* opened) {
  const QFileInfo info(path);
  if (!info.exists()) {
    return Error{ErrorCode::NotFound, QStringLiteral("\"%1\" does not exist.").arg(path),
                 advice::PathNotFound()};
  }
  // A folder also needs the execute permission, without which its files cannot be reached even if
  // their names can be listed.
  if (!info.isReadable() || (info.isDir() && !info.isExecutable())) {
    return Error{ErrorCode::AccessDenied,
                 QStringLiteral("\"%1\" cannot be read: permission denied.").arg(path),
                 advice::AskForReadAccess(info.isDir())};
  }
  std::vector<EvtxLog> logs;
  if (!info.isDir()) {
    Result<std::unique_ptr<EvtxFile>> file = EvtxFile::Open(path);
    if (!file) {
      return file.error();
    }
    auto templates = std::make_shared<TemplateCache>();
    QString name = ChannelOf(*file.value(), templates);
    // The channel from the records is preferred, as a file may have been renamed; its name serves
    // only when no record gave one.
    if (name.isEmpty()) {
      name = LogNameFromFileName(info.fileName());
    }
    logs.push_back(EvtxLog{name, info.absoluteFilePath(), info.size()});
    if (opened) {
      *opened = OpenedLog{logs.back().path, std::move(file).value(), std::move(templates)};
    }
    return logs;
  }
  const QDir dir(path);
  const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& standard : kStandardLogs) {
    logs.push_back(EvtxLog{standard, QString(), 0});
  }
  bool anyStandard = false;
  std::vector<EvtxLog> others;
  for (const QFileInfo& entry : entries) {
    if (!IsEvtxName(entry.fileName())) {
      continue;
    }
    const QString name = LogNameFromFileName(entry.fileName());
    bool matched = false;
    for (qsizetype i = 0; i < kStandardLogs.size(); ++i) {
      if (name.compare(kStandardLogs[i], Qt::CaseInsensitive) == 0) {
        // On a case-sensitive file system two names may differ only in case. The first in name
        // order takes the place; the second still counts as matched and is not listed among the
        // others.
        if (logs[size_t(i)].path.isEmpty()) {
          logs[size_t(i)].path = entry.absoluteFilePath();
          logs[size_t(i)].size = entry.size();
        }
        anyStandard = true;
        matched = true;
      }
    }
    if (!matched) {
      others.push_back(EvtxLog{name, entry.absoluteFilePath(), entry.size()});
    }
  }
  // At least one standard log must be there: a folder with nothing but other .evtx files is
  // refused too.
  if (!anyStandard) {
    return Error{ErrorCode::NotFound,
                 QStringLiteral("The folder \"%1\" holds none of the logs Application.evtx, "
                                "Security.evtx and System.evtx.")
                     .arg(path),
                 QStringLiteral("Copy them into it from C:\\Windows\\System32\\winevt\\Logs "
                                "on the Windows computer, or open one .evtx file by its path.")};
  }
  logs.insert(logs.end(), others.begin(), others.end());
  return logs;
}

}  // namespace

Result<std::vector<EvtxLog>> EvtxLogsOf(const QString& path) {
  return LogsOf(path, nullptr);
}

// Null means that no resolver applies: descriptions are off, or no Windows tree contains the path.
// Automatic looks from the log's own path, Tree from the configured folder, and Catalogs passes on
// what the caller prepared.
std::shared_ptr<const messages::DescriptionResolver> ResolverFor(const Descriptions& descriptions,
                                                                 const QString& path) {
  std::optional<QString> root;
  switch (descriptions.mode) {
    case Descriptions::Mode::None:
      return nullptr;
    case Descriptions::Mode::Automatic:
      root = messages::WindowsTree::RootContaining(path);
      break;
    case Descriptions::Mode::Tree:
      root = messages::WindowsTree::RootContaining(descriptions.tree);
      break;
    case Descriptions::Mode::Catalogs:
      return descriptions.catalogs;
  }
  return root ? messages::DescriptionResolver::ForTree(*root, descriptions.language) : nullptr;
}

namespace {

// Null tells the cursors that descriptions are off, so it is returned for Mode::None alone. An
// empty language means United States English.
std::shared_ptr<MetaDataFiles> MetaDataFilesFor(const Descriptions& descriptions) {
  if (descriptions.mode == Descriptions::Mode::None) {
    return nullptr;
  }
  return std::make_shared<MetaDataFiles>(
      descriptions.language.isEmpty() ? messages::kLcidEnglishUnitedStates
                                      : messages::LcidOfLocale(QLocale(descriptions.language)));
}

}  // namespace

// The home directory is expanded once, and the resolver gets the same expanded path as the log
// list, so Automatic searches from where the logs really are.
Result<std::unique_ptr<EventService>> EvtxBackend::Connect(const Moniker& moniker) {
  OpenedLog opened;
  const QString path = ExpandHome(moniker.computer);
  Result<std::vector<EvtxLog>> logs = LogsOf(path, &opened);
  if (!logs) {
    return logs.error();
  }
  return std::unique_ptr<EventService>(std::make_unique<EvtxService>(
      std::move(logs).value(), m_chunksPerPart, std::move(opened),
      ResolverFor(m_descriptions, path), MetaDataFilesFor(m_descriptions)));
}

// The caller's list is taken as it stands and no file is opened here, so a log that cannot be read
// shows up only during a query. The place serves just to find the descriptions.
std::unique_ptr<EventService> EvtxBackend::ConnectLogs(std::vector<EvtxLog> logs,
                                                       const QString& place) const {
  return std::make_unique<EvtxService>(std::move(logs), m_chunksPerPart, OpenedLog(),
                                       ResolverFor(m_descriptions, place),
                                       MetaDataFilesFor(m_descriptions));
}

}  // namespace corvane::evtx

namespace corvane {

// Goes by names alone and opens nothing. Any .evtx file in a folder is enough here, while Connect
// also asks for a standard log and otherwise returns an error that says so.
bool IsEvtxComputer(const QString& path) {
  const QFileInfo info(ExpandHome(path));
  if (info.isFile()) {
    return info.fileName().endsWith(QLatin1String(".evtx"), Qt::CaseInsensitive);
  }
  if (!info.isDir()) {
    return false;
  }
  const QStringList names = QDir(info.filePath()).entryList(QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    if (name.endsWith(QLatin1String(".evtx"), Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

}  // namespace corvane
