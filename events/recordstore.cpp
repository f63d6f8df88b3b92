// The record store and its hash index of first occurrences.
#include "events/recordstore.h"

namespace corvane {
namespace {

constexpr size_t kInitialSlots = 64;  // a power of two

size_t SlotOf(qint32 number, size_t mask) {
  // Runs of 64 consecutive numbers stay next to each other, so walking a log in order touches
  // few cache lines; the runs themselves are spread by Fibonacci hashing, so numbers with a
  // large common stride do not pile up in one place.
  const quint32 n = static_cast<quint32>(number);
  const quint64 run = quint64(n >> 6) * 0x9E3779B97F4A7C15ull;
  return (static_cast<size_t>(run >> 29) + (n & 63u)) & mask;
}

}  // namespace

RecordStore::RecordStore() : m_slots(kInitialSlots, Slot{0, 0}) {}

void RecordStore::Clear() {
  m_messages.clear();
  m_numbers.clear();
  m_slots.assign(kInitialSlots, Slot{0, 0});
  m_used = 0;
  m_messages.shrink_to_fit();
  m_numbers.shrink_to_fit();
}

qint32 RecordStore::Append(QString message, qint32 recordNumber) {
  m_messages.push_back(std::move(message));
  m_numbers.push_back(recordNumber);
  const qint32 index = count();

  const size_t mask = m_slots.size() - 1;
  for (size_t s = SlotOf(recordNumber, mask);; s = (s + 1) & mask) {
    Slot& slot = m_slots[s];
    if (slot.index == 0) {
      slot = Slot{recordNumber, index};
      if (++m_used * 2 > m_slots.size()) {
        Grow();
      }
      break;
    }
    if (slot.number == recordNumber) {
      break;  // an earlier entry keeps the number
    }
  }
  return index;
}

void RecordStore::Grow() {
  std::vector<Slot> old(m_slots.size() * 2, Slot{0, 0});
  old.swap(m_slots);
  const size_t mask = m_slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.index == 0) {
      continue;
    }
    size_t s = SlotOf(slot.number, mask);
    while (m_slots[s].index != 0) {
      s = (s + 1) & mask;
    }
    m_slots[s] = slot;
  }
}

QString RecordStore::MessageText(qint32 index) const {
  return index >= 1 && index <= count() ? m_messages[index - 1] : QString();
}

qint32 RecordStore::RecordNumberAt(qint32 index) const {
  return index >= 1 && index <= count() ? m_numbers[index - 1] : 0;
}

qint32 RecordStore::FirstIndexOf(qint32 recordNumber) const {
  const size_t mask = m_slots.size() - 1;
  for (size_t s = SlotOf(recordNumber, mask);; s = (s + 1) & mask) {
    const Slot& slot = m_slots[s];
    if (slot.index == 0) {
      return 0;
    }
    if (slot.number == recordNumber) {
      return slot.index;
    }
  }
}

QString RecordStore::GetRecordMessage(qint32 recordNumber) const {
  return MessageText(FirstIndexOf(recordNumber));
}

}  // namespace corvane
