// File header, chunk order, chunk checks and the record walk with resynchronisation.
#include "events/source/evtx/evtxfile.h"

#include "events/source/advice.h"
#include "events/source/evtx/crc32.h"

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace corvane::evtx {
namespace {

// The terminating zero is part of both signatures, so comparisons cover all eight bytes.
constexpr char kFileSignature[8] = {'E', 'l', 'f', 'F', 'i', 'l', 'e', 0};
constexpr char kChunkSignature[8] = {'E', 'l', 'f', 'C', 'h', 'n', 'k', 0};
constexpr quint32 kRecordSignature = 0x00002a2a;
// A record starts with its signature, then its size at 4, its identifier at 8 and its written time
// at 16; the body begins at 24.
constexpr quint32 kRecordHeaderSize = 24;

// Tells unused space, which is passed over silently, from damage, which is reported. Whole 8-byte
// words go first and the tail byte by byte; a size of 0 counts as all zero.
bool AllZero(const uchar* data, quint32 size) {
  quint32 i = 0;
  for (; i + 8 <= size; i += 8) {
    if (ReadLe<quint64>(data + i) != 0) {
      return false;
    }
  }
  for (; i < size; ++i) {
    if (data[i] != 0) {
      return false;
    }
  }
  return true;
}

// Two runs feed one checksum: bytes 0 to 119, then 128 to 511. The gap holds the chunk's flags at
// 120 and the stored checksum itself at 124, which cannot cover its own value. The caller must
// have the first 512 bytes at hand.
quint32 ChunkHeaderCrc(const uchar* chunk) {
  return Crc32(chunk + 128, 384, Crc32(chunk, 120));
}

}  // namespace

Result<std::unique_ptr<EvtxFile>> EvtxFile::Open(const QString& path) {
  std::unique_ptr<EvtxFile> file(new EvtxFile);
  file->m_path = path;
  const QFileInfo info(path);
  if (!info.exists()) {
    return Error{ErrorCode::NotFound, QStringLiteral("The file \"%1\" does not exist.").arg(path),
                 advice::PathNotFound()};
  }
  if (info.isDir()) {
    return Error{ErrorCode::NotFound,
                 QStringLiteral("\"%1\" is a folder, not an EVTX log file.").arg(path),
                 QStringLiteral("Open the folder as the computer to read the .evtx files in it.")};
  }
  file->m_file.setFileName(path);
  if (!file->m_file.open(QIODevice::ReadOnly)) {
    const bool denied = file->m_file.error() == QFileDevice::PermissionsError || !info.isReadable();
    return Error{
        denied ? ErrorCode::AccessDenied : ErrorCode::Io,
        QStringLiteral("The file \"%1\" cannot be read: %2.").arg(path, file->m_file.errorString()),
        denied ? advice::AskForReadAccess(/*folder=*/false) : QString()};
  }
  // The size is taken once, here. The chunk count, the bounds in ReadAt and the progress figures
  // all rest on it, so a log that grows later is still read up to this length.
  file->m_size = file->m_file.size();
  // Every byte is read through the descriptor (ReadAt says why), the file header too: a mapping
  // would cost two system calls and a fault for its first 128 bytes.
  file->m_byDescriptor = true;
  // pread leaves errno alone when it merely meets the end of the file, so clearing it first lets
  // the message below tell a system error from a file that shrank after its size was taken.
  errno = 0;
  // A file shorter than the header is not read at all: ReadHeader turns it down by its size, with
  // a message that says so.
  if (file->m_size >= kFileHeaderSize && !file->ReadAt(0, kFileHeaderSize, file->m_header)) {
    const QString why = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                   : QStringLiteral("it became shorter while being read");
    return Error{ErrorCode::Io,
                 QStringLiteral("The file \"%1\" cannot be read: %2.").arg(path, why)};
  }
  if (Status status = file->ReadHeader(); !status) {
    return status.error();
  }
  return file;
}

// m_byDescriptor stays false here, which sends ReadHeader and ReadAt to the caller's memory
// instead of a file descriptor.
Result<std::unique_ptr<EvtxFile>> EvtxFile::FromBytes(const uchar* data, qint64 size,
                                                      const QString& name) {
  std::unique_ptr<EvtxFile> file(new EvtxFile);
  file->m_path = name;
  file->m_data = data;
  file->m_size = size;
  if (Status status = file->ReadHeader(); !status) {
    return status.error();
  }
  return file;
}

// Checks the file signature, then surveys the chunk headers to fill m_spans (by chunk index) and
// m_order (by reading place). Only a short file or a wrong signature is an error; damaged chunks
// stay in the order, so that the reader can report them when it gets there.
Status EvtxFile::ReadHeader() {
  EvtxFile* file = this;
  const QString& path = m_path;
  const QString notEvtx = QStringLiteral("The file \"%1\" is not an EVTX log file: %2.").arg(path);
  if (file->m_size < kFileHeaderSize || (!m_byDescriptor && !file->m_data)) {
    return Error{ErrorCode::DamagedData,
                 notEvtx.arg(file->m_size == 0 ? QStringLiteral("it is empty")
                                               : QStringLiteral("it is too short")),
                 QStringLiteral("If it is a copy of a Windows log, copy it again: this copy is "
                                "incomplete.")};
  }
  const uchar* header = m_byDescriptor ? m_header : file->m_data;
  if (std::memcmp(header, kFileSignature, 8) != 0) {
    return Error{ErrorCode::DamagedData,
                 notEvtx.arg(QStringLiteral("it does not start with the \"ElfFile\" signature")),
                 QStringLiteral("Open a log that Windows wrote: a file copied from "
                                "C:\\Windows\\System32\\winevt\\Logs, or one saved by Event "
                                "Viewer as \"Event Files (*.evtx)\".")};
  }
  // The flags must be stored before the next statement, because checksumsKept() reads them. A
  // checksum that does not match is only remembered; the reader of the first range warns of it.
  file->m_flags = ReadLe<quint32>(header + 120);
  file->m_headerChecksumOk =
      !file->checksumsKept() || Crc32(header, 120) == ReadLe<quint32>(header + 124);

  // Trust the file size, not the header's chunk count: logs copied while in use hold more.
  const qint64 chunkBytes = std::max<qint64>(0, file->m_size - kFileHeaderBlock);
  // Rounds up, so a last chunk that is cut off still gets a place: one and a half chunks of data
  // count as 2. A file that ends inside the header block has none.
  const quint32 chunkCount = quint32((chunkBytes + kChunkSize - 1) / kChunkSize);
  // The oldest chunk holds the lowest record identifier; reading from it round the ring gives
  // time order for a wrapped log and file order for any other.
  quint32 start = 0;
  quint64 lowest = ~quint64(0);
  // Each span starts out unchecked, so the chunks passed over below for a short, unreadable or
  // unsigned header stay unchecked, and PlaceAfter gives up when it comes to one.
  m_spans.assign(chunkCount, ChunkSpan{});
  for (quint32 i = 0; i < chunkCount; ++i) {
    const qint64 offset = kFileHeaderBlock + qint64(i) * kChunkSize;
    if (file->m_size - offset < kChunkHeaderSize) {
      continue;
    }
    uchar header[kChunkHeaderSize];
    const uchar* chunk = header;
    if (!m_byDescriptor) {
      chunk = file->m_data + offset;
    } else if (!ReadAt(offset, kChunkHeaderSize, header)) {
      continue;
    }
    if (std::memcmp(chunk, kChunkSignature, 8) != 0) {
      continue;
    }
    // Either the file's flags or the chunk's own flags can say that no checksum is kept; the
    // header is then accepted without comparing.
    const bool checked = !file->checksumsKept() || (ReadLe<quint32>(chunk + 120) & 0x4) ||
                         ChunkHeaderCrc(chunk) == ReadLe<quint32>(chunk + 124);
    const quint64 firstId = ReadLe<quint64>(chunk + 24);
    const quint64 lastId = ReadLe<quint64>(chunk + 32);
    m_spans[i] = ChunkSpan{firstId, lastId, checked && firstId <= lastId};
    // A first identifier above the last one describes no records, so such a chunk cannot be the
    // start. The comparison is strict: of two chunks with the same lowest identifier the earlier
    // one wins.
    if (checked && firstId <= lastId && firstId < lowest) {
      lowest = firstId;
      start = i;
    }
  }
  file->m_order.reserve(chunkCount);
  // With 4 chunks and the oldest at index 2 the order becomes 2, 3, 0, 1. With no chunks the loop
  // body, and so the division by chunkCount, never runs.
  for (quint32 i = 0; i < chunkCount; ++i) {
    file->m_order.push_back((start + i) % chunkCount);
  }
  return {};
}

// With chunks holding 1-90, 91-180 and 181-260, identifier 100 passes the first chunk and gives
// place 1. An identifier in a gap, or above the last chunk, gives none. The walk from the returned
// place also meets records numbered up to `id` in that chunk, which the caller has to pass over.
std::optional<size_t> EvtxFile::PlaceAfter(quint64 id) const {
  for (size_t place = 0; place < m_order.size(); ++place) {
    const ChunkSpan& span = m_spans[m_order[place]];
    if (!span.checked) {
      return std::nullopt;
    }
    if (span.first <= id && id <= span.last) {
      return place;
    }
    if (span.last > id) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool EvtxFile::ReadAt(qint64 offset, quint32 size, uchar* out) const {
  // Comparing the size with what is left after the offset, instead of adding the two, keeps a huge
  // offset from overflowing.
  if (offset < 0 || offset > m_size || qint64(size) > m_size - offset) {
    return false;
  }
  if (!m_byDescriptor) {
    std::memcpy(out, m_data + offset, size);
    return true;
  }
  // Through the descriptor, not a mapping: pages touched through a mapping stay resident and
  // each one costs a fault.
  quint32 done = 0;
  // pread may deliver fewer bytes than asked, so the rest is requested until the buffer is full.
  // It takes its own offset and leaves the file position alone, so readers on several threads can
  // share the descriptor.
  while (done < size) {
    const ssize_t got = pread(m_file.handle(), out + done, size - done, offset + done);
    // 0 means the file ended before its recorded size, a negative value an error. Either way `out`
    // may be partly filled and must not be used.
    if (got <= 0) {
      return false;
    }
    done += quint32(got);
  }
  return true;
}

EvtxFile::~EvtxFile() = default;

QString EvtxFile::fileName() const {
  return QFileInfo(m_path).fileName();
}

EvtxReader::EvtxReader(const EvtxFile& file) : EvtxReader(file, 0, file.chunkOrder().size()) {}

namespace {

// Maps a place in the reading order to a byte count for progress, not to where that chunk lies: in
// a wrapped log the two differ. Place 0 gives 0, which puts the header block in the first range,
// and the end place gives the file size, so consecutive ranges add up to the whole file.
qint64 OffsetOfPlace(const EvtxFile& file, size_t place) {
  if (place == 0) {
    return 0;
  }
  if (place >= file.chunkOrder().size()) {
    return file.size();
  }
  return std::min(file.size(), kFileHeaderBlock + qint64(place) * kChunkSize);
}

}  // namespace

// In a file of 8 chunks the ranges 0-3 and 3-8 together give the file size. A range whose end lies
// before its start counts 0 bytes.
qint64 EvtxReader::RangeBytes(const EvtxFile& file, size_t first, size_t end) {
  first = std::min(first, file.chunkOrder().size());
  return OffsetOfPlace(file, std::max(first, end)) - OffsetOfPlace(file, first);
}

// m_orderEnd is clamped against m_orderIndex, so it relies on m_orderIndex being declared, and
// therefore initialised, before it. Places past the end of the order give an empty range, and a
// reader given no template cache makes its own.
EvtxReader::EvtxReader(const EvtxFile& file, size_t first, size_t end,
                       std::shared_ptr<TemplateCache> templates)
    : m_file(file),
      m_orderIndex(std::min(first, file.chunkOrder().size())),
      m_orderEnd(std::clamp(end, m_orderIndex, file.chunkOrder().size())),
      m_templates(templates ? std::move(templates) : std::make_shared<TemplateCache>()),
      m_buffer(std::make_unique_for_overwrite<uchar[]>(kChunkSize)) {  // read before it is used
  m_rangeStart = OffsetOfPlace(file, m_orderIndex);
  m_bytesToRead = RangeBytes(file, m_orderIndex, m_orderEnd);
  // Of several readers over consecutive ranges just one may report the header. An empty range at
  // place 0 stays quiet unless the file has no chunks at all, when no other range could report it.
  const bool startsFile = m_orderIndex == 0 && (m_orderEnd > 0 || file.chunkOrder().empty());
  if (startsFile && !file.headerChecksumOk()) {
    Warn(QStringLiteral(
        "the file header's checksum does not match; the chunks are read as they are"));
  }
}

// Members are destroyed in reverse order of declaration, so m_buffer would go before m_chunk,
// which was made over its bytes. Releasing the chunk here keeps the buffer alive until the chunk
// is gone.
EvtxReader::~EvtxReader() {
  LeaveChunk();
}

// Adds the file name in front and the full stop behind, so the texts passed in carry neither.
void EvtxReader::Warn(const QString& text) {
  m_warnings.append(m_file.fileName() + QStringLiteral(": ") + text + QLatin1Char('.'));
}

// The swap leaves m_warnings empty, so each warning is handed over once.
QStringList EvtxReader::TakeWarnings() {
  QStringList taken;
  taken.swap(m_warnings);
  return taken;
}

namespace {
// Shared by the readers on all threads. It is a plain tally that orders no other memory, so
// relaxed access is enough.
std::atomic<quint64> g_chunksEntered{0};
}  // namespace

quint64 EvtxReader::chunksEntered() {
  return g_chunksEntered.load(std::memory_order_relaxed);
}

// Loads one chunk into m_buffer and sets up the walk over it. On false m_chunk stays null and
// Next() moves to the following place; on true m_chunk, m_pos and m_end describe the records to
// walk. A damaged chunk is still entered as long as its header is present and signed.
bool EvtxReader::EnterChunk(quint32 index) {
  g_chunksEntered.fetch_add(1, std::memory_order_relaxed);
  const qint64 offset = kFileHeaderBlock + qint64(index) * kChunkSize;
  // Only the last chunk of the file can be shorter than kChunkSize.
  const quint32 available = quint32(std::min<qint64>(kChunkSize, m_file.size() - offset));
  const uchar* data = m_buffer.get();
  m_chunkOffset = offset;
  m_chunkIndex = index;
  m_chunkDamaged = false;
  // Made only for a warning: most chunks have none.
  const auto where = [&] {
    return QStringLiteral("chunk %1 (at offset 0x%2)").arg(index).arg(offset, 0, 16);
  };
  if (!m_file.ReadAt(offset, available, m_buffer.get())) {
    Warn(where() + QStringLiteral(" could not be read from the file; skipped"));
    ++m_damagedChunks;
    return false;
  }
  if (available < kChunkHeaderSize) {
    if (!AllZero(data, available)) {
      Warn(where() + QStringLiteral(" is cut off by the end of the file; skipped"));
      ++m_damagedChunks;
    }
    return false;
  }
  // A chunk of zeros was never written to and is passed over without a warning.
  if (std::memcmp(data, kChunkSignature, 8) != 0) {
    if (!AllZero(data, available)) {
      Warn(where() + QStringLiteral(" has no chunk signature; its records were skipped"));
      ++m_damagedChunks;
    }
    return false;
  }
  const bool checked = m_file.checksumsKept() && !(ReadLe<quint32>(data + 120) & 0x4);
  QStringList problems;
  if (available < kChunkSize) {
    problems << QStringLiteral("is cut off by the end of the file");
  }
  if (checked && ChunkHeaderCrc(data) != ReadLe<quint32>(data + 124)) {
    problems << QStringLiteral("has a header checksum that does not match");
  }
  // The free-space offset is where the records end. When it lies outside the chunk, the walk goes
  // on to the end of the available bytes, and the records checksum is not tried because its length
  // depends on this offset.
  quint32 freeSpace = ReadLe<quint32>(data + 48);
  if (freeSpace < kChunkHeaderSize || freeSpace > available) {
    problems << QStringLiteral("has a free-space offset outside the chunk");
    freeSpace = available;
  } else if (checked && Crc32(data + kChunkHeaderSize, freeSpace - kChunkHeaderSize) !=
                            ReadLe<quint32>(data + 52)) {
    problems << QStringLiteral("has a records checksum that does not match");
  }
  // Several problems of one chunk make one warning and count as one damaged chunk.
  if (!problems.isEmpty()) {
    Warn(where() + QLatin1Char(' ') + problems.join(QStringLiteral(" and ")) +
         QStringLiteral("; its records were read as far as they hold"));
    ++m_damagedChunks;
    m_chunkDamaged = true;
  }
  m_chunk = std::make_unique<Chunk>(data, available, m_templates.get());
  m_pos = kChunkHeaderSize;
  m_end = freeSpace;
  return true;
}

void EvtxReader::LeaveChunk() {
  m_chunk.reset();
}

// The next offset after `from` where a plausible record header starts, or m_end.
quint32 EvtxReader::Resync(quint32 from) const {
  const uchar* data = m_chunk->data();
  // Candidates lie on 8-byte boundaries strictly after `from`: both 0x200 and 0x203 lead to 0x208.
  // Moving forward each time is what keeps Next() from trying the same damaged place again.
  for (quint32 at = (from + 8) & ~quint32(7); at + kRecordHeaderSize <= m_end; at += 8) {
    if (ReadLe<quint32>(data + at) != kRecordSignature) {
      continue;
    }
    const quint32 size = ReadLe<quint32>(data + at + 4);
    // The signature alone could turn up inside event data, so the size must also fit the chunk and
    // be repeated in the record's last four bytes. The bounds are tested before that copy is read.
    if (size >= kRecordHeaderSize + 4 && size <= m_chunk->size() - at &&
        ReadLe<quint32>(data + at + size - 4) == size) {
      return at;
    }
  }
  return m_end;
}

// Loops until a record is good or the range is used up: a null m_chunk means the next place is
// due, and each skip goes back to the top. Chunks are entered one at a time, when the one before
// is finished.
const EvtxRecord* EvtxReader::Next() {
  for (;;) {
    if (!m_chunk) {
      if (m_orderIndex >= m_orderEnd) {
        m_bytesDone = m_bytesToRead;
        return nullptr;
      }
      const quint32 index = m_file.chunkOrder()[m_orderIndex++];
      // Progress counts places already passed, not the chunk's own offset, so it rises steadily
      // even where a wrapped log jumps back to the start of the file.
      m_bytesDone = std::clamp<qint64>(
          kFileHeaderBlock + qint64(m_orderIndex - 1) * kChunkSize - m_rangeStart, 0,
          m_bytesToRead);
      if (!EnterChunk(index)) {
        continue;
      }
    }
    const uchar* data = m_chunk->data();
    if (m_pos + kRecordHeaderSize > m_end) {
      LeaveChunk();
      continue;
    }
    const quint32 at = m_pos;
    const quint32 size = ReadLe<quint32>(data + at + 4);
    // The smallest record is 28 bytes: the 24-byte header and the 4-byte copy of the size at its
    // end. The order of the tests matters, since that copy may be read only once the size is known
    // to fit.
    const bool framed = ReadLe<quint32>(data + at) == kRecordSignature &&
                        size >= kRecordHeaderSize + 4 && size <= m_chunk->size() - at &&
                        ReadLe<quint32>(data + at + size - 4) == size;
    if (!framed) {
      if (AllZero(data + at, m_end - at)) {
        LeaveChunk();  // the rest of the chunk is unused
        continue;
      }
      ++m_damagedRecords;
      // When no further header is found this is m_end, and the next turn of the loop leaves the
      // chunk.
      m_pos = Resync(at);
      Warn(QStringLiteral("chunk %1: the record at chunk offset 0x%2 is damaged (no valid record "
                          "header); reading went on at 0x%3")
               .arg(m_chunkIndex)
               .arg(at, 0, 16)
               .arg(m_pos, 0, 16));
      continue;
    }
    // Moved on before the body is parsed, so a record with a sound frame but a damaged body is
    // stepped over by its size, and the walk needs no resynchronising.
    m_pos = at + size;
    m_record.id = ReadLe<quint64>(data + at + 8);
    m_record.writtenTime = ReadLe<quint64>(data + at + 16);
    m_record.fileOffset = quint64(m_chunkOffset) + at;
    m_record.chunk = m_chunk.get();
    // The body lies between the header and the closing size: a record of 100 bytes at chunk offset
    // 512 has its body from 536 to 608.
    if (const Status body = ParseRecordBody(at + kRecordHeaderSize, at + size - 4); !body) {
      ++m_damagedRecords;
      Warn(QStringLiteral("chunk %1: record %2 at chunk offset 0x%3 is damaged (%4); skipped")
               .arg(m_chunkIndex)
               .arg(m_record.id)
               .arg(at, 0, 16)
               .arg(body.error().message));
      continue;
    }
    return &m_record;
  }
}

// A record's body is normally one template instance; an element without a template (and
// then no values) is allowed too. The walk is the one the XML rendering uses for nested values.
Status EvtxReader::ParseRecordBody(quint32 begin, quint32 end) {
  // One record object is reused for the whole walk. Items may point into ownTemplates, so the
  // three lists are emptied together.
  m_record.values.clear();
  m_record.items.clear();
  m_record.ownTemplates.clear();
  Status walked = WalkFragments(
      *m_chunk, begin, end, /*nested=*/false, &m_record.values,
      [this](const Instance& instance) {
        m_record.items.push_back(
            RecordItem{instance.tmpl, instance.firstValue, instance.valueCount});
      },
      [this](std::unique_ptr<Template> own) {
        // The plain pointer is taken before the ownership moves into ownTemplates; the other way
        // round it would be null.
        m_record.items.push_back(RecordItem{own.get(), 0, 0});
        m_record.ownTemplates.push_back(std::move(own));
      });
  if (!walked) {
    return walked;
  }
  if (m_record.items.empty()) {
    return Error(ErrorCode::DamagedData, QStringLiteral("it holds no event"));
  }
  return {};
}

}  // namespace corvane::evtx
