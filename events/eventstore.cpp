// The compact event store and the row builder that fills it.
#include "events/eventstore.h"

#include "events/recordtext.h"

#include <QDate>
#include <QTime>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace corvane {
namespace {

constexpr int kMaxDataBytes = 200;
constexpr int kMaxInsertionStrings = 300;

// Eight units at a time: a load holds every message and insertion string, so these two loops
// run over every character of the log.
bool IsLatin1(QStringView text) {
  const char16_t* p = text.utf16();
  const char16_t* end = p + text.size();
#if defined(__SSE2__)
  __m128i high = _mm_setzero_si128();
  for (; end - p >= 8; p += 8) {
    high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // Any unit above 0xFF sets a bit in the high byte of its lane.
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi16(high, 8), _mm_setzero_si128())) != 0xFFFF) {
    return false;
  }
#endif
  for (; p < end; ++p) {
    if (*p > 0xFF) {
      return false;
    }
  }
  return true;
}

// Copies units known to be Latin-1 as one byte each.
void NarrowLatin1(const char16_t* in, qsizetype count, char* out) {
  qsizetype i = 0;
#if defined(__SSE2__)
  for (; count - i >= 8; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
  }
#endif
  for (; i < count; ++i) {
    out[i] = static_cast<char>(in[i]);
  }
}

}  // namespace

quint32 InternPool::Intern(const QString& text, Recent& recent) {
  // Neighbouring events mostly share these values: compare with the last one first.
  if (recent.valid && recent.text.size() == text.size() && recent.text == text) {
    return recent.id;
  }
  recent.id = Intern(text);
  recent.text = m_texts[recent.id];
  recent.valid = true;
  return recent.id;
}

quint32 InternPool::Intern(const QString& text) {
  const auto it = m_ids.constFind(text);
  if (it != m_ids.constEnd()) {
    return it.value();
  }
  const quint32 id = static_cast<quint32>(m_texts.size());
  m_texts.push_back(text);
  m_ids.insert(text, id);
  return id;
}

char* TextArena::Reserve(size_t bytes, Handle& handle) {
  // Each text starts on a 4-byte boundary with its 4-byte header, so UTF-16 data is aligned.
  const size_t need = (bytes + 3) & ~size_t(3);
  if (m_chunkUsed + need > kChunkSize) {
    m_chunks.emplace_back(static_cast<char*>(m_supply.Take()), LargeBlockFree{kChunkSize});
    m_chunkUsed = 0;
  }
  handle = static_cast<Handle>(((m_chunks.size() - 1) << kOffsetBits) | (m_chunkUsed >> 2));
  char* at = m_chunks.back().get() + m_chunkUsed;
  m_chunkUsed += static_cast<quint32>(need);
  m_bytes += need;
  return at;
}

void TextArena::ReleaseSpare() {
  m_supply.ReleaseSpare();
  // The end of the last block may have had its pages made ready ahead; no text will use them.
  constexpr size_t kPage = 4096;
  if (!m_chunks.empty()) {
    const size_t from = (size_t(m_chunkUsed) + kPage - 1) / kPage * kPage;
    if (from < kChunkSize) {
      madvise(m_chunks.back().get() + from, kChunkSize - from, MADV_DONTNEED);
    }
  }
}

TextArena::Adoption TextArena::Absorb(TextArena& other) {
  other.m_supply.ReleaseSpare();
  Adoption adoption;
  if (m_chunks.size() + other.m_chunks.size() > kMaxChunks) {
    return adoption;  // too many blocks for one handle space: texts are copied one by one
  }
  adoption.moved = true;
  adoption.chunkBase = static_cast<quint32>(m_chunks.size());
  adoption.oversizeBase = static_cast<quint32>(m_oversize.size());
  if (!other.m_chunks.empty()) {
    for (LargeBlock<char>& chunk : other.m_chunks) {
      m_chunks.push_back(std::move(chunk));
    }
    m_chunkUsed = other.m_chunkUsed;
  }
  for (QString& text : other.m_oversize) {
    m_oversize.push_back(std::move(text));
  }
  m_bytes += other.m_bytes;
  other.m_chunks.clear();
  other.m_oversize.clear();
  other.m_chunkUsed = kChunkSize;
  other.m_bytes = 0;
  return adoption;
}

TextArena::Handle TextArena::Rebase(const Adoption& adoption, const TextArena& other,
                                    Handle handle) {
  if (handle == kEmpty) {
    return kEmpty;
  }
  if (!adoption.moved) {
    return Add(other.Get(handle));
  }
  if (handle & kOversize) {
    return kOversize | ((handle & ~kOversize) + adoption.oversizeBase);
  }
  return handle + (adoption.chunkBase << kOffsetBits);
}

