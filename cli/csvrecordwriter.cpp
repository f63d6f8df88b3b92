// The CSV writer: every field straight into the bytes, an EVTX event's from its record, and for
// an EVTX event whose templates allow it, the fixed fields and the names of its data items worded
// once per template.
#include "cli/csvrecordwriter.h"

#include "cli/cimtime.h"

#include <algorithm>
#include <span>

namespace corvane::cli {

namespace {

// One CSV field straight from the value, without building its text first.
void AppendCsvValue(Utf8Buffer* out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return;
    case Value::Kind::Integer:
      out->AppendInteger(value.integer());
      return;
    case Value::Kind::Text:
      out->AppendCsvField(value.text());
      return;
    case Value::Kind::Bytes:
      out->AppendHex(value.bytes());
      return;
    case Value::Kind::TextArray:
      out->AppendCsvItems(value.textArray());
      return;
  }
}

// Called for every part of a text: inlined into its callers, which in a file this small the
// compiler's own growth limits would otherwise decline (3% of a CSV run went to the calls).
[[gnu::always_inline]] inline void AppendCsvPart(Utf8Buffer* out, const evtx::TextPart& part,
                                                 bool quoted, RepeatedTexts* repeated, bool note) {
  switch (part.kind) {
    case PartKind::Ascii:
      AppendAsciiPart(out, part);
      return;
    case PartKind::LineEnd:
      out->AppendAscii("\r\n");
      return;
    case PartKind::Utf16:
      repeated->Write(out, part, note, [&](QStringView text) {
        if (quoted) {
          out->AppendCsvQuoted(text);
        } else {
          out->AppendUtf16(text);
        }
      });
      return;
  }
}

void AppendCsvParts(Utf8Buffer* out, std::span<const evtx::TextPart> parts, RepeatedTexts* repeated,
                    bool note) {
  bool quoted = false;
  for (size_t i = 0; i < parts.size() && !quoted; ++i) {
    quoted = parts[i].kind == PartKind::LineEnd ||
             (parts[i].kind == PartKind::Utf16 && Utf8Buffer::CsvNeedsQuotes(parts[i].Utf16()));
  }
  if (quoted) {
    out->AppendChar('"');
  }
  for (const evtx::TextPart& part : parts) {
    AppendCsvPart(out, part, quoted, repeated, note);
  }
  if (quoted) {
    out->AppendChar('"');
  }
}

// InsertionStrings note their texts for the message.
void AppendCsvDirect(Utf8Buffer* out, const evtx::DirectProperty& value, RepeatedTexts* repeated) {
  using Kind = evtx::DirectProperty::Kind;
  switch (value.kind) {
    case Kind::Other:
    case Kind::Null:
      return;
    case Kind::Integer:
      out->AppendInteger(value.integer);
      return;
    case Kind::Text:
      AppendCsvParts(out, value.parts, repeated, false);
      return;
    case Kind::Bytes:
      out->AppendHex(value.bytes.data(), value.bytes.size());
      return;
    case Kind::Items: {
      if (value.itemEnds.size() == 1) {
        AppendCsvParts(out, value.parts, repeated, true);
        return;
      }
      // Joined by line feeds, so in quotes.
      out->AppendChar('"');
      quint32 from = 0;
      for (size_t i = 0; i < value.itemEnds.size(); ++i) {
        if (i > 0) {
          out->AppendChar('\n');
        }
        for (; from < value.itemEnds[i]; ++from) {
          AppendCsvPart(out, value.parts[from], true, repeated, true);
        }
      }
      out->AppendChar('"');
      return;
    }
  }
}

}  // namespace

void CsvRecordWriter::WriteHeader() {
  if (m_selection.namesData()) {
    for (size_t i = 0; i < m_selection.columns.size(); ++i) {
      if (i > 0) {
        m_out->AppendChar(',');
      }
      const wql::SelectedColumn& column = m_selection.columns[i];
      m_out->AppendUtf16(column.isData() ? kDataPrefix.toString() + column.dataName
                                         : PropertyName(column.property));
    }
    m_out->AppendAscii("\r\n");
    return;
  }
  const std::vector<Property>& properties = m_selection.properties;
  for (size_t i = 0; i < properties.size(); ++i) {
    if (i > 0) {
      m_out->AppendChar(',');
    }
    m_out->AppendUtf16(PropertyName(properties[i]));
  }
  m_out->AppendAscii("\r\n");
}

