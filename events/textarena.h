// Texts stored back to back in large blocks: the long texts of a load (messages, insertion
// strings, the stored part of each event's data) without an allocation of their own each.
#pragma once

#include "events/largeblock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace corvane {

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
  // The bytes given to AddBytes (empty for kEmpty).
  QByteArrayView Bytes(Handle handle) const;
  // Whether the stored text equals `text`, without making a string of it.
  bool Equals(Handle handle, QStringView text) const;
  // A stored text where it lies: Latin-1 bytes, or UTF-16 units when `utf16`.
  struct Piece {
    const char* data = nullptr;
    qsizetype length = 0;
    bool utf16 = false;
  };
  Piece Raw(Handle handle) const;
  size_t bytesUsed() const { return m_bytes; }
  // Gives back the block prepared ahead and the untouched end of the block being filled.
  void ReleaseSpare();

  // How the handles of another arena read once its texts have moved here.
  struct Adoption {
    bool moved = false;  // its blocks were taken over; else they stay where they are
    quint32 chunkBase = 0;
    quint32 oversizeBase = 0;
  };
  // Takes over the blocks of `other` (filled separately) when its handles fit beside this
  // arena's; `other` must stay alive until its handles have been rebased.
  Adoption Absorb(TextArena& other);
  // A handle of the other arena as it reads here once its blocks have moved.
  static Handle Shift(const Adoption& adoption, Handle handle) {
    if (handle == kEmpty) {
      return kEmpty;
    }
    if (handle & kOversize) {
      return kOversize | ((handle & ~kOversize) + adoption.oversizeBase);
    }
    return handle + (adoption.chunkBase << kOffsetBits);
  }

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
  // Texts and bytes larger than a block, kept one by one.
  struct Loose {
    QString text;
    QByteArray bytes;
  };
  std::vector<Loose> m_oversize;
  size_t m_bytes = 0;
};

// Appends texts to a string through a pointer, growing it in large steps and trimming it when
// done: a message composed of many short pieces costs a copy of each, not a resize. Without
// control characters when asked.
class TextSink {
 public:
  TextSink(QString& out, bool stripControl);
  ~TextSink();
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void Add(QStringView text);
  void Add(const TextArena& arena, TextArena::Handle handle);

 private:
  void Room(qsizetype count);

  QString& m_out;
  QChar* m_at = nullptr;
  QChar* m_end = nullptr;
  bool m_strip;
};

// Whether every unit of the text is at most U+00FF.
bool IsLatin1(QStringView text);

}  // namespace corvane
