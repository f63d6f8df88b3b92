// The report's buffered, encoding way out to a device.
#include "reports/reportsink.h"

#include <QFileDevice>
#include <QTemporaryFile>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace corvane {
namespace {

// The most bytes one UTF-16 unit (or a pair) can become: "&#1114111;" and "\u-32768?".
constexpr size_t kMaxUnitBytes = 16;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qint64 kMarkBytes = 3;

// The characters of Windows-1252's bytes 0x80 to 0x9F; 0 where the byte has none.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a character above U+007F, or 0 when the code page has none.
unsigned Windows1252Byte(char32_t code) {
  if (code >= 0xA0 && code <= 0xFF) {
    return unsigned(code);
  }
  for (size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == code) {
      return unsigned(0x80 + i);
    }
  }
  return 0;
}

bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

ReportSink::ReportSink(QIODevice& device, ReportEncoding encoding, qsizetype bufferBytes)
    : m_device(device), m_target(&device), m_encoding(encoding) {
  m_start = device.isSequential() ? 0 : device.pos();
  // At least one, since with a limit of zero Append and AppendAscii could not move on.
  m_limit = size_t(std::max<qsizetype>(bufferBytes, 1));
  // The room beyond the limit lets a character be encoded when the buffer is at its limit, and
  // lets NoteNotAscii move the held bytes up by three.
  m_buffer.resize(m_limit + kMaxUnitBytes + kMarkBytes);
}

// Defined here, where QTemporaryFile is a complete type for the unique_ptr. It flushes nothing:
// bytes still held are lost unless Finish was called.
ReportSink::~ReportSink() = default;

void ReportSink::Fail(const QString& what, const QIODevice& device) {
  if (m_error) {
    return;
  }
  QString name;
  if (const auto* file = qobject_cast<const QFileDevice*>(&device); file) {
    name = file->fileName();
  }
  // All three texts go in with one arg call, so a percent sign and digit in a file name is not
  // taken for a place marker.
  m_error = Error{ErrorCode::Io,
                  QStringLiteral("%1%2: %3")
                      .arg(what, name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name),
                           device.errorString())};
}

void ReportSink::Flush() {
  if (m_used == 0 || m_error) {
    m_used = 0;
    return;
  }
  if (m_target == &m_device && m_encoding == ReportEncoding::Utf8MarkedWhenNotAscii &&
      !m_notAscii &&
      (m_device.isSequential() || !m_device.isReadable() ||
       (m_device.openMode() & QIODevice::Append))) {
    // A byte order mark found necessary later could not be put in front of what goes out now.
    m_spool = std::make_unique<QTemporaryFile>();
    if (!m_spool->open()) {
      Fail(QStringLiteral("Could not make a temporary file for the report"), *m_spool);
      m_used = 0;
      return;
    }
    m_target = m_spool.get();
  }
  if (m_spool && m_markLate) {
    // The mark's place is known now: what waited goes out behind it, and the rest straight to
    // the device, so the spool holds only what came before the first character beyond ASCII.
    const Status copied = CopySpoolToDevice();
    m_spool.reset();
    m_target = &m_device;
    m_markLate = false;
    if (!copied) {
      m_used = 0;
      return;
    }
  }
  if (m_target->write(m_buffer.data(), qint64(m_used)) != qint64(m_used)) {
    Fail(QStringLiteral("Could not write the report"), *m_target);
  }
  m_written += qint64(m_used);
  m_used = 0;
}

void ReportSink::NoteNotAscii() {
  if (m_notAscii) {
    return;
  }
  m_notAscii = true;
  if (m_encoding != ReportEncoding::Utf8MarkedWhenNotAscii) {
    return;
  }
  // Nothing has gone out yet, so the mark can still go in front of the held bytes. Otherwise
  // Finish puts it in, in place or ahead of the spool's copy.
  if (m_written == 0) {
    std::memmove(m_buffer.data() + kMarkBytes, m_buffer.data(), m_used);
    std::memcpy(m_buffer.data(), kByteOrderMark, kMarkBytes);
    m_used += kMarkBytes;
  } else {
    m_markLate = true;
  }
}

void ReportSink::PutAscii(std::string_view text) {
  std::memcpy(m_buffer.data() + m_used, text.data(), text.size());
  m_used += text.size();
}

