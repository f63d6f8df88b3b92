// The JSON lines writer: every value straight into the bytes, an EVTX event's from its record,
// each key's text worded once.
#include "cli/jsonlrecordwriter.h"

#include "cli/cimtime.h"
#include "cli/jsonparts.h"

#include <span>

namespace corvane::cli {

JsonlRecordWriter::JsonlRecordWriter(const RecordSelection& selection, Utf8Buffer* out)
    : JsonlRecordWriter(selection, out, false) {}

JsonlRecordWriter::JsonlRecordWriter(const RecordSelection& selection, Utf8Buffer* out, bool trail)
    : m_selection(selection), m_out(out), m_trail(trail) {
  // Each object's keys, worded once: "{\"Category\":", ",\"CategoryString\":", ... in one
  // text with room after it for the buffer's block copies.
  Utf8Buffer keys;
  for (size_t i = 0; i < selection.properties.size(); ++i) {
    const size_t at = keys.size();
    keys.AppendChar(i == 0 ? '{' : ',');
    if (trail && selection.properties[i] == Property::Message) {
      m_messageIndex = i;
    }
    if (trail && selection.properties[i] == Property::TimeGenerated) {
      m_timeIndex = i;
    }
    keys.AppendJsonString(PropertyName(selection.properties[i]));
    keys.AppendChar(':');
    m_keys.push_back({at, keys.size() - at});
  }
  m_keyText.assign(keys.data(), keys.size());
  m_keyText.append(Utf8Buffer::kPieceSlack, ' ');
  m_eventData = !selection.logList && (selection.allProperties || selection.namesData());
}

void JsonlRecordWriter::Write(const EventObject& object) {
  const evtx::EvtxEvent* event = m_evtxEvent(object);
  const std::vector<Property>& properties = m_selection.properties;
  m_repeated.Clear();
  m_message = {};
  m_time = {};
  for (size_t i = 0; i < properties.size(); ++i) {
    m_out->AppendPiece(m_keyText.data() + m_keys[i].at, m_keys[i].length);
    const size_t at = m_out->size();
    bool direct = false;
    if (m_selection.localTimes && IsTimeProperty(properties[i])) [[unlikely]] {
      char room[32];
      char local[25];
      if (m_local.Convert(CimTimeText(event, object, properties[i], &m_scratch, room), local)) {
        m_out->AppendChar('"');
        m_out->AppendAscii(std::string_view(local, sizeof local));
        m_out->AppendChar('"');
        direct = true;
      }
    }
    if (event && !direct) {
      if (const evtx::DirectProperty value = event->Direct(properties[i]);
          value.kind != evtx::DirectProperty::Kind::Other) {
        AppendJsonDirect(m_out, value, &m_repeated);
        direct = true;
      }
    }
    if (!direct) {
      AppendJsonValue(m_out, ReadProperty(object, properties[i], m_scratch));
    }
    if (m_trail) [[unlikely]] {
      if (i == m_messageIndex) {
        m_message = {at, m_out->size() - at};
      } else if (i == m_timeIndex) {
        m_time = {at, m_out->size() - at};
      }
    }
  }
  if (m_eventData && event && m_selection.allProperties) {
    m_out->AppendAscii(",\"EventData\":");
    if (!AppendDirectEventData(m_out, *event, &m_repeated)) {
      m_out->AppendChar('{');
      AppendEventData(object);
    }
  } else if (m_eventData) {
    m_out->AppendAscii(properties.empty() ? "{\"EventData\":{" : ",\"EventData\":{");
    AppendEventData(object);
  }
  if (m_trail) {
    AppendTrail(object, event);
  }
  m_out->AppendAscii("}\n");
}

void JsonlRecordWriter::AppendEventData(const EventObject& object) {
  const auto text = [this](const EventDataItems::Text& t) {
    if (t.isUtf8) {
      m_out->AppendJsonStringUtf8(t.utf8);
    } else {
      m_out->AppendJsonString(t.utf16);
    }
  };
  const std::vector<EventDataItems::Named>& items =
      m_selection.namesData() ? m_data.Only(object, m_selection.dataNames) : m_data.All(object);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      m_out->AppendChar(',');
    }
    text(items[i].name);
    m_out->AppendChar(':');
    const std::vector<EventDataItems::Text>& values = items[i].values;
    if (values.empty()) {
      m_out->AppendAscii("null");
    } else if (values.size() == 1) {
      text(values.front());
    } else {
      m_out->AppendChar('[');
      for (size_t v = 0; v < values.size(); ++v) {
        if (v > 0) {
          m_out->AppendChar(',');
        }
        text(values[v]);
      }
      m_out->AppendChar(']');
    }
  }
  m_out->AppendChar('}');
}

}  // namespace corvane::cli
