// The JSON texts the writers of JSON share: a value, the parts an EVTX record gives of a
// property, and an EVTX event's EventData object straight from its record.
#pragma once

#include "cli/textparts.h"
#include "cli/utf8buffer.h"
#include "events/source/eventsource.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/value.h"

#include <span>
#include <string_view>

namespace corvane::cli {

// A value as JSON: a number, a string, an array of strings, null.
void AppendJsonValue(Utf8Buffer* out, const Value& value);
// A text given as parts, as one JSON string.
void AppendJsonParts(Utf8Buffer* out, std::span<const evtx::TextPart> parts,
                     RepeatedTexts* repeated, bool note);
// A property read straight from a record; InsertionStrings note their texts for the message.
void AppendJsonDirect(Utf8Buffer* out, const evtx::DirectProperty& value, RepeatedTexts* repeated);
// The EventData object of an EVTX event straight from its record, each value copying the bytes
// its InsertionStrings item became (written before, through `repeated`). False, with nothing
// written, where the record does not give its items so, or a name repeats away from its
// neighbours: the object is then made from the event's items as for any other event.
// `numberUnnamed`: an item without a name is written as "param1", "param2", ... by its place
// among the unnamed ones, as the shippers of Windows events name them; otherwise it is left out.
// `note`: the values are the first output of the texts, noted for a message written after them;
// otherwise they copy what InsertionStrings noted.
bool AppendDirectEventData(Utf8Buffer* out, const evtx::EvtxEvent& event, RepeatedTexts* repeated,
                           bool numberUnnamed = false, bool note = false);

// A WMI date-time text ("20160708181251.681640+000") read as UTC: microseconds since 1970, and
// its ISO 8601 text ("2016-07-08T18:12:51.681640Z") in `iso` when given (28 bytes). False for a
// text that is not one.
bool ReadCimTime(std::string_view cim, qint64* micro, char* iso);
bool ReadCimTime(QStringView cim, qint64* micro, char* iso);
// The WMI date-time text of a property as ASCII, straight from an EVTX record where it can be:
// empty when the event has none.
std::string_view CimTimeText(const evtx::EvtxEvent* event, const EventObject& object,
                             Property property, Value* scratch, char (&room)[32]);

}  // namespace corvane::cli
