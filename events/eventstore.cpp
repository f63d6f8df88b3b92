// The compact event store and the row builder that fills it.
//
// An event's body is a few bytes in the text arena:
//   a flags byte;
//   the insertion strings: their count and each value's id in the segment's value pool (when
//     the message is made of them), or the handle of their joined display text;
//   the message: the id of its shape (the names of its lines), of the description template it
//     was composed from with the pooled insertion strings (and, where some were put in as other
//     texts, their count and each one's place and pooled id), or of the LocaleMetaData file whose
//     description for the event's record number it is (read from the file when shown, never
//     during the load); or the handle of the text as delivered;
//   the first 200 bytes of data: their count and the bytes;
//   the named data items: nothing when they are the message shape's named lines (their values
//     the pooled insertion strings), else the id of the list of their names (kept as a shape
//     is) and each value's id.
// Counts and ids are written seven bits a byte; handles as four bytes.
#include "events/eventstore.h"

#include "events/civildate.h"

#include "events/messages/localemetadata.h"
#include "events/messages/messageformat.h"
#include "events/parallelrun.h"
#include "events/recordtext.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <type_traits>
#include <utility>

namespace corvane {
namespace {

constexpr int kMaxDataBytes = 200;
constexpr int kMaxInsertionStrings = 300;

enum BodyFlag : quint8 {
  kMessageComposed = 1,
  kMessageVerbatim = 2,
  kMessageMask = 3,
  kStringsPooled = 4,
  kStringsJoined = 8,
  kHasData = 16,
  kDataOfShape = 32,
  kDataListed = 64,
  kMessageDescribed = kMessageComposed | kMessageVerbatim,
  // Alone: a LocaleMetaData description. With kMessageDescribed: some insertions are put in as
  // other pooled texts (their "%%N" parameters resolved).
  kMessageMore = 128,
};

bool IsOfMetaData(quint8 flags) {
  return (flags & (kMessageMask | kMessageMore)) == kMessageMore;
}
bool IsResolved(quint8 flags) {
  return (flags & (kMessageMask | kMessageMore)) == (kMessageDescribed | kMessageMore);
}

// A description template as the store keeps it: literal runs and insertions by number (an
// insertion the event lacks is its text as written), the trailing line breaks dropped as the
// composing drops them.
struct StoredPiece {
  QString text;
  int insertion = 0;
};
using StoredTemplate = std::vector<StoredPiece>;

StoredTemplate StoreTemplate(const messages::MessageTemplate& message) {
  StoredTemplate pieces;
  for (const messages::MessageTemplate::PlainPiece& piece : message.plainPieces()) {
    pieces.push_back(StoredPiece{piece.text.toString(), piece.insertion});
  }
  while (!pieces.empty() && pieces.back().insertion == 0) {
    QString& text = pieces.back().text;
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) text.chop(1);
    if (!text.isEmpty()) break;
    pieces.pop_back();
  }
  return pieces;
}

void PutVarint(std::string& out, quint32 value) {
  while (value >= 0x80) {
    out.push_back(char(value | 0x80));
    value >>= 7;
  }
  out.push_back(char(value));
}

quint32 GetVarint(const uchar*& p) {
  quint32 value = 0;
  for (int shift = 0;; shift += 7) {
    const uchar byte = *p++;
    value |= quint32(byte & 0x7F) << shift;
    if (!(byte & 0x80)) {
      return value;
    }
  }
}

void PutHandle(std::string& out, TextArena::Handle handle) {
  char bytes[4];
  std::memcpy(bytes, &handle, 4);
  out.append(bytes, 4);
}

TextArena::Handle GetHandle(const uchar*& p) {
  TextArena::Handle handle;
  std::memcpy(&handle, p, 4);
  p += 4;
  return handle;
}

// Whether `part` lies in `text` at `at`. An empty data item arrives as a null text, whose
// pointer memcmp may not be given even for no bytes.
bool HasAt(QStringView text, qsizetype at, QStringView part) {
  return at >= 0 && text.size() - at >= part.size() &&
         (part.isEmpty() ||
          std::memcmp(text.utf16() + at, part.utf16(), size_t(part.size()) * 2) == 0);
}

constexpr QStringView kLineEnd = u"\r\n";
constexpr QStringView kNameEnd = u": ";

}  // namespace

// The values and message shapes of the events from `first` on, and how the handles they were
// given read in the store's arena.
struct EventStore::Segment {
  quint32 first = 0;
  bool open = true;  // new events may join it: its handles are the store arena's own
  // Handles are shifted by the adoption into the arena they now lie in: the store's own, or
  // `own` when the blocks of the store they came from could not be taken over.
  TextArena::Adoption adoption{true, 0, 0};
  std::shared_ptr<const TextArena> own;
  ValuePool values;
  // The names of each shape's lines, back to back; shape s has those from shapeStarts[s] to
  // shapeStarts[s + 1].
  std::vector<QString> shapeNames;
  std::vector<quint32> shapeStarts{0};
  QHash<QString, quint32> shapeIds;  // by the names, each after its length
  // The value id last given at each line of each shape: a value mostly repeats where it stood
  // in the last event of the shape, and is then found without hashing it.
  std::vector<quint32> lastValues;
  QHash<quint64, quint32> shapeHints;       // (profile, event code, values) -> the shape last made
  quint32 lastDataList = ValuePool::kNone;  // the list of data names last given
  // Description templates, each once, found during the load by the template the source gave.
  std::vector<StoredTemplate> templates;
  QHash<const void*, quint32> templateIds;
  std::vector<std::vector<quint32>> templateLastValues;  // as lastValues, for each template
  // The LocaleMetaData files whose descriptions messages are, each once.
  std::vector<std::shared_ptr<const messages::LocaleMetaData>> metaData;

  quint32 TemplateId(const messages::MessageTemplate* message) {
    auto it = templateIds.constFind(message);
    if (it == templateIds.constEnd()) {
      it = templateIds.insert(message, quint32(templates.size()));
      templates.push_back(StoreTemplate(*message));
      templateLastValues.emplace_back();
    }
    return it.value();
  }
  quint32 MetaDataId(const std::shared_ptr<const messages::LocaleMetaData>& file) {
    for (size_t i = 0; i < metaData.size(); ++i) {
      if (metaData[i] == file) return quint32(i);
    }
    metaData.push_back(file);
    return quint32(metaData.size() - 1);
  }

  const TextArena& Arena(const TextArena& store) const { return own ? *own : store; }
  TextArena::Handle Resolve(TextArena::Handle handle) const {
    return TextArena::Shift(adoption, handle);
  }
  QStringView Name(quint32 shape, quint32 i) const { return shapeNames[shapeStarts[shape] + i]; }
  quint32 ShapeSize(quint32 shape) const { return shapeStarts[shape + 1] - shapeStarts[shape]; }
};

