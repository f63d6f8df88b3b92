// The plain record store.
#include "events/recordstore.h"

namespace corvane {

// Keeps messages and record numbers in two parallel vectors, with an index from number to first
// position. Append feeds all three together, so they stay in step; the index counts positions from
// 0, while callers count entries from 1.
void RecordStore::Clear() {
  std::vector<QString>().swap(m_messages);
  std::vector<qint32>().swap(m_numbers);
  m_index.Clear();
}

qint32 RecordStore::Append(QString message, qint32 recordNumber) {
  // The size before the push is the new entry's position, so this comes before m_numbers grows.
  m_index.Add(recordNumber, static_cast<quint32>(m_numbers.size()));
  m_messages.push_back(std::move(message));
  m_numbers.push_back(recordNumber);
  return count();
}

QString RecordStore::MessageText(qint32 index) const {
  return index >= 1 && index <= count() ? m_messages[index - 1] : QString();
}

qint32 RecordStore::RecordNumberAt(qint32 index) const {
  return index >= 1 && index <= count() ? m_numbers[index - 1] : 0;
}

qint32 RecordStore::FirstIndexOf(qint32 recordNumber) const {
  // The index answers -1 for an unknown number; adding 1 makes that 0, for which MessageText gives
  // the empty text.
  return static_cast<qint32>(m_index.First(recordNumber) + 1);
}

QString RecordStore::GetRecordMessage(qint32 recordNumber) const {
  return MessageText(FirstIndexOf(recordNumber));
}

}  // namespace corvane
