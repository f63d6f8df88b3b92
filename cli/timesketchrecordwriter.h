// The Timesketch output of corvane-query: the JSON lines output's objects, each with the fields
// that timeline tool requires of every event (message, datetime in ISO 8601, timestamp_desc)
// and its timestamp in microseconds after the event's own.
#pragma once

#include "cli/jsonlrecordwriter.h"

namespace corvane::cli {

class TimesketchRecordWriter final : public JsonlRecordWriter {
 public:
  TimesketchRecordWriter(const RecordSelection& selection, Utf8Buffer* out)
      : JsonlRecordWriter(selection, out, true) {}

 private:
  void AppendTrail(const EventObject& object, const evtx::EvtxEvent* event) override;

  Value m_scratch;
};

}  // namespace corvane::cli
