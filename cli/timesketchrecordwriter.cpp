// The Timesketch writer's own fields; the rest is the JSON lines writer's.
#include "cli/timesketchrecordwriter.h"

#include "cli/ecsrecordwriter.h"
#include "cli/jsonparts.h"

namespace corvane::cli {

void TimesketchRecordWriter::AppendLead(const EventObject& object) {
  Utf8Buffer* buffer = out();
  // The message is the event's own; an event without one is named by its source and code, since
  // the timeline shows nothing else for it.
  buffer->AppendAscii("\"message\":");
  const Value& message = ReadProperty(object, Property::Message, m_scratch);
  if (message.kind() == Value::Kind::Text && !message.text().isEmpty()) {
    buffer->AppendJsonString(message.text());
  } else {
    const QString source = object.Get(Property::SourceName).text();
    const Value code = object.Get(Property::EventCode);
    buffer->AppendJsonString(QStringLiteral("%1 %2").arg(source).arg(code.integer()));
  }
  const QString time = ReadProperty(object, Property::TimeGenerated, m_scratch).text();
  const std::string iso = IsoUtcTime(time);
  buffer->AppendAscii(",\"datetime\":");
  if (iso.empty()) {
    buffer->AppendAscii("null");
  } else {
    // ISO 8601 with the offset written out, as the tool's own examples give it.
    buffer->AppendChar('"');
    buffer->AppendAscii(std::string_view(iso).substr(0, iso.size() - 1));
    buffer->AppendAscii("+00:00\"");
  }
  buffer->AppendAscii(",\"timestamp\":");
  if (const std::optional<qint64> micro = CimMicroseconds(time)) {
    buffer->AppendInteger(*micro);
  } else {
    buffer->AppendAscii("null");
  }
  buffer->AppendAscii(",\"timestamp_desc\":\"Time Generated\"");
}

}  // namespace corvane::cli
