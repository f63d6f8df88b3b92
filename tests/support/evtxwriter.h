// EvtxWriter: writes Windows event log (.evtx) files with chosen events, for tests and benchmarks.
//
// The files are laid out the way Windows writes them: a file header, 64 KiB chunks with their
// string and template tables, records whose Binary XML is one template instance per event
// (the System part and the payload each from a template shared by every event of the same
// shape, the template defined once per chunk and referenced afterwards), checksums over the
// headers and the records. Options make the odd files a reader meets in the field: format 3.2
// with the "no CRC" flag, a wrapped log, a header that under-counts its chunks, all-zero chunks,
// and damaged chunks or records.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

class QIODevice;

namespace corvane::testing {

// The value types of Binary XML substitutions (their codes in the file).
enum class EvtxType : quint8 {
  Null = 0x00,
  String = 0x01,
  AnsiString = 0x02,
  Int8 = 0x03,
  UInt8 = 0x04,
  Int16 = 0x05,
  UInt16 = 0x06,
  Int32 = 0x07,
  UInt32 = 0x08,
  Int64 = 0x09,
  UInt64 = 0x0a,
  Real32 = 0x0b,
  Real64 = 0x0c,
  Bool = 0x0d,
  Binary = 0x0e,
  Guid = 0x0f,
  SizeT = 0x10,
  FileTime = 0x11,
  SysTime = 0x12,
  Sid = 0x13,
  HexInt32 = 0x14,
  HexInt64 = 0x15,
  BinXml = 0x21,
};
constexpr quint8 kEvtxArrayFlag = 0x80;

// One typed value of an event's data. Build it with the named constructors; Array() makes the
// array form of any fixed-size or string type.
struct EvtxValue {
  EvtxType type = EvtxType::Null;
  bool isArray = false;
  QByteArray bytes;  // exactly as stored in the file