// Takes only characters above U+007F, so the UTF-8 part has no one-byte case. The caller must have
// left room in the buffer.
void ReportSink::PutCodePoint(char32_t code) {
  char* out = m_buffer.data() + m_used;
  int n = 0;
  switch (m_encoding) {
    case ReportEncoding::Html:
      n = std::snprintf(out, kMaxUnitBytes, "&#%u;", unsigned(code));
      break;
    case ReportEncoding::Xml:
      if (code <= 0xFF) {
        out[n++] = char(code);
      } else if (code == 0xFFFE || code == 0xFFFF) {
        n = std::snprintf(out, kMaxUnitBytes, "\\u%04X", unsigned(code));
      } else {
        n = std::snprintf(out, kMaxUnitBytes, "&#%u;", unsigned(code));
      }
      break;
    case ReportEncoding::Rtf:
      if (const unsigned byte = Windows1252Byte(code); byte != 0) {
        n = std::snprintf(out, kMaxUnitBytes, "\\'%02x", byte);
      } else if (code > 0xFFFF) {
        // RTF's \u takes one UTF-16 unit: a pair is written as its two halves.
        const char32_t rest = code - 0x10000;
        n = std::snprintf(out, kMaxUnitBytes, "\\u%d?", int(qint16(0xD800 + (rest >> 10))));
        n += std::snprintf(out + n, kMaxUnitBytes, "\\u%d?", int(qint16(0xDC00 + (rest & 0x3FF))));
      } else {
        n = std::snprintf(out, kMaxUnitBytes, "\\u%d?", int(qint16(code)));
      }
      break;
    case ReportEncoding::Utf8:
    case ReportEncoding::Utf8MarkedWhenNotAscii:
      // U+00E9 gives the bytes C3 A9 and U+20AC gives E2 82 AC; the last byte has the same form
      // for every length and is added below.
      if (code < 0x800) {
        out[n++] = char(0xC0 | (code >> 6));
      } else if (code < 0x10000) {
        out[n++] = char(0xE0 | (code >> 12));
        out[n++] = char(0x80 | ((code >> 6) & 0x3F));
      } else {
        out[n++] = char(0xF0 | (code >> 18));
        out[n++] = char(0x80 | ((code >> 12) & 0x3F));
        out[n++] = char(0x80 | ((code >> 6) & 0x3F));
      }
      out[n++] = char(0x80 | (code & 0x3F));
      break;
  }
  m_used += size_t(n);
}

void ReportSink::EncodeSpecial(char16_t unit, const char16_t*& next, const char16_t* end) {
  if (unit < 0x80) {  // a control character
    if (m_encoding == ReportEncoding::Xml && unit != u'\t' && unit != u'\n' && unit != u'\r') {
      char* out = m_buffer.data() + m_used;
      m_used += size_t(std::snprintf(out, kMaxUnitBytes, "\\x%02x", unsigned(unit)));
    } else {
      m_buffer[m_used++] = char(unit);
    }
    return;
  }
  // Comes before any byte of the character is written, so that the mark lands in front of it. This
  // also covers a pair held over to the next piece.
  NoteNotAscii();
  char32_t code = unit;
  if (IsHighSurrogate(unit)) {
    if (next == end) {
      m_highSurrogate = unit;  // its other half may start the next piece
      return;
    }
    if (!IsLowSurrogate(*next)) {
      code = 0xFFFD;
    } else {
      // 0xD83D with 0xDE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
      code = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(*next) - 0xDC00);
      ++next;
    }
  } else if (IsLowSurrogate(unit)) {
    code = 0xFFFD;  // half a pair is no character: written as the replacement character
  }
  PutCodePoint(code);
}

void ReportSink::Append(QStringView text) {
  if (m_error) {
    return;
  }
  const char16_t* p = text.utf16();
  const char16_t* const end = p + text.size();
  if (m_highSurrogate != 0 && p != end) {
    if (m_used >= m_limit) {
      Flush();
    }
    const char16_t high = m_highSurrogate;
    m_highSurrogate = 0;
    if (IsLowSurrogate(*p)) {
      PutCodePoint(0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(*p) - 0xDC00));
      ++p;
    } else {
      PutCodePoint(0xFFFD);
    }
  }
  while (p < end) {
    if (m_used >= m_limit) {
      Flush();
      if (m_error) {
        return;
      }
    }
    // Printable ASCII is the same byte in every encoding: copied in runs up to the limit. The
    // buffer has room beyond the limit for one more character in any encoding.
    char* out = m_buffer.data() + m_used;
    const char16_t* const runEnd = p + std::min<qsizetype>(end - p, qsizetype(m_limit - m_used));
    const char16_t* q = p;
#if defined(__SSE2__)
    // Eight units at a time while all are printable ASCII (0x20 to 0x7F each), then four.
    const __m128i space = _mm_set1_epi16(0x20), span = _mm_set1_epi16(0x5F);
    while (runEnd - q >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i beyond = _mm_subs_epu16(_mm_sub_epi16(units, space), span);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xFFFF) {
        break;
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
      out += 8;
      q += 8;
    }
#endif
    // Four units at a time while all are printable ASCII (0x20 to 0x7F each).
    while (runEnd - q >= 4) {
      quint64 units;
      std::memcpy(&units, q, sizeof units);
      if ((units & 0xFF80FF80FF80FF80ull) != 0 ||
          ((units + 0x0060006000600060ull) & 0x0080008000800080ull) != 0x0080008000800080ull) {
        break;
      }
      out[0] = char(units);
      out[1] = char(units >> 16);
      out[2] = char(units >> 32);
      out[3] = char(units >> 48);
      out += 4;
      q += 4;
    }
    while (q < runEnd && char16_t(*q - 0x20) < 0x60) {
      *out++ = char(*q++);
    }
    m_used += size_t(q - p);
    p = q;
    if (p < end && char16_t(*p - 0x20) >= 0x60) {
      const char16_t unit = *p++;
      EncodeSpecial(unit, p, end);
    }
  }
}

