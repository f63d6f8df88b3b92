// WMI date-times read and written on integers.
#include "cli/cimtime.h"

#include "cli/textparts.h"
#include "events/civildate.h"

#include <QDateTime>

#include <cstdlib>
#include <cstring>

namespace corvane::cli {

namespace {

// Fills exactly the given number of characters from the right, padding with zeros, and adds no
// terminator. A value of 7 in two digits gives 07; digits that don't fit are dropped, so callers
// keep values within the width.
void PutDigits(char* at, unsigned value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    at[i] = char('0' + value % 10);
    value /= 10;
  }
}

// A time in seconds since 1970 as its date and its seconds into the day.
struct Broken {
  CivilDate date;
  unsigned inDay;
};

// Rounds days down rather than toward zero, so inDay stays within 0 to 86399 before 1970 too. For
// -1 second, days is -(86400 / 86400) = -1 and inDay is -1 + 86400 = 86399, the last second of the
// day before.
Broken Break(qint64 seconds) {
  const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  return {CivilFromDays(days), unsigned(seconds - days * 86400)};
}

// Works on 8-bit and 16-bit characters alike. iso may be null; otherwise it needs room for 28
// characters, the closing zero included. micro is already set when the year check for iso fails,
// so its value counts only if the result is true.
template <typename Char>
bool ReadCim(const Char* c, size_t size, qint64* micro, char* iso) {
  // yyyymmddHHMMSS.ffffff, a sign and the offset in minutes.
  if (size != 25 || c[14] != '.' || (c[21] != '+' && c[21] != '-')) {
    return false;
  }
  auto number = [&](size_t at, size_t length, unsigned* out) {
    unsigned value = 0;
    for (size_t i = at; i < at + length; ++i) {
      if (c[i] < '0' || c[i] > '9') {
        return false;
      }
      value = value * 10 + unsigned(c[i] - '0');
    }
    *out = value;
    return true;
  };
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0, offset = 0;
  // A second of 60 is let through and carries into the next minute through the sum below.
  if (!number(0, 4, &year) || !number(4, 2, &month) || !number(6, 2, &day) ||
      !number(8, 2, &hour) || !number(10, 2, &minute) || !number(12, 2, &second) ||
      !number(15, 6, &fraction) || !number(22, 3, &offset) || month < 1 || month > 12 || day < 1 ||
      day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  // The offset is local time's from UTC: UTC is the time less it.
  const qint64 minutes = c[21] == '+' ? qint64(offset) : -qint64(offset);
  // 20240101003000.000000+060 is half past midnight at 60 minutes ahead, so 3600 seconds come off
  // and iso reads 2023-12-31T23:30:00.000000Z.
  const qint64 seconds =
      DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - minutes * 60;
  *micro = seconds * 1000000 + fraction;
  if (iso) {
    const Broken t = Break(seconds);
    // The offset can carry a time over either end of the four-digit years, which PutDigits could
    // not show.
    if (t.date.year < 0 || t.date.year > 9999) {
      return false;
    }
    PutDigits(iso, unsigned(t.date.year), 4);
    iso[4] = '-';
    PutDigits(iso + 5, t.date.month, 2);
    iso[7] = '-';
    PutDigits(iso + 8, t.date.day, 2);
    iso[10] = 'T';
    PutDigits(iso + 11, t.inDay / 3600, 2);
    iso[13] = ':';
    PutDigits(iso + 14, t.inDay / 60 % 60, 2);
    iso[16] = ':';
    PutDigits(iso + 17, t.inDay % 60, 2);
    iso[19] = '.';
    PutDigits(iso + 20, fraction, 6);
    iso[26] = 'Z';
    iso[27] = 0;
  }
  return true;
}

// yyyymmddHHMMSS.ffffff of a time in seconds and its fraction.
void PutCivil(qint64 seconds, unsigned fraction, char* out) {
  const Broken t = Break(seconds);
  PutDigits(out, unsigned(t.date.year), 4);
  PutDigits(out + 4, t.date.month, 2);
  PutDigits(out + 6, t.date.day, 2);
  PutDigits(out + 8, t.inDay / 3600, 2);
  PutDigits(out + 10, t.inDay / 60 % 60, 2);
  PutDigits(out + 12, t.inDay % 60, 2);
  out[14] = '.';
  PutDigits(out + 15, fraction, 6);
}

}  // namespace

bool ReadCimTime(std::string_view cim, qint64* micro, char* iso) {
  return ReadCim(cim.data(), cim.size(), micro, iso);
}

bool ReadCimTime(QStringView cim, qint64* micro, char* iso) {
  return ReadCim(cim.utf16(), size_t(cim.size()), micro, iso);
}

// The view returned points into room or is empty, so it lasts only as long as room and is not
// zero-terminated. The event's own text parts are tried first; ReadProperty is the fallback.
std::string_view CimTimeText(const evtx::EvtxEvent* event, const EventObject& object,
                             Property property, Value* scratch, char (&room)[32]) {
  if (event) {
    const evtx::DirectProperty direct = event->Direct(property);
    if (direct.kind == evtx::DirectProperty::Kind::Null) {
      return {};
    }
    if (direct.kind == evtx::DirectProperty::Kind::Text) {
      size_t size = 0;
      bool ascii = true;
      for (const evtx::TextPart& part : direct.parts) {
        // The size is checked before each copy. Stopping here discards what was gathered, and the
        // fallback writes room from its start.
        if (part.kind != PartKind::Ascii || size + part.length > sizeof room) {
          ascii = false;
          break;
        }
        std::memcpy(room + size, part.data, part.length);
        size += part.length;
      }
      if (ascii) {
        return {room, size};
      }
    }
  }
  const Value& value = ReadProperty(object, property, *scratch);
  if (value.kind() != Value::Kind::Text || value.text().size() > qsizetype(sizeof room)) {
    return {};
  }
  const QStringView text = value.text();
  for (qsizetype i = 0; i < text.size(); ++i) {
    // One character in gives one out, so the length holds, and a '?' makes ReadCim refuse the text
    // wherever it expects a digit, point or sign.
    room[i] = text[i].unicode() < 0x80 ? char(text[i].unicode()) : '?';
  }
  return {room, size_t(text.size())};
}

// Fills all 25 characters of out without a terminator. The zone's offset is kept between calls and
// looked up again only when the time falls in another quarter hour, which relies on offsets
// changing on quarter hours of UTC.
bool LocalTimes::Convert(std::string_view cim, char (&out)[25]) {
  qint64 micro = 0;
  if (!ReadCimTime(cim, &micro, nullptr)) {
    return false;
  }
  // Rounds down so the fraction is never negative: -500000 microseconds become second -1 and
  // fraction 500000, matching how ReadCim joins them.
  const qint64 seconds = micro >= 0 ? micro / 1000000 : -((-micro + 999999) / 1000000);
  const unsigned fraction = unsigned(micro - seconds * 1000000);
  // Rounding down also keeps the quarter hours on either side of 1970 apart; plain division would
  // put both in quarter 0.
  const qint64 quarter = seconds >= 0 ? seconds / 900 : -((-seconds + 899) / 900);
  if (quarter != m_quarter) {
    m_quarter = quarter;
    m_offsetSeconds =
        m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()));
  }
  const qint64 local = seconds + m_offsetSeconds;
  // The check is on local time, since that is what gets written, and it keeps the year within
  // PutCivil's four digits.
  if (local < -62135596800LL || local > 253402300799LL) {
    return false;  // outside the years 1 to 9999
  }
  PutCivil(local, fraction, out);
  const int minutes = m_offsetSeconds / 60;
  out[21] = minutes < 0 ? '-' : '+';
  // The sign is already written, so the digits come from the magnitude: -18000 seconds are -300
  // minutes, written as -300.
  const int magnitude = std::abs(minutes);
  out[22] = char('0' + magnitude / 100 % 10);
  out[23] = char('0' + magnitude / 10 % 10);
  out[24] = char('0' + magnitude % 10);
  return true;
}

}  // namespace corvane::cli
