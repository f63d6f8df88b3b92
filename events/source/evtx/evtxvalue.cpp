// Value rendering: integers, reals, booleans, GUIDs, times, SIDs, binary and their arrays.
#include "events/source/evtx/evtxvalue.h"

#include "events/civildate.h"

#include <QHash>

#include <algorithm>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::evtx {
namespace {

// GUIDs and binary data use upper-case digits, numbers written with "0x" lower-case ones.
constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// "00" to "99": numbers, dates and times are written two digits at a time.
constexpr auto kDigitPairs = [] {
  // The pair for n stands at 2n: 47 has its '4' at 94 and its '7' at 95.
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[size_t(2 * i)] = char('0' + i / 10);
    pairs[size_t(2 * i + 1)] = char('0' + i % 10);
  }
  return pairs;
}();

// "00" to "ff": a byte's two hexadecimal digits in one copy.
constexpr auto kHexPairsLower = [] {
  std::array<char, 512> pairs{};
  for (int i = 0; i < 256; ++i) {
    pairs[size_t(2 * i)] = kHexLower[i >> 4];
    pairs[size_t(2 * i + 1)] = kHexLower[i & 0xF];
  }
  return pairs;
}();

// Grows the string once and widens each byte to a UTF-16 unit. The cast to uchar keeps a byte from
// being sign-extended.
void AppendAscii(QString* out, const char* text, int length) {
  const qsizetype at = out->size();
  out->resize(at + length);
  QChar* dest = out->data() + at;
  for (int i = 0; i < length; ++i) {
    dest[i] = QChar(uchar(text[i]));
  }
}

// The ASCII texts are made in a caller's buffer, so that they can go to a QString or straight
// into an output's bytes.
struct Ascii {
  // The next free byte. Nothing here checks for room, so the caller's buffer must hold the longest
  // text of the type being written; the length is found afterwards by subtracting the buffer's
  // start.
  char* at;
  void Put(char c) { *at++ = c; }
  void Put(const char* text, int length) {
    std::memcpy(at, text, size_t(length));
    at += length;
  }
};

void PutUnsigned(Ascii& out, quint64 value) {
  out.at = WriteDecimal(out.at, value);
}

void PutSigned(Ascii& out, qint64 value) {
  out.at = WriteSignedDecimal(out.at, value);
}

// "0x" and the lower-case digits without leading zeros ("0x0" for zero), two digits a copy.
void PutHex(Ascii& out, quint64 value) {
  // Rounds the number of significant bits up to whole hexadecimal digits: 0x1F has 59 leading zero
  // bits, and (67 - 59) / 4 gives 2.
  const int digits = value == 0 ? 1 : (67 - std::countl_zero(value)) / 4;
  char* text = out.at;
  text[0] = '0';
  text[1] = 'x';
  int at = 2 + digits;
  // Filled from the right. For 0x1a3 there are 3 digits: "a3" goes to positions 3 and 4, then the
  // single digit left over, '1', goes to position 2.
  for (; at - 2 >= 2; at -= 2, value >>= 8) {
    std::memcpy(text + at - 2, kHexPairsLower.data() + 2 * (value & 0xFF), 2);
  }
  if (at > 2) {
    text[2] = kHexLower[value & 0xF];
  }
  out.at += 2 + digits;
}

// The last `count` decimal digits of value.
void AppendDigits(char* out, quint32 value, int count) {
  // Works from the right and pads with zeros: 5 with a count of 2 gives "05". For 1234567 with a
  // count of 7 the pairs 67, 45 and 23 are placed first and the odd digit '1' last. Higher digits
  // are dropped, so 12025 with a count of 4 gives "2025".
  int i = count;
  for (; i >= 2; i -= 2) {
    std::memcpy(out + i - 2, kDigitPairs.data() + 2 * (value % 100), 2);
    value /= 100;
  }
  if (i == 1) {
    out[0] = char('0' + value % 10);
  }
}

struct Broken {
  quint32 year, month, day, hour, minute, second, ticks;  // ticks: 100 ns within the second
};

// A FILETIME counts 100 ns steps from the start of 1601. The seconds are shifted to the 1970 epoch
// and split into a day number for CivilFromDays and a time of day.
Broken BreakFileTime(quint64 fileTime) {
  constexpr quint64 kTicksPerSecond = 10000000;
  constexpr qint64 kSecondsTo1970 = 11644473600;
  const quint64 seconds = fileTime / kTicksPerSecond;
  const qint64 unixSeconds = qint64(seconds) - kSecondsTo1970;
  qint64 days = unixSeconds / 86400;
  qint64 rest = unixSeconds % 86400;
  // Division rounds towards zero, so a time before 1970 leaves a negative rest. One second before
  // 1970 gives day 0 and rest -1, which becomes day -1 and rest 86399, that is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Broken b{};
  const CivilDate date = CivilFromDays(days);
  b.year = quint32(date.year);
  b.month = date.month;
  b.day = date.day;
  b.hour = quint32(rest / 3600);
  b.minute = quint32(rest / 60 % 60);
  b.second = quint32(rest % 60);
  // Taken from the unshifted time: the shift is a whole number of seconds and leaves the fraction
  // as it is.
  b.ticks = quint32(fileTime % kTicksPerSecond);
  return b;
}