// Out of line: it is rare, and AppendAscii, which runs for every piece of markup, stays small.
Q_NEVER_INLINE void ReportSink::PutLoneHalf() {
  if (m_used >= m_limit) {
    Flush();
  }
  m_highSurrogate = 0;
  PutCodePoint(0xFFFD);
}

void ReportSink::AppendAscii(std::string_view text) {
  if (m_highSurrogate != 0 && !text.empty() && !m_error) [[unlikely]] {
    PutLoneHalf();  // markup is no other half: the half is replaced where it stood, before it
  }
  while (!text.empty() && !m_error) {
    if (m_used >= m_limit) {
      Flush();
    }
    const size_t n = std::min(text.size(), m_limit - m_used);
    PutAscii(text.substr(0, n));
    text.remove_prefix(n);
  }
}

// Called once Finish has flushed, so the buffer is free to carry the blocks. With 10 bytes written
// and blocks of 4, bytes 6 to 9 move to 9 to 12, then 2 to 5, then 0 and 1; going forwards would
// overwrite bytes not yet read.
Status ReportSink::PutMarkInFront() {
  // Every byte written moves three places on, from the end backwards, then the mark goes in.
  const size_t block = m_buffer.size();
  for (qint64 offset = m_written; offset > 0;) {
    const qint64 n = std::min<qint64>(qint64(block), offset);
    offset -= n;
    if (!m_device.seek(m_start + offset) || m_device.read(m_buffer.data(), n) != n) {
      Fail(QStringLiteral("Could not read the report back to mark it as UTF-8"), m_device);
      return *m_error;
    }
    if (!m_device.seek(m_start + offset + kMarkBytes) || m_device.write(m_buffer.data(), n) != n) {
      Fail(QStringLiteral("Could not write the report"), m_device);
      return *m_error;
    }
  }
  if (!m_device.seek(m_start) || m_device.write(kByteOrderMark, kMarkBytes) != kMarkBytes ||
      !m_device.seek(m_start + m_written + kMarkBytes)) {
    Fail(QStringLiteral("Could not write the report"), m_device);
    return *m_error;
  }
  return {};
}

// Through a block of its own: the buffer may hold what follows the spool.
Status ReportSink::CopySpoolToDevice() {
  if ((m_markLate && m_device.write(kByteOrderMark, kMarkBytes) != kMarkBytes) ||
      !m_spool->seek(0)) {
    Fail(QStringLiteral("Could not write the report"), m_device);
    return *m_error;
  }
  std::vector<char> block(static_cast<size_t>(kDefaultBufferBytes));
  for (;;) {
    const qint64 n = m_spool->read(block.data(), qint64(block.size()));
    if (n < 0) {
      Fail(QStringLiteral("Could not read the report's temporary file"), *m_spool);
      return *m_error;
    }
    if (n == 0) {
      return {};
    }
    if (m_device.write(block.data(), n) != n) {
      Fail(QStringLiteral("Could not write the report"), m_device);
      return *m_error;
    }
  }
}

Status ReportSink::Finish() {
  if (m_highSurrogate != 0 && !m_error) {
    PutLoneHalf();
  }
  Flush();
  if (!m_error) {
    if (m_spool) {
      Status copied = CopySpoolToDevice();
      m_spool.reset();
      if (!copied) return copied;
    } else if (m_markLate) {
      Status marked = PutMarkInFront();
      if (!marked) return marked;
    }
  }
  if (m_error) {
    return *m_error;
  }
  return {};
}

}  // namespace corvane
