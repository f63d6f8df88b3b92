// Reading one journal file: header checks, the entry array chain, entry and data objects, and
// the three compressions the journal stores large fields in.
//
// Layout (all integers little-endian, objects 8-byte aligned): a header, then objects that each
// start with {type u8, flags u8, reserved[6], size le64}. The header's entry_array_offset starts
// a chain of entry arrays listing every entry's offset in order; an entry lists the offsets of
// its data objects, whose payload is one "NAME=value". A file with the COMPACT flag stores
// those offsets as 32-bit numbers and puts 8 more bytes before a data object's payload.
#include "events/source/journal/journalfile.h"

#include "events/source/advice.h"
#include "events/source/journal/journalhash.h"

#include <QString>

#include <lz4.h>
#include <lzma.h>
#include <zstd.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::journal {
namespace {

constexpr char kSignature[8] = {'L', 'P', 'K', 'S', 'H', 'H', 'R', 'H'};

// Header field offsets.
constexpr std::uint64_t kIncompatibleFlags = 12;
constexpr std::uint64_t kFileId = 24;
constexpr std::uint64_t kSeqnumId = 72;
constexpr std::uint64_t kHeaderSize = 88;
constexpr std::uint64_t kArenaSize = 96;
constexpr std::uint64_t kFieldHashTableOffset = 120;
constexpr std::uint64_t kFieldHashTableSize = 128;
constexpr std::uint64_t kEntryCount = 152;
constexpr std::uint64_t kEntryArrayOffset = 176;
// The oldest header this reads ends at n_data; every field the walk needs lies before it.
constexpr std::uint64_t kMinHeaderSize = 208;

constexpr std::uint32_t kCompressedXz = 1;
constexpr std::uint32_t kCompressedLz4 = 2;
constexpr std::uint32_t kKeyedHash = 4;
constexpr std::uint32_t kCompressedZstd = 8;
constexpr std::uint32_t kCompact = 16;
constexpr std::uint32_t kKnownIncompatible =
    kCompressedXz | kCompressedLz4 | kKeyedHash | kCompressedZstd | kCompact;

constexpr std::uint8_t kObjectData = 1;
constexpr std::uint8_t kObjectField = 2;
constexpr std::uint8_t kObjectEntry = 3;
constexpr std::uint8_t kObjectEntryArray = 6;
constexpr std::uint8_t kObjectXz = 1;
constexpr std::uint8_t kObjectLz4 = 2;
constexpr std::uint8_t kObjectZstd = 4;

constexpr std::uint64_t kEntryItems = 64;       // where an entry's items start
constexpr std::uint64_t kEntryArrayItems = 24;  // where an entry array's items start
constexpr std::uint64_t kDataPayload = 64;
constexpr std::uint64_t kCompactDataPayload = 72;

// Timestamps the journal itself would refuse (it keeps them below 2^55 microseconds).
constexpr std::uint64_t kTimestampLimit = 1ULL << 55;

// A field decompressing to more than this is taken for damage, not for a message: nothing
// the journal writes comes near it, and a forged size must not exhaust memory.
constexpr std::size_t kMaxFieldSize = 256u << 20;

inline std::uint64_t Le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return le64toh(v);
}

inline std::uint32_t Le32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return le32toh(v);
}

std::string Hex(std::uint64_t value) {
  return QString::number(value, 16).toStdString();
}

}  // namespace

// Decompresses fields into one reused buffer.
class Decompressor {
 public:
  ~Decompressor() {
    if (m_zstd != nullptr) ZSTD_freeDCtx(m_zstd);
  }

  // kind is the object's compression flag; on success *out views the buffer.
  bool Decompress(std::uint8_t kind, const std::uint8_t* in, std::size_t size,
                  std::string_view* out, std::string* problem) {
    switch (kind) {
      case kObjectZstd:
        return Zstd(in, size, out, problem);
      case kObjectLz4:
        return Lz4(in, size, out, problem);
      case kObjectXz:
        return Xz(in, size, out, problem);
      default:
        *problem = "a field is marked with more than one compression";
        return false;
    }
  }

