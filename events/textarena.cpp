// The text arena: large blocks filled front to back, texts narrowed to Latin-1 where they can be.
#include "events/textarena.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

// Eight units at a time: a load holds every message and insertion string, so these two loops
// run over every character of the log.
}  // namespace

// Full groups of eight units are ORed together and tested once, so a wide unit early in a long
// text does not end that loop. The last seven or fewer units, or the whole text without SSE2, are
// tested one by one. An empty text counts as Latin-1.
bool IsLatin1(QStringView text) {
  const char16_t* p = text.utf16();
  const char16_t* end = p + text.size();
#if defined(__SSE2__)
  __m128i high = _mm_setzero_si128();
  for (; end - p >= 8; p += 8) {
    high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // Any unit above 0xFF sets a bit in the high byte of its lane.
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi16(high, 8), _mm_setzero_si128())) != 0xFFFF) {
    return false;
  }
#endif
  for (; p < end; ++p) {
    if (*p > 0xFF) {
      return false;
    }
  }
  return true;
}

namespace {

// Copies units known to be Latin-1 as one byte each.
void NarrowLatin1(const char16_t* in, qsizetype count, char* out) {
  qsizetype i = 0;
#if defined(__SSE2__)
  for (; count - i >= 8; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // The pack clamps larger values instead of cutting them off, so units must be at most 0xFF,
    // which the callers check with IsLatin1. Both halves of the result are equal; only the low
    // eight bytes are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
  }
#endif
  for (; i < count; ++i) {
    out[i] = static_cast<char>(in[i]);
  }
}

}  // namespace

// Callers ask Oversize first. That keeps the request within one block and the block number below
// kMaxChunks, so the top bit of the handle stays free for kOversize.
char* TextArena::Reserve(size_t bytes, Handle& handle) {
  // Each text starts on a 4-byte boundary with its 4-byte header, so UTF-16 data is aligned.
  const size_t need = (bytes + 3) & ~size_t(3);
  // m_chunkUsed starts at kChunkSize, so the very first call takes a block too. A text never spans
  // two blocks; what is left of the old one stays unused.
  if (m_chunkUsed + need > kChunkSize) {
    m_chunks.emplace_back(static_cast<char*>(m_supply.Take()), LargeBlockFree{kChunkSize});
    m_chunkUsed = 0;
  }
  // Byte offset 64 in the second block gives (1 << 22) | 16; At shifts the 16 back to 64.
  handle = static_cast<Handle>(((m_chunks.size() - 1) << kOffsetBits) | (m_chunkUsed >> 2));
  char* at = m_chunks.back().get() + m_chunkUsed;
  m_chunkUsed += static_cast<quint32>(need);
  m_bytes += need;
  return at;
}

void TextArena::ReleaseSpare() {
  m_supply.ReleaseSpare();
  // The end of the last block may have had its pages made ready ahead; no text will use them.
  if (!m_chunks.empty()) {
    ReleaseBlockTail(m_chunks.back().get(), m_chunkUsed, kChunkSize);
  }
}

TextArena::Adoption TextArena::Absorb(TextArena& other) {
  other.m_supply.ReleaseSpare();
  Adoption adoption;
  if (m_chunks.size() + other.m_chunks.size() > kMaxChunks) {
    return adoption;  // too many blocks for one handle space: texts are copied one by one
  }
  adoption.moved = true;
  // Both bases must be read before anything is appended. With three blocks here, block 0 of the
  // other arena becomes block 3, and Shift adds 3 << 22 to its handles.
  adoption.chunkBase = static_cast<quint32>(m_chunks.size());
  adoption.oversizeBase = static_cast<quint32>(m_oversize.size());
  if (!other.m_chunks.empty()) {
    for (LargeBlock<char>& chunk : other.m_chunks) {
      m_chunks.push_back(std::move(chunk));
    }
    // The last block is now one of the other arena's, so filling goes on at its fill level. The
    // rest of this arena's former last block is no longer used.
    m_chunkUsed = other.m_chunkUsed;
  }
  for (Loose& loose : other.m_oversize) {
    m_oversize.push_back(std::move(loose));
  }
  m_bytes += other.m_bytes;
  other.m_chunks.clear();
  other.m_oversize.clear();
  // Marks the emptied arena as full, so that its next Reserve takes a block instead of reaching
  // for the last of none.
  other.m_chunkUsed = kChunkSize;
  other.m_bytes = 0;
  return adoption;
}

