// The pairs: U+E000 followed by U+E100 + c for a control character c, U+E2FE and U+E2FF for
// U+FFFE and U+FFFF, and U+E000 again for a U+E000 of the data, so that no text of the data
// can be mistaken for a pair.
#include "events/source/wsman/controlcharacters.h"

#include <optional>

namespace corvane::wsman {
namespace {

constexpr char16_t kIntroducer = 0xE000;
constexpr char16_t kBase = 0xE100;

bool NeedsPair(uint code) {
  return (code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D) || code == 0xFFFE ||
         code == 0xFFFF || code == kIntroducer;
}

char16_t Second(uint code) {
  if (code == kIntroducer) {
    return kIntroducer;
  }
  return code < 0x20 ? char16_t(kBase + code) : char16_t(kBase + (code & 0x1FF));
}

// The pair as the characters themselves, not as references: a reference inside a CDATA
// section would stay the text of the reference.
void AppendPair(QByteArray& out, uint code) {
  const char16_t pair[] = {kIntroducer, Second(code)};
  out += QStringView(pair, 2).toUtf8();
}

// A character reference at `at` ("&#12;", "&#x1f;"): its code and length; nullopt when it is
// none, and a length of 0 when the bytes end before it does.
struct Reference {
  uint code = 0;
  qsizetype length = 0;
};
std::optional<Reference> ReadReference(QByteArrayView bytes, qsizetype at) {
  qsizetype i = at + 1;
  if (i >= bytes.size()) {
    return Reference{};
  }
  if (bytes[i] != '#') {
    return std::nullopt;
  }
  ++i;
  const bool hex = i < bytes.size() && (bytes[i] == 'x' || bytes[i] == 'X');
  i += hex ? 1 : 0;
  uint code = 0;
  const qsizetype digitsAt = i;
  for (; i < bytes.size() && i - at < 12; ++i) {
    const char c = bytes[i];
    const int digit = ReferenceDigit(c, hex);
    if (digit < 0) {
      if (c == ';' && i > digitsAt) {
        return Reference{code, i + 1 - at};
      }
      return std::nullopt;
    }
    code = code * (hex ? 16 : 10) + uint(digit);
  }
  return i >= bytes.size() ? std::optional<Reference>(Reference{}) : std::nullopt;
}

}  // namespace

QByteArray ControlCharacters::Feed(QByteArrayView bytes, bool last) {
  QByteArray input = m_tail + bytes.toByteArray();
  m_tail.clear();
  QByteArray out;
  qsizetype copied = 0;
  for (qsizetype i = 0; i < input.size(); ++i) {
    const char c = input[i];
    // Inside a CDATA section a reference is text: only characters written as themselves count.
    const QByteArrayView marker = m_inCdata ? QByteArrayView("]]>") : QByteArrayView("<![CDATA[");
    if (c == marker[0]) {
      const QByteArrayView rest = QByteArrayView(input).sliced(i);
      if (rest.size() < marker.size() && marker.startsWith(rest) && !last) {
        out += QByteArrayView(input).sliced(copied, i - copied);
        m_tail = input.mid(i);
        return out;
      }
      if (rest.startsWith(marker)) {
        m_inCdata = !m_inCdata;
        i += marker.size() - 1;
        continue;
      }
    }
    if ((c != '&' || m_inCdata) && c != '\xEE') {
      if (uchar(c) < 0x20 && NeedsPair(uchar(c))) {
        // A control character written as itself.
        out += QByteArrayView(input).sliced(copied, i - copied);
        AppendPair(out, uchar(c));
        m_used = true;
        copied = i + 1;
      }
      continue;
    }
    if (c == '\xEE') {
      // U+E000 of the data, as UTF-8: EE 80 80.
      if (i + 2 >= input.size()) {
        if (!last) {
          out += QByteArrayView(input).sliced(copied, i - copied);
          m_tail = input.mid(i);
          return out;
        }
        continue;
      }
      if (input[i + 1] == '\x80' && input[i + 2] == '\x80') {
        out += QByteArrayView(input).sliced(copied, i - copied);
        AppendPair(out, kIntroducer);
        m_used = true;
        copied = i + 3;
        i += 2;
      }
      continue;
    }
    const std::optional<Reference> reference = ReadReference(input, i);
    if (!reference) {
      continue;
    }
    if (reference->length == 0) {
      if (!last) {
        out += QByteArrayView(input).sliced(copied, i - copied);
        m_tail = input.mid(i);
        return out;
      }
      continue;
    }
    if (NeedsPair(reference->code)) {
      out += QByteArrayView(input).sliced(copied, i - copied);
      AppendPair(out, reference->code);
      m_used = true;
      copied = i + reference->length;
    }
    i += reference->length - 1;
  }
  if (copied == 0) {
    return input;
  }
  out += QByteArrayView(input).sliced(copied);
  return out;
}

void ControlCharacters::Restore(QString& text) {
  qsizetype at = text.indexOf(QChar(kIntroducer));
  if (at < 0) {
    return;
  }
  QString restored;
  restored.reserve(text.size());
  restored += QStringView(text).first(at);
  for (; at < text.size(); ++at) {
    const char16_t c = text[at].unicode();
    if (c != kIntroducer || at + 1 >= text.size()) {
      restored += QChar(c);
      continue;
    }
    const char16_t second = text[++at].unicode();
    if (second == kIntroducer) {
      restored += QChar(kIntroducer);
    } else if (second >= kBase && second < kBase + 0x20) {
      restored += QChar(char16_t(second - kBase));
    } else if (second == kBase + 0x1FE || second == kBase + 0x1FF) {
      restored += QChar(char16_t(0xFE00 + second - kBase));
    } else {
      restored += QChar(c);
      restored += QChar(second);
    }
  }
  text = std::move(restored);
}

void ControlCharacters::Reset() {
  m_tail.clear();
  m_used = false;
  m_inCdata = false;
}

}  // namespace corvane::wsman