// An event's body, read.
struct EventStore::Body {
  const Segment* segment = nullptr;
  quint32 segmentNumber = 0;
  const TextArena* arena = nullptr;
  quint8 flags = 0;
  quint32 count = 0;  // pooled insertion strings
  const uchar* ids = nullptr;
  TextArena::Handle joined = TextArena::kEmpty;
  quint32 shape = 0;          // or the description template, or the LocaleMetaData file
  quint32 resolvedCount = 0;  // the insertions put in as other texts: their places and ids
  const uchar* resolved = nullptr;
  TextArena::Handle message = TextArena::kEmpty;
  QByteArrayView data;
  quint32 dataList = 0;  // with kDataListed
  const uchar* dataIds = nullptr;

  TextArena::Handle Value(quint32 id) const { return segment->Resolve(segment->values.At(id)); }
  // Where the data items lie: their value ids and the shape that names them.
  bool DataLines(const uchar*& at, quint32& names) const {
    if (flags & kDataOfShape) {
      at = ids;
      names = shape;
      return true;
    }
    if (flags & kDataListed) {
      at = dataIds;
      names = dataList;
      return true;
    }
    return false;
  }
};

template <typename Text>
quint32 InternPool::InternRecent(const Text& text, Recent& recent) {
  for (quint32 i = 0; i < recent.filled; ++i) {
    const Recent::Entry& entry = recent.entries[i];
    if (entry.text.size() == text.size() && entry.text == text) {
      return entry.id;
    }
  }
  quint32 id;
  if constexpr (std::is_same_v<Text, QString>) {
    id = Intern(text);
  } else {
    id = Intern(text.toString());
  }
  Recent::Entry& entry = recent.entries[recent.next++ % recent.entries.size()];
  entry.text = m_texts[id];
  entry.id = id;
  recent.filled = std::max(recent.filled, std::min(recent.next, quint32(recent.entries.size())));
  return id;
}

quint32 InternPool::Intern(const QString& text, Recent& recent) {
  return InternRecent(text, recent);
}

quint32 InternPool::Intern(QStringView text, Recent& recent) {
  return InternRecent(text, recent);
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

size_t qHash(const EventProfile& p, size_t seed) {
  return qHashMulti(seed, p.categoryString, p.computerName, p.logfile, p.sourceName, p.type, p.user,
                    p.descriptionFile, p.levelName, quint8(p.description));
}

// What the store's data names are, found once by walking the events after the last append.
struct EventStore::DataCatalogue {
  std::vector<DataName> names;
  QHash<QString, quint32> ids;  // by the name case-folded
  // For each segment and each of its shapes, the id of each line's name (kNone for a line
  // without a name).
  std::vector<std::vector<std::vector<quint32>>> lineNames;
};

struct EventStore::CatalogueSlot {
  std::once_flag once;
  std::unique_ptr<DataCatalogue> catalogue;
};

EventStore::EventStore() : m_catalogue(std::make_unique<CatalogueSlot>()) {
  m_segments.push_back(std::make_unique<Segment>());
  m_segmentFirsts.push_back(0);
}

EventStore::EventStore(Unindexed) : EventStore() {
  m_indexNumbers = false;
}

EventStore::~EventStore() = default;

void EventStore::SetNumber(EventRecord& record, int slot, const Value& value) {
  int kind = EventRecord::kNone;
  record.numbers[slot] = 0;
  if (value.kind() == Value::Kind::Integer) {
    const qint64 n = value.integer();
    if (n >= 0 && n <= qint64(0xFFFFFFFFu)) {
      kind = EventRecord::kNumber;
      record.numbers[slot] = quint32(n);
    } else {
      kind = EventRecord::kWide;
      record.numbers[slot] = quint32(m_wideNumbers.size());
      m_wideNumbers.push_back(n);
    }
  } else if (value.kind() == Value::Kind::Text) {
    kind = EventRecord::kText;
    record.numbers[slot] = m_pool.Intern(value.text());
  }
  record.numberKinds |= static_cast<quint8>(kind << (slot * 2));
}

std::optional<qint64> EventStore::Number(const EventRecord& record, int slot) const {
  switch (NumberKind(record, slot)) {
    case EventRecord::kNumber:
      return qint64(record.numbers[slot]);
    case EventRecord::kWide:
      return m_wideNumbers[record.numbers[slot]];
    default:
      return std::nullopt;
  }
}

CompactTime EventStore::Compact(PackedDateTime packed) {
  if (packed == 0) {
    return 0;
  }
  const unsigned second = packed % 100, minute = packed / 100 % 100, hour = packed / 10000 % 100;
  const unsigned day = packed / 1000000 % 100, month = packed / 100000000 % 100;
  const qint64 year = qint64(packed / 10000000000ULL);
  // A packed time is a real date and time (the packing refuses any other), so its seconds
  // give it back exactly.
  if (year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 &&
      minute < 60 && second < 60) {
    const qint64 seconds =
        DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    if (seconds + 1 < qint64(kWideTime)) {
      return CompactTime(seconds + 1);
    }
  }
  m_wideTimes.push_back(packed);
  return kWideTime + CompactTime(m_wideTimes.size() - 1);
}

PackedDateTime EventStore::Unpack(CompactTime time) const {
  if (time == 0) {
    return 0;
  }
  if (time >= kWideTime) {
    return m_wideTimes[time - kWideTime];
  }
  const qint64 seconds = qint64(time) - 1;
  const CivilDate date = CivilFromDays(seconds / 86400);
  const qint64 rest = seconds % 86400;
  return PackedDateTime(date.year) * 10000000000ULL + date.month * 100000000ULL +
         date.day * 1000000ULL + PackedDateTime(rest / 3600) * 10000 +
         PackedDateTime(rest / 60 % 60) * 100 + PackedDateTime(rest % 60);
}

quint32 EventStore::ProfileOf(const EventProfile& profile) {
  if (m_recentProfileId != ~0u && profile == m_recentProfile) {
    return m_recentProfileId;
  }
  auto it = m_profileIds.constFind(profile);
  if (it == m_profileIds.constEnd()) {
    it = m_profileIds.insert(profile, quint32(m_profiles.size()));
    m_profiles.push_back(profile);
  }
  m_recentProfile = profile;
  m_recentProfileId = it.value();
  return it.value();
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
    return Compact(digits ? *digits : PackWmiDateTime(get(property).text()));
  };
  r.timeGenerated = time(Property::TimeGenerated);
  r.timeWritten = time(Property::TimeWritten);
  EventProfile p;
  p.categoryString = m_pool.Intern(get(Property::CategoryString).text(), m_recent[0]);
  p.computerName = m_pool.Intern(get(Property::ComputerName).text(), m_recent[1]);
  p.logfile = m_pool.Intern(get(Property::Logfile).text(), m_recent[2]);
  p.sourceName = m_pool.Intern(get(Property::SourceName).text(), m_recent[3]);
  NoteSource(p.sourceName);
  p.type = m_pool.Intern(get(Property::Type).text(), m_recent[4]);
  p.user = m_pool.Intern(get(Property::User).text(), m_recent[5]);
  // A Message made of the data's lines is known by its names, and never made here.
  MessageOrigin::Kind dataKind = MessageOrigin::Kind::Data;
  const std::vector<QStringView>* dataNames = event.MessageDataNames(&dataKind);
  const MessageOrigin origin = dataNames ? MessageOrigin{dataKind, {}} : event.OriginOfMessage();
  p.description = origin.kind;
  p.descriptionFile = m_pool.Intern(origin.file, m_recent[6]);
  p.levelName = m_pool.Intern(event.LevelName(), m_recent[7]);
  r.profile = ProfileOf(p);
  r.body = PackBody(event, r, origin, dataNames);
  return Put(r);
}