// Writes exactly 28 characters in UTC, with seven digits of fraction, and no terminating NUL.
void PutFileTime(Ascii& out, quint64 fileTime) {
  // Events close in time share their second: its date and time of day are kept per thread and
  // worked out again only when the second changes.
  struct Second {
    quint64 second;
    char text[19];  // yyyy-mm-ddTHH:MM:SS
  };
  // The starting value cannot match: a 64-bit file time divided by ten million never reaches it.
  // Being per thread, the copy needs no lock.
  thread_local Second last{~quint64(0), {}};
  constexpr quint64 kTicksPerSecond = 10000000;
  char* text = out.at;
  const quint64 second = fileTime / kTicksPerSecond;
  if (second == last.second) {
    std::memcpy(text, last.text, 19);
    text[19] = '.';
    AppendDigits(text + 20, quint32(fileTime % kTicksPerSecond), 7);
    text[27] = 'Z';
    out.at += 28;
    return;
  }
  const Broken b = BreakFileTime(fileTime);
  AppendDigits(text, b.year, 4);
  text[4] = '-';
  AppendDigits(text + 5, b.month, 2);
  text[7] = '-';
  AppendDigits(text + 8, b.day, 2);
  text[10] = 'T';
  AppendDigits(text + 11, b.hour, 2);
  text[13] = ':';
  AppendDigits(text + 14, b.minute, 2);
  text[16] = ':';
  AppendDigits(text + 17, b.second, 2);
  text[19] = '.';
  AppendDigits(text + 20, b.ticks, 7);
  text[27] = 'Z';
  out.at += 28;
  // The second and its text must change together, because the shortcut above trusts the text
  // whenever the second matches. Only the 19 characters before the fraction are kept.
  last.second = second;
  std::memcpy(last.text, text, 19);
}

// The 16 bytes are a SYSTEMTIME, eight 16-bit numbers. The day of the week at offset 4 is not
// written, which is why the day is read from offset 6. The text is 24 characters with three digits
// of milliseconds. Fields are not checked for range; AppendDigits keeps just their last digits.
void PutSystemTime(Ascii& out, const uchar* p) {
  char* text = out.at;
  AppendDigits(text, ReadLe<quint16>(p), 4);
  text[4] = '-';
  AppendDigits(text + 5, ReadLe<quint16>(p + 2), 2);
  text[7] = '-';
  AppendDigits(text + 8, ReadLe<quint16>(p + 6), 2);
  text[10] = 'T';
  AppendDigits(text + 11, ReadLe<quint16>(p + 8), 2);
  text[13] = ':';
  AppendDigits(text + 14, ReadLe<quint16>(p + 10), 2);
  text[16] = ':';
  AppendDigits(text + 17, ReadLe<quint16>(p + 12), 2);
  text[19] = '.';
  AppendDigits(text + 20, ReadLe<quint16>(p + 14), 3);
  text[23] = 'Z';
  out.at += 24;
}

// "{00112233-4455-6677-8899-AABBCCDDEEFF}": the first three fields are little-endian numbers,
// so their bytes are written in reverse order.
void PutGuid(Ascii& out, const uchar* p) {
  char* text = out.at;
#if defined(__SSE2__)
  // The bytes in the order they are written, their 32 digits made at once, then placed.
  uchar ordered[16] = {p[3], p[2], p[1], p[0], p[5], p[4], p[7], p[6]};
  // The last eight bytes of a GUID are a plain byte sequence and keep their order.
  std::memcpy(ordered + 8, p + 8, 8);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ordered));
  const __m128i low = _mm_set1_epi8(0x0F);
  // SSE2 has no shift for single bytes. The 16-bit shift pulls bits of the neighbouring byte in,
  // and the mask removes them.
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low);
  // Interleaving puts each byte's high digit in front of its low one; the first register holds the
  // digits of bytes 0 to 7, the second those of bytes 8 to 15.
  const __m128i nibbles[2] = {_mm_unpacklo_epi8(high, _mm_and_si128(bytes, low)),
                              _mm_unpackhi_epi8(high, _mm_and_si128(bytes, low))};
  char hex[32];
  for (int i = 0; i < 2; ++i) {
    // Digits above 9 need 7 more to get from the characters after '9' to 'A': 11 + '0' + 7 is 'B'.
    // The comparison gives a mask of all ones or zeros, so the 7 is added only where it is due.
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(nibbles[i], _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
    const __m128i digits = _mm_add_epi8(_mm_add_epi8(nibbles[i], _mm_set1_epi8('0')), letters);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hex + 16 * i), digits);
  }
  // The groups of 8, 4, 4, 4 and 12 digits leave room for the braces and dashes, which are set
  // below for both variants.
  std::memcpy(text + 1, hex, 8);
  std::memcpy(text + 10, hex + 8, 4);
  std::memcpy(text + 15, hex + 12, 4);
  std::memcpy(text + 20, hex + 16, 4);
  std::memcpy(text + 25, hex + 20, 12);
