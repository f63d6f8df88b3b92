// Reading a LocaleMetaData file: the section table, each section's chain of pages and their
// records, bounded by the section and by what was read before; where the file's bytes are read
// from (the open file through a small cache, or bytes in memory); and the lookups over it.
#include "events/messages/localemetadata.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

namespace corvane::messages {

namespace {

constexpr char kMagic[8] = {'M', 'T', 'A', 'F', 'i', 'l', 'e', '\0'};
constexpr quint64 kFileHeaderSize = 24;
constexpr quint64 kSectionEntrySize = 20;  // before the name
constexpr quint64 kPageSlots = 100;
constexpr quint64 kPageSlotsAt = 88;
constexpr quint64 kPageHeaderSize = kPageSlotsAt + 8 * kPageSlots;
constexpr quint64 kRecordHeaderSize = 8;
constexpr quint64 kEventRecordSize = 16;
// Beyond this many, the warnings of one file are counted, not listed.
constexpr qsizetype kMaxWarnings = 20;

QString Hex(quint64 value) {
  return QStringLiteral("0x") + QString::number(value, 16);
}

// Sorts by key, keeping the first of each key; gives how many were dropped.
template <typename T, typename Key>
qsizetype KeepFirstOfEachKey(std::vector<T>& items, Key key) {
  const auto before = [&key](const T& a, const T& b) { return key(a) < key(b); };
  // Windows writes both in order: then there is nothing to sort.
  if (!std::is_sorted(items.begin(), items.end(), before)) {
    std::stable_sort(items.begin(), items.end(), before);
  }
  const auto last = std::unique(items.begin(), items.end(),
                                [&key](const T& a, const T& b) { return key(a) == key(b); });
  const qsizetype dropped = items.end() - last;
  items.erase(last, items.end());
  return dropped;
}

}  // namespace

// The bytes of one file: read from the open file into a caller's cache, a block at a time, or
// given whole. A file that is shorter than it was when opened gives null for what it lost.
class LocaleMetaData::Bytes {
 public:
  // The last block read, for one reader of one file (a file's readers are told apart by a
  // number of their own, so a cache never serves another file that took an old one's address).
  struct Cache {
    quint64 owner = 0;
    quint64 start = 0;
    quint64 valid = 0;
    std::unique_ptr<char[]> block;
    quint64 capacity = 0;
  };

  explicit Bytes(QByteArray bytes) : m_memory(std::move(bytes)), m_size(quint64(m_memory.size())) {}
  Bytes(int fd, quint64 size) : m_fd(fd), m_size(size) {}
  ~Bytes() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  quint64 size() const { return m_size; }

  // The `count` bytes at `at`, where at + count <= size(); valid until the cache is used again.
  // `block` is how much a read from the file takes at least: from `at` on, or for a reader that
  // may go `backwards`, up to where the bytes end when they lie before the last block.
  const char* Read(quint64 at, quint64 count, Cache& cache, quint64 block,
                   bool backwards = false) const {
    static const char kNothing = 0;
    if (count == 0) return &kNothing;
    if (m_fd < 0) return m_memory.constData() + at;
    if (cache.owner == m_serial && at >= cache.start && at + count <= cache.start + cache.valid) {
      return cache.block.get() + (at - cache.start);
    }
    const bool back =
        backwards && cache.owner == m_serial && at < cache.start && at + count > block;
    const quint64 start = (back ? at + count - block : at) & ~quint64(4095);
    const quint64 want = std::min(std::max(block, at + count - start), m_size - start);
    // A block made for one long text is given back at the next read.
    if (cache.capacity < want || cache.capacity > 16 * std::max(want, block)) {
      cache.block = std::make_unique_for_overwrite<char[]>(want);
      cache.capacity = want;
    }
    cache.owner = m_serial;
    cache.start = start;
    cache.valid = 0;
    while (cache.valid < want) {
      const ssize_t got = ::pread(m_fd, cache.block.get() + cache.valid, want - cache.valid,
                                  off_t(start + cache.valid));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      cache.valid += quint64(got);
    }
    return at + count <= start + cache.valid ? cache.block.get() + (at - start) : nullptr;
  }

 private:
  static quint64 NextSerial() {
    static std::atomic<quint64> next{1};
    return next++;
  }