bool TextArena::Oversize(size_t dataBytes) const {
  return dataBytes + 4 > kChunkSize || m_chunks.size() >= kMaxChunks;
}

TextArena::Handle TextArena::AddJoined(const QStringList& texts, qsizetype count) {
  qsizetype length = 0;
  bool latin1 = true;
  for (qsizetype i = 0; i < count; ++i) {
    length += texts[i].size() + 1;
    latin1 = latin1 && IsLatin1(texts[i]);
  }
  const size_t dataBytes = latin1 ? size_t(length) : size_t(length) * 2;
  if (length == 0) {
    return kEmpty;
  }
  if (Oversize(dataBytes)) {
    QString joined;
    for (qsizetype i = 0; i < count; ++i) {
      joined += texts[i];
      joined += u' ';
    }
    return Add(joined);
  }
  Handle handle = 0;
  char* at = Reserve(dataBytes + 4, handle);
  const quint32 header = (quint32(length) << 1) | (latin1 ? 0u : 1u);
  std::memcpy(at, &header, 4);
  if (latin1) {
    char* out = at + 4;
    for (qsizetype i = 0; i < count; ++i) {
      NarrowLatin1(QStringView(texts[i]).utf16(), texts[i].size(), out);
      out += texts[i].size();
      *out++ = ' ';
    }
  } else {
    char16_t* out = reinterpret_cast<char16_t*>(at + 4);
    for (qsizetype i = 0; i < count; ++i) {
      std::memcpy(out, texts[i].utf16(), size_t(texts[i].size()) * 2);
      out += texts[i].size();
      *out++ = u' ';
    }
  }
  return handle;
}

TextArena::Handle TextArena::AddBytes(const char* bytes, qsizetype count) {
  if (count == 0) {
    return kEmpty;
  }
  if (Oversize(size_t(count))) {
    return Add(QString::fromLatin1(bytes, count));
  }
  Handle handle = 0;
  char* at = Reserve(size_t(count) + 4, handle);
  const quint32 header = quint32(count) << 1;
  std::memcpy(at, &header, 4);
  std::memcpy(at + 4, bytes, size_t(count));
  return handle;
}

TextArena::Handle TextArena::Add(QStringView text) {
  if (text.isEmpty()) {
    return kEmpty;
  }
  const bool latin1 = IsLatin1(text);
  const size_t dataBytes = latin1 ? size_t(text.size()) : size_t(text.size()) * 2;
  if (Oversize(dataBytes)) {
    m_oversize.push_back(text.toString());
    m_bytes += dataBytes;
    return kOversize | static_cast<Handle>(m_oversize.size() - 1);
  }
  Handle handle = 0;
  char* at = Reserve(dataBytes + 4, handle);
  const quint32 header = (quint32(text.size()) << 1) | (latin1 ? 0u : 1u);
  std::memcpy(at, &header, 4);
  if (latin1) {
    NarrowLatin1(text.utf16(), text.size(), at + 4);
  } else {
    std::memcpy(at + 4, text.utf16(), dataBytes);
  }
  return handle;
}

QString TextArena::Get(Handle handle) const {
  if (handle == kEmpty) {
    return QString();
  }
  if (handle & kOversize) {
    return m_oversize[handle & ~kOversize];
  }
  const char* at = At(handle);
  quint32 header = 0;
  std::memcpy(&header, at, 4);
  const qsizetype length = header >> 1;
  if (header & 1) {
    return QString(reinterpret_cast<const QChar*>(at + 4), length);
  }
  return QString::fromLatin1(at + 4, length);
}

void TextArena::AppendTo(Handle handle, QString& out, bool stripControl) const {
  if (handle == kEmpty) {
    return;
  }
  if (handle & kOversize) {
    out += stripControl ? StripControlChars(m_oversize[handle & ~kOversize])
                        : m_oversize[handle & ~kOversize];
    return;
  }
  const char* at = At(handle);
  quint32 header = 0;
  std::memcpy(&header, at, 4);
  const qsizetype length = header >> 1;
  const qsizetype start = out.size();
  out.resize(start + length);
  QChar* write = out.data() + start;
  if (header & 1) {
    const char16_t* read = reinterpret_cast<const char16_t*>(at + 4);
    for (qsizetype i = 0; i < length; ++i) {
      if (!stripControl || read[i] >= 32) *write++ = QChar(read[i]);
    }
  } else {
    const unsigned char* read = reinterpret_cast<const unsigned char*>(at + 4);
    for (qsizetype i = 0; i < length; ++i) {
      if (!stripControl || read[i] >= 32) *write++ = QChar(char16_t(read[i]));
    }
  }
  out.resize(write - out.data());
}

