// An EVTX file opened read-only, and the reader that walks its records oldest chunk first.
//
// Typical use, also what the benchmark and corvane-query do:
//
//   Result<std::unique_ptr<EvtxFile>> file = EvtxFile::Open(path);
//   if (!file) { report file.error().message; }
//   EvtxReader reader(*file.value());
//   EvtxEvent event(QStringLiteral("Security"));        // evtxevent.h: the mapped properties
//   while (const EvtxRecord* record = reader.Next()) {
//     event.Reset(record);
//     QString message = event.Get(Property::Message).text();  // built only when asked
//     QString xml = RenderXml(*record);                         // evtxxml.h
//   }
//   for (const QString& damage : reader.TakeWarnings()) { ... }
//
// A record, and everything read from it, stays valid until the next call of Next().
#pragma once

#include "events/source/evtx/binxml.h"
#include "events/source/result.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace corvane::evtx {

inline constexpr quint32 kFileHeaderBlock = 4096;
// The part of the file header that holds its fields and checksum.
inline constexpr quint32 kFileHeaderSize = 128;

// One top-level piece of a record's Binary XML: a template instance, or an element given
// without a template (then it has no values).
struct RecordItem {
  const Template* tmpl = nullptr;
  quint32 firstValue = 0;
  quint32 valueCount = 0;
};

struct EvtxRecord {
  quint64 id = 0;           // EventRecordID of the record header
  quint64 writtenTime = 0;  // FILETIME of the record header
  quint64 fileOffset = 0;
  Chunk* chunk = nullptr;
  std::vector<ValueRef> values;
  std::vector<RecordItem> items;
  std::vector<std::unique_ptr<Template>> ownTemplates;
};

class EvtxFile {
 public:
  // Opens the file read-only. NotFound, AccessDenied, or DamagedData when it is not
  // an EVTX log, each with a sentence naming the file.
  static Result<std::unique_ptr<EvtxFile>> Open(const QString& path);
  // Reads bytes already in memory (tests, fuzzing); they must outlive the object.
  static Result<std::unique_ptr<EvtxFile>> FromBytes(const uchar* data, qint64 size,
                                                     const QString& name);
  ~EvtxFile();

  const QString& path() const { return m_path; }
  QString fileName() const;
  qint64 size() const { return m_size; }
  quint32 flags() const { return m_flags; }
  // Format 3.2 may mark a file whose checksums are not kept.
  bool checksumsKept() const { return !(m_flags & 0x4); }
  bool headerChecksumOk() const { return m_headerChecksumOk; }

  // Copies size bytes at offset into out; false when the file gives fewer.
  bool ReadAt(qint64 offset, quint32 size, uchar* out) const;

  // Chunk indexes in reading order: oldest first, so a wrapped log reads in time order.
  const std::vector<quint32>& chunkOrder() const { return m_order; }

  // The place in the reading order from which a walk meets every record numbered above `id`:
  // that of the chunk whose checked header says it holds `id`, when every chunk before it is
  // a checked one holding lower numbers only. None when the headers cannot promise that (a
  // log cleared, rewritten or damaged), and the whole file must be read.
  std::optional<size_t> PlaceAfter(quint64 id) const;

 private:
  // What a chunk's header says of the records it holds, by chunk index.
  struct ChunkSpan {
    quint64 first = 0;
    quint64 last = 0;
    bool checked = false;  // a chunk signature and, where kept, a good header checksum
  };

  EvtxFile() = default;
  Status ReadHeader();

  QString m_path;
  QFile m_file;
  const uchar* m_data = nullptr;  // FromBytes: the whole file
  uchar m_header[kFileHeaderSize] = {};
  bool m_byDescriptor = false;  // Open: read through m_file, m_data unset
  qint64 m_size = 0;
  quint32 m_flags = 0;
  bool m_headerChecksumOk = true;
  std::vector<quint32> m_order;
  std::vector<ChunkSpan> m_spans;
};

class EvtxReader {
 public:
  explicit EvtxReader(const EvtxFile& file);
  // Reads the chunks from place `first` to place `end` of the reading order only: readers of
  // consecutive ranges, each on its own thread, together give what one reader of the file
  // gives. The file's own damage (its header) is reported by the range that holds its first
  // chunk. Readers read one after another on a thread may share `templates`, so that each
  // finds the templates the ones before it compiled.
  EvtxReader(const EvtxFile& file, size_t first, size_t end,
             std::shared_ptr<TemplateCache> templates = {});
  ~EvtxReader();

  // The next good record, nullptr at the end. Damaged chunks and records are skipped and
  // reported through TakeWarnings.
  const EvtxRecord* Next();

  // Damage stepped over since the last call, one sentence each, naming the file.
  QStringList TakeWarnings();

  // The bytes of the file a range stands for: the header block counts with the first range,
  // the end of the file with the last.
  static qint64 RangeBytes(const EvtxFile& file, size_t first, size_t end);

  // Bytes of the file (or of the range) walked so far, for progress.
  qint64 bytesDone() const { return m_bytesDone; }
  qint64 bytesToRead() const { return m_bytesToRead; }
  int damagedChunks() const { return m_damagedChunks; }
  int damagedRecords() const { return m_damagedRecords; }

  // Chunks entered by every reader of the process so far: lets a test see how much of a file
  // a walk read.
  static quint64 chunksEntered();

 private:
  bool EnterChunk(quint32 index);
  void LeaveChunk();
  Status ParseRecordBody(quint32 begin, quint32 end);
  void Warn(const QString& text);
  quint32 Resync(quint32 from) const;

  const EvtxFile& m_file;
  size_t m_orderIndex = 0;
  size_t m_orderEnd = 0;
  qint64 m_rangeStart = 0;  // the file offset the range's bytes count from
  qint64 m_bytesToRead = 0;
  std::shared_ptr<TemplateCache> m_templates;  // before m_chunk, whose templates it may hold
  std::unique_ptr<Chunk> m_chunk;
  quint32 m_chunkIndex = 0;
  quint32 m_pos = 0;
  quint32 m_end = 0;
  bool m_chunkDamaged = false;
  EvtxRecord m_record;
  QStringList m_warnings;
  qint64 m_bytesDone = 0;
  int m_damagedChunks = 0;
  int m_damagedRecords = 0;
  // The chunk being read, copied out of the file: one buffer reused for every chunk keeps the
  // resident size flat and costs one read call a chunk instead of sixteen page faults.
  std::unique_ptr<uchar[]> m_buffer;
  qint64 m_chunkOffset = 0;
};

}  // namespace corvane::evtx