  const QByteArray m_memory;
  const int m_fd = -1;
  const quint64 m_size;
  const quint64 m_serial = NextSerial();
};

// The reading of one file's bytes into a LocaleMetaData. Every offset is checked against the
// part it must lie in before it is read, and nothing is read twice: pages and records of a
// section that overlap one already read are left out, so a file whose offsets run in circles
// or point into each other costs no more than one pass over its bytes.
class MtaParser {
 public:
  MtaParser(LocaleMetaData& out, const LocaleMetaData::Bytes& bytes, const QString& fileName)
      : m_out(out), m_bytes(bytes), m_size(bytes.size()), m_fileName(fileName) {}

  void Run();
  void Finish();

 private:
  struct Section {
    quint64 offset = 0;
    quint64 size = 0;
    bool present = false;
  };
  struct Span {
    quint64 offset;  // in the file
    quint64 size;
  };

  // The bytes at `at`, which lies in the file as it was opened: zeros for what the file no
  // longer holds (noted, and told once).
  const char* At(quint64 at, quint64 count);
  quint32 U32(quint64 at) { return qFromLittleEndian<quint32>(At(at, 4)); }
  quint64 U64(quint64 at) { return qFromLittleEndian<quint64>(At(at, 8)); }
  quint16 U16(quint64 at) { return qFromLittleEndian<quint16>(At(at, 2)); }
  QString Text(quint64 at, quint64 units);
  void Warn(const QString& text);

  void ReadSectionTable();
  // Calls onRecord(key, span of its data) for each record of the section, in page order.
  template <typename OnRecord>
  void WalkSection(const QString& name, const Section& section, OnRecord onRecord);
  void ReadMessages();
  void ReadEvents();
  void ReadProviders();
  bool ReadNames(quint64 entry, quint64& at, quint64 end, std::vector<MtaName>& names);
  QString Name(quint32 key);

  // Sections are read in order, so a block of this size serves many pages and records.
  static constexpr quint64 kReadBlock = quint64(1) << 20;

  LocaleMetaData& m_out;
  const LocaleMetaData::Bytes& m_bytes;
  LocaleMetaData::Bytes::Cache m_cache;
  std::vector<char> m_zeros;
  bool m_shrank = false;
  const quint64 m_size;
  const QString m_fileName;
  qsizetype m_moreWarnings = 0;
  Section m_evt, m_msg, m_pub;
  // A MSG text: its UTF-16LE characters without the ending NULs. Sorted by key once all are
  // read; a sorted array takes a third of a hash's memory for a million of them.
  struct Message {
    quint32 key;
    quint32 units;
    quint64 offset;
  };
  // Events mostly name the texts in the order they lie in: the one after the last found is
  // tried first.
  const Message* FindMessage(quint64 key);
  size_t m_nextMessage = 0;
  std::vector<Message> m_messages;
  QHash<quint32, QString> m_decoded;
};

const char* MtaParser::At(quint64 at, quint64 count) {
  if (const char* bytes = m_bytes.Read(at, count, m_cache, kReadBlock)) return bytes;
  m_shrank = true;
  if (m_zeros.size() < count) m_zeros.resize(count);
  return m_zeros.data();
}

void MtaParser::Warn(const QString& text) {
  if (m_out.m_warnings.size() < kMaxWarnings) {
    m_out.m_warnings.append(m_fileName + QStringLiteral(": ") + text);
  } else {
    ++m_moreWarnings;
  }
}

QString MtaParser::Text(quint64 at, quint64 units) {
  if (units == 0) return QStringLiteral("");  // an empty name is a name: not null
  QString text(qsizetype(units), Qt::Uninitialized);
  std::memcpy(text.data(), At(at, units * 2), units * 2);
  if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
    for (QChar& c : text) c = QChar(qFromLittleEndian(c.unicode()));
  }
  return text;
}

void MtaParser::Run() {
  if (m_size < kFileHeaderSize || std::memcmp(At(0, 8), kMagic, 8) != 0) {
    Warn(QStringLiteral("this is not a LocaleMetaData file (it does not begin with \"MTAFile\")."));
    return;
  }
  const quint32 major = U32(8), minor = U32(12);
  if (major != 1 || minor != 1) {
    Warn(QStringLiteral("the file is of version %1.%2; it is read as version 1.1 is.")
             .arg(major)
             .arg(minor));
  }
  ReadSectionTable();
  ReadMessages();
  ReadEvents();
  ReadProviders();
  m_messages = {};
  m_decoded.clear();
  if (m_shrank) {
    Warn(QStringLiteral("the file became shorter while it was read; what it lost is left out."));
  }
}

