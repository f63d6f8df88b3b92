// Large .evtx files made of the healthy chunks of the shared sample logs, repeated: record ids
// renumbered, times moved where asked, checksums made again.
#include "realchunks.h"

#include "support/evtxwriter.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

using corvane::testing::EvtxCrc32;

namespace {

// Requires kChunk readable bytes at c. The signature, both checksums and the chain of records must
// all agree, because WriteChunks later steps from record to record by the stored sizes without
// checking them again.
bool ChunkIsHealthy(const char* c) {
  if (std::memcmp(c, "ElfChnk", 8) != 0) return false;
  const quint32 freeOffset = U32(c + 48);
  // The lower bound keeps freeOffset - 512 from wrapping below zero in the checksum length.
  if (freeOffset < 512 || freeOffset > kChunk) return false;
  // The header checksum covers bytes 0 to 119 and 128 to 511, carried on from one call to the
  // next. It leaves out bytes 120 to 127, where the checksum itself lies.
  quint32 crc = EvtxCrc32(QByteArrayView(c, 120));
  crc = EvtxCrc32(QByteArrayView(c + 128, 384), crc);
  if (crc != U32(c + 124)) return false;
  if (EvtxCrc32(QByteArrayView(c + 512, freeOffset - 512)) != U32(c + 52)) return false;
  quint64 expected = U64(c + 24);
  for (quint32 at = 512; at < freeOffset;) {
    const quint32 size = U32(c + at + 4);
    if (U32(c + at) != 0x2a2a || size < 32 || at + size > freeOffset ||
        U32(c + at + size - 4) != size || U64(c + at + 8) != expected++) {
      return false;
    }
    at += size;
  }
  // By now expected is one past the last id: ids 5 to 7 leave it at 8, and the header must name 7
  // as its last.
  return expected - 1 == U64(c + 32);
}

// Calls `visit(type, size, bytes)` for each value of a record's template instance; false when
// the record is not one template instance with its values.
template <typename Visit>
bool ForEachValue(char* c, quint32 at, Visit visit) {
  // The last four bytes of a record repeat its size, so the values must end before them.
  const quint32 end = at + U32(c + at + 4) - 4;
  quint32 p = at + 24;
  if (p + 14 > end || quint8(c[p]) != 0x0f || quint8(c[p + 4]) != 0x0c) return false;
  p += 6;
  const quint32 definition = U32(c + p + 4);
  p += 8;
  // The definition offset counts from the chunk's start. When it equals p, the definition itself
  // lies here and is stepped over, 24 bytes of head and then its data; otherwise the values follow
  // at once.
  if (definition == p) {
    if (p + 24 > end) return false;
    p += 24 + U32(c + p + 20);
  }
  if (p + 4 > end) return false;
  const quint32 count = U32(c + p);
  p += 4;
  if (count > 512 || p + 4 * count > end) return false;
  // Each value has a 4-byte descriptor (size, type, one byte not read), and the values follow the
  // last descriptor. With three descriptors at 600, the first value starts at 612.
  quint32 value = p + 4 * count;
  for (quint32 i = 0; i < count; ++i) {
    const quint32 size = quint8(c[p + 4 * i]) | quint32(quint8(c[p + 4 * i + 1])) << 8;
    const quint8 type = quint8(c[p + 4 * i + 2]);
    // Earlier values have already been visited when this fails, so a visitor may have read or
    // changed some of them despite the false result.
    if (value + size > end) return false;
    visit(type, size, c + value);
    value += size;
  }
  return true;
}

// The record's TimeCreated: the first FILETIME value of its template instance.
std::optional<quint64> CreatedTime(char* c, quint32 at) {
  std::optional<quint64> time;
  ForEachValue(c, at, [&](quint8 type, quint32 size, char* v) {
    if (!time && type == 0x11 && size == 8) time = U64(v);
  });
  return time;
}

// Gives a record a new id, in its header and in the EventRecordID value of its template
// instance (the UInt64 value that equals the old id), and moves its times (the header's and
// TimeCreated) by `shift` ticks. False when the id value is not found.
bool EditRecord(char* c, quint32 at, quint64 newId, qint64 shift) {
  // Read before the header is overwritten, since the inner value is recognised by its old id.
  const quint64 oldId = U64(c + at + 8);
  Put64(c + at + 8, newId);
  // A negative shift works too: unsigned addition wraps, so adding quint64(-5) takes five ticks
  // off.
  Put64(c + at + 16, U64(c + at + 16) + quint64(shift));
  bool renumbered = false;
  bool moved = false;
  ForEachValue(c, at, [&](quint8 type, quint32 size, char* v) {
    if (!renumbered && type == 0x0a && size == 8 && U64(v) == oldId) {
      Put64(v, newId);
      renumbered = true;
    } else if (!moved && type == 0x11 && size == 8) {
      Put64(v, U64(v) + quint64(shift));
      moved = true;
    }
  });
  // The header's id and times are changed even when this is false. Values are overwritten at their
  // own size, so the record's length and the chain stay as they were.
  return renumbered;
}

}  // namespace

