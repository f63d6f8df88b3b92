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
  if (!m_worded.Read(event)) {
    return false;
  }
  TemplateWords& itemWords = m_worded.words(*m_worded.items);
  if (!itemWords.itemsMade && !MakeItemWords(event, &itemWords)) {
    return false;
  }
  if (!m_worded.texts.Encode(m_worded.itemValues, 0, '\n', [](QStringView text, Utf8Buffer* out) {
        if (Utf8Buffer::CsvNeedsQuotes(text)) {
          out->AppendCsvQuoted(text);
          return true;
        }
        out->AppendUtf16(text);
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
      WriteProperty(m_out, &event, object, property);
      continue;
    }
    switch (property) {
      case Property::InsertionStrings:
        if (count > 1 || m_worded.texts.special()) {
          m_out->AppendChar('"');
          m_worded.texts.PutAll(m_out);
          m_out->AppendChar('"');
        } else if (count == 1) {
          m_worded.texts.PutAll(m_out);
        }
        break;
      case Property::Message: {
        if (count == 0) {
          break;
        }
        const bool quoted = count > 1 || itemWords.namesQuoted || m_worded.texts.special();
        if (quoted) {
          m_out->AppendChar('"');
        }
        for (const TemplateWords::Step& line : itemWords.message) {
          itemWords.Put(m_out, line);
          if (line.index != TemplateWords::kNone) {
            m_worded.texts.PutBare(m_out, line.index);
          }
        }
        if (quoted) {
          m_out->AppendChar('"');
        }
        break;
      }
      case Property::Logfile:
        m_worded.PutLogfile(m_out, event, [&](Utf8Buffer* out) {
          WriteProperty(out, &event, object, Property::Logfile);
        });
        break;
      case Property::User:
        m_worded.PutUser(m_out, event, {}, [&](Utf8Buffer* out) {
          WriteProperty(out, &event, object, Property::User);
        });
        break;
      default:
        if (!m_worded.PutNumbers(m_out, property, 0, {})) {
          WriteProperty(m_out, &event, object, property);
        }
        break;
    }
  }
  m_out->AppendAscii("\r\n");
  return true;
}

void CsvRecordWriter::MakeSystemWords(const EventObject& object, const evtx::EvtxEvent& event,
                                      TemplateWords* target) {
  RecordWords::MakeSystem(
      event, m_selection.properties, target,
      [](size_t i, Utf8Buffer* words) {
        if (i > 0) {
          words->AppendChar(',');
        }
      },
      [&](Utf8Buffer* words, Property property) {
        WriteProperty(words, &event, object, property);
      });
}

// The Message's "Name: value" lines, as AppendCsvParts writes them, between the values; false
// where the record does not name its items directly.
bool CsvRecordWriter::MakeItemWords(const evtx::EvtxEvent& event, TemplateWords* target) {
  const std::span<const evtx::TextPart> names = event.DirectItemNames();
  if (names.size() != m_worded.itemValues.size() ||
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
