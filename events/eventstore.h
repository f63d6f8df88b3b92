// The listed events in compact form: one fixed-size record per event; the few distinct texts
// (source, computer, log, type, user, category text) interned, and the combination an event has
// of them kept once as its profile; insertion strings kept once per distinct value with small
// ids; a message made of its insertion strings kept as the shape it has (the names of its
// lines, once per shape), a description as its template and those ids (a LocaleMetaData one as
// a reference to the file's), any other message as delivered; the event's named data items as that
// same shape when they are its named lines, else as a list of names kept once per list beside
// pooled value ids. Display texts are derived on demand and equal the ones the row builder's
// text rules give.
#pragma once

#include "events/conversions.h"
#include "events/fieldcatalogue.h"
#include "events/largeblock.h"
#include "events/recordnumberindex.h"
#include "events/source/eventsource.h"
#include "events/textarena.h"
#include "events/valuepool.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The place of an event in the order the load added it: 0 for the first.
struct StoreIndex {
  quint32 value = 0;
  bool operator==(const StoreIndex&) const = default;
};

// An event's number within its log, as the record store keeps it.
struct RecordNumber {
  qint32 value = 0;
  bool operator==(const RecordNumber&) const = default;
};

// The texts that many events share, each stored once.
class InternPool {
 public:
  // The last few values interned for one field: neighbouring events mostly take one of them
  // (a load's events of a few kinds in turn), found then without hashing.
  struct Recent {
    struct Entry {
      QString text;
      quint32 id = 0;
    };
    std::array<Entry, 4> entries;
    quint32 filled = 0;
    quint32 next = 0;
  };

  quint32 Intern(const QString& text);
  quint32 Intern(const QString& text, Recent& recent);
  quint32 Intern(QStringView text, Recent& recent);
  const QString& At(quint32 id) const { return m_texts[id]; }
  quint32 size() const { return static_cast<quint32>(m_texts.size()); }

 private:
  template <typename Text>
  quint32 InternRecent(const Text& text, Recent& recent);

  QHash<QString, quint32> m_ids;
  std::vector<QString> m_texts;
};

// The interned texts of one event and where its message came from; events share one profile
// when all agree.
struct EventProfile {
  quint32 categoryString = 0;
  quint32 computerName = 0;
  quint32 logfile = 0;
  quint32 sourceName = 0;
  quint32 type = 0;             // as delivered; the display capitalises it
  quint32 user = 0;             // as delivered; the display drops "NT AUTHORITY\"
  quint32 descriptionFile = 0;  // interned: the message file or LocaleMetaData file, or empty
  quint32 levelName = 0;        // interned: the provider's name of the level, or empty
  MessageOrigin::Kind description = MessageOrigin::Kind::Unknown;
  bool operator==(const EventProfile&) const = default;
};

// A time as the store keeps it: 0 for none; else the seconds since 1970 plus one, or for a time
// outside 1970 to 2097 the place of its packed form in a side table, from kWideTime on.
using CompactTime = quint32;

// One event. Numeric fields hold the number, an interned text when the source delivered the
// number as text, or the place of a number outside 0 to 2^32-1 in a side table.
struct EventRecord {
  enum NumberKind : quint8 { kNone = 0, kNumber = 1, kText = 2, kWide = 3 };

  quint32 numbers[4];  // Category, EventCode, EventIdentifier, RecordNumber
  CompactTime timeGenerated;
  CompactTime timeWritten;
  quint32 profile;
  // The insertion strings, the message and the first 200 bytes of data, packed (see
  // eventstore.cpp); kEmpty when the event has none of them.
  TextArena::Handle body;
  quint8 numberKinds;  // two bits for each of numbers[]
};
static_assert(sizeof(EventRecord) == 36, "keep the per-event record compact");

class EventStore {
 public:
  EventStore();
  ~EventStore();
  // A store without the record-number index, for events that are appended to another store
  // afterwards (a part of a load read beside the others).
  struct Unindexed {};
  explicit EventStore(Unindexed);

  // The row builder: reads the event's properties and appends its record. Returns its index.
  StoreIndex Append(const EventObject& event);
  // Called when no more events will come: memory kept ready for more is given back.
  void FinishAppending();
  // Appends every event of `later` after this store's, as if each had been appended here in
  // turn; `later` is left without events.
  void AppendStore(EventStore&& later);