#else
  // kOrder names the source byte of each pair of digits and kAt the position of its first digit in
  // the text.
  static constexpr quint8 kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr quint8 kAt[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 16; ++i) {
    text[kAt[i]] = kHexUpper[p[kOrder[i]] >> 4];
    text[kAt[i] + 1] = kHexUpper[p[kOrder[i]] & 0xF];
  }
#endif
  text[0] = '{';
  text[9] = text[14] = text[19] = text[24] = '-';
  text[37] = '}';
  out.at += 38;
}

// At most 255 sub-authorities of ten digits: the text fits kMaxAsciiText.
void PutSid(Ascii& out, const uchar* p, quint32 size) {
  // The bytes 01 01 00 00 00 00 00 05 12 00 00 00 give "S-1-5-18": revision 1, one sub-authority,
  // authority 5 and sub-authority 0x12.
  out.Put("S-", 2);
  if (size < 8) {
    PutUnsigned(out, size > 0 ? p[0] : 0);  // what is there is not enough for a SID
    return;
  }
  // The SID states its own count of sub-authorities, but no more are read than the bytes hold: a
  // stated 5 in 20 bytes gives (20 - 8) / 4 = 3.
  const quint32 count = std::min<quint32>(p[1], (size - 8) / 4);
  quint64 authority = 0;
  for (int i = 2; i < 8; ++i) {
    // The six authority bytes are big-endian, unlike the sub-authorities below, which are
    // little-endian.
    authority = (authority << 8) | p[i];
  }
  PutUnsigned(out, p[0]);
  out.Put('-');
  PutUnsigned(out, authority);
  for (quint32 i = 0; i < count; ++i) {
    out.Put('-');
    PutUnsigned(out, ReadLe<quint32>(p + 8 + 4 * i));
  }
}

void AppendFileTime(QString* out, quint64 fileTime) {
  char text[28];
  Ascii ascii{text};
  PutFileTime(ascii, fileTime);
  AppendAscii(out, text, 28);
}

// NaN and the infinities get the spellings of the older Microsoft C runtime in place of Qt's own
// words. Every NaN is written alike, whatever its sign.
void AppendReal(QString* out, double value, int precision) {
  if (std::isnan(value)) {
    out->append(QLatin1String("-1.#IND"));
  } else if (std::isinf(value)) {
    out->append(value < 0 ? QLatin1String("-1.#INF") : QLatin1String("1.#INF"));
  } else {
    out->append(QString::number(value, 'g', precision));
  }
}

// Only NULs at the end are dropped; one in the middle stays in the text. A value of nothing but
// NULs appends nothing.
void AppendUtf16(QString* out, const uchar* p, quint32 units) {
  while (units > 0 && ReadLe<char16_t>(p + 2 * (units - 1)) == 0) {
    --units;  // values often carry their terminating NUL
  }
  if (units == 0) {
    return;
  }
  const qsizetype at = out->size();
  out->resize(at + units);
  // Copying bytes puts no demand on the alignment of p.
  std::memcpy(out->data() + at, p, std::size_t(units) * 2);
}

void AppendAnsi(QString* out, const uchar* p, quint32 size) {
  // As for UTF-16 text, only the NULs at the end go. Each remaining byte is then taken as one
  // Latin-1 character, with no regard to the code page of the computer that wrote it.
  while (size > 0 && p[size - 1] == 0) {
    --size;
  }
  out->append(QString::fromLatin1(reinterpret_cast<const char*>(p), size));
}

void AppendHexBytes(QString* out, const uchar* p, quint32 size) {
  const qsizetype at = out->size();
  out->resize(at + 2 * qsizetype(size));
  QChar* dest = out->data() + at;
  for (quint32 i = 0; i < size; ++i) {
    dest[2 * i] = QChar(uchar(kHexUpper[p[i] >> 4]));
    dest[2 * i + 1] = QChar(uchar(kHexUpper[p[i] & 0xF]));
  }
}

