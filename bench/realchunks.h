// Large .evtx files made of real Windows Binary XML: the healthy chunks of the shared sample
// logs repeated, record ids renumbered, times moved where asked and checksums made again, so a
// reader sees one long log.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>
#include <optional>
#include <vector>

inline constexpr qint64 kChunk = 65536;
inline constexpr qint64 kHeader = 4096;

inline quint32 U32(const char* p) {
  quint32 v;
  std::memcpy(&v, p, 4);
  return v;
}
inline quint64 U64(const char* p) {
  quint64 v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Put32(char* p, quint32 v) {
  std::memcpy(p, &v, 4);
}
inline void Put64(char* p, quint64 v) {
  std::memcpy(p, &v, 8);
}

struct BuiltFile {
  QString path;
  qint64 bytes = 0;
  qint64 events = 0;
  qint64 chunks = 0;
  qint64 notRenumbered = 0;  // records whose inner EventRecordID was not found
};

// How WriteChunks moves the records' times (TimeCreated and the header's).
struct ChunkTimes {
  qint64 offset = 0;    // FILETIME ticks added to every record
  bool spread = false;  // each pass over the chunks starts after the time the one before spans
};

// A file header for that many chunks, its next record id and its checksum.
QByteArray FileHeader(quint64 chunks, quint64 nextId);

// The healthy chunks of the named sample logs (in the samples folder), in file order.
std::vector<QByteArray> HealthyChunks(const QString& samples, const QStringList& sourceLogs);

// Writes the chunks, repeated in turn, until the file holds at least minBytes of chunks and
// minEvents events: record ids renumbered from 1, times moved, checksums made again. Nothing
// when there are no chunks or the write fails.
std::optional<BuiltFile> WriteChunks(std::vector<QByteArray> chunks, const QString& path,
                                     qint64 minBytes, qint64 minEvents, ChunkTimes times = {});

// Repeats the healthy chunks of the named sample logs (in the samples folder) until the file
// holds at least minBytes of chunks and minEvents events; prints what it built. Nothing when no
// named log is there.
std::optional<BuiltFile> BuildRealFile(const QString& samples, const QStringList& sourceLogs,
                                       const QString& path, qint64 minBytes, qint64 minEvents);

// A folder of real events beyond one file's 65,535 chunks: Application, Security and System
// logs of about a third of the events each, Security and System made of the sample logs of
// their own channel and Application of the other channels' samples. Kept between runs (each
// file is built under another name first, so a run stopped half-way leaves no file that looks
// done); false when the samples are absent or a write fails.
bool EnsureRealFolder(const QString& samples, const QString& folder, qint64 events);
