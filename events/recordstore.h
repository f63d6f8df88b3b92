// The messages and record numbers of the listed events, in the order the rows were added, and
// the lookup of a message by record number.
#pragma once

#include <QString>

#include <vector>

namespace corvane {

class RecordStore {
 public:
  RecordStore();

  void Clear();

  // Appends one entry and returns its index: 1 for the first entry after Clear().
  qint32 Append(QString message, qint32 recordNumber);

  qint32 count() const { return static_cast<qint32>(m_numbers.size()); }

  // 1-based, as Append returns them; an index outside 1..count gives the empty text or 0.
  QString MessageText(qint32 index) const;
  qint32 RecordNumberAt(qint32 index) const;

  // The index of the first entry with this record number, or 0 when there is none.
  qint32 FirstIndexOf(qint32 recordNumber) const;

  // The message of the first entry with this record number; the empty text when none has it.
  QString GetRecordMessage(qint32 recordNumber) const;

 private:
  void Grow();

  std::vector<QString> m_messages;
  std::vector<qint32> m_numbers;
  // Open addressing from record number to the first index that carries it; 0 marks a free
  // slot. Eight bytes a slot, at most half full, so a lookup costs the same in any size.
  struct Slot {
    qint32 number;
    qint32 index;
  };
  std::vector<Slot> m_slots;
  size_t m_used = 0;
};

}  // namespace corvane
