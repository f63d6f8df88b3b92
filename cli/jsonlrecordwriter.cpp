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

bool SameName(const evtx::TextPart& a, const evtx::TextPart& b) {
  if (a.kind != b.kind || a.length != b.length) {
    return false;
  }
  return a.kind == PartKind::Ascii ? a.Ascii() == b.Ascii() : a.Utf16() == b.Utf16();
}

// The EventData object of an EVTX event straight from its record, each value copying the bytes
// its InsertionStrings item became (written just before). False, with nothing written, where the
// record does not give its items so, or a name repeats away from its neighbours: the object is
// then made from the event's items as for any other event, to the same bytes.
bool AppendDirectEventData(Utf8Buffer* out, const evtx::EvtxEvent& event, RepeatedTexts* repeated) {
  const evtx::DirectProperty items = event.Direct(Property::InsertionStrings);
  if (items.kind == evtx::DirectProperty::Kind::Null) {
    out->AppendAscii("{}");
    return true;
  }
  const std::span<const evtx::TextPart> names = event.DirectItemNames();
  if (items.kind != evtx::DirectProperty::Kind::Items || names.size() != items.itemEnds.size()) {
    return false;
  }
  for (size_t i = 1; i < names.size(); ++i) {
    for (size_t j = 0; j + 1 < i; ++j) {
      if (names[i].length > 0 && SameName(names[i], names[j]) &&
          !SameName(names[i], names[i - 1])) {
        return false;
      }
    }
  }
  repeated->Rewind();
  out->AppendChar('{');
  bool first = true;
  quint32 from = 0;
  for (size_t i = 0; i < names.size();) {
    size_t end = i + 1;
    while (end < names.size() && SameName(names[end], names[i])) {
      ++end;
    }
    const quint32 partsEnd = items.itemEnds[end - 1];
    if (names[i].length == 0) {
      for (; from < partsEnd; ++from) {
        repeated->Pass(items.parts[from]);
      }
      i = end;
      continue;
    }
    if (!first) {
      out->AppendChar(',');
    }
    first = false;
    if (names[i].kind == PartKind::Ascii) {
      out->AppendChar('"');
      out->AppendAscii(names[i].Ascii().substr(0, names[i].length - 2));  // without its ": "
      out->AppendAscii("\":");
    } else {
      out->AppendJsonString(names[i].Utf16());
      out->AppendChar(':');
    }
    if (end - i > 1) {
      out->AppendChar('[');
    }
    for (size_t k = i; k < end; ++k) {
      if (k > i) {
        out->AppendChar(',');
      }
      AppendJsonParts(out, items.parts.subspan(from, items.itemEnds[k] - from), repeated, false);
      from = items.itemEnds[k];
    }
    if (end - i > 1) {
      out->AppendChar(']');
    }
    i = end;
  }
  out->AppendChar('}');
  return true;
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
  if (m_eventData && event && m_selection.allProperties) {
    m_out->AppendAscii(",\"EventData\":");
    if (AppendDirectEventData(m_out, *event, &m_repeated)) {
      m_out->AppendAscii("}\n");
      return;
    }
    m_out->AppendChar('{');
    AppendEventData(object);
    m_out->AppendAscii("}\n");
    return;
  }
  if (m_eventData) {
    m_out->AppendAscii(properties.empty() ? "{\"EventData\":{" : ",\"EventData\":{");
    AppendEventData(object);
  }
  m_out->AppendAscii("}\n");
}

void JsonlRecordWriter::AppendEventData(const EventObject& object) {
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

}  // namespace corvane::cli
