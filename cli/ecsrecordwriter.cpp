// The Elastic Common Schema writer: an EVTX event's texts straight from its record, others from
// their values; times made ISO 8601 in UTC.
#include "cli/ecsrecordwriter.h"

#include "cli/cimtime.h"
#include "cli/jsonparts.h"

namespace corvane::cli {

EcsRecordWriter::EcsRecordWriter(const RecordSelection& selection, Utf8Buffer* out)
    : m_selection(selection), m_out(out) {
  // The bulk action line is the same for each event, so it is escaped once here and kept as bytes.
  // An index named logs gives {"create":{"_index":"logs"}} and a line feed; an empty name leaves
  // m_action empty, and Write then puts out documents alone.
  if (!selection.bulkIndex.isEmpty()) {
    Utf8Buffer action;
    action.AppendAscii("{\"create\":{\"_index\":");
    action.AppendJsonString(selection.bulkIndex);
    action.AppendAscii("}}\n");
    m_action.assign(action.data(), action.size());
  }
}

// A property as a JSON string (null when the event has none).
void EcsRecordWriter::AppendText(const evtx::EvtxEvent* event, const EventObject& object,
                                 Property property) {
  // Only text and null are taken from the record directly. Any other kind, integers included, goes
  // on to ReadProperty below.
  if (event) {
    const evtx::DirectProperty direct = event->Direct(property);
    if (direct.kind == evtx::DirectProperty::Kind::Text) {
      AppendJsonParts(m_out, direct.parts, &m_repeated, false);
      return;
    }
    if (direct.kind == evtx::DirectProperty::Kind::Null) {
      m_out->AppendAscii("null");
      return;
    }
  }
  const Value& value = ReadProperty(object, property, m_scratch);
  // Quoted so that the field is a string whatever its kind: record number 42 is written as "42".
  if (value.kind() == Value::Kind::Integer) {
    m_out->AppendChar('"');
    m_out->AppendInteger(value.integer());
    m_out->AppendChar('"');
  } else {
    AppendJsonValue(m_out, value);
  }
}

// The provider's name as the record gives it, else the event's source.
void EcsRecordWriter::AppendProvider(const evtx::EvtxEvent* event, const EventObject& object) {
  if (event) {
    const evtx::DirectProperty name =
        event->DirectSystemText(evtx::EvtxEvent::SystemText::ProviderName);
    if (name.kind == evtx::DirectProperty::Kind::Text) {
      AppendJsonParts(m_out, name.parts, &m_repeated, false);
      return;
    }
  }
  AppendText(event, object, Property::SourceName);
}

void EcsRecordWriter::AppendEventData(const evtx::EvtxEvent* event, const EventObject& object) {
  // The fallback below writes a whole object from its opening brace, so it relies on a false
  // result meaning that nothing was written yet.
  if (event && AppendDirectEventData(m_out, *event, &m_repeated, true, true)) {
    return;
  }
  // The items as the event gives them: an EVTX event's unnamed ones numbered, the others' all
  // named; a name that repeats gives an array of strings.
  m_names.clear();
  m_values.clear();
  if (event) {
    const evtx::DataItems& items = event->Items();
    // Counts the unnamed items alone, not positions: names "", "A", "" become param1, A, param2.
    int unnamed = 0;
    for (size_t i = 0; i < items.names.size(); ++i) {
      m_names.append(items.names[i].isEmpty() ? QStringLiteral("param") + QString::number(++unnamed)
                                              : items.names[i].toString());
      m_values.append(items.values[qsizetype(i)]);
    }
  } else {
    struct Copy : DataVisitor {
      QStringList* names;
      QStringList* values;
      bool Item(QStringView name, QStringView value) override {
        names->append(name.toString());
        values->append(value.toString());
        return true;
      }
    } copy;
    copy.names = &m_names;
    copy.values = &m_values;
    object.VisitData(copy);
  }
  m_out->AppendChar('{');
  bool first = true;
  for (qsizetype i = 0; i < m_names.size(); ++i) {
    // Each name is written once, at its first place, because a JSON object should not repeat a
    // key. Names A, B, A with values 1, 2, 3 give {"A":["1","3"],"B":"2"}. The searches grow with
    // the square of the item count.
    if (m_names.indexOf(m_names[i]) < i) {
      continue;  // written with the first of its name
    }
    if (!first) {
      m_out->AppendChar(',');
    }
    first = false;
    m_out->AppendJsonString(m_names[i]);
    m_out->AppendChar(':');
    const qsizetype count = m_names.count(m_names[i]);
    if (count == 1) {
      m_out->AppendJsonString(m_values[i]);
      continue;
    }
    m_out->AppendChar('[');
    bool firstValue = true;
    // Starting at i loses nothing, since the check above made sure that i is the first item of
    // this name.
    for (qsizetype j = i; j < m_names.size(); ++j) {
      if (m_names[j] == m_names[i]) {
        if (!firstValue) {
          m_out->AppendChar(',');
        }
        firstValue = false;
        m_out->AppendJsonString(m_values[j]);
      }
    }
    m_out->AppendChar(']');
  }
  m_out->AppendChar('}');
}

void EcsRecordWriter::Write(const EventObject& object) {
  const evtx::EvtxEvent* event = m_evtxEvent(object);
  // What was noted for repeated texts belongs to one record, so it is dropped before the next
  // record writes anything.
  m_repeated.Clear();
  if (!m_action.empty()) {
    m_out->AppendAscii(m_action);
  }
  m_out->AppendAscii("{\"@timestamp\":");
  char room[32];
  char iso[28];
  qint64 micro = 0;
  // Only the ISO text is used; micro is there because the call takes it. The text is 27
  // characters, from the year to the Z, in a buffer of 28. A time that cannot be read gives null,
  // and the document is still written.
  if (ReadCimTime(CimTimeText(event, object, Property::TimeGenerated, &m_scratch, room), &micro,
                  iso)) {
    m_out->AppendChar('"');
    m_out->AppendAscii(std::string_view(iso, 27));
    m_out->AppendChar('"');
  } else {
    m_out->AppendAscii("null");
  }
  const Value& code = ReadProperty(object, Property::EventCode, m_scratch);
  // Copied out at once: code may refer to m_scratch, which later reads of properties use again,
  // while the number is needed a second time for winlog.event_id. A code that is not an integer
  // counts as 0.
  const qint64 eventCode = code.kind() == Value::Kind::Integer ? code.integer() : 0;
  m_out->AppendAscii(",\"event\":{\"code\":\"");
  m_out->AppendInteger(eventCode);
  m_out->AppendAscii("\",\"provider\":");
  AppendProvider(event, object);
  m_out->AppendAscii(",\"kind\":\"event\"");
  // The type as ASCII: straight from an EVTX record, else the value's text.
  std::string type;
  // A single ASCII part can be taken whole as bytes. A type in several parts or in UTF-16, and an
  // object that is no EVTX event, go through the property's value.
  if (const evtx::DirectProperty direct =
          event ? event->Direct(Property::Type) : evtx::DirectProperty{};
      direct.kind == evtx::DirectProperty::Kind::Text && direct.parts.size() == 1 &&
      direct.parts[0].kind == PartKind::Ascii) {
    type = direct.parts[0].Ascii();
  } else {
    type = ReadProperty(object, Property::Type, m_scratch).text().toLower().toStdString();
  }
  const bool success = type == "audit success";
  const bool failure = type == "audit failure";
  // Other types get no outcome key at all, rather than a null one.
  if (success || failure) {
    m_out->AppendAscii(success ? ",\"outcome\":\"success\"" : ",\"outcome\":\"failure\"");
  }
  m_out->AppendAscii("},\"host\":{\"name\":");
  AppendText(event, object, Property::ComputerName);
  m_out->AppendAscii("},\"log\":{\"level\":");
  // An audit result is not a severity, so it goes to event.outcome and the level becomes
  // information, as it does for a missing type. A type of "error" is written as the level itself.
  if (success || failure || type.empty()) {
    m_out->AppendAscii("\"information\"");
  } else {
    m_out->AppendJsonString(QString::fromStdString(type));
  }
  // winlog before the message: the message repeats the event data's texts and copies the bytes
  // they became.
  m_out->AppendAscii("},\"winlog\":{\"channel\":");
  const evtx::DirectProperty channel =
      event ? event->DirectSystemText(evtx::EvtxEvent::SystemText::Channel)
            : evtx::DirectProperty{};
  // A channel that is present but starts with an empty part is treated as missing, and the Logfile
  // property stands in for it.
  if (channel.kind == evtx::DirectProperty::Kind::Text && !channel.parts.empty() &&
      channel.parts[0].length > 0) {
    AppendJsonParts(m_out, channel.parts, &m_repeated, false);
  } else {
    AppendText(event, object, Property::Logfile);
  }
  m_out->AppendAscii(",\"event_id\":\"");
  m_out->AppendInteger(eventCode);
  m_out->AppendAscii("\",\"record_id\":");
  AppendText(event, object, Property::RecordNumber);
  m_out->AppendAscii(",\"provider_name\":");
  AppendProvider(event, object);
  if (event) {
    const evtx::DirectProperty guid =
        event->DirectSystemText(evtx::EvtxEvent::SystemText::ProviderGuid);
    // Without a GUID in the record the key is left out, not written as null.
    if (guid.kind == evtx::DirectProperty::Kind::Text) {
      m_out->AppendAscii(",\"provider_guid\":");
      AppendJsonParts(m_out, guid.parts, &m_repeated, false);
    }
  }
  m_out->AppendAscii(",\"computer_name\":");
  AppendText(event, object, Property::ComputerName);
  m_out->AppendAscii(",\"event_data\":");
  AppendEventData(event, object);
  m_out->AppendAscii("},\"message\":");
  if (event) {
    // Other means that the record cannot give the message directly, so it is read as a value. A
    // null message stays on the direct path.
    if (const evtx::DirectProperty message = event->Direct(Property::Message);
        message.kind != evtx::DirectProperty::Kind::Other) {
      AppendJsonDirect(m_out, message, &m_repeated);
    } else {
      AppendJsonValue(m_out, ReadProperty(object, Property::Message, m_scratch));
    }
  } else {
    AppendJsonValue(m_out, ReadProperty(object, Property::Message, m_scratch));
  }
  // One document to a line: the line feed ends it, and in bulk output it also separates the
  // document from the next action line.
  m_out->AppendAscii("}\n");
}

}  // namespace corvane::cli