// The names of the message's lines when the message is the insertion strings as "name: value"
// lines (a value alone where its item has no name) joined by CRLF, as EVTX data items give
// it; nothing otherwise. Walking the message as those lines make it, a message read back from
// the names and values is the same text by construction.
static bool ShapeOf(QStringView message, const QStringList& values,
                    std::vector<QStringView>& names) {
  names.clear();
  qsizetype p = 0;
  const qsizetype n = values.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (i > 0) {
      if (!HasAt(message, p, kLineEnd)) return false;
      p += 2;
    }
    const QStringView value = values[i];
    const bool last = i == n - 1;
    const auto endsAt = [&](qsizetype at) {
      return last ? at == message.size() : HasAt(message, at, kLineEnd);
    };
    if (HasAt(message, p, value) && endsAt(p + value.size())) {
      names.push_back(QStringView());  // an item without a name
      p += value.size();
      continue;
    }
    // "name: value": the first place after a name of at least one character where ": value"
    // ends its line.
    qsizetype at = -1;
    if (last) {
      const qsizetype start = message.size() - value.size();
      if (start - 2 > p && HasAt(message, start - 2, kNameEnd) && HasAt(message, start, value)) {
        at = start;
      }
    } else {
      for (qsizetype from = p + 3; from <= message.size();) {
        const qsizetype found = message.indexOf(value, from);
        if (found < 0) break;
        if (HasAt(message, found - 2, kNameEnd) && endsAt(found + value.size())) {
          at = found;
          break;
        }
        from = found + 1;
      }
    }
    if (at < 0) return false;
    names.push_back(message.sliced(p, at - 2 - p));
    p = at + value.size();
  }
  return p == message.size();
}

// Whether the message is the values set out in the lines of a shape the segment has.
static bool FitsShape(QStringView message, const QStringList& values,
                      const std::vector<QString>& names, quint32 from, quint32 count) {
  if (count != quint32(values.size())) return false;
  qsizetype p = 0;
  for (quint32 i = 0; i < count; ++i) {
    if (i > 0) {
      if (!HasAt(message, p, kLineEnd)) return false;
      p += 2;
    }
    const QString& name = names[from + i];
    if (!name.isEmpty()) {
      if (!HasAt(message, p, name) || !HasAt(message, p + name.size(), kNameEnd)) {
        return false;
      }
      p += name.size() + 2;
    }
    if (!HasAt(message, p, values[qsizetype(i)])) return false;
    p += values[qsizetype(i)].size();
  }
  return p == message.size();
}

// Whether the message is the template with the values put in.
static bool FitsTemplate(QStringView message, const QStringList& values,
                         const StoredTemplate& pieces) {
  qsizetype p = 0;
  for (const StoredPiece& piece : pieces) {
    const QStringView part = piece.insertion == 0 || piece.insertion > values.size()
                                 ? QStringView(piece.text)
                                 : QStringView(values[piece.insertion - 1]);
    if (!HasAt(message, p, part)) return false;
    p += part.size();
  }
  return p == message.size();
}

// Whether the names are those of the shape's lines.
static bool SameNames(const std::vector<QStringView>& names, const std::vector<QString>& shapeNames,
                      quint32 from, quint32 count) {
  if (count != quint32(names.size())) return false;
  for (quint32 i = 0; i < count; ++i) {
    if (names[i] != shapeNames[from + i]) return false;
  }
  return true;
}

