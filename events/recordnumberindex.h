// An index from record number to the first entry that carries it, kept as entries are
// appended. A log lists its records with consecutive numbers, so the index keeps runs of
// consecutive numbers at consecutive positions, a few bytes for a whole log; entries that do not
// form a few runs (a filtered load, a damaged log) go to a hash table, where a lookup costs the
// same in a store of a thousand or a million events.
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
  // Called when no more entries will come: spare room is given back.
  void Finish();

  size_t bytesUsed() const {
    return m_slots.capacity() * sizeof(Slot) + m_runs.capacity() * sizeof(Run);
  }

 private:
  void Grow();
  void AddToTable(qint32 recordNumber, quint32 position);

  // Numbers first .. first + length - 1 at positions position .. position + length - 1.
  struct Run {
    qint32 first;
    quint32 position;
    quint32 length;
  };
  // Past this many runs a lookup would walk too far: every entry moves to the table.
  static constexpr size_t kMaxRuns = 1024;
  std::vector<Run> m_runs;
  bool m_hashed = false;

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