  static EvtxValue Null();
  static EvtxValue String(const QString& text);
  static EvtxValue AnsiString(const QByteArray& text);
  static EvtxValue Int8(qint8 v);
  static EvtxValue UInt8(quint8 v);
  static EvtxValue Int16(qint16 v);
  static EvtxValue UInt16(quint16 v);
  static EvtxValue Int32(qint32 v);
  static EvtxValue UInt32(quint32 v);
  static EvtxValue Int64(qint64 v);
  static EvtxValue UInt64(quint64 v);
  static EvtxValue Real32(float v);
  static EvtxValue Real64(double v);
  static EvtxValue Bool(quint32 v);  // any 32-bit value: Windows writes others than 0 and 1 too
  static EvtxValue Binary(const QByteArray& data);
  static EvtxValue Guid(const QUuid& guid);
  static EvtxValue SizeT(quint64 v, int width = 8);  // width 4 or 8 bytes
  static EvtxValue FileTime(quint64 fileTime);
  static EvtxValue SysTime(const QDateTime& utc);
  static EvtxValue Sid(const QString& text);  // "S-1-5-18"
  static EvtxValue HexInt32(quint32 v);
  static EvtxValue HexInt64(quint64 v);
  // Elements all of one type (strings are stored with a terminator each).
  static EvtxValue Array(const QList<EvtxValue>& items);
};

// One EventData/Data item; a null name writes <Data> with no Name attribute.
struct EvtxDataItem {
  QString name;
  EvtxValue value;
};

// A small element tree for UserData. Leaf texts become string substitutions (the event's
// values), attributes are literal parts of the template.
struct EvtxElement {
  QString name;
  QList<QPair<QString, QString>> attributes;
  QString text;
  QList<EvtxElement> children;
  std::optional<EvtxValue> value = {};  // a leaf's typed value, in place of its text
};

// RenderingInfo, as forwarded events carry it.
struct EvtxRenderingInfo {
  QString culture = QStringLiteral("en-US");
  QString message;
  QString level;
  QString task;
  QString opcode;
  QString channel;
  QString provider;
  QStringList keywords;
};

struct EvtxEvent {
  quint64 recordId = 1;
  quint64 timeCreated = 0;  // FILETIME (100 ns ticks since 1601, UTC)
  quint64 timeWritten = 0;  // FILETIME of the record header; 0 writes timeCreated
  QString providerName;
  std::optional<QUuid> providerGuid;
  std::optional<QString> eventSourceName;
  quint16 eventId = 0;
  std::optional<quint16> qualifiers;
  quint8 version = 0;
  quint8 level = 4;
  quint16 task = 0;
  quint8 opcode = 0;
  quint64 keywords = 0x8000000000000000ULL;
  std::optional<QUuid> activityId;
  quint32 processId = 0;
  quint32 threadId = 0;
  QString channel;
  QString computer;
  QByteArray userSid;  // binary SID; empty when the event has none (see SidFromString)
  // EventData: named or unnamed Data items, then an optional Binary element.
  QList<EvtxDataItem> data;
  std::optional<QByteArray> binary;
  // Classic (pre-manifest) events store unnamed string items as one string array that the
  // template repeats as <Data> elements; this writes them that way.
  bool dataAsStringArray = false;
  // UserData in place of EventData when set.
  std::optional<EvtxElement> userData;
  std::optional<EvtxRenderingInfo> renderingInfo;
};

// Damage done to a chunk after it is written, to test how a reader copes.
struct EvtxDamage {
  enum class Kind {
    BadMagic,            // the chunk signature is overwritten
    BadHeaderChecksum,   // the stored header CRC is wrong
    BadDataChecksum,     // the stored records CRC is wrong, the records themselves intact
    GarbageInRecord,     // the start of a record's Binary XML is overwritten with 0xff
    RecordSizeMismatch,  // the copy of a record's size at its end disagrees
  };
  Kind kind = Kind::BadMagic;
  int chunk = 0;   // logical index: 0 is the chunk with the oldest records
  int record = 0;  // index within the chunk, for the record kinds
  // For the record kinds: recompute the records CRC afterwards, so only the structure shows it.
  bool recomputeChecksum = false;
};

struct EvtxWriterOptions {
  int minorVersion = 1;        // 1 (Vista and later) or 2 (Windows 10 2004 and later)
  bool noCrcFlag = false;      // the header's "no CRC" flag (format 3.2)
  bool writeChecksums = true;  // false leaves every CRC field zero, as such files carry
  bool dirty = false;          // the header's "dirty" flag
  bool full = false;           // the header's "full" flag
  // Physical slot of the oldest chunk: >= 0 writes a wrapped log whose chunks are rotated so
  // the oldest chunk number in the header is above the current one.
  int wrapOldestChunk = -1;
  std::optional<quint16> headerChunkCount;  // a header that lies about its chunk count
  int trailingZeroChunks = 0;               // all-zero chunks after the last written one
  int maxRecordsPerChunk = 0;               // 0: as many as fit
  // Lets a record end on a chunk's last byte. Valid, but libevtx 20181227 silently drops such
  // a record, so by default a chunk keeps at least one free byte and the peers agree.
  bool fillChunksToTheEnd = false;
  QList<EvtxDamage> damage;
};

// Windows' FILETIME for a UTC time; extraTicks adds 100 ns ticks below the millisecond.
quint64 ToFileTime(const QDateTime& utc, int extraTicks = 0);
// The binary form of a SID text such as "S-1-5-21-1-2-3-500"; empty when the text is not one.
QByteArray SidFromString(const QString& text);
// The CRC-32 of EVTX headers and records (RFC 1952).
quint32 EvtxCrc32(QByteArrayView data, quint32 crc = 0);

class EvtxWriter {
 public:
  static constexpr int kChunkSize = 65536;
  static constexpr int kFileHeaderSize = 4096;

  explicit EvtxWriter(EvtxWriterOptions options = {});
  ~EvtxWriter();
  EvtxWriter(const EvtxWriter&) = delete;
  EvtxWriter& operator=(const EvtxWriter&) = delete;

  // Writes full chunks to `out` as soon as they fill, keeping memory flat for big files; the
  // file header is written by Finish (out must be seekable). Not with wrapOldestChunk.
  void StreamTo(QIODevice* out);

  // Appends one event; false (with a reason) when it cannot fit in an empty chunk.
  bool Add(const EvtxEvent& event, QString* error = nullptr);

  // Closes the last chunk and gives the whole file (empty after StreamTo: the bytes went there).
  QByteArray Finish();
  // Finish and write to a file; false with a reason on an I/O failure.
  bool WriteFile(const QString& path, QString* error = nullptr);

  int ChunkCount() const;  // chunks written or finished so far
  qint64 EventCount() const;
  int TemplateCount() const;  // distinct templates made (System part and payloads)

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace corvane::testing
