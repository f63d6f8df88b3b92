// A hash index from record number to the first entry that carries it, kept as entries are
// appended, so a lookup costs the same in a store of a thousand or a million events.
#pragma once

#include "events/largeblock.h"

#include <QtGlobal>

#include <future>
#include <vector>

namespace corvane {

class RecordNumberIndex {
 public:
  RecordNumberIndex();

  void Clear();
  // Records that the entry at position (0 for the first) carries the number; an earlier entry
  // with the same number keeps it.
  void Add(qint32 recordNumber, quint32 position);
  // The position of the first entry with the number, or -1.
  qint64 First(qint32 recordNumber) const;

  size_t bytesUsed() const { return m_slots.capacity() * sizeof(Slot); }

 private:
  void Grow();

  // Open addressing; a slot whose position is kFree is empty. Eight bytes a slot, at most half
  // full.
  static constexpr quint32 kFree = 0xFFFFFFFFu;
  struct Slot {
    qint32 number;
    quint32 position;
  };
  LargeVector<Slot> m_slots;
  size_t m_used = 0;
  // A large table's successor, made empty on a helper thread while this one fills from three
  // eighths to half: a new table's pages then cost the load nothing but the rehash.
  std::future<LargeVector<Slot>> m_next;
};

}  // namespace corvane