bool TextArena::Oversize(size_t dataBytes) const {
  // The 4 is the header. Ten million Latin-1 characters fit into a block of 16,777,216 bytes; as
  // UTF-16 they need twenty million and are kept apart.
  return dataBytes + 4 > kChunkSize || m_chunks.size() >= kMaxChunks;
}

// Measures first, then writes once. "ab" and "c" become "ab c " with length 5, the last blank
// included. A single wide unit in one of the texts makes the whole result UTF-16. `count` must not
// exceed the size of the list.
TextArena::Handle TextArena::AddJoined(const QStringList& texts, qsizetype count) {
  qsizetype length = 0;
  bool latin1 = true;
  for (qsizetype i = 0; i < count; ++i) {
    length += texts[i].size() + 1;
    latin1 = latin1 && IsLatin1(texts[i]);
  }
  const size_t dataBytes = latin1 ? size_t(length) : size_t(length) * 2;
  if (length == 0) {
    return kEmpty;
  }
  if (Oversize(dataBytes)) {
    QString joined;
    for (qsizetype i = 0; i < count; ++i) {
      joined += texts[i];
      joined += u' ';
    }
    // The added blanks change neither length nor width, so Add comes to the same verdict and keeps
    // the text on its own.
    return Add(joined);
  }
  Handle handle = 0;
  char* at = Reserve(dataBytes + 4, handle);
  // The length in characters sits above bit 0, which tells UTF-16: length 5 is stored as 10 for
  // Latin-1 and as 11 for UTF-16.
  const quint32 header = (quint32(length) << 1) | (latin1 ? 0u : 1u);
  std::memcpy(at, &header, 4);
  if (latin1) {
    char* out = at + 4;
    for (qsizetype i = 0; i < count; ++i) {
      NarrowLatin1(QStringView(texts[i]).utf16(), texts[i].size(), out);
      out += texts[i].size();
      *out++ = ' ';
    }
  } else {
    char16_t* out = reinterpret_cast<char16_t*>(at + 4);
    for (qsizetype i = 0; i < count; ++i) {
      std::memcpy(out, texts[i].utf16(), size_t(texts[i].size()) * 2);
      out += texts[i].size();
      *out++ = u' ';
    }
  }
  return handle;
}

TextArena::Handle TextArena::AddBytes(const char* bytes, qsizetype count) {
  if (count == 0) {
    return kEmpty;
  }
  if (Oversize(size_t(count))) {
    m_oversize.push_back({{}, QByteArray(bytes, count)});
    m_bytes += size_t(count);
    return kOversize | static_cast<Handle>(m_oversize.size() - 1);
  }
  Handle handle = 0;
  char* at = Reserve(size_t(count) + 4, handle);
  // Bit 0 stays clear, so Get and Raw read these bytes as Latin-1 characters.
  const quint32 header = quint32(count) << 1;
  std::memcpy(at, &header, 4);
  std::memcpy(at + 4, bytes, size_t(count));
  return handle;
}

// The view points into the arena's own storage and copies nothing, so it must not outlive it.
QByteArrayView TextArena::Bytes(Handle handle) const {
  if (handle == kEmpty) {
    return {};
  }
  if (handle & kOversize) {
    return m_oversize[handle & ~kOversize].bytes;
  }
  const char* at = At(handle);
  quint32 header = 0;
  std::memcpy(&header, at, 4);
  return QByteArrayView(at + 4, qsizetype(header >> 1));
}

bool TextArena::Equals(Handle handle, QStringView text) const {
  if (handle == kEmpty) {
    return text.isEmpty();
  }
  if (handle & kOversize) {
    return m_oversize[handle & ~kOversize].text == text;
  }
  const char* at = At(handle);
  quint32 header = 0;
  std::memcpy(&header, at, 4);
  // Comparing lengths first also keeps the comparisons below within both texts.
  if (qsizetype(header >> 1) != text.size()) {
    return false;
  }
  if (header & 1) {
    return std::memcmp(at + 4, text.utf16(), size_t(text.size()) * 2) == 0;
  }
  // Read as unsigned: a stored 0xE9 would otherwise become negative where char is signed and never
  // match U+00E9.
  const unsigned char* stored = reinterpret_cast<const unsigned char*>(at + 4);
  const char16_t* units = text.utf16();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (stored[i] != units[i]) {
      return false;
    }
  }
  return true;
}

