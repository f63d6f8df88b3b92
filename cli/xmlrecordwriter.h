// The event XML output of corvane-query: "Select *" of an EVTX event writes the event XML of
// its record, straight into the bytes (evtx::XmlWriter, a template instantiated for the UTF-8
// buffer here); an object without event XML of its own (a journal entry), or a query that names
// its properties, gets an Event element with one child per property, built as text first, and
// the data items the list names in an EventData element; a log of Win32_NTEventlogFile a Log
// element with its name and size as attributes.
#pragma once

#include "cli/cimtime.h"
#include "cli/eventdataitems.h"
#include "cli/recordwriter.h"
#include "cli/utf8buffer.h"
#include "events/source/evtx/evtxxmlwriter.h"

#include <QString>

namespace corvane::cli {

class XmlRecordWriter final : public RecordWriter {
 public:
  XmlRecordWriter(const RecordSelection& selection, Utf8Buffer* out)
      : m_selection(selection), m_out(out), m_xml(*out) {}

  void Write(const EventObject& object) override;

 private:
  const RecordSelection& m_selection;
  Utf8Buffer* m_out;
  evtx::XmlWriter<Utf8Buffer> m_xml;
  static_assert(Utf8Buffer::kPieceSlack <= evtx::XmlMarkup::kSlack);
  EvtxEventOf m_evtxEvent;
  QString m_text;
  EventDataItems m_data;
  LocalTimes m_local;
};

}  // namespace corvane::cli
