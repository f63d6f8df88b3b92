// The JSON lines writer: every value straight into the bytes, an EVTX event's from its record,
// each key's text worded once, and for an EVTX event whose templates allow it, the fixed
// properties and the names of its data items worded once per template.
#include "cli/jsonlrecordwriter.h"

#include "cli/cimtime.h"
#include "cli/jsonparts.h"

#include <algorithm>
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

// One property's value, into `out`.
void JsonlRecordWriter::WriteValue(Utf8Buffer* out, const EventObject& object,
                                   const evtx::EvtxEvent* event, Property property) {
  if (m_selection.localTimes && IsTimeProperty(property)) [[unlikely]] {
    char room[32];
    char local[25];
    if (m_local.Convert(CimTimeText(event, object, property, &m_scratch, room), local)) {
      out->AppendChar('"');
      out->AppendAscii(std::string_view(local, sizeof local));
      out->AppendChar('"');
      return;
    }
  }
  if (event) {
    if (const evtx::DirectProperty value = event->Direct(property);
        value.kind != evtx::DirectProperty::Kind::Other) {
      AppendJsonDirect(out, value, &m_repeated);
      return;
    }
  }
  AppendJsonValue(out, ReadProperty(object, property, m_scratch));
}

void JsonlRecordWriter::Write(const EventObject& object) {
  const evtx::EvtxEvent* event = m_evtxEvent(object);
  m_repeated.Clear();
  if (event && !m_trail && WriteWorded(object, *event)) {
    return;
  }
  const std::vector<Property>& properties = m_selection.properties;
  m_message = {};
  m_time = {};
  for (size_t i = 0; i < properties.size(); ++i) {
    m_out->AppendPiece(m_keyText.data() + m_keys[i].at, m_keys[i].length);
    const size_t at = m_out->size();
    WriteValue(m_out, object, event, properties[i]);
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

// The words of the record's templates: the properties the template fixes as bytes with their
// keys, and what stands around the data items' values; each value of the record is written
// from its type straight into the bytes.
bool JsonlRecordWriter::WriteWorded(const EventObject& object, const evtx::EvtxEvent& event) {
  if (m_selection.namesData() || m_selection.logList) {
    return false;
  }
  if (!m_worded.Read(event)) {
    return false;
  }
  TemplateWords& itemWords = m_worded.words(*m_worded.items);
  if (!itemWords.itemsMade && !MakeItemWords(event, &itemWords)) {
    return false;
  }
  if (!m_worded.texts.Encode(m_worded.itemValues, '"', ',', [](QStringView text, Utf8Buffer* out) {
        out->AppendJsonEscaped(text);
        return false;
      })) {
    return false;
  }
  TemplateWords& systemWords = m_worded.words(*m_worded.system);
  if (!systemWords.systemMade) {
    MakeSystemWords(object, event, &systemWords);
  }
  const std::vector<Property>& properties = m_selection.properties;
  const size_t count = m_worded.texts.size();
  for (const TemplateWords::Step& step : systemWords.system) {
    systemWords.Put(m_out, step);
    if (step.index == TemplateWords::kNone) {
      continue;
    }
    const Property property = properties[step.index];
    if (m_selection.localTimes && IsTimeProperty(property)) [[unlikely]] {
      WriteValue(m_out, object, &event, property);
      continue;
    }
    switch (property) {
      case Property::InsertionStrings:
        if (count == 0) {
          m_out->AppendAscii("null");
          break;
        }
        m_out->AppendChar('[');
        m_worded.texts.PutAll(m_out);
        m_out->AppendChar(']');
        break;
      case Property::Message:
        if (count == 0) {
          m_out->AppendAscii("null");
          break;
        }
        for (const TemplateWords::Step& line : itemWords.message) {
          itemWords.Put(m_out, line);
          if (line.index != TemplateWords::kNone) {
            m_worded.texts.PutBare(m_out, line.index);
          }
        }
        break;
      case Property::Logfile:
        m_worded.PutLogfile(m_out, event,
                            [&](Utf8Buffer* out) { out->AppendJsonString(event.logfile()); });
        break;
      case Property::User:
        m_worded.PutUser(m_out, event, "null",
                         [&](Utf8Buffer* out) { WriteValue(out, object, &event, Property::User); });
        break;
      default:
        if (!m_worded.PutNumbers(m_out, property, '"', "null")) {
          WriteValue(m_out, object, &event, property);
        }
        break;
    }
  }
  if (m_eventData) {
    m_out->AppendAscii(",\"EventData\":");
    for (const TemplateWords::Step& member : itemWords.eventData) {
      itemWords.Put(m_out, member);
      if (member.index != TemplateWords::kNone) {
        m_worded.texts.Put(m_out, member.index);
      }
    }
  }
  m_out->AppendAscii("}\n");
  return true;
}

void JsonlRecordWriter::MakeSystemWords(const EventObject& object, const evtx::EvtxEvent& event,
                                        TemplateWords* target) {
  RecordWords::MakeSystem(
      event, m_selection.properties, target,
      [this](size_t i, Utf8Buffer* words) {
        words->AppendAscii(std::string_view(m_keyText.data() + m_keys[i].at, m_keys[i].length));
      },
      [&](Utf8Buffer* words, Property property) { WriteValue(words, object, &event, property); });
}

// The Message's "Name: value" lines and the EventData object, as AppendJsonParts and
// AppendDirectEventData write them, around the values; false where the record does not name
// its items directly.
bool JsonlRecordWriter::MakeItemWords(const evtx::EvtxEvent& event, TemplateWords* target) {
  const std::span<const evtx::TextPart> names = event.DirectItemNames();
  if (names.size() != m_worded.itemValues.size() ||
      event.Direct(Property::InsertionStrings).kind == evtx::DirectProperty::Kind::Other) {
    return false;
  }
  Utf8Buffer words = target->Begin();
  size_t from = words.size();
  const auto name = [&](const evtx::TextPart& part, bool member) {
    if (part.kind == PartKind::Ascii) {
      const std::string_view text = part.Ascii();
      words.AppendAscii(member ? text.substr(0, text.size() - 2) : text);  // "Name: "
    } else {
      words.AppendJsonEscaped(part.Utf16());
      if (!member) {
        words.AppendAscii(": ");
      }
    }
  };
  for (size_t i = 0; i < names.size(); ++i) {
    words.AppendAscii(i == 0 ? "\"" : "\\r\\n");
    if (names[i].length != 0) {
      name(names[i], false);
    }
    TemplateWords::AddStep(&target->message, words, &from, quint32(i));
  }
  words.AppendChar('"');
  TemplateWords::AddStep(&target->message, words, &from, TemplateWords::kNone);

  words.AppendChar('{');
  bool first = true;
  for (size_t i = 0; i < names.size();) {
    size_t end = i + 1;
    while (end < names.size() && SameName(names[end], names[i])) {
      ++end;
    }
    if (names[i].length == 0) {
      i = end;
      continue;
    }
    if (!first) {
      words.AppendChar(',');
    }
    first = false;
    words.AppendChar('"');
    name(names[i], true);
    words.AppendAscii("\":");
    if (end - i > 1) {
      words.AppendChar('[');
    }
    for (size_t k = i; k < end; ++k) {
      if (k > i) {
        words.AppendChar(',');
      }
      TemplateWords::AddStep(&target->eventData, words, &from, quint32(k));
    }
    if (end - i > 1) {
      words.AppendChar(']');
    }
    i = end;
  }
  words.AppendChar('}');
  TemplateWords::AddStep(&target->eventData, words, &from, TemplateWords::kNone);
  target->Keep(words);
  target->itemsMade = true;
  return true;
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
