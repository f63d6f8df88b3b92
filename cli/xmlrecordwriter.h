// The event XML output of corvane-query: "Select *" of an EVTX event writes the event XML of
// its record, straight into the bytes (evtx::XmlWriter, a template instantiated for the UTF-8
// buffer here); an object without event XML of its own (a journal entry), or a query that names
// its properties, gets an Event element with one child per property, written straight into the
// bytes (an EVTX event's texts from its record), and the data items the list names in an
// EventData element; a log of Win32_NTEventlogFile a Log
// element with its name and size as attributes.
#pragma once

#include "cli/cimtime.h"
#include "cli/eventdataitems.h"
#include "cli/recordwriter.h"
#include "cli/utf8buffer.h"
#include "events/source/evtx/evtxxmlwriter.h"

#include <QString>

#include <string>
#include <vector>

namespace corvane::cli {

class XmlRecordWriter final : public RecordWriter {
 public:
  XmlRecordWriter(const RecordSelection& selection, Utf8Buffer* out);

  void Write(const EventObject& object) override;

 private:
  struct Tags {
    std::string open;   // "  <EventCode>"
    std::string close;  // "</EventCode>\n"
  };
  void AppendProperty(const evtx::EvtxEvent* event, const EventObject& object, Property property,
                      const Tags& tags);

  const RecordSelection& m_selection;
  Utf8Buffer* m_out;
  evtx::XmlWriter<Utf8Buffer> m_xml;
  static_assert(Utf8Buffer::kPieceSlack <= evtx::XmlMarkup::kSlack);
  EvtxEventOf m_evtxEvent;
  QString m_text;            // a log's element
  std::vector<Tags> m_tags;  // of the selected properties, in order
  Value m_scratch;
  EventDataItems m_data;
  LocalTimes m_local;
};

}  // namespace corvane::cli