TextArena::Handle EventStore::PackBody(const EventObject& event, const EventRecord& record,
                                       const MessageOrigin& origin,
                                       const std::vector<QStringView>* dataNames) {
  Value scratch;
  const QStringList& strings = ReadProperty(event, Property::InsertionStrings, scratch).textArray();
  // Lines of the data whose text would be empty are left to the general path, as an empty
  // message is stored as none.
  if (dataNames && dataNames->size() != size_t(strings.size())) dataNames = nullptr;
  if (dataNames && strings.size() == 1 && dataNames->front().isEmpty() &&
      strings.front().isEmpty()) {
    dataNames = nullptr;
  }
  // A LocaleMetaData description is kept as a reference to the file's, so its text is not read.
  const bool ofMetaData = origin.kind == MessageOrigin::Kind::LocaleMetaData && origin.metaData &&
                          *origin.metaData &&
                          Number(record, kRecordNumberSlot) == qint64(origin.recordId);
  Value messageScratch;
  static const QString kNoText;
  const QString& message = dataNames ? messageScratch.MutableText()
                           : ofMetaData
                               ? kNoText
                               : ReadProperty(event, Property::Message, messageScratch).text();
  Value dataScratch;
  const QByteArray& data = ReadProperty(event, Property::Data, dataScratch).bytes();
  if (!m_segments.back()->open) {
    m_segments.push_back(std::make_unique<Segment>());
    m_segments.back()->first = m_size;
    m_segmentFirsts.push_back(m_size);
  }
  Segment& segment = *m_segments.back();

  // The template the message was composed from, or the LocaleMetaData file it is from.
  std::optional<quint32> described;
  std::optional<quint32> metaData;
  const QStringList* composedWith = &strings;
  if (origin.kind == MessageOrigin::Kind::MessageFile && !message.isEmpty()) {
    if (origin.message && origin.message->isPlain() && strings.size() <= kMaxInsertionStrings) {
      if (origin.insertions && origin.insertions->size() == strings.size()) {
        composedWith = origin.insertions;
      }
      const quint32 id = segment.TemplateId(origin.message);
      if (FitsTemplate(message, *composedWith, segment.templates[id])) {
        described = id;
      }
    }
    m_describedWhole += !described;
  } else if (ofMetaData) {
    metaData = segment.MetaDataId(*origin.metaData);
  }

  // The shape of the message, when it is made of the insertion strings.
  std::optional<quint32> shape;
  if (!described && !metaData && !strings.isEmpty() && (dataNames || !message.isEmpty())) {
    const quint64 hint = (quint64(record.profile) << 32) ^
                         (quint64(record.numbers[kEventCodeSlot]) << 12) ^ quint64(strings.size());
    const auto known = segment.shapeHints.constFind(hint);
    const auto fits = [&](quint32 id) {
      const quint32 from = segment.shapeStarts[id];
      const quint32 count = segment.ShapeSize(id);
      return dataNames ? SameNames(*dataNames, segment.shapeNames, from, count)
                       : FitsShape(message, strings, segment.shapeNames, from, count);
    };
    if (known != segment.shapeHints.constEnd() && fits(known.value())) {
      shape = known.value();
    } else {
      thread_local std::vector<QStringView> names;
      if (dataNames) {
        names = *dataNames;
      }
      if (dataNames || ShapeOf(message, strings, names)) {
        QString key;  // each name after its length, so no two lists of names share a key
        for (QStringView name : names) {
          key += QString::number(name.size());
          key += u':';
          key += name;
        }
        auto it = segment.shapeIds.constFind(key);
        if (it == segment.shapeIds.constEnd()) {
          it = segment.shapeIds.insert(key, quint32(segment.shapeStarts.size() - 1));
          for (QStringView name : names) segment.shapeNames.push_back(name.toString());
          segment.shapeStarts.push_back(quint32(segment.shapeNames.size()));
        }
        shape = it.value();
        segment.shapeHints.insert(hint, *shape);
      }
    }
  }

  thread_local std::string body;
  body.clear();
  body.push_back(0);
  quint8 flags = 0;
  m_stringIds.clear();
  if (shape) {
    flags |= kStringsPooled | kMessageComposed;
    PutVarint(body, quint32(strings.size()));
    if (segment.lastValues.size() < segment.shapeNames.size()) {
      segment.lastValues.resize(segment.shapeNames.size(), ValuePool::kNone);  // after Finish
    }
    quint32* last = segment.lastValues.data() + segment.shapeStarts[*shape];
    for (qsizetype i = 0; i < strings.size(); ++i) {
      const QString& value = strings[i];
      if (last[i] == ValuePool::kNone || !m_texts.Equals(segment.values.At(last[i]), value)) {
        last[i] = segment.values.Intern(value, m_texts);
      }
      PutVarint(body, last[i]);
      m_stringIds.push_back(last[i]);
    }
    PutVarint(body, *shape);
  } else if (described) {
    flags |= kStringsPooled | kMessageDescribed;
    PutVarint(body, quint32(strings.size()));
    if (segment.templateLastValues.size() <= *described) {
      segment.templateLastValues.resize(*described + 1);  // after Finish
    }
    std::vector<quint32>& last = segment.templateLastValues[*described];
    if (last.size() != size_t(strings.size())) {
      last.assign(size_t(strings.size()), ValuePool::kNone);
    }
    for (qsizetype i = 0; i < strings.size(); ++i) {
      const QString& value = strings[i];
      quint32& id = last[size_t(i)];
      if (id == ValuePool::kNone || !m_texts.Equals(segment.values.At(id), value)) {
        id = segment.values.Intern(value, m_texts);
      }
      PutVarint(body, id);
      m_stringIds.push_back(id);
    }
    PutVarint(body, *described);
    if (composedWith != &strings) {
      // The resolved parameters' texts repeat as the references do: pooled as values are.
      thread_local std::vector<quint32> resolved;
      resolved.clear();
      for (qsizetype i = 0; i < strings.size(); ++i) {
        const QString& text = (*composedWith)[i];
        if (text.size() != strings[i].size() || text != strings[i]) {
          resolved.push_back(quint32(i));
          resolved.push_back(segment.values.Intern(text, m_texts));
        }
      }
      if (!resolved.empty()) {
        flags |= kMessageMore;
        PutVarint(body, quint32(resolved.size() / 2));
        for (const quint32 n : resolved) PutVarint(body, n);
      }
    }
  } else {
    const TextArena::Handle joined =
        m_texts.AddJoined(strings, std::min<qsizetype>(strings.size(), kMaxInsertionStrings));
    if (joined != TextArena::kEmpty) {
      flags |= kStringsJoined;
      PutHandle(body, joined);
    }
    if (metaData) {
      flags |= kMessageMore;
      PutVarint(body, *metaData);
    } else if (const TextArena::Handle text = m_texts.Add(message); text != TextArena::kEmpty) {
      flags |= kMessageVerbatim;
      PutHandle(body, text);
    }
  }
  const qsizetype dataBytes = std::min<qsizetype>(data.size(), kMaxDataBytes);
  if (dataBytes > 0) {
    flags |= kHasData;
    PutVarint(body, quint32(dataBytes));
    body.append(data.constData(), size_t(dataBytes));
  }
  PackData(event, shape, strings, body, flags);
  if (flags == 0) {
    return TextArena::kEmpty;
  }
  body[0] = char(flags);
  return m_texts.AddBytes(body.data(), qsizetype(body.size()));
}

quint32 EventStore::SegmentNumber(StoreIndex index) const {
  if (m_segmentFirsts.size() == 1) {
    return 0;
  }
  const auto after = std::upper_bound(m_segmentFirsts.begin(), m_segmentFirsts.end(), index.value);
  return quint32(after - 1 - m_segmentFirsts.begin());
}

EventStore::Body EventStore::ReadBody(StoreIndex index) const {
  Body b;
  const EventRecord& r = record(index);
  if (r.body == TextArena::kEmpty) {
    return b;
  }
  b.segmentNumber = SegmentNumber(index);
  b.segment = m_segments[b.segmentNumber].get();
  b.arena = &b.segment->Arena(m_texts);
  const QByteArrayView bytes = b.arena->Bytes(b.segment->Resolve(r.body));
  const uchar* p = reinterpret_cast<const uchar*>(bytes.data());
  b.flags = *p++;
  if (b.flags & kStringsPooled) {
    b.count = GetVarint(p);
    b.ids = p;
    for (quint32 i = 0; i < b.count; ++i) GetVarint(p);
  } else if (b.flags & kStringsJoined) {
    b.joined = b.segment->Resolve(GetHandle(p));
  }
  if ((b.flags & kMessageMask) == kMessageComposed ||
      (b.flags & kMessageMask) == kMessageDescribed || IsOfMetaData(b.flags)) {
    b.shape = GetVarint(p);
  } else if ((b.flags & kMessageMask) == kMessageVerbatim) {
    b.message = b.segment->Resolve(GetHandle(p));
  }
  if (IsResolved(b.flags)) {
    b.resolvedCount = GetVarint(p);
    b.resolved = p;
    for (quint32 i = 0; i < 2 * b.resolvedCount; ++i) GetVarint(p);
  }
  if (b.flags & kHasData) {
    const quint32 count = GetVarint(p);
    b.data = QByteArrayView(reinterpret_cast<const char*>(p), qsizetype(count));
    p += count;
  }
  if (b.flags & kDataListed) {
    b.dataList = GetVarint(p);
    b.dataIds = p;
  }
  return b;
}

