// The record-number index: runs, then linear probing over a power-of-two table.
#include "events/recordnumberindex.h"

namespace corvane {
namespace {

constexpr size_t kInitialSlots = 64;              // a power of two
constexpr size_t kPrepareFrom = size_t(1) << 16;  // tables of 512 KiB and up

size_t SlotOf(qint32 number, size_t mask) {
  // Runs of 64 consecutive numbers stay next to each other, so walking a log in order touches
  // few cache lines; the runs themselves are spread by Fibonacci hashing, so numbers with a
  // large common stride do not pile up in one place.
  const quint32 n = static_cast<quint32>(number);
  const quint64 run = quint64(n >> 6) * 0x9E3779B97F4A7C15ull;
  return (static_cast<size_t>(run >> 29) + (n & 63u)) & mask;
}

}  // namespace

RecordNumberIndex::RecordNumberIndex() : m_slots(kInitialSlots, Slot{0, kFree}) {}

void RecordNumberIndex::Clear() {
  m_next = {};  // waits for a table being made, and drops it
  LargeVector<Slot>(kInitialSlots, Slot{0, kFree}).swap(m_slots);
  m_used = 0;
  m_runs.clear();
  m_hashed = false;
}

void RecordNumberIndex::Add(qint32 recordNumber, quint32 position) {
  if (!m_hashed) {
    if (!m_runs.empty()) {
      Run& last = m_runs.back();
      if (qint64(last.first) + last.length == recordNumber &&
          quint64(last.position) + last.length == position) {
        ++last.length;
        return;
      }
    }
    if (m_runs.size() < kMaxRuns) {
      m_runs.push_back(Run{recordNumber, position, 1});
      return;
    }
    // In the order of their positions, so an earlier entry keeps its number.
    m_hashed = true;
    for (const Run& run : m_runs) {
      for (quint32 i = 0; i < run.length; ++i) {
        AddToTable(qint32(qint64(run.first) + i), run.position + i);
      }
    }
    std::vector<Run>().swap(m_runs);
  }
  AddToTable(recordNumber, position);
}

void RecordNumberIndex::Finish() {
  m_runs.shrink_to_fit();
}

void RecordNumberIndex::AddToTable(qint32 recordNumber, quint32 position) {
  const size_t mask = m_slots.size() - 1;
  for (size_t s = SlotOf(recordNumber, mask);; s = (s + 1) & mask) {
    Slot& slot = m_slots[s];
    if (slot.position == kFree) {
      slot = Slot{recordNumber, position};
      ++m_used;
      if (m_used * 2 > m_slots.size()) {
        Grow();
      } else if (m_used * 8 == m_slots.size() * 3 && m_slots.size() >= kPrepareFrom) {
        m_next = std::async(std::launch::async, [size = m_slots.size() * 2] {
          return LargeVector<Slot>(size, Slot{0, kFree});
        });
      }
      return;
    }
    if (slot.number == recordNumber) {
      return;
    }
  }
}

void RecordNumberIndex::Grow() {
  LargeVector<Slot> old =
      m_next.valid() ? m_next.get() : LargeVector<Slot>(m_slots.size() * 2, Slot{0, kFree});
  old.swap(m_slots);
  const size_t mask = m_slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.position == kFree) {
      continue;
    }
    size_t s = SlotOf(slot.number, mask);
    while (m_slots[s].position != kFree) {
      s = (s + 1) & mask;
    }
    m_slots[s] = slot;
  }
}

qint64 RecordNumberIndex::First(qint32 recordNumber) const {
  if (!m_hashed) {
    for (const Run& run : m_runs) {
      const qint64 offset = qint64(recordNumber) - run.first;
      if (offset >= 0 && offset < qint64(run.length)) {
        return qint64(run.position) + offset;
      }
    }
    return -1;
  }
  const size_t mask = m_slots.size() - 1;
  for (size_t s = SlotOf(recordNumber, mask);; s = (s + 1) & mask) {
    const Slot& slot = m_slots[s];
    if (slot.position == kFree) {
      return -1;
    }
    if (slot.number == recordNumber) {
      return slot.position;
    }
  }
}

}  // namespace corvane
