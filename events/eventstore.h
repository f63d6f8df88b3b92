// The listed events in compact form: one fixed-size record per event, the few distinct texts
// (source, computer, log, type, user, category text) interned, and the long texts (message,
// insertion strings) and data bytes in chunked arenas. Display texts are derived on demand and
// equal the ones the row builder's text rules give.
#pragma once

#include "events/conversions.h"
#include "events/fieldcatalogue.h"
#include "events/largeblock.h"
#include "events/recordnumberindex.h"
#include "events/source/eventsource.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <future>
#include <memory>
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
  // The last value interned for one field.
  struct Recent {
    QString text;
    quint32 id = 0;
    bool valid = false;
  };

  quint32 Intern(const QString& text);
  quint32 Intern(const QString& text, Recent& recent);
  const QString& At(quint32 id) const { return m_texts[id]; }
  quint32 size() const { return static_cast<quint32>(m_texts.size()); }

 private:
  QHash<QString, quint32> m_ids;
  std::vector<QString> m_texts;
};

// Texts stored back to back in large blocks, each Latin-1 when it can be (one byte a
// character), else UTF-16.
class TextArena {
 public:
  using Handle = quint32;
  static constexpr Handle kEmpty = 0xFFFFFFFFu;

  Handle Add(QStringView text);
  // The texts each followed by one blank, as one text; the bytes as Latin-1 characters. Both
  // written straight into the arena.
  Handle AddJoined(const QStringList& texts, qsizetype count);
  Handle AddBytes(const char* bytes, qsizetype count);
  QString Get(Handle handle) const;
  // Appends the text to out, without its control characters when asked; no allocation once
  // out has grown to the longest text.
  void AppendTo(Handle handle, QString& out, bool stripControl) const;
  size_t bytesUsed() const { return m_bytes; }
  // Gives back the block prepared ahead and the untouched end of the block being filled.
  void ReleaseSpare();

  // How the handles of another arena read once its texts have moved here.
  struct Adoption {
    bool moved = false;  // its blocks were taken over; else each text is copied on Rebase
    quint32 chunkBase = 0;
    quint32 oversizeBase = 0;
  };
  // Takes over the blocks of `other` (filled separately) when its handles fit beside this
  // arena's; `other` must stay alive until its handles have been rebased.
  Adoption Absorb(TextArena& other);
  Handle Rebase(const Adoption& adoption, const TextArena& other, Handle handle);

 private:
  static constexpr quint32 kChunkSize = 1u << 24;  // 16 MiB blocks
  static constexpr quint32 kOversize = 0x80000000u;
  // A handle is the block and the offset in four-byte units (texts start on four-byte
  // boundaries): 512 blocks, 8 GiB of text, before texts are kept one by one.
  static constexpr quint32 kOffsetBits = 22;
  static constexpr quint32 kMaxChunks = kOversize >> kOffsetBits;

  const char* At(Handle handle) const {
    return m_chunks[handle >> kOffsetBits].get() + ((handle & ((1u << kOffsetBits) - 1)) << 2);
  }

  char* Reserve(size_t bytes, Handle& handle);
  bool Oversize(size_t dataBytes) const;

  std::vector<LargeBlock<char>> m_chunks;
  BlockSupply m_supply{kChunkSize};
  quint32 m_chunkUsed = kChunkSize;
  std::vector<QString> m_oversize;  // texts larger than a block
  size_t m_bytes = 0;
};

// One event. Numeric fields hold the number, or an interned text when the source delivered
// the number as text, or nothing.
struct EventRecord {
  enum NumberKind : quint8 { kNone = 0, kNumber = 1, kText = 2 };

  qint64 numbers[4];  // Category, EventCode, EventIdentifier, RecordNumber
  PackedDateTime timeGenerated;
  PackedDateTime timeWritten;
  quint32 categoryString;
  quint32 computerName;
  quint32 logfile;
  quint32 sourceName;
  quint32 type;                        // as delivered; the display capitalises it
  quint32 user;                        // as delivered; the display drops "NT AUTHORITY\"
  TextArena::Handle insertionStrings;  // display text
  TextArena::Handle message;           // as delivered, line ends included
  TextArena::Handle data;              // the first 200 bytes, one Latin-1 character each
  quint8 numberKinds;                  // two bits for each of numbers[]
};
static_assert(sizeof(EventRecord) == 88, "keep the per-event record compact");

class EventStore {
 public:
  EventStore();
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

  // The text a list cell shows for the field, equal to MakeFieldTexts of the same event.
  // Time fields need the date and time formats; see EventList for the cached form.
  QString FieldText(StoreIndex index, FieldId field, const DateTimeFormats& formats) const;
  // The numeric field's cell text without the time formats (Category's display included).
  QString NumberText(const EventRecord& record, int slot) const;

  QString Message(StoreIndex index) const { return m_texts.Get(record(index).message); }
  const TextArena& texts() const { return m_texts; }
  RecordNumber RecordNumberOf(StoreIndex index) const;
  QByteArray Data(StoreIndex index) const;

  const InternPool& pool() const { return m_pool; }
  // The source names in the order they first appear, each once.
  const QStringList& sourcesInOrder() const { return m_sources; }

  // The first event (in the order added) with this record number.
  std::optional<StoreIndex> FirstWithNumber(RecordNumber number) const;
  QString GetRecordMessage(RecordNumber number) const;

  // Bytes held, for the benchmark.
  size_t MemoryUsed() const;

  static constexpr int kCategorySlot = 0;
  static constexpr int kEventCodeSlot = 1;
  static constexpr int kEventIdentifierSlot = 2;
  static constexpr int kRecordNumberSlot = 3;

  static int NumberKind(const EventRecord& record, int slot) {
    return (record.numberKinds >> (slot * 2)) & 3;
  }

 private:
  qint32 RecordNumberOf(const EventRecord& record) const;
  void SetNumber(EventRecord& record, int slot, const Value& value);
  void NoteSource(quint32 id);
  StoreIndex Put(const EventRecord& record);

  // Records in fixed blocks, so growing never copies them or holds two copies at once.
  static constexpr quint32 kBlockBits = 16;
  static constexpr quint32 kBlockSize = 1u << kBlockBits;
  std::vector<LargeBlock<EventRecord>> m_blocks;
  BlockSupply m_blockSupply{kBlockSize * sizeof(EventRecord)};
  quint32 m_size = 0;
  InternPool m_pool;
  std::array<InternPool::Recent, 6> m_recent;
  std::vector<char> m_sourceSeen;  // by interned id
  QStringList m_sources;
  TextArena m_texts;
  RecordNumberIndex m_byNumber;  // filled as events are appended
  bool m_indexNumbers = true;
};

}  // namespace corvane