void EventStore::AppendMessage(StoreIndex index, QString& out, bool stripControl) const {
  const Body b = ReadBody(index);
  TextSink sink(out, stripControl);
  if (IsOfMetaData(b.flags)) {
    const std::optional<QStringView> text = b.segment->metaData[b.shape]->DescriptionView(
        quint64(*Number(record(index), kRecordNumberSlot)));
    if (text) sink.Add(*text);
    return;
  }
  switch (b.flags & kMessageMask) {
    case kMessageDescribed: {
      thread_local std::vector<quint32> ids;
      ids.clear();
      const uchar* p = b.ids;
      for (quint32 i = 0; i < b.count; ++i) ids.push_back(GetVarint(p));
      p = b.resolved;
      for (quint32 i = 0; i < b.resolvedCount; ++i) {
        const quint32 at = GetVarint(p);
        ids[at] = GetVarint(p);
      }
      for (const StoredPiece& piece : b.segment->templates[b.shape]) {
        if (piece.insertion == 0 || quint32(piece.insertion) > b.count) {
          sink.Add(piece.text);
        } else {
          sink.Add(*b.arena, b.Value(ids[size_t(piece.insertion - 1)]));
        }
      }
      return;
    }
    case kMessageVerbatim:
      sink.Add(*b.arena, b.message);
      return;
    case kMessageComposed: {
      const uchar* p = b.ids;
      for (quint32 i = 0; i < b.count; ++i) {
        if (i > 0) sink.Add(kLineEnd);
        const QStringView name = b.segment->Name(b.shape, i);
        if (!name.isEmpty()) {
          sink.Add(name);
          sink.Add(kNameEnd);
        }
        sink.Add(*b.arena, b.Value(GetVarint(p)));
      }
      return;
    }
    default:
      return;
  }
}

void EventStore::AppendInsertionStrings(StoreIndex index, QString& out) const {
  const Body b = ReadBody(index);
  TextSink sink(out, false);
  if (b.flags & kStringsJoined) {
    sink.Add(*b.arena, b.joined);
    return;
  }
  const uchar* p = b.ids;
  const quint32 shown = std::min<quint32>(b.count, kMaxInsertionStrings);
  for (quint32 i = 0; i < shown; ++i) {
    sink.Add(*b.arena, b.Value(GetVarint(p)));
    sink.Add(u" ");
  }
}

// Verdicts by segment: each value's as the insertion strings show it (the low two bits, and
// kPieceMayStartBlank two above its place) and as a message shows it (bits 2 and 3: control
// characters left out), each shape line's name
// with its ": " as a message shows it, and each template literal's.
struct EventStore::PieceVerdicts {
  struct Segment {
    std::vector<quint8> values;
    std::vector<quint8> lines;  // by the segment's shapeNames place
    std::vector<std::vector<quint8>> templates;
  };
  std::vector<Segment> segments;
  quint8 blank = 0;  // the blank after each insertion string
};

namespace {

// The judge's verdict on the text as a message shows it.
quint8 JudgeStripped(const EventStore::PieceJudge& judge, QStringView text, QString& scratch) {
  if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 32; })) {
    return text.isEmpty() ? 0 : judge(text);
  }
  scratch.clear();
  for (QChar c : text) {
    if (c.unicode() >= 32) scratch += c;
  }
  return scratch.isEmpty() ? 0 : judge(scratch);
}

// A value's verdict as an insertion string: a start of the text at its end matters only where
// the blank after it goes on with the text.
quint8 StringVerdict(quint8 value) {
  return quint8((value & EventStore::kPieceContains) |
                ((value >> 2) & EventStore::kPieceMayStartBlank ? EventStore::kPieceMayStart : 0));
}

EventStore::CellMatch CellOf(quint8 verdicts) {
  if (verdicts & EventStore::kPieceContains) return EventStore::CellMatch::Yes;
  return verdicts & EventStore::kPieceMayStart ? EventStore::CellMatch::Compose
                                               : EventStore::CellMatch::No;
}

}  // namespace

std::shared_ptr<const EventStore::PieceVerdicts> EventStore::JudgePieces(const PieceJudge& judge,
                                                                         int threads) const {
  auto verdicts = std::make_shared<PieceVerdicts>();
  verdicts->blank = judge(u" ");
  verdicts->segments.resize(m_segments.size());
  // Each segment's names and literals as one piece, its values in pieces of their own, all on
  // every thread: a load read in parts brings hundreds of segments.
  struct Piece {
    quint32 segment;
    quint32 first;
    quint32 end;
    bool namesAndLiterals = false;
  };
  std::vector<Piece> pieces;
  constexpr quint32 kValuesPerPiece = 8192;
  for (size_t s = 0; s < m_segments.size(); ++s) {
    const Segment& segment = *m_segments[s];
    PieceVerdicts::Segment& out = verdicts->segments[s];
    out.lines.resize(segment.shapeNames.size());
    out.templates.resize(segment.templates.size());
    pieces.push_back(Piece{quint32(s), 0, 0, true});
    out.values.resize(segment.values.size());
    for (quint32 first = 0; first < segment.values.size(); first += kValuesPerPiece) {
      pieces.push_back(
          Piece{quint32(s), first, std::min(segment.values.size(), first + kValuesPerPiece)});
    }
  }
  RunInParallel(pieces.size(), threads, [&](size_t p, int) {
    const Piece& piece = pieces[p];
    const Segment& segment = *m_segments[piece.segment];
    QString stripped;
    std::vector<char16_t> units;  // a name and its ": ", or a value stored as Latin-1
    if (piece.namesAndLiterals) {
      PieceVerdicts::Segment& out = verdicts->segments[piece.segment];
      for (size_t i = 0; i < segment.shapeNames.size(); ++i) {
        if (const QString& name = segment.shapeNames[i]; !name.isEmpty()) {
          units.assign(name.utf16(), name.utf16() + name.size());
          units.insert(units.end(), kNameEnd.utf16(), kNameEnd.utf16() + kNameEnd.size());
          out.lines[i] =
              JudgeStripped(judge, QStringView(units.data(), qsizetype(units.size())), stripped);
        }
      }
      for (size_t t = 0; t < segment.templates.size(); ++t) {
        for (const StoredPiece& literal : segment.templates[t]) {
          out.templates[t].push_back(JudgeStripped(judge, literal.text, stripped));
        }
      }
      return;
    }
    const TextArena& arena = segment.Arena(m_texts);
    quint8* out = verdicts->segments[piece.segment].values.data();
    for (quint32 id = piece.first; id < piece.end; ++id) {
      const TextArena::Piece raw = arena.Raw(segment.Resolve(segment.values.At(id)));
      QStringView text;
      if (raw.utf16) {
        text = QStringView(reinterpret_cast<const char16_t*>(raw.data), raw.length);
      } else {
        const uchar* bytes = reinterpret_cast<const uchar*>(raw.data);
        units.assign(bytes, bytes + raw.length);
        text = QStringView(units.data(), raw.length);
      }
      const quint8 plain = text.isEmpty() ? 0 : judge(text);
      const bool control =
          std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 32; });
      const quint8 shown = control ? JudgeStripped(judge, text, stripped) : plain;
      out[id] = quint8((plain & 3) | (shown & 3) << 2 | (plain & kPieceMayStartBlank) << 2);
    }
  });
  return verdicts;
}

