// The messages and record numbers of listed events, in the order they were added, and the
// lookup of a message by record number. The main window keeps its events in the compact
// EventStore, which uses the same index; this is the plain form for callers that hold a few
// events with their messages.
#pragma once

#include "events/recordnumberindex.h"

#include <QString>

#include <vector>

namespace corvane {

class RecordStore {
 public:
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
  std::vector<QString> m_messages;
  std::vector<qint32> m_numbers;
  RecordNumberIndex m_index;
};

}  // namespace corvane
