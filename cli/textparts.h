// What the CSV and JSON lines writers share to write a property read straight from an EVTX
// record (an evtx::DirectProperty, a run of text parts): ASCII parts copied as they stand,
// since they need no escape in either format, and the texts an event's message repeats.
#pragma once

#include "cli/utf8buffer.h"
#include "events/source/evtx/evtxevent.h"

#include <QStringView>

#include <cstddef>
#include <vector>

namespace corvane::cli {

using PartKind = evtx::TextPart::Kind;

static_assert(Utf8Buffer::kPieceSlack <= evtx::TextPart::kSlack);

inline void AppendAsciiPart(Utf8Buffer* out, const evtx::TextPart& part) {
  if (part.padded) {
    out->AppendPiece(static_cast<const char*>(part.data), part.length);
  } else {
    out->AppendAscii(part.Ascii());
  }
}

// Whether two item names are the same, as the named data groups them.
inline bool SameName(const evtx::TextPart& a, const evtx::TextPart& b) {
  if (a.kind != b.kind || a.length != b.length) {
    return false;
  }
  return a.kind == PartKind::Ascii ? a.Ascii() == b.Ascii() : a.Utf16() == b.Utf16();
}

// The bytes the texts of an event's InsertionStrings became. The message made of the same
// items repeats each of those texts, in the same order, and copies their bytes rather than
// encoding them again: neither format's encoding of a text depends on what surrounds it (a
// CSV text with a quote is quoted wherever it stands).
class RepeatedTexts {
 public:
  void Clear() {
    m_texts.clear();
    m_next = 0;
  }
  void Note(const evtx::TextPart& part, size_t at, size_t end) {
    m_texts.push_back({part.data, part.length, at, end - at});
  }
  // Goes back to the first text noted, for a second output of the same texts in order.
  void Rewind() { m_next = 0; }
  // Passes over a part that the output leaves out this time.
  void Pass(const evtx::TextPart& part) {
    if (m_next < m_texts.size() && m_texts[m_next].data == part.data &&
        m_texts[m_next].length == part.length) {
      ++m_next;
    }
  }
  // Writes a text part through `encode` (noting the bytes it becomes when `note`), or copies
  // the bytes it became before.
  template <typename Encode>
  void Write(Utf8Buffer* out, const evtx::TextPart& part, bool note, Encode encode) {
    if (!note && Copy(out, part)) {
      return;
    }
    const size_t at = out->size();
    encode(part.Utf16());
    if (note) {
      Note(part, at, out->size());
    }
  }

 private:
  // Copies the bytes of the part when it is the next text noted.
  bool Copy(Utf8Buffer* out, const evtx::TextPart& part) {
    if (m_next >= m_texts.size() || m_texts[m_next].data != part.data ||
        m_texts[m_next].length != part.length) {
      return false;
    }
    out->AppendCopy(m_texts[m_next].at, m_texts[m_next].size);
    ++m_next;
    return true;
  }

  struct Text {
    const void* data;
    quint32 length;
    size_t at;
    size_t size;
  };
  std::vector<Text> m_texts;
  size_t m_next = 0;
};

}  // namespace corvane::cli