EventStore::BodyCells EventStore::MatchBody(StoreIndex index, const PieceVerdicts* verdicts) const {
  BodyCells cells;
  if (record(index).body == TextArena::kEmpty) {
    return cells;
  }
  const Body b = ReadBody(index);
  cells.data = b.data;
  if (verdicts && (b.flags & kMessageMask) == kMessageComposed && b.count > 0) {
    // Most messages are their insertion strings' lines: both cells from one walk of the ids.
    const PieceVerdicts::Segment& segment = verdicts->segments[b.segmentNumber];
    const quint8* lines = segment.lines.data() + b.segment->shapeStarts[b.shape];
    const quint32 shown = std::min<quint32>(b.count, kMaxInsertionStrings);
    quint8 message = 0, strings = verdicts->blank;
    const uchar* p = b.ids;
    for (quint32 i = 0; i < b.count; ++i) {
      const quint8 value = segment.values[GetVarint(p)];
      message |= lines[i] | value >> 2;
      if (i < shown) strings |= StringVerdict(value);
    }
    cells.message = CellOf(message);
    cells.insertionStrings = CellOf(strings);
  } else if (verdicts) {
    cells.message = MessageMatch(b, *verdicts);
    cells.insertionStrings = InsertionStringsMatch(b, *verdicts);
  } else {
    cells.message = cells.insertionStrings = CellMatch::Compose;
  }
  return cells;
}

EventStore::CellMatch EventStore::MessageMatch(const Body& b, const PieceVerdicts& verdicts) {
  // A LocaleMetaData description, and a described message with resolved parameters: composed.
  if (b.flags & kMessageMore) return CellMatch::Compose;
  const PieceVerdicts::Segment& segment = verdicts.segments[b.segmentNumber];
  quint8 all = 0;
  switch (b.flags & kMessageMask) {
    case kMessageVerbatim:
      return CellMatch::Compose;
    case kMessageComposed: {
      const uchar* p = b.ids;
      const quint8* lines = segment.lines.data() + b.segment->shapeStarts[b.shape];
      for (quint32 i = 0; i < b.count; ++i) all |= lines[i] | segment.values[GetVarint(p)] >> 2;
      return CellOf(all);
    }
    case kMessageDescribed: {
      thread_local std::vector<quint32> ids;
      ids.clear();
      const uchar* p = b.ids;
      for (quint32 i = 0; i < b.count; ++i) ids.push_back(GetVarint(p));
      const StoredTemplate& pieces = b.segment->templates[b.shape];
      const std::vector<quint8>& literals = segment.templates[b.shape];
      for (size_t k = 0; k < pieces.size(); ++k) {
        const int insertion = pieces[k].insertion;
        all |= insertion == 0 || quint32(insertion) > b.count
                   ? literals[k]
                   : quint8(segment.values[ids[size_t(insertion - 1)]] >> 2);
      }
      return CellOf(all);
    }
    default:
      return CellMatch::No;  // no message
  }
}

EventStore::CellMatch EventStore::InsertionStringsMatch(const Body& b,
                                                        const PieceVerdicts& verdicts) {
  if (b.flags & kStringsJoined) return CellMatch::Compose;
  if (!(b.flags & kStringsPooled) || b.count == 0) return CellMatch::No;
  const std::vector<quint8>& values = verdicts.segments[b.segmentNumber].values;
  quint8 all = verdicts.blank;
  const uchar* p = b.ids;
  const quint32 shown = std::min<quint32>(b.count, kMaxInsertionStrings);
  for (quint32 i = 0; i < shown; ++i) all |= StringVerdict(values[GetVarint(p)]);
  return CellOf(all);
}

QString EventStore::Message(StoreIndex index) const {
  QString text;
  AppendMessage(index, text, false);
  return text;
}

QByteArrayView EventStore::DataView(StoreIndex index) const {
  return record(index).body == TextArena::kEmpty ? QByteArrayView() : ReadBody(index).data;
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
  m_catalogue = std::make_unique<CatalogueSlot>();
  m_blockSupply.ReleaseSpare();
  if (!m_blocks.empty()) {
    const size_t inLast = ((m_size - 1) & (kBlockSize - 1)) + 1;  // a block is made full
    ReleaseBlockTail(m_blocks.back().get(), inLast * sizeof(EventRecord), m_blockSupply.bytes());
  }
  m_texts.ReleaseSpare();
  m_byNumber.Finish();
  for (const std::unique_ptr<Segment>& segment : m_segments) {
    segment->values.Finish();
    segment->shapeHints = {};
    std::vector<quint32>().swap(segment->lastValues);
    segment->templateIds = {};  // the source's templates end with the load
    std::vector<std::vector<quint32>>().swap(segment->templateLastValues);
  }
}