// The fixed size of one item of a type, 0 for a variable size.
quint32 ItemSize(quint8 type, quint32 totalSize) {
  // The total size matters for kSizeT alone, whose width depends on the writer: 4 bytes mean a
  // 32-bit value, and any other size is held to 8. Six bytes are thus too short for the type and
  // end up shown in hexadecimal.
  switch (type) {
    case vt::kInt8:
    case vt::kUInt8:
      return 1;
    case vt::kInt16:
    case vt::kUInt16:
      return 2;
    case vt::kInt32:
    case vt::kUInt32:
    case vt::kReal32:
    case vt::kBool:
    case vt::kHexInt32:
      return 4;
    case vt::kInt64:
    case vt::kUInt64:
    case vt::kReal64:
    case vt::kFileTime:
    case vt::kHexInt64:
      return 8;
    case vt::kGuid:
    case vt::kSysTime:
      return 16;
    case vt::kSizeT:
      return totalSize == 4 ? 4 : 8;
    default:
      return 0;
  }
}

// The text of one item whose text is ASCII that no escape touches, into out; its length, or -1
// for a type whose text is not (texts, reals, binary) or an item too short for its type.
int ScalarAscii(quint8 type, const uchar* p, quint32 size, char* out) {
  // Fixed-size types are checked here once, so the cases below can read their bytes without
  // looking at the size. A SID has no fixed size and PutSid does its own checks.
  const quint32 need = ItemSize(type, size);
  if (need != 0 && size < need) {
    return -1;
  }
  Ascii ascii{out};
  switch (type) {
    case vt::kInt8:
      // The cast restores the sign: the byte 0xFF is written as -1.
      PutSigned(ascii, qint8(p[0]));
      break;
    case vt::kUInt8:
      PutUnsigned(ascii, p[0]);
      break;
    case vt::kInt16:
      PutSigned(ascii, ReadLe<qint16>(p));
      break;
    case vt::kUInt16:
      PutUnsigned(ascii, ReadLe<quint16>(p));
      break;
    case vt::kInt32:
      PutSigned(ascii, ReadLe<qint32>(p));
      break;
    case vt::kUInt32:
      PutUnsigned(ascii, ReadLe<quint32>(p));
      break;
    case vt::kInt64:
      PutSigned(ascii, ReadLe<qint64>(p));
      break;
    case vt::kUInt64:
      PutUnsigned(ascii, ReadLe<quint64>(p));
      break;
    case vt::kBool:
      // A boolean takes four bytes, and any value but 0 counts as true.
      if (ReadLe<quint32>(p) != 0) {
        ascii.Put("true", 4);
      } else {
        ascii.Put("false", 5);
      }
      break;
    case vt::kGuid:
      PutGuid(ascii, p);
      break;
    case vt::kSizeT:
      PutHex(ascii, need == 4 ? ReadLe<quint32>(p) : ReadLe<quint64>(p));
      break;
    case vt::kFileTime:
      PutFileTime(ascii, ReadLe<quint64>(p));
      break;
    case vt::kSysTime:
      PutSystemTime(ascii, p);
      break;
    case vt::kSid:
      PutSid(ascii, p, size);
      break;
    case vt::kHexInt32:
      PutHex(ascii, ReadLe<quint32>(p));
      break;
    case vt::kHexInt64:
      PutHex(ascii, ReadLe<quint64>(p));
      break;
    default:
      return -1;
  }
  return int(ascii.at - out);
}

// Whether the text of an item that ScalarAscii does not write is its bytes in hexadecimal:
// binary, handles and unknown types, and an item too short for its type (its bytes are kept
// visible).
bool HexItem(quint8 type, quint32 size) {
  // Meant to be asked only after ScalarAscii has returned -1. It would also say yes to a complete
  // integer, whose text is not hexadecimal.
  const quint32 need = ItemSize(type, size);
  if (need != 0 && size < need) {
    return true;
  }
  switch (type) {
    case vt::kNull:
    case vt::kBinXml:
    case vt::kString:
    case vt::kAnsiString:
    case vt::kReal32:
    case vt::kReal64:
      return false;
    default:
      return true;
  }
}

// One item of a scalar type whose bytes are complete.
void AppendScalar(QString* out, quint8 type, const uchar* p, quint32 size) {
  // The three steps must keep this order: ScalarAscii takes the types it can write, HexItem picks
  // those shown as bytes, and only texts, reals and the two empty cases reach the switch. A real
  // that is too short has gone to hexadecimal by then, so the reads below have all their bytes.
  char ascii[kMaxAsciiText];
  if (const int length = ScalarAscii(type, p, size, ascii); length >= 0) {
    AppendAscii(out, ascii, length);
    return;
  }
  if (HexItem(type, size)) {
    AppendHexBytes(out, p, size);
    return;
  }
  switch (type) {
    case vt::kString:
      // An odd last byte is half a UTF-16 unit and is left out.
      AppendUtf16(out, p, size / 2);
      return;
    case vt::kAnsiString:
      AppendAnsi(out, p, size);
      return;
    case vt::kReal32:
      // Seven digits are what a float holds reliably, and they hide the noise of widening it: 0.1f
      // is shown as 0.1 and not as 0.100000001490116.
      AppendReal(out, ReadLe<float>(p), 7);
      return;
    case vt::kReal64:
      AppendReal(out, ReadLe<double>(p), 15);
      return;
    default:
      return;  // null, and nested Binary XML, which the caller resolves
  }
}