inline void CsvRecordWriter::WriteProperty(Utf8Buffer* out, const evtx::EvtxEvent* event,
                                           const EventObject& object, Property property) {
  if (m_selection.localTimes && IsTimeProperty(property)) [[unlikely]] {
    char room[32];
    char local[25];
    if (m_local.Convert(CimTimeText(event, object, property, &m_scratch, room), local)) {
      out->AppendAscii(std::string_view(local, sizeof local));
      return;
    }
  }
  if (event) {
    if (const evtx::DirectProperty direct = event->Direct(property);
        direct.kind != evtx::DirectProperty::Kind::Other) {
      AppendCsvDirect(out, direct, &m_repeated);
      return;
    }
  }
  AppendCsvValue(out, ReadProperty(object, property, m_scratch));
}

// The words of the record's templates: the fields the template fixes as bytes with their
// separators, and what stands between the data items' values in the Message; each value of the
// record is written from its type straight into the bytes.
bool CsvRecordWriter::WriteWorded(const EventObject& object, const evtx::EvtxEvent& event) {
  const evtx::Template* system = event.DirectTemplate();
  const evtx::Template* items = system ? event.DirectItemValues(&m_itemValues, &m_binary) : nullptr;
  if (!items || !event.DirectSystemNumbers(&m_numbers)) {
    return false;
  }
  TemplateWords& itemWords = m_words(*items);
  if (!itemWords.itemsMade && !MakeItemWords(event, &itemWords)) {
    return false;
  }
  if (!m_texts.Encode(m_itemValues, 0, '\n', [](QStringView text, Utf8Buffer* out) {
        if (Utf8Buffer::CsvNeedsQuotes(text)) {
          out->AppendCsvQuoted(text);
          return true;
        }
        out->AppendUtf16(text);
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
    }
  };
  const auto time = [this](evtx::CimTimeWriter& writer, quint64 fileTime) {
    m_out->AppendWritten(evtx::CimTimeWriter::kCimLength, [&](char* out) {
      writer.WriteAscii(fileTime, out);
      return out + evtx::CimTimeWriter::kCimLength;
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
      WriteProperty(m_out, &event, object, property);
      continue;
    }
    switch (property) {
      case Property::InsertionStrings:
        if (count > 1 || m_texts.special()) {
          m_out->AppendChar('"');
          m_texts.PutAll(m_out);
          m_out->AppendChar('"');
        } else if (count == 1) {
          m_texts.PutAll(m_out);
        }
        break;
      case Property::Message: {
        if (count == 0) {
          break;
        }
        const bool quoted = count > 1 || itemWords.namesQuoted || m_texts.special();
        if (quoted) {
          m_out->AppendChar('"');
        }
        for (const TemplateWords::Step& line : itemWords.message) {
          itemWords.Put(m_out, line);
          if (line.index != TemplateWords::kNone) {
            m_texts.PutBare(m_out, line.index);
          }
        }
        if (quoted) {
          m_out->AppendChar('"');
        }
        break;
      }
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
        m_out->AppendAscii(m_numbers.type);
        break;
      case Property::TimeGenerated:
        if (m_numbers.generated) {
          time(m_generated, *m_numbers.generated);
        }
        break;
      case Property::TimeWritten:
        time(m_written, m_numbers.written);
        break;
      case Property::Data:
        if (m_binary) {
          m_out->AppendHex(m_binary->data(), m_binary->size());
        }
        break;
      case Property::Logfile:
        if (event.logfile().constData() != m_logfile.constData()) {
          m_logfile = event.logfile();
          m_logfileText.clear();
          WriteProperty(&m_logfileText, &event, object, Property::Logfile);
        }
        m_out->AppendAscii(std::string_view(m_logfileText.data(), m_logfileText.size()));
        break;
      case Property::User:
        WriteUser(object, event);
        break;
      default:
        WriteProperty(m_out, &event, object, property);
        break;
    }
  }
  m_out->AppendAscii("\r\n");
  return true;
}

// The User, looked up again only when its SID changes.
void CsvRecordWriter::WriteUser(const EventObject& object, const evtx::EvtxEvent& event) {
  std::span<const uchar> sid;
  switch (event.DirectUserSid(&sid)) {
    case evtx::EvtxEvent::UserSid::Null:
      return;
    case evtx::EvtxEvent::UserSid::Other:
      WriteProperty(m_out, &event, object, Property::User);
      return;
    case evtx::EvtxEvent::UserSid::Sid:
      break;
  }
  if (!m_userKnown || !std::equal(sid.begin(), sid.end(), m_userSid.begin(), m_userSid.end())) {
    m_userSid.assign(sid.begin(), sid.end());
    m_userText.clear();
    WriteProperty(&m_userText, &event, object, Property::User);
    m_userKnown = true;
  }
  m_out->AppendAscii(std::string_view(m_userText.data(), m_userText.size()));
}

void CsvRecordWriter::MakeSystemWords(const EventObject& object, const evtx::EvtxEvent& event,
                                      TemplateWords* target) {
  Utf8Buffer words = target->Begin();
  size_t from = words.size();
  const std::vector<Property>& properties = m_selection.properties;
  for (size_t i = 0; i < properties.size(); ++i) {
    if (i > 0) {
      words.AppendChar(',');
    }
    if (event.DirectFixed(properties[i])) {
      WriteProperty(&words, &event, object, properties[i]);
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

// The Message's "Name: value" lines, as AppendCsvParts writes them, between the values; false
// where the record does not name its items directly.
bool CsvRecordWriter::MakeItemWords(const evtx::EvtxEvent& event, TemplateWords* target) {
  const std::span<const evtx::TextPart> names = event.DirectItemNames();
  if (names.size() != m_itemValues.size() ||
      event.Direct(Property::InsertionStrings).kind == evtx::DirectProperty::Kind::Other) {
    return false;
  }
  Utf8Buffer words = target->Begin();
  size_t from = words.size();
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      words.AppendAscii("\r\n");
    }
    if (names[i].kind == PartKind::Ascii) {
      words.AppendAscii(names[i].Ascii());  // with its ": "
    } else if (names[i].length != 0) {
      // A name that needs the quotes makes the field quoted; one that does not is the same
      // bytes either way.
      target->namesQuoted |= Utf8Buffer::CsvNeedsQuotes(names[i].Utf16());
      words.AppendCsvQuoted(names[i].Utf16());
      words.AppendAscii(": ");
    }
    TemplateWords::AddStep(&target->message, words, &from, quint32(i));
  }
  target->Keep(words);
  target->itemsMade = true;
  return true;
}

void CsvRecordWriter::Write(const EventObject& object) {
  const evtx::EvtxEvent* event = m_evtxEvent(object);
  m_repeated.Clear();
  if (event && !m_selection.namesData() && !m_selection.logList && WriteWorded(object, *event)) {
    return;
  }
  if (m_selection.namesData()) {
    for (size_t i = 0; i < m_selection.columns.size(); ++i) {
      if (i > 0) {
        m_out->AppendChar(',');
      }
      const wql::SelectedColumn& column = m_selection.columns[i];
      if (column.isData()) {
        AppendCsvValue(m_out, object.GetData(column.dataName));
      } else {
        WriteProperty(m_out, event, object, column.property);
      }
    }
    m_out->AppendAscii("\r\n");
    return;
  }
  const std::vector<Property>& properties = m_selection.properties;
  for (size_t i = 0; i < properties.size(); ++i) {
    if (i > 0) {
      m_out->AppendChar(',');
    }
    WriteProperty(m_out, event, object, properties[i]);
  }
  m_out->AppendAscii("\r\n");
}

}  // namespace corvane::cli
