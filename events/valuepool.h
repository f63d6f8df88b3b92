// The insertion-string values of a load, each distinct text kept once in the text arena and
// known by a small id: the values of Security events repeat endlessly (SIDs, account and domain
// names, logon types, "-", "0x0"), so an event keeps a few bytes of ids in their place.
#pragma once

#include "events/largeblock.h"
#include "events/textarena.h"

#include <QStringView>

#include <vector>

namespace corvane {

class ValuePool {
 public:
  static constexpr quint32 kNone = 0xFFFFFFFFu;  // an id no text has

  ValuePool();

  // The id of the text, added to the arena the first time it is seen.
  quint32 Intern(QStringView text, TextArena& arena);
  // Gives back the table that finds a text's id, and spare room; Intern makes it again.
  void Finish();
  TextArena::Handle At(quint32 id) const { return m_texts[id]; }
  quint32 size() const { return static_cast<quint32>(m_texts.size()); }
  size_t bytesUsed() const {
    return m_texts.capacity() * sizeof(TextArena::Handle) + m_slots.capacity() * sizeof(Slot);
  }

 private:
  void Grow();
  void Rebuild(const TextArena& arena);

  // Open addressing over ids; a slot keeps the text's hash, so a probe reads the arena only
  // when the hashes agree.
  static constexpr quint32 kFree = 0xFFFFFFFFu;
  struct Slot {
    quint32 hash;
    quint32 id;
  };
  LargeVector<Slot> m_slots;
  std::vector<TextArena::Handle> m_texts;  // by id
};

// The hash the pool files texts under.
quint32 HashText(QStringView text);

}  // namespace corvane
