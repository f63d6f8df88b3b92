// The CSV output of corvane-query: a header line of the selected properties, then one line
// per object (RFC 4180, lines ended by CR LF; InsertionStrings joined by line feeds, Data as
// hexadecimal). A data item a select list names is a column "EventData.Name", its values
// joined by line feeds where the name repeats.
#pragma once

#include "cli/cimtime.h"
#include "cli/recordwriter.h"
#include "cli/templatewords.h"
#include "cli/textparts.h"
#include "cli/utf8buffer.h"
#include "events/source/property.h"

#include <optional>
#include <span>
#include <vector>

namespace corvane::cli {

class CsvRecordWriter final : public RecordWriter {
 public:
  CsvRecordWriter(const RecordSelection& selection, Utf8Buffer* out)
      : m_selection(selection), m_out(out) {}

  void WriteHeader() override;
  void Write(const EventObject& object) override;

 private:
  // One property's field straight from the object (an EVTX event's from its record), into
  // `out`.
  void WriteProperty(Utf8Buffer* out, const evtx::EvtxEvent* event, const EventObject& object,
                     Property property);
  // The record through its templates' words; false, with nothing written, where they do not
  // give it.
  bool WriteWorded(const EventObject& object, const evtx::EvtxEvent& event);
  void MakeSystemWords(const EventObject& object, const evtx::EvtxEvent& event,
                       TemplateWords* target);
  bool MakeItemWords(const evtx::EvtxEvent& event, TemplateWords* target);

  const RecordSelection& m_selection;
  Utf8Buffer* m_out;
  EvtxEventOf m_evtxEvent;
  Value m_scratch;  // for properties an object builds on each read
  RepeatedTexts m_repeated;
  LocalTimes m_local;
  RecordWords m_worded;  // for its templates' words
};

}  // namespace corvane::cli