  quint32 size() const { return m_size; }
  const EventRecord& record(StoreIndex index) const {
    return m_blocks[index.value >> kBlockBits][index.value & (kBlockSize - 1)];
  }
  const EventProfile& profile(const EventRecord& record) const {
    return m_profiles[record.profile];
  }
  // The distinct profiles, numbered as EventRecord::profile numbers them.
  quint32 profileCount() const { return quint32(m_profiles.size()); }
  const EventProfile& profileAt(quint32 id) const { return m_profiles[id]; }

  // The text a list cell shows for the field, equal to MakeFieldTexts of the same event.
  // Time fields need the date and time formats; see EventList for the cached form.
  QString FieldText(StoreIndex index, FieldId field, const DateTimeFormats& formats) const;
  // The numeric field's cell text without the time formats (Category's display included).
  QString NumberText(const EventRecord& record, int slot) const;
  // The number of a numeric field delivered as a number.
  std::optional<qint64> Number(const EventRecord& record, int slot) const;
  PackedDateTime TimeGenerated(const EventRecord& record) const {
    return Unpack(record.timeGenerated);
  }
  PackedDateTime TimeWritten(const EventRecord& record) const { return Unpack(record.timeWritten); }

  // The message as delivered, line ends included.
  QString Message(StoreIndex index) const;
  // Where the message came from: its kind, and the file that gave it (empty for the others).
  MessageOrigin::Kind DescriptionKind(StoreIndex index) const {
    return m_profiles[record(index).profile].description;
  }
  const QString& DescriptionFile(StoreIndex index) const {
    return m_pool.At(m_profiles[record(index).profile].descriptionFile);
  }
  // The name the event's provider gives its level (EventObject::LevelName); empty for none.
  const QString& LevelName(StoreIndex index) const {
    return m_pool.At(m_profiles[record(index).profile].levelName);
  }
  // Appends the message, or the insertion strings' display text (each followed by a blank), to
  // out, without control characters when asked; no allocation once out has grown enough.
  void AppendMessage(StoreIndex index, QString& out, bool stripControl) const;
  void AppendInsertionStrings(StoreIndex index, QString& out) const;
  RecordNumber RecordNumberOf(StoreIndex index) const;
  // The first 200 bytes of the event's data; the view stays valid while the store lives.
  QByteArrayView DataView(StoreIndex index) const;

  // Named data. Names are told apart without regard to letter case; a name is known by its id
  // in DataNames, which holds every name met (in the spelling met first) with the number of
  // events that have it, most frequent first. Built on first use, after the last append.
  struct DataName {
    QString name;
    quint32 events = 0;
  };
  const std::vector<DataName>& DataNames() const;
  std::optional<quint32> DataNameId(QStringView name) const;
  // The event's data items in its order; false from the visitor stops the walk.
  void VisitData(StoreIndex index,
                 const std::function<bool(QStringView name, QStringView value)>& visit) const;
  // One pooled value: the same pair is the same text, so a column can judge each distinct
  // value once.
  struct DataValue {
    quint32 segment = 0;
    quint32 id = 0;
  };
  // The values the event holds for the name, in its order: appended to `out`.
  void DataValues(StoreIndex index, quint32 nameId, std::vector<DataValue>& out) const;
  QString DataValueText(DataValue value) const;
  bool DataValueEquals(DataValue value, QStringView text) const;
  quint32 segmentCount() const { return quint32(m_segments.size()); }
  quint32 SegmentValueCount(quint32 segment) const;

  // Find over the message and insertion-string cells without composing them. Each distinct
  // pooled text (a value, a shape's "name: ", a description template's literal) is judged once
  // as its cell shows it; a cell is then judged by the verdicts of its pieces. A judge gives
  // kPieceContains when the text holds what is looked for, and kPieceMayStart when it ends with
  // a start of it (a match may run on into the next piece), which leaves the cell to be
  // composed; with kPieceMayStartBlank as well when a blank goes on with that start (an
  // insertion string's cell is composed only then, as a blank follows each of its values).
  // Judged on `threads` threads; the judge must allow that.
  enum PieceVerdict : quint8 { kPieceContains = 1, kPieceMayStart = 2, kPieceMayStartBlank = 4 };
  using PieceJudge = std::function<quint8(QStringView text)>;
  struct PieceVerdicts;
  std::shared_ptr<const PieceVerdicts> JudgePieces(const PieceJudge& judge, int threads) const;
  enum class CellMatch { No, Yes, Compose };
  // The message's and the insertion strings' verdicts, and the data's first 200 bytes, from one
  // read of the event's body, as Find tests a row: without verdicts, both cells are to be
  // composed.
  struct BodyCells {
    CellMatch message = CellMatch::No;
    CellMatch insertionStrings = CellMatch::No;
    QByteArrayView data;
  };
  BodyCells MatchBody(StoreIndex index, const PieceVerdicts* verdicts) const;

