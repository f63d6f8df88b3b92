// The JSON texts the writers of JSON share: a value, the parts an EVTX record gives of a
// property, and an EVTX event's EventData object straight from its record.
#pragma once

#include "cli/textparts.h"
#include "cli/utf8buffer.h"
#include "events/source/eventsource.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/value.h"

#include <span>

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

}  // namespace corvane::cli
