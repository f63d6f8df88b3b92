// The Timesketch output of corvane-query: JSON lines with the three fields that timeline tool
// requires of every event (message, datetime in ISO 8601, timestamp_desc) and its timestamp in
// microseconds, then the event's properties and EventData as the JSON lines output gives them.
#pragma once

#include "cli/jsonlrecordwriter.h"

namespace corvane::cli {

class TimesketchRecordWriter final : public JsonlRecordWriter {
 public:
  TimesketchRecordWriter(const RecordSelection& selection, Utf8Buffer* out)
      : JsonlRecordWriter(selection, out, true) {}

 private:
  void AppendLead(const EventObject& object) override;

  Value m_scratch;
};

}  // namespace corvane::cli