EventStore::EventStore() = default;

EventStore::EventStore(Unindexed) : m_indexNumbers(false) {}

void EventStore::SetNumber(EventRecord& record, int slot, const Value& value) {
  int kind = EventRecord::kNone;
  record.numbers[slot] = 0;
  if (value.kind() == Value::Kind::Integer) {
    kind = EventRecord::kNumber;
    record.numbers[slot] = value.integer();
  } else if (value.kind() == Value::Kind::Text) {
    kind = EventRecord::kText;
    record.numbers[slot] = m_pool.Intern(value.text());
  }
  record.numberKinds |= static_cast<quint8>(kind << (slot * 2));
}

StoreIndex EventStore::Append(const EventObject& event) {
  Value scratch;
  const auto get = [&](Property property) -> const Value& {
    return ReadProperty(event, property, scratch);
  };
  EventRecord r{};
  SetNumber(r, kCategorySlot, get(Property::Category));
  SetNumber(r, kEventCodeSlot, get(Property::EventCode));
  SetNumber(r, kEventIdentifierSlot, get(Property::EventIdentifier));
  SetNumber(r, kRecordNumberSlot, get(Property::RecordNumber));
  const auto time = [&](Property property) {
    const std::optional<quint64> digits = event.DateTimeDigits(property);
    return digits ? *digits : PackWmiDateTime(get(property).text());
  };
  r.timeGenerated = time(Property::TimeGenerated);
  r.timeWritten = time(Property::TimeWritten);
  r.categoryString = m_pool.Intern(get(Property::CategoryString).text(), m_recent[0]);
  r.computerName = m_pool.Intern(get(Property::ComputerName).text(), m_recent[1]);
  r.logfile = m_pool.Intern(get(Property::Logfile).text(), m_recent[2]);
  r.sourceName = m_pool.Intern(get(Property::SourceName).text(), m_recent[3]);
  NoteSource(r.sourceName);
  r.type = m_pool.Intern(get(Property::Type).text(), m_recent[4]);
  r.user = m_pool.Intern(get(Property::User).text(), m_recent[5]);
  const QStringList& strings = get(Property::InsertionStrings).textArray();
  r.insertionStrings =
      m_texts.AddJoined(strings, std::min<qsizetype>(strings.size(), kMaxInsertionStrings));
  r.message = m_texts.Add(get(Property::Message).text());
  const QByteArray& bytes = get(Property::Data).bytes();
  r.data = m_texts.AddBytes(bytes.constData(), std::min<qsizetype>(bytes.size(), kMaxDataBytes));
  return Put(r);
}

void EventStore::NoteSource(quint32 id) {
  if (id >= m_sourceSeen.size()) {
    m_sourceSeen.resize(id + 1, 0);
  }
  if (!m_sourceSeen[id]) {
    m_sourceSeen[id] = 1;
    m_sources.append(m_pool.At(id));
  }
}

StoreIndex EventStore::Put(const EventRecord& r) {
  if ((m_size & (kBlockSize - 1)) == 0) {
    m_blocks.emplace_back(static_cast<EventRecord*>(m_blockSupply.Take()),
                          LargeBlockFree{m_blockSupply.bytes()});
  }
  m_blocks.back()[m_size & (kBlockSize - 1)] = r;
  const StoreIndex index{m_size++};
  if (m_indexNumbers) {
    m_byNumber.Add(RecordNumberOf(r), index.value);
  }
  return index;
}

void EventStore::FinishAppending() {
  m_blockSupply.ReleaseSpare();
  m_texts.ReleaseSpare();
}

void EventStore::AppendStore(EventStore&& later) {
  std::vector<quint32> ids(later.m_pool.size());
  for (quint32 id = 0; id < later.m_pool.size(); ++id) {
    ids[id] = m_pool.Intern(later.m_pool.At(id));
  }
  // A source new here first appears where it first appears among the later events.
  for (const QString& source : std::as_const(later.m_sources)) {
    NoteSource(m_pool.Intern(source));
  }
  const TextArena::Adoption adoption = m_texts.Absorb(later.m_texts);
  const auto rebase = [&](TextArena::Handle handle) {
    return m_texts.Rebase(adoption, later.m_texts, handle);
  };
  for (quint32 i = 0; i < later.m_size; ++i) {
    EventRecord r = later.record(StoreIndex{i});
    for (int slot = 0; slot < 4; ++slot) {
      if (NumberKind(r, slot) == EventRecord::kText) {
        r.numbers[slot] = ids[static_cast<quint32>(r.numbers[slot])];
      }
    }
    r.categoryString = ids[r.categoryString];
    r.computerName = ids[r.computerName];
    r.logfile = ids[r.logfile];
    r.sourceName = ids[r.sourceName];
    r.type = ids[r.type];
    r.user = ids[r.user];
    r.insertionStrings = rebase(r.insertionStrings);
    r.message = rebase(r.message);
    r.data = rebase(r.data);
    Put(r);
    if ((i & (kBlockSize - 1)) == kBlockSize - 1) {
      // Copied: its memory, already in place, serves the next block this store needs.
      m_blockSupply.Recycle(later.m_blocks[i >> kBlockBits].release());
    }
  }
  if (!later.m_blocks.empty() && later.m_blocks.back()) {
    m_blockSupply.Recycle(later.m_blocks.back().release());  // the last, partly filled
  }
  later.m_blocks.clear();
  later.m_size = 0;
}

