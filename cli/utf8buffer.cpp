// UTF-16 to UTF-8 with a fast path for runs of ASCII, which is nearly all of an event log's text.
#include "cli/utf8buffer.h"

#include "events/source/evtx/evtxvalue.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::cli {
namespace {

// Encodes the unit at p, with the one after it when the two are a surrogate pair, at *out;
// returns the unit after them. A lone half of a pair is U+FFFD.
const char16_t* EncodeOne(const char16_t* p, const char16_t* end, char** at) {
  char* out = *at;
  const char32_t u = *p++;
  if (u < 0x80) {
    *out++ = char(u);
  } else if (u < 0x800) {
    *out++ = char(0xC0 | (u >> 6));
    *out++ = char(0x80 | (u & 0x3F));
  } else if (u >= 0xD800 && u <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
    const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
    *out++ = char(0xF0 | (c >> 18));
    *out++ = char(0x80 | ((c >> 12) & 0x3F));
    *out++ = char(0x80 | ((c >> 6) & 0x3F));
    *out++ = char(0x80 | (c & 0x3F));
  } else {
    const char32_t c = (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;
    *out++ = char(0xE0 | (c >> 12));
    *out++ = char(0x80 | ((c >> 6) & 0x3F));
    *out++ = char(0x80 | (c & 0x3F));
  }
  *at = out;
  return p;
}

// Encodes [p, end) at `out` (which has room for three bytes per unit) and returns the end.
char* EncodeUtf16(const char16_t* p, const char16_t* end, char* out) {
  while (p < end) {
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (end - p >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128());
      if (_mm_movemask_epi8(ascii) != 0xFFFF) {
        break;
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
      p += 8;
      out += 8;
    }
    if (p == end) {
      break;
    }
#endif
    p = EncodeOne(p, end, &out);
  }
  return out;
}

// Whether the sixteen bytes at `p` may be loaded as one block although the text ends before
// them: they lie in one page, and a page is mapped whole, so the load cannot fault; the units
// past the end are masked off. Copying a short tail into a padded block instead made the
// load wait for the copy's stores, a quarter of the escape's time. Not under AddressSanitizer,
// which rightly reports reads past an object.
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_NO_OVERREAD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_NO_OVERREAD 1
#endif
#endif
inline bool CanReadBlockAt(const char16_t* p) {
#if defined(CORVANE_NO_OVERREAD)
  (void)p;
  return false;
#else
  constexpr quintptr kPage = 4096;
  return (reinterpret_cast<quintptr>(p) & (kPage - 1)) <= kPage - 16;
#endif
}

bool IsCsvSpecial(char16_t u) {
  return u == u',' || u == u'"' || u == u'\r' || u == u'\n';
}

}  // namespace

bool Utf8Buffer::CsvNeedsQuotes(QStringView text) {
  const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
  const char16_t* end = p + text.size();
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi16(u','), quote = _mm_set1_epi16(u'"');
  const __m128i cr = _mm_set1_epi16(u'\r'), lf = _mm_set1_epi16(u'\n');
  for (; end - p >= 8; p += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, comma), _mm_cmpeq_epi16(units, quote)),
                     _mm_or_si128(_mm_cmpeq_epi16(units, cr), _mm_cmpeq_epi16(units, lf)));
    if (_mm_movemask_epi8(hit) != 0) {
      return true;
    }
  }
#endif
  for (; p < end; ++p) {
    if (IsCsvSpecial(*p)) {
      return true;
    }
  }
  return false;
}

void Utf8Buffer::Grow(size_t bytes) {
  const size_t capacity = std::max(m_capacity * 2, m_size + bytes + 4096);
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (m_size > 0) {
    std::memcpy(data.get(), m_data.get(), m_size);
  }
  m_data = std::move(data);
  m_capacity = capacity;
}

void Utf8Buffer::AppendEncoded(QStringView text) {
  const auto* p = reinterpret_cast<const char16_t*>(text.utf16());
  char* out = Reserve(3 * size_t(text.size()));
  m_size = size_t(EncodeUtf16(p, p + text.size(), out) - m_data.get());
}

void Utf8Buffer::AppendInteger(long long value) {
  char* out = Reserve(24);
  m_size = size_t(evtx::WriteSignedDecimal(out, value) - m_data.get());
}

