// The Elastic Common Schema output of corvane-query: one JSON document per line in the shape the
// Windows event shipper of that ecosystem writes (@timestamp; event.code, provider, kind and
// outcome; host.name; log.level; message; winlog.channel, event_id, record_id, provider_name,
// provider_guid, computer_name and event_data, its values as strings, unnamed ones as param1,
// param2, ...); its shape is fixed, whatever a select list names. With a bulk index, each document
// is preceded by the action line an OpenSearch or Elasticsearch _bulk request takes, so the output
// can be posted as it is.
#pragma once

#include "cli/recordwriter.h"
#include "cli/textparts.h"
#include "cli/utf8buffer.h"

#include <QString>
#include <QStringList>

#include <string>

namespace corvane::cli {

class EcsRecordWriter final : public RecordWriter {
 public:
  EcsRecordWriter(const RecordSelection& selection, Utf8Buffer* out);

  void Write(const EventObject& object) override;

 private:
  void AppendText(const evtx::EvtxEvent* event, const EventObject& object, Property property);
  void AppendEventData(const evtx::EvtxEvent* event, const EventObject& object);
  void AppendProvider(const evtx::EvtxEvent* event, const EventObject& object);

  const RecordSelection& m_selection;
  Utf8Buffer* m_out;
  std::string m_action;  // the bulk action line, or empty
  EvtxEventOf m_evtxEvent;
  Value m_scratch;
  RepeatedTexts m_repeated;
  QStringList m_names;  // for events read through their items
  QStringList m_values;
};

}  // namespace corvane::cli