template <typename F>
void ForEachItem(const ValueRef& value, F&& item) {
  // The low seven bits are the item's type and kArray marks an array, so the callback gets the
  // bare type for both. A value that is no array is passed on whole as its only item.
  const quint8 type = value.type & 0x7F;
  if (!(value.type & vt::kArray)) {
    item(type, value.data, value.size);
    return;
  }
  // Items end at a NUL, which is not part of them. "a", NUL, NUL, "b" gives three items, the
  // middle one empty. A NUL at the very end adds no empty item, and a last text without one is
  // still delivered.
  if (type == vt::kString) {
    const quint32 units = value.size / 2;
    quint32 start = 0;
    for (quint32 i = 0; i < units; ++i) {
      if (ReadLe<char16_t>(value.data + 2 * i) == 0) {
        item(type, value.data + 2 * start, 2 * (i - start));
        start = i + 1;
      }
    }
    if (start < units) {
      item(type, value.data + 2 * start, 2 * (units - start));
    }
    return;
  }
  // Split as above, with single bytes in place of 16-bit units.
  if (type == vt::kAnsiString) {
    quint32 start = 0;
    for (quint32 i = 0; i < value.size; ++i) {
      if (value.data[i] == 0) {
        item(type, value.data + start, i - start);
        start = i + 1;
      }
    }
    if (start < value.size) {
      item(type, value.data + start, value.size - start);
    }
    return;
  }
  if (type == vt::kSid) {
    quint32 at = 0;
    // SIDs follow one another without separators, so each one's length comes from its own count of
    // sub-authorities: a count of 5 makes 8 + 4 * 5 = 28 bytes. The minimum below keeps a last,
    // shortened SID inside the value and `at` from passing the end, where the unsigned subtraction
    // would wrap. Fewer than 8 bytes left over are ignored.
    while (value.size - at >= 8) {
      const quint32 size = std::min<quint32>(8 + 4 * value.data[at + 1], value.size - at);
      item(type, value.data + at, size);
      at += size;
    }
    return;
  }
  quint32 size = ItemSize(type, value.size);
  if (type == vt::kSizeT) {
    size = 8;  // arrays of pointers are of the writer's word size; 64-bit in practice
  }
  // With no item size there is nothing to split by, so binary data and unknown types come as one
  // item.
  if (size == 0) {
    item(type, value.data, value.size);
    return;
  }
  // Bytes at the end that do not fill an item are left out.
  for (quint32 at = 0; at + size <= value.size; at += size) {
    item(type, value.data + at, size);
  }
}

}  // namespace

// Returns the position after the last digit and writes no terminating NUL. The buffer needs up to
// 20 characters, the length of 18446744073709551615.
char* WriteDecimal(char* out, quint64 value) {
  // Most numbers of an event are short (levels, versions, event codes, process ids).
  if (value < 100) {
    if (value < 10) {
      *out = char('0' + value);
      return out + 1;
    }
    std::memcpy(out, kDigitPairs.data() + 2 * value, 2);
    return out + 2;
  }
  if (value < 10000) {
    if (value < 1000) {
      *out = char('0' + value / 100);
      // 345 is written as '3' followed by the pair "45", so the middle zero of 305 is kept.
      std::memcpy(out + 1, kDigitPairs.data() + 2 * (value % 100), 2);
      return out + 3;
    }
    std::memcpy(out, kDigitPairs.data() + 2 * (value / 100), 2);
    std::memcpy(out + 2, kDigitPairs.data() + 2 * (value % 100), 2);
    return out + 4;
  }
  return std::to_chars(out, out + 20, value).ptr;  // two digits a step
}

char* WriteSignedDecimal(char* out, qint64 value) {
  if (value < 0) {
    *out++ = '-';
  }
  // Negating after the conversion to unsigned also works for the smallest value, whose positive
  // counterpart does not fit a qint64. It gives 9223372036854775808, which with its sign fills 20
  // characters.
  return WriteDecimal(out, value < 0 ? 0 - quint64(value) : quint64(value));
}

