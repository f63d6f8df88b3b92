// The value pool: linear probing over a power-of-two table, at most three quarters full.
#include "events/valuepool.h"

#include <cstring>

namespace corvane {
namespace {

constexpr size_t kInitialSlots = 1024;  // a power of two

quint64 Mix(quint64 x) {
  x ^= x >> 32;
  x *= 0xD6E8FEB86659FD93ull;
  x ^= x >> 32;
  return x;
}

}  // namespace

// Four units a step: the pool hashes every insertion string of a load.
quint32 HashText(QStringView text) {
  const char16_t* p = text.utf16();
  qsizetype n = text.size();
  quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(n);
  for (; n >= 4; n -= 4, p += 4) {
    quint64 word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word) + 0x9E3779B97F4A7C15ull;
  }
  if (n > 0) {
    quint64 word = 0;
    std::memcpy(&word, p, size_t(n) * 2);
    h = Mix(h ^ word ^ 0xA5A5);
  }
  return static_cast<quint32>(Mix(h));
}

ValuePool::ValuePool() : m_slots(kInitialSlots, Slot{0, kFree}) {}

quint32 ValuePool::Intern(QStringView text, TextArena& arena) {
  if (m_slots.empty()) {
    Rebuild(arena);
  }
  const quint32 hash = HashText(text);
  size_t mask = m_slots.size() - 1;
  size_t s = hash & mask;
  for (;; s = (s + 1) & mask) {
    const Slot& slot = m_slots[s];
    if (slot.id == kFree) {
      break;
    }
    if (slot.hash == hash && arena.Equals(m_texts[slot.id], text)) {
      return slot.id;
    }
  }
  const quint32 id = static_cast<quint32>(m_texts.size());
  m_texts.push_back(arena.Add(text));
  m_slots[s] = Slot{hash, id};
  if (m_texts.size() * 4 > m_slots.size() * 3) {
    Grow();
  }
  return id;
}

void ValuePool::Finish() {
  LargeVector<Slot>().swap(m_slots);
  m_texts.shrink_to_fit();
}

void ValuePool::Rebuild(const TextArena& arena) {
  size_t size = kInitialSlots;
  while (size * 3 < m_texts.size() * 4 + 4) size *= 2;
  m_slots.assign(size, Slot{0, kFree});
  const size_t mask = size - 1;
  for (quint32 id = 0; id < m_texts.size(); ++id) {
    const quint32 hash = HashText(arena.Get(m_texts[id]));
    size_t s = hash & mask;
    while (m_slots[s].id != kFree) {
      s = (s + 1) & mask;
    }
    m_slots[s] = Slot{hash, id};
  }
}

void ValuePool::Grow() {
  LargeVector<Slot> old(m_slots.size() * 2, Slot{0, kFree});
  old.swap(m_slots);
  const size_t mask = m_slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id == kFree) {
      continue;
    }
    size_t s = slot.hash & mask;
    while (m_slots[s].id != kFree) {
      s = (s + 1) & mask;
    }
    m_slots[s] = slot;
  }
}

}  // namespace corvane
