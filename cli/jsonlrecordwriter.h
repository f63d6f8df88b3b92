// The JSON lines output of corvane-query: one JSON object per line, its keys the selected
// properties in order (InsertionStrings an array, Data a hexadecimal string, no value null),
// then for "Select *" of events, or a select list naming data items, "EventData": an object
// of the event's named data (a name that repeats gives an array, one the event lacks null).
#pragma once

#include "cli/cimtime.h"
#include "cli/eventdataitems.h"
#include "cli/recordwriter.h"
#include "cli/templatewords.h"
#include "cli/textparts.h"
#include "cli/utf8buffer.h"
#include "events/source/property.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::cli {

class JsonlRecordWriter : public RecordWriter {
 public:
  JsonlRecordWriter(const RecordSelection& selection, Utf8Buffer* out);

  void Write(const EventObject& object) override;

 protected:
  // For a format that adds members of its own after the event's (`trail`): AppendTrail writes
  // them, each after a comma, before the object's "}". Where the Message and TimeGenerated
  // values went in the output, when the selection has them: {at, size}, or size 0.
  struct Written {
    size_t at = 0;
    size_t size = 0;
  };
  JsonlRecordWriter(const RecordSelection& selection, Utf8Buffer* out, bool trail);
  virtual void AppendTrail(const EventObject& object, const evtx::EvtxEvent* event) {
    (void)object;
    (void)event;
  }
  Utf8Buffer* out() const { return m_out; }
  Written message() const { return m_message; }
  Written time() const { return m_time; }

 private:
  // The members of the EventData object from the object's items, and its closing brace.
  void AppendEventData(const EventObject& object);
  void WriteValue(Utf8Buffer* out, const EventObject& object, const evtx::EvtxEvent* event,
                  Property property);
  // The record through its templates' words; false, with nothing written, where they do not
  // give it.
  bool WriteWorded(const EventObject& object, const evtx::EvtxEvent& event);
  void MakeSystemWords(const EventObject& object, const evtx::EvtxEvent& event,
                       TemplateWords* target);
  bool MakeItemWords(const evtx::EvtxEvent& event, TemplateWords* target);

  const RecordSelection& m_selection;
  Utf8Buffer* m_out;
  struct Key {
    size_t at;
    size_t length;
  };
  std::vector<Key> m_keys;  // in m_keyText
  std::string m_keyText;
  EvtxEventOf m_evtxEvent;
  Value m_scratch;  // for properties an object builds on each read
  RepeatedTexts m_repeated;
  bool m_eventData = false;  // whether objects carry the EventData object
  bool m_trail = false;
  size_t m_messageIndex = SIZE_MAX;  // in the selection's properties, for a trail
  size_t m_timeIndex = SIZE_MAX;
  Written m_message;
  Written m_time;
  EventDataItems m_data;
  LocalTimes m_local;
  RecordWords m_worded;  // for its templates' words
};

}  // namespace corvane::cli