// Appends to what `out` already holds. The items of an array are joined by ", ", and an empty item
// still gets its separator, so the number of items can be seen.
void AppendValueText(QString* out, const ValueRef& value) {
  if (!(value.type & vt::kArray)) {
    AppendScalar(out, value.type, value.data, value.size);
    return;
  }
  bool first = true;
  ForEachItem(value, [&](quint8 type, const uchar* p, quint32 size) {
    if (!first) {
      out->append(QLatin1String(", "));
    }
    first = false;
    AppendScalar(out, type, p, size);
  });
}

QString ValueText(const ValueRef& value) {
  // A plain string is converted straight from its bytes, without the scratch buffer and type
  // checks of AppendScalar. The test is for equality, so arrays of strings take the general way
  // below.
  if (value.type == vt::kString) {
    quint32 units = value.size / 2;
    while (units > 0 && ReadLe<char16_t>(value.data + 2 * (units - 1)) == 0) {
      --units;
    }
    return Utf16View{value.data, units}.ToString();
  }
  QString text;
  AppendValueText(&text, value);
  return text;
}

// The items point into the bytes of `value` and copy nothing, so those bytes must outlive them.
// Each has the bare type without the array flag, and `items` is added to, not emptied first.
void SplitItems(const ValueRef& value, std::vector<ValueRef>* items) {
  ForEachItem(value, [&](quint8 type, const uchar* p, quint32 size) {
    items->push_back(ValueRef{p, size, type});
  });
}

// Like AsciiValueText, but items shown as bytes are written too. The buffer must therefore hold
// two characters for each byte of the item as well as kMaxAsciiText. -1 is left for arrays, texts,
// complete reals, null and nested Binary XML.
int AsciiItemText(const ValueRef& item, char* out) {
  if (item.type & vt::kArray) {
    return -1;
  }
  if (const int length = ScalarAscii(item.type, item.data, item.size, out); length >= 0) {
    return length;
  }
  if (!HexItem(item.type, item.size)) {
    return -1;
  }
  for (quint32 i = 0; i < item.size; ++i) {
    out[2 * i] = kHexUpper[item.data[i] >> 4];
    out[2 * i + 1] = kHexUpper[item.data[i] & 0xF];
  }
  return int(2 * item.size);
}

// A value that is no array gives a list of one, and a null value a list with one empty string.
QStringList ValueItems(const ValueRef& value) {
  QStringList items;
  ForEachItem(value, [&](quint8 type, const uchar* p, quint32 size) {
    QString text;
    AppendScalar(&text, type, p, size);
    items.append(text);
  });
  return items;
}