void Utf8Buffer::AppendHex(const uchar* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* out = Reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    *out++ = kHex[bytes[i] >> 4];
    *out++ = kHex[bytes[i] & 0xF];
  }
  m_size += 2 * size;
}

void Utf8Buffer::AppendCsvField(QStringView text) {
  if (!CsvNeedsQuotes(text)) {
    AppendUtf16(text);
    return;
  }
  AppendChar('"');
  AppendCsvQuoted(text);
  AppendChar('"');
}

void Utf8Buffer::AppendCsvItems(const QStringList& items) {
  if (items.size() == 1) {
    AppendCsvField(items.front());
    return;
  }
  if (items.isEmpty()) {
    return;
  }
  AppendChar('"');
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0) {
      AppendChar('\n');
    }
    AppendCsvQuoted(items[i]);
  }
  AppendChar('"');
}

template <typename Special, typename Escape>
void Utf8Buffer::AppendEscaped(QStringView text, Special special, Escape escape) {
  // One pass: eight units at a time are checked for specials and for non-ASCII at once and,
  // when they are ASCII, stored as their eight bytes with the specials among them escaped; a
  // unit beyond ASCII, and the units after it in its block, are encoded or escaped one at a
  // time. An escape is at most six bytes, an encoded unit at most three.
  const auto* p = reinterpret_cast<const char16_t*>(text.utf16());
  const char16_t* const end = p + text.size();
  char* out = Reserve(6 * size_t(text.size()) + 16);  // eight bytes are stored at a time
  while (p < end) {
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (p < end) {
      // The last units of a text, fewer than eight, are taken as a block too, padded with
      // spaces (which no format escapes) in a copy: texts are short, and one unit at a time
      // was most of the cost of a record's values.
      int n = 8;
      const char16_t* block = p;
      alignas(16) char16_t tail[8];
      if (end - p < 8) {
        n = int(end - p);
        if (!CanReadBlockAt(p)) {
          for (int i = 0; i < 8; ++i) {
            tail[i] = i < n ? p[i] : u' ';
          }
          block = tail;
        }
      }
      const unsigned valid = n == 8 ? 0xFFFFu : (1u << (2 * n)) - 1;
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128());
      const __m128i bytes = _mm_packus_epi16(units, units);
      const unsigned specials = unsigned(_mm_movemask_epi8(special.Block(units))) & valid;
      const unsigned asciiMask = unsigned(_mm_movemask_epi8(ascii)) & valid;
      if (asciiMask == valid) {
        if (specials == 0) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
          p += n;
          out += n;
          continue;
        }
        // ASCII with units to escape (a message's line ends): the runs between them are
        // copied from the packed bytes, eight at a time, each escape written after its run.
        alignas(16) char packed[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(packed), bytes);
        int from = 0;
        for (unsigned left = specials; left != 0; left &= left - 1) {
          const int at = std::countr_zero(left) / 2;
          left &= left - 1;  // each unit has two bits
          std::memcpy(out, packed + from, 8);
          out += at - from;
          out = escape(block[at], out);
          from = at + 1;
        }
        std::memcpy(out, packed + from, 8);
        out += n - from;
        p += n;
        continue;
      }
      // Not ASCII: the units before the first stop are kept, the rest go one at a time.
      const unsigned stops = (asciiMask ^ valid) | specials;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
      const int plain = std::countr_zero(stops) / 2;
      p += plain;
      out += plain;
      break;
    }
    if (p == end) {
      break;
    }
#endif
    if (special.Unit(*p)) {
      out = escape(*p, out);
      ++p;
    } else if (*p < 0x80) {
      *out++ = char(*p++);
    } else {
      p = EncodeOne(p, end, &out);
    }
  }
  m_size = size_t(out - m_data.get());
}

namespace {

// The units XML escapes: &, <, > and, in an attribute, ".
struct XmlSpecial {
  bool attribute;
  bool Unit(char16_t u) const {
    return u == u'&' || u == u'<' || u == u'>' || (attribute && u == u'"');
  }
#if defined(__SSE2__)
  __m128i Block(__m128i units) const {
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'&')),
                                                  _mm_cmpeq_epi16(units, _mm_set1_epi16(u'<'))),
                                     _mm_cmpeq_epi16(units, _mm_set1_epi16(u'>')));
    return attribute ? _mm_or_si128(hit, _mm_cmpeq_epi16(units, _mm_set1_epi16(u'"'))) : hit;
  }