void EventStore::AppendStore(EventStore&& later) {
  m_catalogue = std::make_unique<CatalogueSlot>();
  std::vector<quint32> ids(later.m_pool.size());
  for (quint32 id = 0; id < later.m_pool.size(); ++id) {
    ids[id] = m_pool.Intern(later.m_pool.At(id));
  }
  // A source new here first appears where it first appears among the later events.
  for (const QString& source : std::as_const(later.m_sources)) {
    NoteSource(m_pool.Intern(source));
  }
  std::vector<quint32> profiles(later.m_profiles.size());
  for (size_t i = 0; i < later.m_profiles.size(); ++i) {
    EventProfile p = later.m_profiles[i];
    p.categoryString = ids[p.categoryString];
    p.computerName = ids[p.computerName];
    p.logfile = ids[p.logfile];
    p.sourceName = ids[p.sourceName];
    p.type = ids[p.type];
    p.user = ids[p.user];
    p.descriptionFile = ids[p.descriptionFile];
    p.levelName = ids[p.levelName];
    profiles[i] = ProfileOf(p);
  }
  // The later store's bodies and values stay as they are: its texts move into this arena (or,
  // where its blocks do not fit this arena's handles, its arena is kept beside it), and its
  // segments read their handles through where the texts went.
  const TextArena::Adoption adoption = m_texts.Absorb(later.m_texts);
  std::shared_ptr<TextArena> kept;
  if (!adoption.moved) {
    kept = std::make_shared<TextArena>();
    kept->Absorb(later.m_texts);  // an empty arena takes any blocks, their handles unchanged
  }
  for (std::unique_ptr<Segment>& segment : later.m_segments) {
    segment->first += m_size;
    segment->open = false;
    if (!segment->own) {
      if (adoption.moved) {
        segment->adoption.chunkBase += adoption.chunkBase;
        segment->adoption.oversizeBase += adoption.oversizeBase;
      } else {
        segment->own = kept;
      }
    }
    m_segmentFirsts.push_back(segment->first);
    m_segments.push_back(std::move(segment));
  }
  const CompactTime timeBase = CompactTime(m_wideTimes.size());
  m_wideTimes.insert(m_wideTimes.end(), later.m_wideTimes.begin(), later.m_wideTimes.end());
  const quint32 numberBase = quint32(m_wideNumbers.size());
  m_wideNumbers.insert(m_wideNumbers.end(), later.m_wideNumbers.begin(), later.m_wideNumbers.end());
  const auto time = [timeBase](CompactTime t) { return t >= kWideTime ? t + timeBase : t; };
  for (quint32 i = 0; i < later.m_size; ++i) {
    EventRecord r = later.record(StoreIndex{i});
    for (int slot = 0; slot < 4; ++slot) {
      if (NumberKind(r, slot) == EventRecord::kText) {
        r.numbers[slot] = ids[r.numbers[slot]];
      } else if (NumberKind(r, slot) == EventRecord::kWide) {
        r.numbers[slot] += numberBase;
      }
    }
    r.timeGenerated = time(r.timeGenerated);
    r.timeWritten = time(r.timeWritten);
    r.profile = profiles[r.profile];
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
  m_describedWhole += std::exchange(later.m_describedWhole, 0);
  later.m_size = 0;
  later.m_segments.clear();
  later.m_segments.push_back(std::make_unique<Segment>());
  later.m_segmentFirsts.assign(1, 0);
}

QString EventStore::NumberText(const EventRecord& record, int slot) const {
  QString text;
  if (NumberKind(record, slot) == EventRecord::kText) {
    text = m_pool.At(record.numbers[slot]);
  } else if (const std::optional<qint64> number = Number(record, slot)) {
    text = QString::number(*number);
  }
  if (slot == kCategorySlot && text == u"0") {
    return QStringLiteral("None");
  }
  return text;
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
  const EventProfile& p = profile(r);
  switch (field) {
    case Field::Category:
      return NumberText(r, kCategorySlot);
    case Field::CategoryText:
      return m_pool.At(p.categoryString);
    case Field::ComputerName:
      return m_pool.At(p.computerName);
    case Field::DataHex: {
      QString text;
      AppendDataHex(DataView(index), text);
      return text;
    }
    case Field::DataText: {
      QString text;
      AppendDataText(DataView(index), text);
      return text;
    }
    case Field::EventCode:
      return NumberText(r, kEventCodeSlot);
    case Field::EventIdentifier:
      return NumberText(r, kEventIdentifierSlot);
    case Field::InsertionStrings: {
      QString text;
      AppendInsertionStrings(index, text);
      return text;
    }
    case Field::Logfile:
      return m_pool.At(p.logfile);
    case Field::Message: {
      QString text;
      AppendMessage(index, text, true);
      return text;
    }
    case Field::EventNumber:
      return NumberText(r, kRecordNumberSlot);
    case Field::SourceName:
      return m_pool.At(p.sourceName);
    case Field::TimeGenerated:
      return FormatPacked(TimeGenerated(r), formats);
    case Field::TimeWritten:
      return FormatPacked(TimeWritten(r), formats);
    case Field::Type:
      return CapitalizeFirst(m_pool.At(p.type));
    case Field::User:
      return UserDisplayText(m_pool.At(p.user));
    default:
      return QString();
  }
}

RecordNumber EventStore::RecordNumberOf(StoreIndex index) const {
  return RecordNumber{RecordNumberOf(record(index))};
}

qint32 EventStore::RecordNumberOf(const EventRecord& r) const {
  if (const std::optional<qint64> n = Number(r, kRecordNumberSlot)) {
    return *n >= std::numeric_limits<qint32>::min() && *n <= std::numeric_limits<qint32>::max()
               ? static_cast<qint32>(*n)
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

EventStore::Memory EventStore::MemoryUsed() const {
  Memory memory;
  memory.records = m_blocks.size() * kBlockSize * sizeof(EventRecord);
  memory.texts = m_texts.bytesUsed();
  memory.index = m_byNumber.bytesUsed();
  memory.shapes = m_profiles.capacity() * sizeof(EventProfile);
  for (const std::unique_ptr<Segment>& segment : m_segments) {
    memory.values += segment->values.bytesUsed();
    for (const QString& name : segment->shapeNames) {
      memory.shapes += sizeof(QString) + size_t(name.capacity()) * 2;
    }
    for (const StoredTemplate& pieces : segment->templates) {
      for (const StoredPiece& piece : pieces) {
        memory.shapes += sizeof(StoredPiece) + size_t(piece.text.capacity()) * 2;
      }
    }
  }
  return memory;
}

// Named data --------------------------------------------------------------------------------

// Keeps the event's data items: nothing more when they are the named lines of its message
// shape, in order, with the same values (as EVTX events give them); else their list of names
// and their pooled values.
void EventStore::PackData(const EventObject& event, std::optional<quint32> shape,
                          const QStringList& strings, std::string& body, quint8& flags) {
  Segment& segment = *m_segments.back();
  struct Gather final : DataVisitor {
    EventStore* store;
    Segment* segment;
    const QStringList* strings;
    std::optional<quint32> shape;
    quint32 line = 0;  // the next line of the shape to match
    quint32 lines = 0;
    quint32 count = 0;
    bool matching = false;
    std::vector<quint32> ids;
    std::vector<qint32> matchedLine;  // of the items matched before the first that was not

    bool Item(QStringView name, QStringView value) override {
      if (matching) {
        while (line < lines && segment->Name(*shape, line).isEmpty()) ++line;
        if (line < lines && !name.isEmpty() && segment->Name(*shape, line) == name &&
            (*strings)[qsizetype(line)] == value) {
          matchedLine.push_back(qint32(line));
          ids.push_back(store->m_stringIds[line]);
          ++line;
          ++count;
          return true;
        }
        matching = false;
      }
      if (store->m_dataNames.size() <= count) store->m_dataNames.resize(count + 1);
      // The values of a described message's items are mostly its pooled insertion strings.
      const bool pooled =
          count < store->m_stringIds.size() && !shape && (*strings)[qsizetype(count)] == value;
      QString& kept = store->m_dataNames[count];
      kept.resize(0);
      kept.append(name);
      ids.push_back(pooled ? store->m_stringIds[count]
                           : segment->values.Intern(value, store->m_texts));
      ++count;
      return true;
    }
  };
  thread_local Gather gather;
  gather.store = this;
  gather.segment = &segment;
  gather.strings = &strings;
  gather.shape = shape;
  gather.line = 0;
  gather.lines = shape ? segment.ShapeSize(*shape) : 0;
  gather.count = 0;
  gather.matching = shape.has_value() && quint32(m_stringIds.size()) == gather.lines;
  gather.ids.clear();
  gather.matchedLine.clear();
  event.VisitData(gather);
  if (gather.count == 0) {
    return;
  }
  if (gather.matching) {
    quint32 line = gather.line;
    while (line < gather.lines && segment.Name(*shape, line).isEmpty()) ++line;
    if (line == gather.lines) {
      flags |= kDataOfShape;
      return;
    }
  }
  const auto nameAt = [&](quint32 k) -> QStringView {
    return k < gather.matchedLine.size() ? segment.Name(*shape, quint32(gather.matchedLine[k]))
                                         : QStringView(m_dataNames[k]);
  };
  const auto sameNames = [&](quint32 list) {
    if (segment.ShapeSize(list) != gather.count) return false;
    for (quint32 k = 0; k < gather.count; ++k) {
      if (segment.Name(list, k) != nameAt(k)) return false;
    }
    return true;
  };
  quint32 list = segment.lastDataList;
  if (list == ValuePool::kNone || !sameNames(list)) {
    QString key;
    for (quint32 k = 0; k < gather.count; ++k) {
      key += QString::number(nameAt(k).size());
      key += u':';
      key += nameAt(k);
    }
    auto it = segment.shapeIds.constFind(key);
    if (it == segment.shapeIds.constEnd()) {
      it = segment.shapeIds.insert(key, quint32(segment.shapeStarts.size() - 1));
      for (quint32 k = 0; k < gather.count; ++k) segment.shapeNames.push_back(nameAt(k).toString());
      segment.shapeStarts.push_back(quint32(segment.shapeNames.size()));
    }
    list = it.value();
    segment.lastDataList = list;
  }
  flags |= kDataListed;
  PutVarint(body, list);
  for (const quint32 id : gather.ids) PutVarint(body, id);
}

const EventStore::DataCatalogue& EventStore::Catalogue() const {
  std::call_once(m_catalogue->once, [this] {
    auto c = std::make_unique<DataCatalogue>();
    // How many events use each shape as their data, by segment.
    std::vector<std::vector<quint32>> uses(m_segments.size());
    for (size_t s = 0; s < m_segments.size(); ++s) {
      uses[s].assign(m_segments[s]->shapeStarts.size() - 1, 0);
    }
    for (quint32 i = 0; i < m_size; ++i) {
      if (record(StoreIndex{i}).body == TextArena::kEmpty) continue;
      const Body b = ReadBody(StoreIndex{i});
      if (b.flags & kDataOfShape) {
        ++uses[b.segmentNumber][b.shape];
      } else if (b.flags & kDataListed) {
        ++uses[b.segmentNumber][b.dataList];
      }
    }
    std::vector<quint32> counts;
    c->lineNames.resize(m_segments.size());
    for (size_t s = 0; s < m_segments.size(); ++s) {
      const Segment& segment = *m_segments[s];
      const quint32 shapes = quint32(segment.shapeStarts.size() - 1);
      c->lineNames[s].resize(shapes);
      for (quint32 shape = 0; shape < shapes; ++shape) {
        std::vector<quint32>& ids = c->lineNames[s][shape];
        ids.assign(segment.ShapeSize(shape), ValuePool::kNone);
        if (uses[s][shape] == 0) continue;
        for (quint32 line = 0; line < ids.size(); ++line) {
          const QStringView name = segment.Name(shape, line);
          if (name.isEmpty()) continue;
          const QString folded = name.toString().toCaseFolded();
          auto it = c->ids.constFind(folded);
          if (it == c->ids.constEnd()) {
            it = c->ids.insert(folded, quint32(c->names.size()));
            c->names.push_back(DataName{name.toString(), 0});
            counts.push_back(ValuePool::kNone);
          }
          ids[line] = it.value();
          if (counts[it.value()] != shape + (quint32(s) << 24)) {  // once per shape
            counts[it.value()] = shape + (quint32(s) << 24);
            c->names[it.value()].events += uses[s][shape];
          }
        }
      }
    }
    // Renumbered so that a name's id is its place in the list, most frequent first.
    std::vector<quint32> order(c->names.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](quint32 a, quint32 b) { return c->names[a].events > c->names[b].events; });
    std::vector<quint32> newId(order.size());
    std::vector<DataName> sorted(order.size());
    for (quint32 i = 0; i < order.size(); ++i) {
      newId[order[i]] = i;
      sorted[i] = std::move(c->names[order[i]]);
    }
    c->names = std::move(sorted);
    for (auto it = c->ids.begin(); it != c->ids.end(); ++it) it.value() = newId[it.value()];
    for (auto& segment : c->lineNames) {
      for (auto& shape : segment) {
        for (quint32& id : shape) {
          if (id != ValuePool::kNone) id = newId[id];
        }
      }
    }
    m_catalogue->catalogue = std::move(c);
  });
  return *m_catalogue->catalogue;
}

const std::vector<EventStore::DataName>& EventStore::DataNames() const {
  return Catalogue().names;
}

std::optional<quint32> EventStore::DataNameId(QStringView name) const {
  const DataCatalogue& c = Catalogue();
  const auto it = c.ids.constFind(name.toString().toCaseFolded());
  return it == c.ids.constEnd() ? std::nullopt : std::optional<quint32>(it.value());
}

void EventStore::DataValues(StoreIndex index, quint32 nameId, std::vector<DataValue>& out) const {
  if (record(index).body == TextArena::kEmpty) return;
  const Body b = ReadBody(index);
  const uchar* p;
  quint32 shape;
  if (!b.DataLines(p, shape)) return;
  const std::vector<quint32>& names = Catalogue().lineNames[b.segmentNumber][shape];
  for (const quint32 name : names) {
    const quint32 id = GetVarint(p);
    if (name == nameId) out.push_back(DataValue{b.segmentNumber, id});
  }
}

void EventStore::VisitData(
    StoreIndex index, const std::function<bool(QStringView name, QStringView value)>& visit) const {
  if (record(index).body == TextArena::kEmpty) return;
  const Body b = ReadBody(index);
  const uchar* p;
  quint32 shape;
  if (!b.DataLines(p, shape)) return;
  for (quint32 line = 0; line < b.segment->ShapeSize(shape); ++line) {
    const quint32 id = GetVarint(p);
    const QStringView name = b.segment->Name(shape, line);
    if (name.isEmpty()) continue;
    if (!visit(name, b.arena->Get(b.Value(id)))) return;
  }
}

QString EventStore::DataValueText(DataValue value) const {
  const Segment& segment = *m_segments[value.segment];
  return segment.Arena(m_texts).Get(segment.Resolve(segment.values.At(value.id)));
}

bool EventStore::DataValueEquals(DataValue value, QStringView text) const {
  const Segment& segment = *m_segments[value.segment];
  return segment.Arena(m_texts).Equals(segment.Resolve(segment.values.At(value.id)), text);
}

quint32 EventStore::SegmentValueCount(quint32 segment) const {
  return m_segments[segment]->values.size();
}

}  // namespace corvane