 private:
  bool Reserve(std::size_t size) {
    if (size > kMaxFieldSize) return false;
    if (size > m_capacity) {
      std::size_t capacity = std::max<std::size_t>(size, std::min(m_capacity * 2, kMaxFieldSize));
      m_buffer.reset(new char[capacity]);
      m_capacity = capacity;
    }
    return true;
  }

  bool Zstd(const std::uint8_t* in, std::size_t size, std::string_view* out, std::string* problem) {
    if (m_zstd == nullptr && (m_zstd = ZSTD_createDCtx()) == nullptr) {
      *problem = "no memory to decompress a field";
      return false;
    }
    const unsigned long long known = ZSTD_getFrameContentSize(in, size);
    if (known == ZSTD_CONTENTSIZE_ERROR) {
      *problem = "a compressed field is damaged (zstd)";
      return false;
    }
    if (known != ZSTD_CONTENTSIZE_UNKNOWN) {
      if (!Reserve(known)) {
        *problem = "a compressed field claims an impossible size";
        return false;
      }
      const std::size_t r = ZSTD_decompressDCtx(m_zstd, m_buffer.get(), known, in, size);
      if (ZSTD_isError(r) || r != known) {
        *problem = "a compressed field is damaged (zstd)";
        return false;
      }
      *out = std::string_view(m_buffer.get(), r);
      return true;
    }
    ZSTD_DCtx_reset(m_zstd, ZSTD_reset_session_only);
    StartBuffer(size);
    ZSTD_inBuffer input{in, size, 0};
    std::size_t produced = 0;
    for (;;) {
      ZSTD_outBuffer output{m_buffer.get() + produced, m_capacity - produced, 0};
      const std::size_t r = ZSTD_decompressStream(m_zstd, &output, &input);
      produced += output.pos;
      if (ZSTD_isError(r)) {
        *problem = "a compressed field is damaged (zstd)";
        return false;
      }
      if (r == 0) break;
      if (produced < m_capacity && input.pos == input.size) {
        *problem = "a compressed field is cut off (zstd)";
        return false;
      }
      if (produced == m_capacity && !Grow(produced, problem)) return false;
    }
    *out = std::string_view(m_buffer.get(), produced);
    return true;
  }

  bool Lz4(const std::uint8_t* in, std::size_t size, std::string_view* out, std::string* problem) {
    // The journal puts the decompressed size before the LZ4 block.
    if (size <= 8) {
      *problem = "a compressed field is damaged (lz4)";
      return false;
    }
    const std::uint64_t expected = Le64(in);
    if (expected > kMaxFieldSize || expected > std::uint64_t(INT32_MAX) ||
        size - 8 > std::size_t(INT32_MAX) || !Reserve(expected)) {
      *problem = "a compressed field claims an impossible size";
      return false;
    }
    const int r = LZ4_decompress_safe(reinterpret_cast<const char*>(in + 8), m_buffer.get(),
                                      int(size - 8), int(expected));
    if (r < 0 || std::uint64_t(r) != expected) {
      *problem = "a compressed field is damaged (lz4)";
      return false;
    }
    *out = std::string_view(m_buffer.get(), expected);
    return true;
  }

