// The JSON lines output of corvane-query: one JSON object per line, its keys the selected
// properties in order (InsertionStrings an array, Data a hexadecimal string, no value null).
#pragma once

#include "cli/recordwriter.h"
#include "cli/textparts.h"
#include "cli/utf8buffer.h"
#include "events/source/property.h"

#include <string>
#include <vector>

namespace corvane::cli {

class JsonlRecordWriter final : public RecordWriter {
 public:
  JsonlRecordWriter(const RecordSelection& selection, Utf8Buffer* out);

  void Write(const EventObject& object) override;

 private:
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
};

}  // namespace corvane::cli