#endif
};

// The units of an element's text written visibly: &, <, > and the control characters XML 1.0
// cannot hold.
struct VisibleXmlSpecial {
  bool Unit(char16_t u) const {
    return u == u'&' || u == u'<' || u == u'>' ||
           (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r');
  }
#if defined(__SSE2__)
  __m128i Block(__m128i units) const {
    const __m128i control =
        _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x1F)), _mm_setzero_si128());
    const __m128i allowed =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'\t')),
                                  _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\n'))),
                     _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\r')));
    const __m128i markup = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'&')),
                                                     _mm_cmpeq_epi16(units, _mm_set1_epi16(u'<'))),
                                        _mm_cmpeq_epi16(units, _mm_set1_epi16(u'>')));
    return _mm_or_si128(_mm_andnot_si128(allowed, control), markup);
  }
#endif
};

// The units JSON escapes: ", \ and the control characters.
struct JsonSpecial {
  bool Unit(char16_t u) const { return u < 0x20 || u == u'"' || u == u'\\'; }
#if defined(__SSE2__)
  __m128i Block(__m128i units) const {
    const __m128i control =
        _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x1F)), _mm_setzero_si128());
    return _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'"')),
                                              _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\\'))));
  }
#endif
};

}  // namespace

namespace {

// The unit a quoted CSV field doubles.
struct QuoteSpecial {
  bool Unit(char16_t u) const { return u == u'"'; }
#if defined(__SSE2__)
  __m128i Block(__m128i units) const {
    return _mm_cmpeq_epi16(units, _mm_set1_epi16(u'"'));
  }
#endif
};

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

void Utf8Buffer::AppendCsvQuoted(QStringView text) {
  AppendEscaped(text, QuoteSpecial{}, [](char16_t, char* out) { return Put(out, "\"\""); });
}

void Utf8Buffer::AppendXmlEscaped(QStringView text, bool attribute) {
  AppendEscaped(text, XmlSpecial{attribute}, [](char16_t u, char* out) {
    switch (u) {
      case u'&':
        return Put(out, "&amp;");
      case u'<':
        return Put(out, "&lt;");
      case u'>':
        return Put(out, "&gt;");
      default:
        return Put(out, "&quot;");
    }
  });
}

void Utf8Buffer::AppendXmlTextVisible(QStringView text) {
  AppendEscaped(text, VisibleXmlSpecial{}, [](char16_t u, char* out) {
    switch (u) {
      case u'&':
        return Put(out, "&amp;");
      case u'<':
        return Put(out, "&lt;");
      case u'>':
        return Put(out, "&gt;");
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escaped[4] = {'\\', 'x', kHex[u >> 4], kHex[u & 0xF]};
        std::memcpy(out, escaped, sizeof escaped);
        return out + sizeof escaped;
      }
    }
  });
}

namespace {

// The escape JSON writes for a unit its strings cannot hold as it is.
char* PutJsonEscape(char16_t u, char* out) {
  switch (u) {
    case u'"':
      return Put(out, "\\\"");
    case u'\\':
      return Put(out, "\\\\");
    case u'\n':
      return Put(out, "\\n");
    case u'\r':
      return Put(out, "\\r");
    case u'\t':
      return Put(out, "\\t");
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escaped[6] = {'\\', 'u', '0', '0', kHex[(u >> 4) & 0xF], kHex[u & 0xF]};
      return Put(out, std::string_view(escaped, 6));
    }
  }
}

}  // namespace

void Utf8Buffer::AppendJsonStringUtf8(std::string_view text) {
  // At most six bytes for each byte (\u00xx), and the quotes.
  char* out = Reserve(6 * text.size() + 2);
  *out++ = '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != '"' && u != '\\') [[likely]] {
      *out++ = c;
      continue;
    }
    out = PutJsonEscape(u, out);
  }
  *out++ = '"';
  m_size = size_t(out - m_data.get());
}

void Utf8Buffer::AppendJsonEscaped(QStringView text) {
  AppendEscaped(text, JsonSpecial{}, PutJsonEscape);
}

}  // namespace corvane::cli