std::optional<quint64> ValueNumber(const ValueRef& value) {
  const uchar* p = value.data;
  // An array keeps its flag in the type, matches no case here or in the switch, and so has no
  // number.
  const quint32 need = ItemSize(value.type, value.size);
  if (need != 0 && value.size < need) {
    return std::nullopt;
  }
  switch (value.type) {
    case vt::kInt8:
      // Signed types are sign-extended to 64 bits: the byte 0xFF becomes 0xFFFFFFFFFFFFFFFF, which
      // a cast to qint64 turns back into -1.
      return quint64(qint64(qint8(p[0])));
    case vt::kUInt8:
      return p[0];
    case vt::kInt16:
      return quint64(qint64(ReadLe<qint16>(p)));
    case vt::kUInt16:
      return ReadLe<quint16>(p);
    case vt::kInt32:
      return quint64(qint64(ReadLe<qint32>(p)));
    case vt::kUInt32:
    case vt::kHexInt32:
    case vt::kBool:
      return ReadLe<quint32>(p);
    case vt::kInt64:
    case vt::kUInt64:
    case vt::kHexInt64:
    case vt::kFileTime:
      return ReadLe<quint64>(p);
    case vt::kSizeT:
      return need == 4 ? ReadLe<quint32>(p) : ReadLe<quint64>(p);
    case vt::kString:
    case vt::kAnsiString: {
      // Text counts as a number only if all of it is one once the surrounding spaces are gone:
      // "0x1F" gives 31, and an empty text gives nothing.
      const QString text = ValueText(value).trimmed();
      bool ok = false;
      const quint64 number = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                 ? text.mid(2).toULongLong(&ok, 16)
                                 : text.toULongLong(&ok, 10);
      return ok ? std::optional<quint64>(number) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

QString FileTimeText(quint64 fileTime) {
  QString text;
  text.reserve(28);
  AppendFileTime(&text, fileTime);
  return text;
}

// Each call starts a new writer and works the whole date out again. Code that writes many times in
// a row does better to keep one CimTimeWriter.
QString FileTimeCim(quint64 fileTime) {
  QString result;
  CimTimeWriter().Write(fileTime, &result);
  return result;
}

// Brings m_prefix (yyyymmddHHMMSS as text) and m_digits (the same as a number) to the second of
// fileTime. Both must be in step with m_second when it returns, since the next call may change
// only part of them.
void CimTimeWriter::SetSecond(quint64 fileTime) {
  constexpr quint64 kTicksPerSecond = 10000000;
  const quint64 second = fileTime / kTicksPerSecond;
  if (second == m_second) {
    return;
  }
  // File time counts from a midnight, so a day is 86400 of its seconds: within the day already
  // written only the time of day changes (a log's neighbours nearly always share their day).
  if (second / 86400 == m_second / 86400) {
    const quint32 rest = quint32(second % 86400);
    const quint32 hour = rest / 3600, minute = rest / 60 % 60, secondOfMinute = rest % 60;
    AppendDigits(m_prefix + 8, hour, 2);
    AppendDigits(m_prefix + 10, minute, 2);
    AppendDigits(m_prefix + 12, secondOfMinute, 2);
    // Only the last six digits are replaced: 20240305143015 at 15:01:02 of the same day becomes
    // 20240305000000 + 150102. A 0 stays 0, because it marks a year that has no such number and
    // the year has not changed.
    if (m_digits != 0) {
      m_digits = m_digits / 1000000 * 1000000 + hour * 10000 + minute * 100 + secondOfMinute;
    }
    m_second = second;
    return;
  }
  // A different day: the date may change in any part, so everything is worked out again.
  const Broken b = BreakFileTime(fileTime);
  AppendDigits(m_prefix, b.year, 4);
  AppendDigits(m_prefix + 4, b.month, 2);
  AppendDigits(m_prefix + 6, b.day, 2);
  AppendDigits(m_prefix + 8, b.hour, 2);
  AppendDigits(m_prefix + 10, b.minute, 2);
  AppendDigits(m_prefix + 12, b.second, 2);
  // 2024-03-05 14:30:15 becomes 20240305143015. A year of five digits would not fit these 14
  // places, so 0 marks it as having no number.
  m_digits =
      b.year > 9999
          ? 0
          : ((((quint64(b.year) * 100 + b.month) * 100 + b.day) * 100 + b.hour) * 100 + b.minute) *
                    100 +
                b.second;
  m_second = second;
}

// No value means the year is past 9999; the caller then has to compare or show such a time in
// another way.
std::optional<quint64> CimTimeWriter::Digits(quint64 fileTime) {
  SetSecond(fileTime);
  return m_digits != 0 ? std::optional<quint64>(m_digits) : std::nullopt;
}

// Writes 25 characters without a terminating NUL, such as "20240305143015.123456+000". The closing
// "+000" is the offset from UTC in minutes.
void CimTimeWriter::WriteAscii(quint64 fileTime, char* text) {
  constexpr quint64 kTicksPerSecond = 10000000;
  SetSecond(fileTime);
  std::memcpy(text, m_prefix, 14);
  text[14] = '.';
  // CIM times have microseconds, so the last of the seven digits is cut off, not rounded: 1234567
  // ticks give 123456.
  AppendDigits(text + 15, quint32(fileTime % kTicksPerSecond / 10), 6);
  text[21] = '+';
  text[22] = text[23] = text[24] = '0';
}

void CimTimeWriter::Write(quint64 fileTime, QString* out) {
  char text[kCimLength];
  WriteAscii(fileTime, text);
  // Replaces whatever `out` held, unlike the functions here that append.
  out->resize(kCimLength);
  QChar* dest = out->data();
  for (int i = 0; i < kCimLength; ++i) {
    dest[i] = QChar(uchar(text[i]));
  }
}

QString SidText(const uchar* data, quint32 size) {
  char text[kMaxAsciiText];
  Ascii ascii{text};
  PutSid(ascii, data, size);
  return QString::fromLatin1(text, ascii.at - text);
}

// Leaves an item that is too short, and types shown as bytes, to the caller by returning -1;
// AsciiItemText writes those in hexadecimal.
int AsciiValueText(const ValueRef& value, char* out) {
  return value.type & vt::kArray ? -1 : ScalarAscii(value.type, value.data, value.size, out);
}

QString AccountForSid(const QString& sid) {
  // Built on the first call and only read afterwards; the language makes that first construction
  // safe between threads. These SIDs are the same on every Windows computer, so they need no
  // lookup on the machine that wrote the log.
  static const QHash<QString, QString> kWellKnown = {
      {QStringLiteral("S-1-0-0"), QStringLiteral("NULL SID")},
      {QStringLiteral("S-1-1-0"), QStringLiteral("Everyone")},
      {QStringLiteral("S-1-2-0"), QStringLiteral("LOCAL")},
      {QStringLiteral("S-1-3-0"), QStringLiteral("CREATOR OWNER")},
      {QStringLiteral("S-1-3-1"), QStringLiteral("CREATOR GROUP")},
      {QStringLiteral("S-1-5-1"), QStringLiteral("NT AUTHORITY\\DIALUP")},
      {QStringLiteral("S-1-5-2"), QStringLiteral("NT AUTHORITY\\NETWORK")},
      {QStringLiteral("S-1-5-3"), QStringLiteral("NT AUTHORITY\\BATCH")},
      {QStringLiteral("S-1-5-4"), QStringLiteral("NT AUTHORITY\\INTERACTIVE")},
      {QStringLiteral("S-1-5-6"), QStringLiteral("NT AUTHORITY\\SERVICE")},
      {QStringLiteral("S-1-5-7"), QStringLiteral("NT AUTHORITY\\ANONYMOUS LOGON")},
      {QStringLiteral("S-1-5-9"), QStringLiteral("NT AUTHORITY\\ENTERPRISE DOMAIN CONTROLLERS")},
      {QStringLiteral("S-1-5-10"), QStringLiteral("NT AUTHORITY\\SELF")},
      {QStringLiteral("S-1-5-11"), QStringLiteral("NT AUTHORITY\\Authenticated Users")},
      {QStringLiteral("S-1-5-12"), QStringLiteral("NT AUTHORITY\\RESTRICTED")},
      {QStringLiteral("S-1-5-13"), QStringLiteral("NT AUTHORITY\\TERMINAL SERVER USER")},
      {QStringLiteral("S-1-5-14"), QStringLiteral("NT AUTHORITY\\REMOTE INTERACTIVE LOGON")},
      {QStringLiteral("S-1-5-15"), QStringLiteral("NT AUTHORITY\\This Organization")},
      {QStringLiteral("S-1-5-17"), QStringLiteral("NT AUTHORITY\\IUSR")},
      {QStringLiteral("S-1-5-18"), QStringLiteral("NT AUTHORITY\\SYSTEM")},
      {QStringLiteral("S-1-5-19"), QStringLiteral("NT AUTHORITY\\LOCAL SERVICE")},
      {QStringLiteral("S-1-5-20"), QStringLiteral("NT AUTHORITY\\NETWORK SERVICE")},
      {QStringLiteral("S-1-5-32-544"), QStringLiteral("BUILTIN\\Administrators")},
      {QStringLiteral("S-1-5-32-545"), QStringLiteral("BUILTIN\\Users")},
      {QStringLiteral("S-1-5-32-546"), QStringLiteral("BUILTIN\\Guests")},
      {QStringLiteral("S-1-5-32-547"), QStringLiteral("BUILTIN\\Power Users")},
      {QStringLiteral("S-1-5-32-548"), QStringLiteral("BUILTIN\\Account Operators")},
      {QStringLiteral("S-1-5-32-549"), QStringLiteral("BUILTIN\\Server Operators")},
      {QStringLiteral("S-1-5-32-550"), QStringLiteral("BUILTIN\\Print Operators")},
      {QStringLiteral("S-1-5-32-551"), QStringLiteral("BUILTIN\\Backup Operators")},
      {QStringLiteral("S-1-5-32-552"), QStringLiteral("BUILTIN\\Replicator")},
      {QStringLiteral("S-1-5-32-555"), QStringLiteral("BUILTIN\\Remote Desktop Users")},
      {QStringLiteral("S-1-5-32-556"), QStringLiteral("BUILTIN\\Network Configuration Operators")},
      {QStringLiteral("S-1-5-32-558"), QStringLiteral("BUILTIN\\Performance Monitor Users")},
      {QStringLiteral("S-1-5-32-559"), QStringLiteral("BUILTIN\\Performance Log Users")},
      {QStringLiteral("S-1-5-32-562"), QStringLiteral("BUILTIN\\Distributed COM Users")},
      {QStringLiteral("S-1-5-32-568"), QStringLiteral("BUILTIN\\IIS_IUSRS")},
      {QStringLiteral("S-1-5-32-569"), QStringLiteral("BUILTIN\\Cryptographic Operators")},
      {QStringLiteral("S-1-5-32-573"), QStringLiteral("BUILTIN\\Event Log Readers")},
      {QStringLiteral("S-1-5-32-578"), QStringLiteral("BUILTIN\\Hyper-V Administrators")},
      {QStringLiteral("S-1-5-32-580"), QStringLiteral("BUILTIN\\Remote Management Users")},
      {QStringLiteral("S-1-5-80-0"), QStringLiteral("NT SERVICE\\ALL SERVICES")},
  };
  // The text must match exactly. A SID that is not in the table, such as that of a domain user,
  // comes back unchanged, so the caller always has something to show.
  return kWellKnown.value(sid, sid);
}

// Two upper-case digits a byte with no prefix or separators: the bytes 0A FF give "0AFF".
QString HexText(const uchar* data, quint32 size) {
  QString text;
  AppendHexBytes(&text, data, size);
  return text;
}

}  // namespace corvane::evtx
