// The small value conversions of the row texts: dates, capitals, control characters, hex.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

namespace corvane {

// The user's date and time formats: the locale's short date with the year widened to four
// digits, and its long time without the time zone. The sort parses texts back with the same
// formats, so both sides take them from one object.
struct DateTimeFormats {
  QLocale locale;
  QString date;  // e.g. "M/d/yyyy"
  QString time;  // e.g. "h:mm:ss AP"
  // The zone the event list shows its times in (the window's reports write what it shows);
  // none shows them as the logs store them, in UTC, as the command line does.
  std::optional<QTimeZone> zone = std::nullopt;

  static DateTimeFormats FromLocale(const QLocale& locale);
  static DateTimeFormats System() { return FromLocale(QLocale::system()); }
};

// The date and time a WMI date-time text gives, each piece read from its fixed place as its
// leading digits (0 when none); nothing when they make no real date and time.
struct WmiDateTime {
  int year, month, day, hour, minute, second;
};
std::optional<WmiDateTime> ReadWmiDateTime(QStringView wmiDateTime);

// A date-time packed as the number yyyymmddHHMMSS; 0 when the text gives no real date and time
// (its display text is then empty).
using PackedDateTime = quint64;

// The pieces of a WMI date-time read as the display conversion reads them; 0 when they make no
// valid date and time.
PackedDateTime PackWmiDateTime(QStringView wmiDateTime);

// "20240105093015.000000-000" -> "1/5/2024 9:30:15 AM" (en_US). The fraction and the offset are
// ignored: the time shown is the time written in the text. Each piece is read from its fixed
// place as its leading digits (0 when none); a text that gives no real date and time gives the
// empty text.
QString FormatWmiDateTime(QStringView wmiDateTime, const DateTimeFormats& formats);

// "audit success" -> "Audit success"; texts shorter than two characters are unchanged.
QString CapitalizeFirst(const QString& text);

// The text without the characters below 32 (line ends, tabs and the other control characters).
QString StripControlChars(QStringView text);

// 0..255 as two upper-case hex digits: 10 -> "0A".
QString ByteToHex(int value);

// Exposed for tests: the format helpers that widen the year and drop the time zone.
QString WidenYear(const QString& dateFormat);
QString DropTimeZone(const QString& timeFormat);

}  // namespace corvane