  bool Xz(const std::uint8_t* in, std::size_t size, std::string_view* out, std::string* problem) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) {
      *problem = "no memory to decompress a field";
      return false;
    }
    StartBuffer(size);
    stream.next_in = in;
    stream.avail_in = size;
    std::size_t produced = 0;
    bool ok = false;
    for (;;) {
      stream.next_out = reinterpret_cast<std::uint8_t*>(m_buffer.get()) + produced;
      stream.avail_out = m_capacity - produced;
      const lzma_ret r = lzma_code(&stream, LZMA_FINISH);
      produced = m_capacity - stream.avail_out;
      if (r == LZMA_STREAM_END) {
        ok = true;
        break;
      }
      if (r != LZMA_OK || stream.avail_out != 0) {
        *problem = "a compressed field is damaged (xz)";
        break;
      }
      if (!Grow(produced, problem)) break;
    }
    lzma_end(&stream);
    if (ok) *out = std::string_view(m_buffer.get(), produced);
    return ok;
  }

  // A first guess at the size of a field whose decompressed size is not stored.
  void StartBuffer(std::size_t compressed) {
    const std::size_t guess = compressed < kMaxFieldSize / 4 ? compressed * 4 : kMaxFieldSize;
    Reserve(std::max<std::size_t>(4096, guess));
  }

  // Doubles the buffer, keeping the first `used` bytes.
  bool Grow(std::size_t used, std::string* problem) {
    const std::size_t capacity = std::max<std::size_t>(m_capacity * 2, 4096);
    if (capacity > kMaxFieldSize) {
      *problem = "a compressed field is larger than any the journal writes";
      return false;
    }
    std::unique_ptr<char[]> bigger(new char[capacity]);
    std::memcpy(bigger.get(), m_buffer.get(), used);
    m_buffer = std::move(bigger);
    m_capacity = capacity;
    return true;
  }

  ZSTD_DCtx* m_zstd = nullptr;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_capacity = 0;
};

Result<std::unique_ptr<JournalFile>> JournalFile::Open(const std::string& path) {
  std::unique_ptr<JournalFile> file(new JournalFile);
  file->m_path = path;
  // O_NONBLOCK: a pipe named like a journal file must not stall the walk.
  file->m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file->m_fd < 0) {
    const int code = errno;
    const QString reason = QString::fromLocal8Bit(std::strerror(code));
    if (code == EACCES || code == EPERM) {
      return Error{ErrorCode::AccessDenied, reason, advice::AskForReadAccess(/*folder=*/false)};
    }
    if (code == ENOENT) return Error{ErrorCode::NotFound, reason};
    return Error{ErrorCode::Io, reason};
  }
  struct stat info {};
  if (fstat(file->m_fd, &info) != 0) {
    return Error{ErrorCode::Io, QString::fromLocal8Bit(std::strerror(errno))};
  }
  const QString notJournalHelp = QStringLiteral(
      "Open a file that systemd-journald wrote (the .journal files under "
      "/var/log/journal), or a copy of one.");
  if (!S_ISREG(info.st_mode)) {
    return Error{ErrorCode::DamagedData, QStringLiteral("it is not a regular file"),
                 notJournalHelp};
  }
  const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);
  file->m_diskUsage = static_cast<std::uint64_t>(info.st_blocks) * 512;
  const Error notJournal{ErrorCode::DamagedData, QStringLiteral("it is not a journal file"),
                         notJournalHelp};
  if (fileSize < kMinHeaderSize) {
    return notJournal;
  }
  void* mapped = mmap(nullptr, fileSize, PROT_READ, MAP_SHARED, file->m_fd, 0);
  if (mapped == MAP_FAILED) {
    return Error{ErrorCode::Io, QString::fromLocal8Bit(std::strerror(errno))};
  }
  file->m_base = static_cast<const std::uint8_t*>(mapped);
  file->m_mapped = fileSize;
  file->m_size = fileSize;
  const std::uint8_t* h = file->m_base;
  if (std::memcmp(h, kSignature, sizeof kSignature) != 0) {
    return notJournal;
  }
  const std::uint32_t incompatible = Le32(h + kIncompatibleFlags);
  if ((incompatible & ~kKnownIncompatible) != 0) {
    return Error{ErrorCode::DamagedData,
                 QStringLiteral("it uses format features this program does not know "
                                "(incompatible flags 0x%1); a newer systemd wrote it")
                     .arg(incompatible & ~kKnownIncompatible, 0, 16),
                 QStringLiteral("Read it with the journalctl of the systemd that wrote it.")};
  }
  file->m_compact = (incompatible & kCompact) != 0;
  const std::uint64_t headerSize = Le64(h + kHeaderSize);
  if (headerSize < kMinHeaderSize || headerSize > fileSize || headerSize % 8 != 0) {
    return Error{ErrorCode::DamagedData, QStringLiteral("its header is damaged")};
  }
  file->m_headerSize = headerSize;
  // Objects lie in the arena after the header; a file cut short keeps what it still holds.
  const std::uint64_t arena = Le64(h + kArenaSize);
  if (arena > fileSize - headerSize) {
    file->m_truncated = true;
  } else {
    file->m_size = headerSize + arena;
  }
  std::memcpy(file->m_seqnumId.data(), h + kSeqnumId, 16);
  std::memcpy(file->m_fileId.data(), h + kFileId, 16);
  file->m_keyedHash = (incompatible & kKeyedHash) != 0;
  file->m_entryCount = Le64(h + kEntryCount);
  file->m_decompressor = std::make_unique<Decompressor>();
  return file;
}