// Expects at least one chunk, as the last chunk's number is chunks - 1.
QByteArray FileHeader(quint64 chunks, quint64 nextId) {
  QByteArray h(kHeader, '\0');
  std::memcpy(h.data(), "ElfFile", 8);
  Put64(h.data() + 8, 0);
  Put64(h.data() + 16, chunks - 1);
  Put64(h.data() + 24, nextId);
  Put32(h.data() + 32, 128);
  h[36] = 1;
  h[38] = 3;
  h[41] = 0x10;  // 4096
  // The count is stored low byte first: 300 chunks give 0x2c, then 0x01.
  h[42] = char(chunks & 0xff);
  h[43] = char((chunks >> 8) & 0xff);
  // Must come after the fields above, since it covers the first 120 bytes.
  Put32(h.data() + 124, EvtxCrc32(QByteArrayView(h).first(120)));
  return h;
}

std::vector<QByteArray> HealthyChunks(const QString& samples, const QStringList& sourceLogs) {
  std::vector<QByteArray> chunks;
  for (const QString& name : sourceLogs) {
    QFile f(samples + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray all = f.readAll();
    // An incomplete chunk at the end of a log is left out.
    for (qint64 at = kHeader; at + kChunk <= all.size(); at += kChunk) {
      if (ChunkIsHealthy(all.constData() + at)) chunks.push_back(all.mid(at, kChunk));
    }
  }
  return chunks;
}

std::optional<BuiltFile> WriteChunks(std::vector<QByteArray> chunks, const QString& path,
                                     qint64 minBytes, qint64 minEvents, ChunkTimes times) {
  // The loop below takes i modulo the number of chunks, which must not be zero.
  if (chunks.empty()) return std::nullopt;
  // The time one pass over the chunks spans, so that the next pass starts after it.
  qint64 span = 0;
  if (times.spread) {
    quint64 first = ~0ULL, last = 0;
    for (QByteArray& chunk : chunks) {
      char* c = chunk.data();
      for (quint32 at = 512; at < U32(c + 48); at += U32(c + at + 4)) {
        if (const std::optional<quint64> t = CreatedTime(c, at)) {
          first = std::min(first, *t);
          last = std::max(last, *t);
        }
      }
    }
    // first stays above last when no record had a time, and span stays 0. Otherwise one second of
    // 100 ns ticks is added: times 60 s apart give 610,000,000.
    if (first <= last) span = qint64(last - first) + 10'000'000;
  }
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::nullopt;
  // Holds the header's place until the chunk count and next id are known.
  out.write(QByteArray(kHeader, '\0'));
  BuiltFile built{path};
  quint64 nextId = 1;
  for (size_t i = 0; built.chunks * kChunk < minBytes || built.events < minEvents; ++i) {
    if (built.chunks >= 65535) break;  // the header's chunk count is 16 bits
    // data() below detaches this copy, so the source chunk keeps its old ids and times, and each
    // pass shifts from the original times rather than from the pass before.
    QByteArray chunk = chunks[i % chunks.size()];
    // With three chunks, i = 7 is the second chunk of the third pass and moves by offset + 2 *
    // span.
    const qint64 shift = times.offset + qint64(i / chunks.size()) * span;
    char* c = chunk.data();
    const quint32 freeOffset = U32(c + 48);
    const quint64 first = nextId;
    for (quint32 at = 512; at < freeOffset; at += U32(c + at + 4)) {
      if (!EditRecord(c, at, nextId, shift)) ++built.notRenumbered;
      ++nextId;
    }
    // The header holds the range twice, as record numbers and as record ids; both get the same new
    // values.
    Put64(c + 8, first);
    Put64(c + 16, nextId - 1);
    Put64(c + 24, first);
    Put64(c + 32, nextId - 1);
    // The records' checksum goes first, because its place at 52 lies within the bytes the header
    // checksum covers.
    Put32(c + 52, EvtxCrc32(QByteArrayView(c + 512, freeOffset - 512)));
    Put32(c + 124, EvtxCrc32(QByteArrayView(c + 128, 384), EvtxCrc32(QByteArrayView(c, 120))));
    out.write(chunk);
    built.events += qint64(nextId - first);
    ++built.chunks;
  }
  out.seek(0);
  out.write(FileHeader(quint64(built.chunks), nextId));
  built.bytes = out.size();
  if (out.error() != QFileDevice::NoError) return std::nullopt;
  return built;
}

std::optional<BuiltFile> BuildRealFile(const QString& samples, const QStringList& sourceLogs,
                                       const QString& path, qint64 minBytes, qint64 minEvents) {
  std::vector<QByteArray> chunks = HealthyChunks(samples, sourceLogs);
  // Counted before the vector is moved away.
  const size_t healthy = chunks.size();
  std::optional<BuiltFile> built = WriteChunks(std::move(chunks), path, minBytes, minEvents);
  if (!built) return std::nullopt;
  std::printf("real:    %s: %lld chunks (from %zu healthy sample chunks), %lld events, %.1f MB",
              qPrintable(path), static_cast<long long>(built->chunks), healthy,
              static_cast<long long>(built->events), double(built->bytes) / 1e6);
  if (built->notRenumbered)
    std::printf(" (%lld records kept their inner EventRecordID)",
                static_cast<long long>(built->notRenumbered));
  std::printf("\n");
  return built;
}

bool EnsureRealFolder(const QString& samples, const QString& folder, qint64 events) {
  struct Log {
    const char* name;
    QStringList sources;
  };
  const Log logs[] = {
      {"Security", {"security.evtx", "Security_with_size_t.evtx"}},
      {"System", {"system.evtx", "2-vss_7-System.evtx", "sample-with-zero-data-size-event.evtx"}},
      {"Application",
       {"E_Windows_system32_winevt_logs_Microsoft-Windows-Shell-Core%4Operational.evtx",
        "sample-with-irregular-bool-values.evtx",
        "E_Windows_system32_winevt_logs_Microsoft-Windows-CAPI2%4Operational.evtx",
        "2-vss_0-Microsoft-Windows-RemoteDesktopServices-RdpCoreTS%4Operational.evtx",
        "2-system-Microsoft-Windows-LiveId%4Operational.evtx"}},
  };
  QDir().mkpath(folder);
  // Rounded up, so three logs reach the total: 10 events make 4 in each.
  const qint64 each = (events + 2) / 3;
  for (const Log& log : logs) {
    const QString path = folder + u'/' + QLatin1String(log.name) + QStringLiteral(".evtx");
    // A file already there is kept whatever its number of events, so a different total needs a
    // different folder.
    if (QFile::exists(path)) continue;
    const QString part = path + QStringLiteral(".part");
    const std::optional<BuiltFile> built = BuildRealFile(samples, log.sources, part, 0, each);
    if (!built || !QFile::rename(part, path)) return false;
    // A log stopped by the chunk limit is still kept and counts as success; only this line tells
    // of it.
    if (built->events < each) {
      std::printf("real:    %s holds %lld events, short of %lld: one file holds 65,535 chunks\n",
                  log.name, static_cast<long long>(built->events), static_cast<long long>(each));
    }
  }
  return true;
}