  const InternPool& pool() const { return m_pool; }
  // The source names in the order they first appear, each once.
  const QStringList& sourcesInOrder() const { return m_sources; }

  // The first event (in the order added) with this record number.
  std::optional<StoreIndex> FirstWithNumber(RecordNumber number) const;
  QString GetRecordMessage(RecordNumber number) const;

  // Bytes held, by what holds them, for the benchmark.
  struct Memory {
    size_t records = 0;  // the record blocks
    size_t texts = 0;    // the arena: bodies, pooled values, messages kept as delivered
    size_t values = 0;   // the pools' ids and lookup tables
    size_t index = 0;    // the record-number index
    size_t shapes = 0;   // the message shapes, description templates and profiles
  };
  Memory MemoryUsed() const;
  // Messages from a message file kept whole, since their template composed with the pooled
  // insertion strings (their "%%N" parameters resolved) does not give them (number formats,
  // widths); for the benchmark.
  quint32 descriptionsKeptWhole() const { return m_describedWhole; }

  static constexpr int kCategorySlot = 0;
  static constexpr int kEventCodeSlot = 1;
  static constexpr int kEventIdentifierSlot = 2;
  static constexpr int kRecordNumberSlot = 3;

  static int NumberKind(const EventRecord& record, int slot) {
    return (record.numberKinds >> (slot * 2)) & 3;
  }

  static constexpr CompactTime kWideTime = 0xF0000000u;

 private:
  struct Segment;
  struct Body;

  qint32 RecordNumberOf(const EventRecord& record) const;
  void SetNumber(EventRecord& record, int slot, const Value& value);
  CompactTime Compact(PackedDateTime packed);
  PackedDateTime Unpack(CompactTime time) const;
  quint32 ProfileOf(const EventProfile& profile);
  void NoteSource(quint32 id);
  StoreIndex Put(const EventRecord& record);
  // `dataNames`: the event's MessageDataNames, when its Message is its data's lines.
  TextArena::Handle PackBody(const EventObject& event, const EventRecord& record,
                             const MessageOrigin& origin,
                             const std::vector<QStringView>* dataNames);
  Body ReadBody(StoreIndex index) const;
  static CellMatch MessageMatch(const Body& body, const PieceVerdicts& verdicts);
  static CellMatch InsertionStringsMatch(const Body& body, const PieceVerdicts& verdicts);
  quint32 SegmentNumber(StoreIndex index) const;
  void PackData(const EventObject& event, std::optional<quint32> shape, const QStringList& strings,
                std::string& body, quint8& flags);
  struct DataCatalogue;
  const DataCatalogue& Catalogue() const;

  // Records in fixed blocks, so growing never copies them or holds two copies at once.
  static constexpr quint32 kBlockBits = 16;
  static constexpr quint32 kBlockSize = 1u << kBlockBits;
  std::vector<LargeBlock<EventRecord>> m_blocks;
  BlockSupply m_blockSupply{kBlockSize * sizeof(EventRecord)};
  quint32 m_size = 0;
  InternPool m_pool;
  std::array<InternPool::Recent, 8> m_recent;
  std::vector<EventProfile> m_profiles;
  QHash<EventProfile, quint32> m_profileIds;
  EventProfile m_recentProfile;
  quint32 m_recentProfileId = ~0u;
  std::vector<qint64> m_wideNumbers;
  std::vector<PackedDateTime> m_wideTimes;
  std::vector<char> m_sourceSeen;  // by interned id
  QStringList m_sources;
  TextArena m_texts;
  // The insertion-string values and message shapes of the events from each segment's first
  // index on: a store filled alone has one; each store appended to it brings its own, whose
  // texts moved into this store's arena.
  std::vector<std::unique_ptr<Segment>> m_segments;
  std::vector<quint32> m_segmentFirsts;  // each segment's first index, looked up for every body
  RecordNumberIndex m_byNumber;          // filled as events are appended
  struct CatalogueSlot;
  std::unique_ptr<CatalogueSlot> m_catalogue;  // made again after appends
  std::vector<quint32> m_stringIds;  // the pooled insertion strings of the event being packed
  std::vector<QString> m_dataNames;  // the data names of that event, where copied
  bool m_indexNumbers = true;
  quint32 m_describedWhole = 0;
};

size_t qHash(const EventProfile& profile, size_t seed = 0);

}  // namespace corvane