void MtaParser::Finish() {
  if (m_moreWarnings > 0) {
    m_out.m_warnings.append(
        m_fileName +
        QStringLiteral(": and %1 more problems of the same kind.").arg(m_moreWarnings));
  }
}

void MtaParser::ReadSectionTable() {
  const quint64 tableSize = U32(16);
  quint32 count = U32(20);
  quint64 end = kFileHeaderSize + tableSize;
  if (end > m_size) {
    Warn(QStringLiteral("the section table runs past the end of the file; the file is cut short."));
    end = m_size;
  }
  quint64 at = kFileHeaderSize;
  for (; count > 0; --count) {
    if (end - at < kSectionEntrySize) {
      Warn(QStringLiteral("the section table ends before its %1 sections do.").arg(U32(20)));
      break;
    }
    const quint64 offset = U64(at), size = U64(at + 8), nameBytes = U32(at + 16);
    at += kSectionEntrySize;
    if (nameBytes > end - at || nameBytes % 2 != 0) {
      Warn(QStringLiteral("a section's name at offset %1 does not fit the section table.")
               .arg(Hex(at)));
      break;
    }
    const QString name = Text(at, nameBytes / 2);
    at += nameBytes;
    Section* section = name == u"EVT"   ? &m_evt
                       : name == u"MSG" ? &m_msg
                       : name == u"PUB" ? &m_pub
                                        : nullptr;
    if (section == nullptr) continue;  // a part this reader does not know: nothing to show of it
    if (section->present) {
      Warn(QStringLiteral("the section %1 is listed twice; the first is read.").arg(name));
      continue;
    }
    if (offset > m_size) {
      Warn(QStringLiteral("the section %1 begins at %2, past the end of the file (%3 bytes).")
               .arg(name, Hex(offset))
               .arg(m_size));
      continue;
    }
    section->present = true;
    section->offset = offset;
    section->size = size;
    if (size > m_size - offset) {
      Warn(QStringLiteral("the section %1 runs past the end of the file; it is read as far as "
                          "the file goes.")
               .arg(name));
      section->size = m_size - offset;
    }
  }
  if (!m_evt.present || !m_msg.present) {
    Warn(QStringLiteral("the file has no %1 section; it gives no descriptions.")
             .arg(m_evt.present ? QStringLiteral("MSG") : QStringLiteral("EVT")));
  }
}

template <typename OnRecord>
void MtaParser::WalkSection(const QString& name, const Section& section, OnRecord onRecord) {
  if (!section.present) return;
  // What of the section has been read: start -> end, none overlapping, neighbours joined (the
  // pages and records of a sound section lie end to end: it ends as one entry).
  std::map<quint64, quint64> taken;
  const auto take = [&taken](quint64 start, quint64 end) {
    auto next = taken.lower_bound(start);
    if (next != taken.end() && next->first < end) return false;
    const bool joinsNext = next != taken.end() && next->first == end;
    if (next != taken.begin()) {
      const auto previous = std::prev(next);
      if (previous->second > start) return false;
      if (previous->second == start) {
        previous->second = joinsNext ? next->second : end;
        if (joinsNext) taken.erase(next);
        return true;
      }
    }
    if (joinsNext) {
      end = next->second;
      taken.erase(next);
    }
    taken.emplace(start, end);
    return true;
  };
  const quint64 base = section.offset, size = section.size;
  quint64 page = 0;
  for (;;) {
    if (size < kPageHeaderSize || page > size - kPageHeaderSize) {
      Warn(QStringLiteral("a page of the section %1 at offset %2 runs past the end of the "
                          "section; the pages from there on are left out.")
               .arg(name, Hex(base + page)));
      return;
    }
    if (!take(page, page + kPageHeaderSize)) {
      Warn(QStringLiteral("the pages of the section %1 lead back to offset %2, which was read "
                          "already; the pages from there on are left out.")
               .arg(name, Hex(base + page)));
      return;
    }
    // The header first, then its records, which follow it: the file is read forwards.
    quint64 offsets[kPageSlots];
    std::memcpy(offsets, At(base + page + kPageSlotsAt, sizeof offsets), sizeof offsets);
    const quint64 next = U64(base + page + 72);
    qsizetype leftOut = 0;
    for (quint64 slot = 0; slot < kPageSlots; ++slot) {
      const quint64 record = qFromLittleEndian(offsets[slot]);
      if (record == 0) continue;
      if (record > size || size - record < kRecordHeaderSize) {
        ++leftOut;
        continue;
      }
      const quint32 key = U32(base + record);
      const quint64 dataSize = U32(base + record + 4);
      if (dataSize > size - record - kRecordHeaderSize ||
          !take(record, record + kRecordHeaderSize + dataSize)) {
        ++leftOut;
        continue;
      }
      onRecord(key, Span{base + record + kRecordHeaderSize, dataSize});
    }
    if (leftOut > 0) {
      Warn(QStringLiteral("%1 records of the section %2 in the page at offset %3 lie outside "
                          "the section or over other records; they are left out.")
               .arg(leftOut)
               .arg(name, Hex(base + page)));
    }
    if (next == page) return;
    page = next;
  }
}

