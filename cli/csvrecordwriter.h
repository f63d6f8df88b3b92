// The CSV output of corvane-query: a header line of the selected properties, then one line
// per object (RFC 4180, lines ended by CR LF; InsertionStrings joined by line feeds, Data as
// hexadecimal).
#pragma once

#include "cli/recordwriter.h"
#include "cli/textparts.h"
#include "cli/utf8buffer.h"
#include "events/source/property.h"

namespace corvane::cli {

class CsvRecordWriter final : public RecordWriter {
 public:
  CsvRecordWriter(const RecordSelection& selection, Utf8Buffer* out)
      : m_selection(selection), m_out(out) {}

  void WriteHeader() override;
  void Write(const EventObject& object) override;

 private:
  const RecordSelection& m_selection;
  Utf8Buffer* m_out;
  EvtxEventOf m_evtxEvent;
  Value m_scratch;  // for properties an object builds on each read
  RepeatedTexts m_repeated;
};

}  // namespace corvane::cli
