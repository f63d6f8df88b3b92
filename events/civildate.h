// Days since 1970-01-01 and the dates of the proleptic Gregorian calendar, on integers, for
// every place that turns stored times into texts and back (the EVTX reader, the journal, the
// store, the command line's timeline formats): a calendar object per event costs more than the
// rest of the conversion.
#pragma once

#include <QtGlobal>

namespace corvane {

struct CivilDate {
  qint64 year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

constexpr qint64 DaysFromCivil(qint64 year, unsigned month, unsigned day) {
  year -= month <= 2;
  const qint64 era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = unsigned(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + qint64(dayOfEra) - 719468;
}

constexpr CivilDate CivilFromDays(qint64 days) {
  days += 719468;
  const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = unsigned(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {qint64(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month,
          dayOfYear - (153 * mp + 2) / 5 + 1};
}

static_assert(DaysFromCivil(1970, 1, 1) == 0 && DaysFromCivil(2000, 3, 1) == 11017);
static_assert(CivilFromDays(-1).year == 1969 && CivilFromDays(-1).day == 31);

}  // namespace corvane