JournalFile::~JournalFile() {
  Release();
}

void JournalFile::Release() {
  if (m_base != nullptr) {
    munmap(const_cast<std::uint8_t*>(m_base), m_mapped);
    m_base = nullptr;
  }
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  m_ended = true;
}

bool JournalFile::NextArray() {
  const std::uint64_t next = m_array == 0 ? Le64(m_base + kEntryArrayOffset) : m_nextArray;
  if (next == 0) {
    if (m_walked < m_entryCount) {
      m_problem = "its entry index ends after " + std::to_string(m_walked) + " of " +
                  std::to_string(m_entryCount) + " entries";
    }
    return false;
  }
  // Arrays are appended, so each lies after the one before; anything else is a loop or damage.
  const std::uint64_t itemSize = m_compact ? 4 : 8;
  if (next <= m_array) {
    m_problem = "its entry index loops back (to 0x" + Hex(next) + ")";
    return false;
  }
  if (next % 8 != 0 || next < m_headerSize || next > m_size - kEntryArrayItems) {
    m_problem = "its entry index points outside the file (at 0x" + Hex(next) + ")";
    return false;
  }
  const std::uint8_t* o = m_base + next;
  const std::uint64_t size = Le64(o + 8);
  if (o[0] != kObjectEntryArray || size < kEntryArrayItems || size > m_size - next) {
    m_problem = m_truncated && size > m_size - next
                    ? "the file is cut off inside its entry index"
                    : "its entry index is damaged (at 0x" + Hex(next) + ")";
    return false;
  }
  m_array = next;
  m_nextArray = Le64(o + 16);
  m_arrayItems = (size - kEntryArrayItems) / itemSize;
  m_arrayIndex = 0;
  return true;
}

JournalFile::Step JournalFile::Next() {
  if (m_ended) return Step::End;
  m_problem.clear();  // what went wrong with an earlier entry or field is told already
  for (;;) {
    if (m_walked >= m_entryCount) {
      m_ended = true;
      return Step::End;
    }
    if (m_restricted) {
      ++m_walked;
      m_nextItem = 0;
      return ReadEntry(m_only[m_walked - 1]) ? Step::Entry : Step::Damaged;
    }
    if (m_array == 0 || m_arrayIndex >= m_arrayItems) {
      if (!NextArray()) {
        m_ended = true;
        return Step::End;
      }
      continue;
    }
    const std::uint8_t* items = m_base + m_array + kEntryArrayItems;
    const std::uint64_t offset =
        m_compact ? Le32(items + m_arrayIndex * 4) : Le64(items + m_arrayIndex * 8);
    ++m_arrayIndex;
    if (offset == 0) {
      // Arrays are filled in order: the first empty slot is the end of the entries.
      m_ended = true;
      return Step::End;
    }
    if (m_truncated && offset % 8 == 0 && offset > m_size - kEntryItems) {
      // Entries are appended: this one and all after it lie in the part that is missing.
      m_problem = "it is cut off after " + std::to_string(m_walked) + " of " +
                  std::to_string(m_entryCount) + " entries";
      m_ended = true;
      return Step::End;
    }
    ++m_walked;
    m_nextItem = 0;
    return ReadEntry(offset) ? Step::Entry : Step::Damaged;
  }
}

