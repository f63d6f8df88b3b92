// The small value conversions of the row texts.
#include "events/conversions.h"

#include <QDate>
#include <QTime>

namespace corvane {
namespace {

// Calls onRun(letter, runLength, position) for each run of one unquoted letter of a Qt date or
// time format and copies quoted literals through unchanged; returns the rebuilt format.
template <typename OnRun>
QString RewriteFormat(const QString& format, OnRun onRun) {
  QString out;
  out.reserve(format.size() + 2);
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == u'\'') {
      const qsizetype close = format.indexOf(u'\'', i + 1);
      const qsizetype end = close < 0 ? format.size() : close + 1;
      out += QStringView(format).mid(i, end - i);
      i = end;
      continue;
    }
    qsizetype j = i;
    while (j < format.size() && format[j] == c) {
      ++j;
    }
    out += onRun(c, j - i, QStringView(format).mid(i, j - i));
    i = j;
  }
  return out;
}

int LeadingNumber(QStringView piece) {
  int value = 0;
  for (QChar c : piece) {
    if (c < u'0' || c > u'9') {
      break;
    }
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

}  // namespace

QString WidenYear(const QString& dateFormat) {
  return RewriteFormat(dateFormat, [](QChar c, qsizetype n, QStringView run) {
    return c == u'y' && n == 2 ? QStringLiteral("yyyy") : run.toString();
  });
}

QString DropTimeZone(const QString& timeFormat) {
  QString out = RewriteFormat(timeFormat, [](QChar c, qsizetype, QStringView run) {
    return c == u't' ? QString(QChar(0)) : run.toString();
  });
  // Remove the zone marker together with the blank that separated it from the time.
  qsizetype at;
  while ((at = out.indexOf(QChar(0))) >= 0) {
    qsizetype from = at;
    while (from > 0 && out[from - 1].isSpace()) {
      --from;
    }
    qsizetype to = at + 1;
    if (from == 0) {
      while (to < out.size() && out[to].isSpace()) {
        ++to;
      }
    }
    out.remove(from, to - from);
  }
  return out.trimmed();
}

DateTimeFormats DateTimeFormats::FromLocale(const QLocale& locale) {
  return DateTimeFormats{locale, WidenYear(locale.dateFormat(QLocale::ShortFormat)),
                         DropTimeZone(locale.timeFormat(QLocale::LongFormat))};
}

std::optional<WmiDateTime> ReadWmiDateTime(QStringView text) {
  WmiDateTime read;
  // Nearly every text is fourteen digits and a fraction: read those straight; any other text
  // is read piece by piece, each piece up to its first non-digit.
  int d[14];
  bool digits = text.size() >= 14;
  if (digits) {
    // No early exit: a fixed run of fourteen the compiler can unroll.
    const char16_t* units = text.utf16();
    unsigned bad = 0;
    for (int i = 0; i < 14; ++i) {
      const unsigned digit = unsigned(units[i]) - u'0';
      bad |= digit > 9 ? 1u : 0u;
      d[i] = int(digit);
    }
    digits = bad == 0;
  }
  if (digits) {
    read = {((d[0] * 10 + d[1]) * 10 + d[2]) * 10 + d[3],
            d[4] * 10 + d[5],
            d[6] * 10 + d[7],
            d[8] * 10 + d[9],
            d[10] * 10 + d[11],
            d[12] * 10 + d[13]};
  } else {
    const auto piece = [&](qsizetype from, qsizetype length) {
      return LeadingNumber(text.mid(from, length));
    };
    read = {piece(0, 4), piece(4, 2), piece(6, 2), piece(8, 2), piece(10, 2), piece(12, 2)};
  }
  // The dates QDate takes (proleptic Gregorian, no year 0) and the times QTime takes, checked
  // here without a call: a load runs this twice per event.
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (read.year < 1 || read.month < 1 || read.month > 12 || read.day < 1) {
    return std::nullopt;
  }
  const bool leap = read.year % 4 == 0 && (read.year % 100 != 0 || read.year % 400 == 0);
  const int days = kMonthDays[read.month - 1] + (read.month == 2 && leap ? 1 : 0);
  if (read.day > days || read.hour > 23 || read.minute > 59 || read.second > 59) {
    return std::nullopt;
  }
  return read;
}

PackedDateTime PackWmiDateTime(QStringView text) {
  const std::optional<WmiDateTime> read = ReadWmiDateTime(text);
  if (!read) {
    return 0;
  }
  const WmiDateTime& t = *read;
  return ((((PackedDateTime(t.year) * 100 + t.month) * 100 + t.day) * 100 + t.hour) * 100 +
          t.minute) *
             100 +
         t.second;
}

QString FormatWmiDateTime(QStringView text, const DateTimeFormats& formats) {
  const std::optional<WmiDateTime> read = ReadWmiDateTime(text);
  if (!read) {
    return QString();
  }
  return formats.locale.toString(QDate(read->year, read->month, read->day), formats.date) + u' ' +
         formats.locale.toString(QTime(read->hour, read->minute, read->second), formats.time);
}

QString CapitalizeFirst(const QString& text) {
  if (text.size() < 2) {
    return text;
  }
  QString out = text;
  out[0] = out[0].toUpper();
  return out;
}

QString StripControlChars(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c.unicode() >= 32) {
      out += c;
    }
  }
  return out;
}

QString ByteToHex(int value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  const QChar pair[2] = {QChar(kDigits[(value >> 4) & 0xF]), QChar(kDigits[value & 0xF])};
  return QString(pair, 2);
}

}  // namespace corvane
