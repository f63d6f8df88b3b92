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
  const evtx::Template* system = event.DirectTemplate();
  const evtx::Template* items = system ? event.DirectItemValues(&m_itemValues, &m_binary) : nullptr;
  if (!items || !event.DirectSystemNumbers(&m_numbers)) {
    return false;
  }
  TemplateWords& itemWords = m_words(*items);
  if (!itemWords.itemsMade && !MakeItemWords(event, &itemWords)) {
    return false;
  }
  if (!m_texts.Encode(m_itemValues, '"', ',', [](QStringView text, Utf8Buffer* out) {
        out->AppendJsonEscaped(text);
        return false;
      })) {
    return false;
  }
  TemplateWords& systemWords = m_words(*system);
  if (!systemWords.systemMade) {
    MakeSystemWords(object, event, &systemWords);
  }
  const std::vector<Property>& properties = m_selection.properties;
  const auto number = [this](const std::optional<qint64>& value) {
    if (value) {
      m_out->AppendInteger(*value);
    } else {
      m_out->AppendAscii("null");
    }
  };
  const auto time = [this](evtx::CimTimeWriter& writer, quint64 fileTime) {
    m_out->AppendWritten(evtx::CimTimeWriter::kCimLength + 2, [&](char* out) {
      out[0] = '"';
      writer.WriteAscii(fileTime, out + 1);
      out[evtx::CimTimeWriter::kCimLength + 1] = '"';
      return out + evtx::CimTimeWriter::kCimLength + 2;
    });
  };
  const size_t count = m_texts.size();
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
        m_texts.PutAll(m_out);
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
            m_texts.PutBare(m_out, line.index);
          }
        }
        break;
      case Property::RecordNumber:
        number(m_numbers.recordNumber);
        break;
      case Property::EventCode:
        number(m_numbers.eventCode);
        break;
      case Property::EventIdentifier:
        number(m_numbers.eventIdentifier);
        break;
      case Property::Category:
        number(m_numbers.category);
        break;
      case Property::Type:
        m_out->AppendChar('"');
        m_out->AppendAscii(m_numbers.type);
        m_out->AppendChar('"');
        break;
      case Property::TimeGenerated:
        if (m_numbers.generated) {
          time(m_generated, *m_numbers.generated);
        } else {
          m_out->AppendAscii("null");
        }
        break;
      case Property::TimeWritten:
        time(m_written, m_numbers.written);
        break;
      case Property::Data:
        if (m_binary) {
          m_out->AppendChar('"');
          m_out->AppendHex(m_binary->data(), m_binary->size());
          m_out->AppendChar('"');
        } else {
          m_out->AppendAscii("null");
        }
        break;
      case Property::Logfile:
        if (event.logfile().constData() != m_logfile.constData()) {
          m_logfile = event.logfile();
          m_logfileText.clear();
          m_logfileText.AppendJsonString(m_logfile);
        }
        m_out->AppendAscii(std::string_view(m_logfileText.data(), m_logfileText.size()));
        break;
      case Property::User:
        WriteUser(object, event);
        break;
      default:
        WriteValue(m_out, object, &event, property);
        break;
    }
  }
  if (m_eventData) {
    m_out->AppendAscii(",\"EventData\":");
    for (const TemplateWords::Step& member : itemWords.eventData) {
      itemWords.Put(m_out, member);
      if (member.index != TemplateWords::kNone) {
        m_texts.Put(m_out, member.index);
      }
    }
  }
  m_out->AppendAscii("}\n");
  return true;
}

// The User, looked up again only when its SID changes.
void JsonlRecordWriter::WriteUser(const EventObject& object, const evtx::EvtxEvent& event) {
  std::span<const uchar> sid;
  switch (event.DirectUserSid(&sid)) {
    case evtx::EvtxEvent::UserSid::Null:
      m_out->AppendAscii("null");
      return;
    case evtx::EvtxEvent::UserSid::Other:
      WriteValue(m_out, object, &event, Property::User);
      return;
    case evtx::EvtxEvent::UserSid::Sid:
      break;
  }
  if (!m_userKnown || !std::equal(sid.begin(), sid.end(), m_userSid.begin(), m_userSid.end())) {
    m_userSid.assign(sid.begin(), sid.end());
    m_userText.clear();
    WriteValue(&m_userText, object, &event, Property::User);
    m_userKnown = true;
  }
  m_out->AppendAscii(std::string_view(m_userText.data(), m_userText.size()));
}

void JsonlRecordWriter::MakeSystemWords(const EventObject& object, const evtx::EvtxEvent& event,
                                        TemplateWords* target) {
  Utf8Buffer words = target->Begin();
  size_t from = words.size();
  const std::vector<Property>& properties = m_selection.properties;
  for (size_t i = 0; i < properties.size(); ++i) {
    words.AppendAscii(std::string_view(m_keyText.data() + m_keys[i].at, m_keys[i].length));
    if (event.DirectFixed(properties[i])) {
      WriteValue(&words, object, &event, properties[i]);
    } else {
      TemplateWords::AddStep(&target->system, words, &from, quint32(i));
    }
  }
  if (from < words.size() || target->system.empty()) {
    TemplateWords::AddStep(&target->system, words, &from, TemplateWords::kNone);
  }
  target->Keep(words);
  target->systemMade = true;
}

// The Message's "Name: value" lines and the EventData object, as AppendJsonParts and
// AppendDirectEventData write them, around the values; false where the record does not name
// its items directly.
bool JsonlRecordWriter::MakeItemWords(const evtx::EvtxEvent& event, TemplateWords* target) {
  const std::span<const evtx::TextPart> names = event.DirectItemNames();
  if (names.size() != m_itemValues.size() ||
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