bool JournalFile::ReadEntry(std::uint64_t offset) {
  const std::uint64_t itemSize = m_compact ? 4 : 16;
  if (offset % 8 != 0 || offset < m_headerSize || offset > m_size - kEntryItems) {
    m_problem = "it points outside the file (at 0x" + Hex(offset) + ")";
    return false;
  }
  const std::uint8_t* o = m_base + offset;
  const std::uint64_t size = Le64(o + 8);
  if (o[0] != kObjectEntry || size < kEntryItems + itemSize || size > m_size - offset ||
      (size - kEntryItems) % itemSize != 0) {
    m_problem = "its entry object is damaged (at 0x" + Hex(offset) + ")";
    return false;
  }
  Entry& e = m_current;
  e.offset = offset;
  e.seqnum = Le64(o + 16);
  e.realtime = Le64(o + 24);
  e.monotonic = Le64(o + 32);
  std::memcpy(e.bootId.data(), o + 40, 16);
  e.xorHash = Le64(o + 56);
  e.itemCount = (size - kEntryItems) / itemSize;
  if (e.seqnum == 0 || e.realtime == 0 || e.realtime >= kTimestampLimit ||
      e.monotonic >= kTimestampLimit) {
    m_problem = "its entry object is damaged (at 0x" + Hex(offset) + ")";
    return false;
  }
  return true;
}

JournalFile::Step JournalFile::NextField(std::string_view* datum) {
  const std::uint64_t payload = m_compact ? kCompactDataPayload : kDataPayload;
  const std::uint8_t* items = m_base + m_current.offset + kEntryItems;
  while (m_nextItem < m_current.itemCount) {
    const std::uint64_t at = m_nextItem++;
    const std::uint64_t offset = m_compact ? Le32(items + at * 4) : Le64(items + at * 16);
    if (offset % 8 != 0 || offset < m_headerSize || offset >= m_size ||
        m_size - offset <= payload) {
      m_problem = "a field points outside the file (at 0x" + Hex(offset) + ")";
      return Step::Damaged;
    }
    const std::uint8_t* o = m_base + offset;
    const std::uint64_t size = Le64(o + 8);
    if (o[0] != kObjectData || size <= payload || size > m_size - offset) {
      m_problem = "a field's data object is damaged (at 0x" + Hex(offset) + ")";
      return Step::Damaged;
    }
    const std::uint8_t compression = o[1] & (kObjectXz | kObjectLz4 | kObjectZstd);
    if (compression == 0) {
      *datum = std::string_view(reinterpret_cast<const char*>(o + payload), size - payload);
      return Step::Entry;
    }
    if (!m_decompressor->Decompress(compression, o + payload, size - payload, datum, &m_problem)) {
      return Step::Damaged;
    }
    return Step::Entry;
  }
  return Step::End;
}

}  // namespace corvane::journal