void MtaParser::ReadMessages() {
  qsizetype damaged = 0;
  WalkSection(QStringLiteral("MSG"), m_msg, [&](quint32 key, Span data) {
    const quint64 bytes = data.size >= 4 ? U32(data.offset) : ~quint64(0);
    if (bytes > data.size - 4 || bytes % 2 != 0) {
      ++damaged;
      return;
    }
    quint64 units = bytes / 2;
    const quint64 text = data.offset + 4;
    while (units > 0 && U16(text + 2 * units - 2) == 0) --units;
    m_messages.push_back({key, quint32(units), text});
  });
  const qsizetype twice =
      KeepFirstOfEachKey(m_messages, [](const Message& message) { return message.key; });
  if (damaged > 0) {
    Warn(QStringLiteral("%1 texts of the MSG section are damaged (their length does not fit "
                        "their record); they are left out.")
             .arg(damaged));
  }
  if (twice > 0) {
    Warn(QStringLiteral("%1 texts of the MSG section reuse a number already used; the first "
                        "of each is read.")
             .arg(twice));
  }
}

void MtaParser::ReadEvents() {
  qsizetype damaged = 0, missing = 0;
  std::vector<LocaleMetaData::Event>& events = m_out.m_events;
  WalkSection(QStringLiteral("EVT"), m_evt, [&](quint32, Span data) {
    if (data.size < kEventRecordSize) {
      ++damaged;
      return;
    }
    const quint64 recordId = U64(data.offset), key = U64(data.offset + 8);
    const Message* message = FindMessage(key);
    if (message == nullptr) {
      ++missing;
      return;
    }
    events.push_back({recordId, quint32(message->offset), message->units});
  });
  const qsizetype twice =
      KeepFirstOfEachKey(events, [](const LocaleMetaData::Event& event) { return event.recordId; });
  events.shrink_to_fit();
  if (damaged > 0) {
    Warn(QStringLiteral("%1 entries of the EVT section are too short to name an event and "
                        "its description; they are left out.")
             .arg(damaged));
  }
  if (missing > 0) {
    Warn(QStringLiteral("%1 events name a description that the MSG section lacks; they have "
                        "none.")
             .arg(missing));
  }
  if (twice > 0) {
    Warn(QStringLiteral("%1 events are listed twice in the EVT section; the first is read.")
             .arg(twice));
  }
}

const MtaParser::Message* MtaParser::FindMessage(quint64 key) {
  if (m_nextMessage < m_messages.size() && m_messages[m_nextMessage].key == key) {
    return &m_messages[m_nextMessage++];
  }
  const auto found =
      std::lower_bound(m_messages.begin(), m_messages.end(), key,
                       [](const Message& message, quint64 k) { return message.key < k; });
  if (found == m_messages.end() || found->key != key) return nullptr;
  m_nextMessage = size_t(found - m_messages.begin()) + 1;
  return &*found;
}

QString MtaParser::Name(quint32 key) {
  if (const auto known = m_decoded.constFind(key); known != m_decoded.constEnd()) {
    return *known;
  }
  const Message* message = FindMessage(key);
  QString text = message == nullptr ? QString() : Text(message->offset, message->units);
  m_decoded.insert(key, text);
  return text;
}

bool MtaParser::ReadNames(quint64 entry, quint64& at, quint64 end, std::vector<MtaName>& names) {
  if (end - at < 4) {
    Warn(QStringLiteral("the provider entry at offset %1 ends inside its lists; it is left "
                        "out.")
             .arg(Hex(entry)));
    return false;
  }
  const quint64 count = U32(at);
  at += 4;
  if (count > (end - at) / 8) {
    Warn(QStringLiteral("the provider entry at offset %1 lists more names than it holds; it "
                        "is left out.")
             .arg(Hex(entry)));
    return false;
  }
  names.reserve(count);
  for (quint64 i = 0; i < count; ++i, at += 8) {
    QString text = Name(U32(at + 4));
    if (!text.isNull()) names.push_back({U32(at), std::move(text)});
  }
  return true;
}

