// The CSV writer: every field straight into the bytes, an EVTX event's from its record.
#include "cli/csvrecordwriter.h"

#include "cli/cimtime.h"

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

inline void CsvRecordWriter::WriteProperty(const evtx::EvtxEvent* event, const EventObject& object,
                                           Property property) {
  if (m_selection.localTimes && IsTimeProperty(property)) [[unlikely]] {
    char room[32];
    char local[25];
    if (m_local.Convert(CimTimeText(event, object, property, &m_scratch, room), local)) {
      m_out->AppendAscii(std::string_view(local, sizeof local));
      return;
    }
  }
  if (event) {
    if (const evtx::DirectProperty direct = event->Direct(property);
        direct.kind != evtx::DirectProperty::Kind::Other) {
      AppendCsvDirect(m_out, direct, &m_repeated);
      return;
    }
  }
  AppendCsvValue(m_out, ReadProperty(object, property, m_scratch));
}

void CsvRecordWriter::Write(const EventObject& object) {
  const evtx::EvtxEvent* event = m_evtxEvent(object);
  m_repeated.Clear();
  if (m_selection.namesData()) {
    for (size_t i = 0; i < m_selection.columns.size(); ++i) {
      if (i > 0) {
        m_out->AppendChar(',');
      }
      const wql::SelectedColumn& column = m_selection.columns[i];
      if (column.isData()) {
        AppendCsvValue(m_out, object.GetData(column.dataName));
      } else {
        WriteProperty(event, object, column.property);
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
    WriteProperty(event, object, properties[i]);
  }
  m_out->AppendAscii("\r\n");
}

}  // namespace corvane::cli
