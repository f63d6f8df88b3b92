// Conversions from journal field bytes to property texts and numbers.
#include "events/source/journal/journaltext.h"

#include "events/civildate.h"

#include <array>
#include <cstring>

namespace corvane::journal {
namespace {

// Length of the valid UTF-8 sequence starting at p (1 to 4), or 0 when the byte there does
// not start one. Overlong forms, surrogates, code points past U+10FFFF and NUL are invalid.
int SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    return c == 0 ? 0 : 1;
  }
  const auto avail = end - p;
  auto cont = [&](int i) { return i < avail && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) {
    return cont(1) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) {
      return 0;
    }
    if (c == 0xE0 && p[1] < 0xA0) {
      return 0;  // overlong
    }
    if (c == 0xED && p[1] >= 0xA0) {
      return 0;  // surrogate
    }
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) {
      return 0;
    }
    if (c == 0xF0 && p[1] < 0x90) {
      return 0;  // overlong
    }
    if (c == 0xF4 && p[1] >= 0x90) {
      return 0;  // past U+10FFFF
    }
    return 4;
  }
  return 0;
}

// Index of the first byte that is not printable-or-control ASCII other than NUL, from an
// eight-byte stride; most journal text is plain ASCII.
size_t AsciiPrefix(std::string_view bytes) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    // High bit set in any byte, or any byte zero.
    const std::uint64_t high = word & 0x8080808080808080ULL;
    const std::uint64_t zero = (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
    if (high | zero) {
      break;
    }
  }
  for (; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == 0 || c >= 0x80) {
      break;
    }
  }
  return i;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

bool IsCleanUtf8(std::string_view bytes) {
  size_t i = AsciiPrefix(bytes);
  if (i == bytes.size()) {
    return true;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  p += i;
  while (p < end) {
    const int length = SequenceLength(p, end);
    if (length == 0) {
      return false;
    }
    p += length;
  }
  return true;
}

QString DecodeText(std::string_view bytes) {
  if (IsCleanUtf8(bytes)) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()) + 16);
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  const auto* runStart = begin;
  const auto* p = begin;
  auto flushRun = [&] {
    if (p > runStart) {
      text.append(QString::fromUtf8(reinterpret_cast<const char*>(runStart), p - runStart));
    }
  };
  while (p < end) {
    const int length = SequenceLength(p, end);
    if (length > 0) {
      p += length;
      continue;
    }
    flushRun();
    const char16_t escape[4] = {u'\\', u'x', char16_t(kHexDigits[*p >> 4]),
                                char16_t(kHexDigits[*p & 0xF])};
    text.append(QStringView(escape, 4));
    ++p;
    runStart = p;
  }
  flushRun();
  return text;
}

QString CimDateTime(std::uint64_t usecSinceEpoch) {
  const std::uint64_t seconds = usecSinceEpoch / 1000000;
  const std::uint32_t micros = static_cast<std::uint32_t>(usecSinceEpoch % 1000000);
  const std::int64_t days = static_cast<std::int64_t>(seconds / 86400);
  const std::uint32_t secOfDay = static_cast<std::uint32_t>(seconds % 86400);

  const CivilDate date = CivilFromDays(days);
  const std::int64_t year = date.year;
  const std::int64_t month = date.month;
  const std::int64_t day = date.day;
  if (year > 9999) {
    return {};
  }

  char16_t out[25];
  auto put = [&out](int at, std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      out[at + i] = char16_t(u'0' + value % 10);
      value /= 10;
    }
  };
  put(0, static_cast<std::uint32_t>(year), 4);
  put(4, static_cast<std::uint32_t>(month), 2);
  put(6, static_cast<std::uint32_t>(day), 2);
  put(8, secOfDay / 3600, 2);
  put(10, secOfDay / 60 % 60, 2);
  put(12, secOfDay % 60, 2);
  out[14] = u'.';
  put(15, micros, 6);
  out[21] = u'+';
  out[22] = out[23] = out[24] = u'0';
  return QString(reinterpret_cast<const QChar*>(out), 25);
}

QString FacilityName(std::int64_t facility) {
  // Names as syslog spells them; 12 to 15 have no name in <syslog.h> and take the ones of the
  // syslog protocol's table.
  static constexpr std::array<const char16_t*, 24> kNames = {
      u"kern",   u"user",     u"mail",    u"daemon",       u"auth",     u"syslog",
      u"lpr",    u"news",     u"uucp",    u"cron",         u"authpriv", u"ftp",
      u"ntp",    u"security", u"console", u"solaris-cron", u"local0",   u"local1",
      u"local2", u"local3",   u"local4",  u"local5",       u"local6",   u"local7",
  };
  if (facility < 0 || facility >= static_cast<std::int64_t>(kNames.size())) {
    return {};
  }
  return QString::fromRawData(
      reinterpret_cast<const QChar*>(kNames[facility]),
      static_cast<qsizetype>(std::char_traits<char16_t>::length(kNames[facility])));
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
  if (text.empty() || text.size() > 19) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<std::uint32_t> ParseHex32Prefix(std::string_view text) {
  if (text.size() < 8) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

}  // namespace corvane::journal