void MtaParser::ReadProviders() {
  WalkSection(QStringLiteral("PUB"), m_pub, [&](quint32, Span data) {
    quint64 at = data.offset;
    const quint64 end = data.offset + data.size;
    MtaProvider provider;
    for (std::vector<MtaName>* list :
         {&provider.levels, &provider.tasks, &provider.opcodes, &provider.keywords}) {
      if (!ReadNames(data.offset, at, end, *list)) return;
    }
    const quint64 nameBytes = end - at >= 4 ? U32(at) : ~quint64(0);
    if (nameBytes <= end - at - 4 && nameBytes % 2 == 0) {
      provider.name = Text(at + 4, nameBytes / 2);
      while (provider.name.endsWith(QChar(0))) provider.name.chop(1);
    }
    if (provider.name.isEmpty()) {
      Warn(QStringLiteral("the provider entry at offset %1 has no readable name; it is left "
                          "out.")
               .arg(Hex(data.offset)));
      return;
    }
    if (m_out.FindProvider(provider.name) != nullptr) {
      Warn(
          QStringLiteral("the provider %1 is listed twice; the first is read.").arg(provider.name));
      return;
    }
    m_out.m_providers.push_back(std::move(provider));
  });
}

Result<LocaleMetaData> LocaleMetaData::Load(const QString& path) {
  QFile file(path);
  const QString shown = QFileInfo(path).fileName();
  const auto unreadable = [&](ErrorCode code, const QString& why) {
    return Error(code,
                 QStringLiteral("The LocaleMetaData file %1 cannot be read: %2.").arg(path, why));
  };
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    const ErrorCode code = !file.exists()                                  ? ErrorCode::NotFound
                           : file.error() == QFileDevice::PermissionsError ? ErrorCode::AccessDenied
                                                                           : ErrorCode::Io;
    return unreadable(code, file.errorString());
  }
  // A descriptor of its own, read with pread by any thread; the QFile closes its own.
  const int fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return unreadable(ErrorCode::Io, QString::fromLocal8Bit(std::strerror(errno)));
  const qint64 size = file.size();
  auto bytes = std::make_shared<const Bytes>(fd, quint64(std::min(size, kMaxFileSize)));
  Bytes::Cache cache;
  const char* magic = bytes->size() >= 8 ? bytes->Read(0, 8, cache, 8) : nullptr;
  if (magic == nullptr || std::memcmp(magic, kMagic, 8) != 0) {
    return Error(ErrorCode::DamagedData,
                 QStringLiteral("%1 is not a LocaleMetaData file: it does not begin with "
                                "\"MTAFile\".")
                     .arg(path),
                 QStringLiteral("Descriptions of the log's events come from elsewhere."));
  }
  LocaleMetaData metaData = Read(std::move(bytes), shown);
  if (size > kMaxFileSize) {
    metaData.m_warnings.prepend(
        shown + QStringLiteral(": the file is %1 bytes, more than this reader takes; only its "
                               "first %2 bytes are read.")
                    .arg(size)
                    .arg(kMaxFileSize));
  }
  return metaData;
}

LocaleMetaData LocaleMetaData::Parse(QByteArray bytes, const QString& fileName) {
  if (bytes.size() > kMaxFileSize) bytes.truncate(kMaxFileSize);
  return Read(std::make_shared<const Bytes>(std::move(bytes)), fileName);
}

LocaleMetaData LocaleMetaData::Read(std::shared_ptr<const Bytes> bytes, const QString& fileName) {
  LocaleMetaData metaData;
  MtaParser parser(metaData, *bytes, fileName);
  parser.Run();
  parser.Finish();
  metaData.m_bytes = std::move(bytes);
  return metaData;
}

const LocaleMetaData::Event* LocaleMetaData::FindEvent(quint64 recordId) const {
  // A saved log's events mostly number on without a gap: then the place is the number's.
  if (!m_events.empty() && recordId >= m_events.front().recordId &&
      recordId - m_events.front().recordId < m_events.size()) {
    const Event& guess = m_events[size_t(recordId - m_events.front().recordId)];
    if (guess.recordId == recordId) return &guess;
  }
  const auto found =
      std::lower_bound(m_events.begin(), m_events.end(), recordId,
                       [](const Event& event, quint64 id) { return event.recordId < id; });
  return found == m_events.end() || found->recordId != recordId ? nullptr : &*found;
}

