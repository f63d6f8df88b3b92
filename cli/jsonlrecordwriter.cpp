// The JSON lines writer: every value straight into the bytes, an EVTX event's from its record,
// each key's text worded once.
#include "cli/jsonlrecordwriter.h"

#include <span>

namespace corvane::cli {

namespace {

void AppendJsonValue(Utf8Buffer* out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out->AppendAscii("null");
      return;
    case Value::Kind::Integer:
      out->AppendInteger(value.integer());
      return;
    case Value::Kind::Text:
      out->AppendJsonString(value.text());
      return;
    case Value::Kind::Bytes:
      out->AppendChar('"');
      out->AppendHex(value.bytes());
      out->AppendChar('"');
      return;
    case Value::Kind::TextArray: {
      out->AppendChar('[');
      bool first = true;
      for (const QString& item : value.textArray()) {
        if (!first) {
          out->AppendChar(',');
        }
        first = false;
        out->AppendJsonString(item);
      }
      out->AppendChar(']');
      return;
    }
  }
}

void AppendJsonParts(Utf8Buffer* out, std::span<const evtx::TextPart> parts,
                     RepeatedTexts* repeated, bool note) {
  out->AppendChar('"');
  for (const evtx::TextPart& part : parts) {
    switch (part.kind) {
      case PartKind::Ascii:
        AppendAsciiPart(out, part);
        break;
      case PartKind::LineEnd:
        out->AppendAscii("\\r\\n");
        break;
      case PartKind::Utf16:
        repeated->Write(out, part, note, [&](QStringView text) { out->AppendJsonEscaped(text); });
        break;
    }
  }
  out->AppendChar('"');
}

// InsertionStrings note their texts for the message.
void AppendJsonDirect(Utf8Buffer* out, const evtx::DirectProperty& value, RepeatedTexts* repeated) {
  using Kind = evtx::DirectProperty::Kind;
  switch (value.kind) {
    case Kind::Other:
    case Kind::Null:
      out->AppendAscii("null");
      return;
    case Kind::Integer:
      out->AppendInteger(value.integer);
      return;
    case Kind::Text:
      AppendJsonParts(out, value.parts, repeated, false);
      return;
    case Kind::Bytes:
      out->AppendChar('"');
      out->AppendHex(value.bytes.data(), value.bytes.size());
      out->AppendChar('"');
      return;
    case Kind::Items: {
      out->AppendChar('[');
      quint32 from = 0;
      for (size_t i = 0; i < value.itemEnds.size(); ++i) {
        if (i > 0) {
          out->AppendChar(',');
        }
        AppendJsonParts(out, value.parts.subspan(from, value.itemEnds[i] - from), repeated, true);
        from = value.itemEnds[i];
      }
      out->AppendChar(']');
      return;
    }
  }
}

}  // namespace

JsonlRecordWriter::JsonlRecordWriter(const RecordSelection& selection, Utf8Buffer* out)
    : m_selection(selection), m_out(out) {
  // Each object's keys, worded once: "{\"Category\":", ",\"CategoryString\":", ... in one
  // text with room after it for the buffer's block copies.
  Utf8Buffer keys;
  for (size_t i = 0; i < selection.properties.size(); ++i) {
    const size_t at = keys.size();
    keys.AppendChar(i == 0 ? '{' : ',');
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
  for (size_t i = 0; i < properties.size(); ++i) {
    m_out->AppendPiece(m_keyText.data() + m_keys[i].at, m_keys[i].length);
    if (event) {
      if (const evtx::DirectProperty direct = event->Direct(properties[i]);
          direct.kind != evtx::DirectProperty::Kind::Other) {
        AppendJsonDirect(m_out, direct, &m_repeated);
        continue;
      }
    }
    AppendJsonValue(m_out, ReadProperty(object, properties[i], m_scratch));
  }
  if (m_eventData) {
    m_out->AppendAscii(properties.empty() ? "{\"EventData\":{" : ",\"EventData\":{");
    const std::vector<EventDataItems::Named>& items =
        m_selection.namesData() ? m_data.Only(object, m_selection.dataNames) : m_data.All(object);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) {
        m_out->AppendChar(',');
      }
      m_out->AppendJsonString(items[i].name);
      m_out->AppendChar(':');
      const std::vector<QStringView>& values = items[i].values;
      if (values.empty()) {
        m_out->AppendAscii("null");
      } else if (values.size() == 1) {
        m_out->AppendJsonString(values.front());
      } else {
        m_out->AppendChar('[');
        for (size_t v = 0; v < values.size(); ++v) {
          if (v > 0) {
            m_out->AppendChar(',');
          }
          m_out->AppendJsonString(values[v]);
        }
        m_out->AppendChar(']');
      }
    }
    m_out->AppendChar('}');
  }
  m_out->AppendAscii("}\n");
}

}  // namespace corvane::cli