namespace corvane::journal {

std::uint64_t JournalFile::Hash(std::string_view bytes) const {
  return m_keyedHash ? SipHash24(bytes.data(), bytes.size(), m_fileId.data())
                     : JenkinsHash64(bytes.data(), bytes.size());
}

bool JournalFile::ValidObject(std::uint64_t offset, std::uint8_t type,
                              std::uint64_t minSize) const {
  if (offset % 8 != 0 || offset < m_headerSize || offset >= m_size || m_size - offset < minSize) {
    return false;
  }
  const std::uint64_t size = Le64(m_base + offset + 8);
  return m_base[offset] == type && size >= minSize && size <= m_size - offset;
}

// The field object named `name`, through the field hash table: a bucket per hash, each a chain
// of objects appended in file order.
std::optional<std::uint64_t> JournalFile::FindField(std::string_view name) const {
  constexpr std::uint64_t kFieldPayload = 40;
  const std::uint64_t table = Le64(m_base + kFieldHashTableOffset);
  const std::uint64_t tableSize = Le64(m_base + kFieldHashTableSize);
  const std::uint64_t buckets = tableSize / 16;
  if (buckets == 0 || table % 8 != 0 || table < m_headerSize || table > m_size ||
      tableSize > m_size - table) {
    return std::nullopt;
  }
  const std::uint64_t hash = Hash(name);
  std::uint64_t p = Le64(m_base + table + (hash % buckets) * 16);
  std::uint64_t previous = 0;
  while (p != 0) {
    if (p <= previous || !ValidObject(p, kObjectField, kFieldPayload)) {
      return std::nullopt;
    }
    const std::uint8_t* o = m_base + p;
    const std::uint64_t size = Le64(o + 8);
    if (Le64(o + 16) == hash && size - kFieldPayload == name.size() &&
        std::memcmp(o + kFieldPayload, name.data(), name.size()) == 0) {
      return p;
    }
    previous = p;
    p = Le64(o + 24);
  }
  return 0;  // no such field in this file
}

// Every entry that links a data object: the first in the object itself, the rest in a chain
// of entry arrays.
bool JournalFile::AppendEntriesOf(std::uint64_t data, std::vector<std::uint64_t>* out) const {
  const std::uint8_t* o = m_base + data;
  const std::uint64_t count = Le64(o + 56);
  if (count == 0) return true;
  const std::uint64_t first = Le64(o + 40);
  if (first == 0) return false;
  out->push_back(first);
  std::uint64_t found = 1;
  const std::uint64_t itemSize = m_compact ? 4 : 8;
  std::uint64_t previous = 0;
  for (std::uint64_t array = Le64(o + 48); array != 0 && found < count;) {
    if (array <= previous || !ValidObject(array, kObjectEntryArray, kEntryArrayItems)) {
      return false;
    }
    const std::uint8_t* a = m_base + array;
    const std::uint64_t slotCount = (Le64(a + 8) - kEntryArrayItems) / itemSize;
    for (std::uint64_t i = 0; i < slotCount && found < count; ++i) {
      const std::uint8_t* item = a + kEntryArrayItems + i * itemSize;
      const std::uint64_t entry = m_compact ? Le32(item) : Le64(item);
      if (entry == 0) break;
      out->push_back(entry);
      ++found;
    }
    previous = array;
    array = Le64(a + 16);
  }
  return found == count;
}

std::optional<std::vector<std::uint64_t>> JournalFile::EntriesWith(
    std::string_view name, const std::function<bool(std::string_view)>& accept) {
  std::vector<std::uint64_t> entries;
  const std::optional<std::uint64_t> field = FindField(name);
  if (!field) return std::nullopt;
  if (*field == 0) return entries;
  const std::uint64_t payload = m_compact ? kCompactDataPayload : kDataPayload;
  // A field's values are linked newest first, so each lies before the one that links it.
  std::uint64_t previous = ~std::uint64_t(0);
  for (std::uint64_t p = Le64(m_base + *field + 32); p != 0;) {
    if (p >= previous || !ValidObject(p, kObjectData, payload + 1)) {
      return std::nullopt;
    }
    const std::uint8_t* o = m_base + p;
    std::string_view datum(reinterpret_cast<const char*>(o + payload), Le64(o + 8) - payload);
    const std::uint8_t compression = o[1] & (kObjectXz | kObjectLz4 | kObjectZstd);
    std::string problem;
    if (compression != 0 &&
        !m_decompressor->Decompress(compression, o + payload, datum.size(), &datum, &problem)) {
      return std::nullopt;
    }
    if (datum.size() > name.size() && datum[name.size()] == '=' && datum.starts_with(name) &&
        accept(datum.substr(name.size() + 1)) && !AppendEntriesOf(p, &entries)) {
      return std::nullopt;
    }
    previous = p;
    p = Le64(o + 32);
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

void JournalFile::RestrictTo(std::vector<std::uint64_t> entries) {
  m_only = std::move(entries);
  m_restricted = true;
  m_entryCount = m_only.size();
  m_walked = 0;
}

}  // namespace corvane::journal