std::optional<QStringView> LocaleMetaData::DescriptionView(quint64 recordId) const {
  // Reads mostly follow the file's order, one way or the other (a load, a find, a report): the
  // event beside the last one is tried first, and one block of the file serves many.
  thread_local const Event* last = nullptr;
  const Event* event = nullptr;
  // `last` may be another file's: only an element of this one's list is taken.
  if (std::greater_equal<const Event*>()(last, m_events.data()) &&
      std::less<const Event*>()(last, m_events.data() + m_events.size())) {
    if (last + 1 < m_events.data() + m_events.size() && last[1].recordId == recordId) {
      event = last + 1;
    } else if (last > m_events.data() && last[-1].recordId == recordId) {
      event = last - 1;
    }
  }
  if (event == nullptr) event = FindEvent(recordId);
  if (event == nullptr) return std::nullopt;
  last = event;
  thread_local Bytes::Cache cache;
  thread_local QString copy;
  const quint64 bytes = quint64(event->units) * 2;
  const char* text = m_bytes->Read(event->offset, bytes, cache, quint64(256) << 10, true);
  if (text == nullptr) return std::nullopt;
  if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN &&
      reinterpret_cast<quintptr>(text) % alignof(char16_t) == 0) {
    return QStringView(reinterpret_cast<const char16_t*>(text), qsizetype(event->units));
  }
  copy.resize(qsizetype(event->units));
  std::memcpy(copy.data(), text, size_t(bytes));
  if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
    for (QChar& c : copy) c = QChar(qFromLittleEndian(c.unicode()));
  }
  return QStringView(copy);
}

std::optional<QString> LocaleMetaData::Description(quint64 recordId) const {
  const std::optional<QStringView> text = DescriptionView(recordId);
  if (!text) return std::nullopt;
  return text->isEmpty() ? QStringLiteral("") : text->toString();
}

const MtaProvider* LocaleMetaData::FindProvider(QStringView name) const {
  for (const MtaProvider& provider : m_providers) {
    if (provider.name.compare(name, Qt::CaseInsensitive) == 0) return &provider;
  }
  return nullptr;
}

// Each match is tried on the provider's own names, then each on the shared ones: a provider's
// own name for a value comes before a shared one, whichever way either packs the value.
template <typename... Matches>
QString LocaleMetaData::FindName(QStringView provider, std::vector<MtaName> MtaProvider::*list,
                                 Matches... matches) const {
  for (const MtaProvider* entry : {FindProvider(provider), FindProvider(kSharedProvider)}) {
    if (entry == nullptr) continue;
    QString found;
    const auto tryMatch = [&](const auto& match) {
      for (const MtaName& name : entry->*list) {
        if (match(name.value)) {
          found = name.text;
          return true;
        }
      }
      return false;
    };
    if ((tryMatch(matches) || ...)) return found;
  }
  return QString();
}

QString LocaleMetaData::LevelName(QStringView provider, quint8 level) const {
  return FindName(provider, &MtaProvider::levels, [level](quint32 v) { return v == level; });
}

QString LocaleMetaData::TaskName(QStringView provider, quint16 task) const {
  return FindName(
      provider, &MtaProvider::tasks, [task](quint32 v) { return v == quint32(task) << 16; },
      [task](quint32 v) { return v == task; });
}

QString LocaleMetaData::OpcodeName(QStringView provider, quint8 opcode, quint16 task) const {
  const quint32 own = quint32(opcode) << 16 | task, any = quint32(opcode) << 16;
  return FindName(
      provider, &MtaProvider::opcodes, [own](quint32 v) { return v == own; },
      [any](quint32 v) { return v == any; });
}

QStringList LocaleMetaData::KeywordNames(QStringView provider, quint64 keywords) const {
  QStringList names;
  for (quint32 bit = 0; bit < 64; ++bit) {
    if ((keywords >> bit & 1) == 0) continue;
    QString name =
        FindName(provider, &MtaProvider::keywords, [bit](quint32 v) { return v == bit; });
    if (!name.isNull()) names.append(std::move(name));
  }
  return names;
}

}  // namespace corvane::messages
