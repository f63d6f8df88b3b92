// WMI date-time texts ("20160708181251.681640+000", the offset in minutes) for the outputs that
// write times otherwise: read as UTC for the timeline formats (ISO 8601, microseconds since
// 1970), and written again in this machine's zone for --local. Calendar arithmetic on integers:
// a calendar object per event was most of a timeline output's cost.
#pragma once

#include "events/source/eventsource.h"
#include "events/source/evtx/evtxevent.h"

#include <QTimeZone>

#include <limits>
#include <string_view>

namespace corvane::cli {

// A WMI date-time text ("20160708181251.681640+000") read as UTC: microseconds since 1970, and
// its ISO 8601 text ("2016-07-08T18:12:51.681640Z") in `iso` when given (28 bytes). False for a
// text that is not one.
bool ReadCimTime(std::string_view cim, qint64* micro, char* iso);
bool ReadCimTime(QStringView cim, qint64* micro, char* iso);
// The WMI date-time text of a property as ASCII, straight from an EVTX record where it can be:
// empty when the event has none.
std::string_view CimTimeText(const evtx::EvtxEvent* event, const EventObject& object,
                             Property property, Value* scratch, char (&room)[32]);

// The same instant written as a WMI date-time in this machine's time zone, the zone's offset at
// that instant after the sign ("20160708201251.681640+120").
class LocalTimes {
 public:
  // False, and `out` untouched, for a text that is not a date-time.
  bool Convert(std::string_view cim, char (&out)[25]);

 private:
  QTimeZone m_zone = QTimeZone::systemTimeZone();
  // The offset of the last quarter of an hour asked for: a zone's offset changes only at such
  // a boundary, and a log's events come in runs of nearby times.
  qint64 m_quarter = std::numeric_limits<qint64>::min();
  int m_offsetSeconds = 0;
};

}  // namespace corvane::cli
