// The Elastic Common Schema output of corvane-query: one JSON document per line in the shape the
// Windows event shipper of that ecosystem writes (@timestamp; event.code, provider, kind and
// outcome; host.name; log.level; message; winlog.channel, event_id, record_id, provider_name,
// provider_guid, computer_name and event_data, its values as strings, unnamed ones as param1,
// param2, ...); its shape is fixed, whatever a select list names. With a bulk index, each document is preceded by the action line an OpenSearch or
// Elasticsearch _bulk request takes, so the output can be posted as it is.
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

// "2016-07-08T18:12:51.681640Z" from a WMI date-time ("20160708181251.681640+000"), the offset
// applied; empty for a text that is not one.
std::string IsoUtcTime(QStringView cim);
// Microseconds since 1970 of a WMI date-time; nullopt for a text that is not one.
std::optional<qint64> CimMicroseconds(QStringView cim);

}  // namespace corvane::cli