QString EventStore::NumberText(const EventRecord& record, int slot) const {
  QString text;
  switch (NumberKind(record, slot)) {
    case EventRecord::kNumber:
      text = QString::number(record.numbers[slot]);
      break;
    case EventRecord::kText:
      text = m_pool.At(static_cast<quint32>(record.numbers[slot]));
      break;
    default:
      break;
  }
  if (slot == kCategorySlot && text == u"0") {
    return QStringLiteral("None");
  }
  return text;
}

QByteArray EventStore::Data(StoreIndex index) const {
  return m_texts.Get(record(index).data).toLatin1();
}

static QString FormatPacked(PackedDateTime packed, const DateTimeFormats& formats) {
  if (packed == 0) {
    return QString();
  }
  const int second = packed % 100, minute = packed / 100 % 100, hour = packed / 10000 % 100;
  const int day = packed / 1000000 % 100, month = packed / 100000000 % 100;
  const int year = static_cast<int>(packed / 10000000000ULL);
  return formats.locale.toString(QDate(year, month, day), formats.date) + u' ' +
         formats.locale.toString(QTime(hour, minute, second), formats.time);
}

QString EventStore::FieldText(StoreIndex index, FieldId field,
                              const DateTimeFormats& formats) const {
  const EventRecord& r = record(index);
  switch (field) {
    case Field::Category:
      return NumberText(r, kCategorySlot);
    case Field::CategoryText:
      return m_pool.At(r.categoryString);
    case Field::ComputerName:
      return m_pool.At(r.computerName);
    case Field::DataHex:
      return DataHexText(Data(index));
    case Field::DataText:
      return DataTextFromHex(DataHexText(Data(index)));
    case Field::EventCode:
      return NumberText(r, kEventCodeSlot);
    case Field::EventIdentifier:
      return NumberText(r, kEventIdentifierSlot);
    case Field::InsertionStrings:
      return m_texts.Get(r.insertionStrings);
    case Field::Logfile:
      return m_pool.At(r.logfile);
    case Field::Message:
      return StripControlChars(m_texts.Get(r.message));
    case Field::EventNumber:
      return NumberText(r, kRecordNumberSlot);
    case Field::SourceName:
      return m_pool.At(r.sourceName);
    case Field::TimeGenerated:
      return FormatPacked(r.timeGenerated, formats);
    case Field::TimeWritten:
      return FormatPacked(r.timeWritten, formats);
    case Field::Type:
      return CapitalizeFirst(m_pool.At(r.type));
    case Field::User:
      return UserDisplayText(m_pool.At(r.user));
    default:
      return QString();
  }
}

RecordNumber EventStore::RecordNumberOf(StoreIndex index) const {
  return RecordNumber{RecordNumberOf(record(index))};
}

qint32 EventStore::RecordNumberOf(const EventRecord& r) const {
  if (NumberKind(r, kRecordNumberSlot) == EventRecord::kNumber) {
    const qint64 n = r.numbers[kRecordNumberSlot];
    return n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max()
               ? static_cast<qint32>(n)
               : 0;
  }
  return RecordNumberFromText(NumberText(r, kRecordNumberSlot));
}

std::optional<StoreIndex> EventStore::FirstWithNumber(RecordNumber number) const {
  const qint64 position = m_byNumber.First(number.value);
  return position < 0 ? std::nullopt : std::optional<StoreIndex>(StoreIndex{quint32(position)});
}

QString EventStore::GetRecordMessage(RecordNumber number) const {
  const std::optional<StoreIndex> index = FirstWithNumber(number);
  return index ? Message(*index) : QString();
}

size_t EventStore::MemoryUsed() const {
  return m_blocks.size() * kBlockSize * sizeof(EventRecord) + m_texts.bytesUsed() +
         m_byNumber.bytesUsed();
}

}  // namespace corvane
