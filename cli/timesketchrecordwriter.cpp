// The Timesketch writer's own fields; the rest is the JSON lines writer's.
#include "cli/timesketchrecordwriter.h"

#include "cli/cimtime.h"
#include "cli/jsonparts.h"

#include <cstring>

namespace corvane::cli {

void TimesketchRecordWriter::AppendTrail(const EventObject& object, const evtx::EvtxEvent* event) {
  Utf8Buffer* buffer = out();
  // The message is a copy of the Message written before, when there is one; an event without
  // one is named by its source and code, since the timeline shows nothing else for it.
  buffer->AppendAscii(",\"message\":");
  const Written message = this->message();
  const bool written = message.size > 2 && buffer->data()[message.at] == '"';
  if (written) {
    buffer->AppendCopy(message.at, message.size);
  } else {
    const Value& text = ReadProperty(object, Property::Message, m_scratch);
    if (text.kind() == Value::Kind::Text && !text.text().isEmpty()) {
      buffer->AppendJsonString(text.text());
    } else {
      const QString source = object.Get(Property::SourceName).text();
      buffer->AppendJsonString(
          QStringLiteral("%1 %2").arg(source).arg(object.Get(Property::EventCode).integer()));
    }
  }
  const Written time = this->time();
  char room[32];
  std::string_view cim;
  if (time.size > 2 && time.size - 2 <= sizeof room) {
    std::memcpy(room, buffer->data() + time.at + 1, time.size - 2);  // inside its quotes
    cim = std::string_view(room, time.size - 2);
  } else {
    cim = CimTimeText(event, object, Property::TimeGenerated, &m_scratch, room);
  }
  char iso[28];
  qint64 micro = 0;
  if (ReadCimTime(cim, &micro, iso)) {
    // ISO 8601 with the offset written out, as the tool's own examples give it.
    buffer->AppendAscii(",\"datetime\":\"");
    buffer->AppendAscii(std::string_view(iso, 26));
    buffer->AppendAscii("+00:00\",\"timestamp\":");
    buffer->AppendInteger(micro);
  } else {
    buffer->AppendAscii(",\"datetime\":null,\"timestamp\":null");
  }
  buffer->AppendAscii(",\"timestamp_desc\":\"Time Generated\"");
}

}  // namespace corvane::cli