TextArena::Handle TextArena::Add(QStringView text) {
  if (text.isEmpty()) {
    return kEmpty;
  }
  const bool latin1 = IsLatin1(text);
  // The width has to be known before the size check, as it decides how many bytes the text takes.
  const size_t dataBytes = latin1 ? size_t(text.size()) : size_t(text.size()) * 2;
  if (Oversize(dataBytes)) {
    m_oversize.push_back({text.toString(), {}});
    m_bytes += dataBytes;
    return kOversize | static_cast<Handle>(m_oversize.size() - 1);
  }
  Handle handle = 0;
  char* at = Reserve(dataBytes + 4, handle);
  const quint32 header = (quint32(text.size()) << 1) | (latin1 ? 0u : 1u);
  std::memcpy(at, &header, 4);
  if (latin1) {
    NarrowLatin1(text.utf16(), text.size(), at + 4);
  } else {
    std::memcpy(at + 4, text.utf16(), dataBytes);
  }
  return handle;
}

QString TextArena::Get(Handle handle) const {
  if (handle == kEmpty) {
    // Empty texts are not stored, so a null and an empty string both come back as a null one.
    return QString();
  }
  if (handle & kOversize) {
    return m_oversize[handle & ~kOversize].text;
  }
  const char* at = At(handle);
  quint32 header = 0;
  std::memcpy(&header, at, 4);
  const qsizetype length = header >> 1;
  if (header & 1) {
    return QString(reinterpret_cast<const QChar*>(at + 4), length);
  }
  return QString::fromLatin1(at + 4, length);
}

TextArena::Piece TextArena::Raw(Handle handle) const {
  if (handle == kEmpty) {
    return {};
  }
  if (handle & kOversize) {
    const QString& text = m_oversize[handle & ~kOversize].text;
    // Texts kept apart are QStrings and therefore always UTF-16 here, even if every character is
    // Latin-1.
    return {reinterpret_cast<const char*>(text.utf16()), text.size(), true};
  }
  const char* at = At(handle);
  quint32 header = 0;
  std::memcpy(&header, at, 4);
  return {at + 4, qsizetype(header >> 1), (header & 1) != 0};
}

// Stretches the string over its spare capacity, or at least 256 units, so that Add can write
// through m_at. Until the destructor trims it, the string ends in filler and must not be read or
// changed elsewhere.
TextSink::TextSink(QString& out, bool stripControl) : m_out(out), m_strip(stripControl) {
  const qsizetype used = out.size();
  out.resize(std::max(out.capacity(), used + 256));
  m_at = out.data() + used;
  m_end = out.data() + out.size();
}

TextSink::~TextSink() {
  m_out.resize(m_at - m_out.constData());
}

void TextSink::Room(qsizetype count) {
  if (m_end - m_at >= count) {
    return;
  }
  // Kept as an offset because the resize may move the buffer. With 260 of 266 units used and 20
  // wanted, the string grows to 532; doubling keeps such moves rare.
  const qsizetype used = m_at - m_out.constData();
  m_out.resize(std::max(used + count, m_out.size() * 2));
  m_at = m_out.data() + used;
  m_end = m_out.data() + m_out.size();
}

void TextSink::Add(QStringView text) {
  Room(text.size());
  const char16_t* read = text.utf16();
  if (!m_strip) {
    std::memcpy(static_cast<void*>(m_at), read, size_t(text.size()) * 2);
    m_at += text.size();
    return;
  }
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Room was made for the full length, so dropping characters only leaves space over. Everything
    // below 32 goes, tabs and line breaks included.
    if (read[i] >= 32) *m_at++ = QChar(read[i]);
  }
}

void TextSink::Add(const TextArena& arena, TextArena::Handle handle) {
  // Raw hands out the text in place, so no temporary string is made. An empty handle gives length
  // 0 and falls through the Latin-1 path without writing.
  const TextArena::Piece piece = arena.Raw(handle);
  if (piece.utf16) {
    Add(QStringView(reinterpret_cast<const char16_t*>(piece.data), piece.length));
    return;
  }
  Room(piece.length);
  const unsigned char* read = reinterpret_cast<const unsigned char*>(piece.data);
  if (!m_strip) {
    for (qsizetype i = 0; i < piece.length; ++i) m_at[i] = QChar(char16_t(read[i]));
    m_at += piece.length;
    return;
  }
  for (qsizetype i = 0; i < piece.length; ++i) {
    if (read[i] >= 32) *m_at++ = QChar(char16_t(read[i]));
  }
}

}  // namespace corvane
