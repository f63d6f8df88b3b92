// The event XML writer, and the elements of objects that have no event XML of their own.
#include "cli/xmlrecordwriter.h"

#include "cli/cimtime.h"
#include "cli/textparts.h"

namespace corvane::cli {

namespace {

// A log of Win32_NTEventlogFile: its name and size as attributes, those selected.
void AppendLogXml(QString* out, const EventObject& object,
                  const std::vector<Property>& properties) {
  *out += QLatin1String("<Log");
  for (Property property : properties) {
    if (property == Property::LogfileName) {
      *out += QStringLiteral(" Name=\"%1\"").arg(object.Get(property).text().toHtmlEscaped());
    } else if (property == Property::FileSize) {
      *out += QStringLiteral(" FileSize=\"%1\"").arg(object.Get(property).integer());
    }
  }
  *out += QLatin1String(" />\n");
}

}  // namespace

XmlRecordWriter::XmlRecordWriter(const RecordSelection& selection, Utf8Buffer* out)
    : m_selection(selection), m_out(out), m_xml(*out) {
  // Each property's tags, worded once.
  for (Property property : selection.properties) {
    const QByteArray name = PropertyName(property).toLatin1();
    m_tags.push_back({"  <" + name.toStdString() + ">", "</" + name.toStdString() + ">\n"});
  }
}

// One element per item of a text array, one for any other value; none for Null.
void XmlRecordWriter::AppendProperty(const evtx::EvtxEvent* event, const EventObject& object,
                                     Property property, const Tags& tags) {
  if (m_selection.localTimes && IsTimeProperty(property)) [[unlikely]] {
    char room[32];
    char local[25];
    if (m_local.Convert(CimTimeText(event, object, property, &m_scratch, room), local)) {
      m_out->AppendAscii(tags.open);
      m_out->AppendAscii(std::string_view(local, sizeof local));
      m_out->AppendAscii(tags.close);
      return;
    }
  }
  if (event) {
    const evtx::DirectProperty direct = event->Direct(property);
    using Kind = evtx::DirectProperty::Kind;
    if (direct.kind != Kind::Other) {
      const auto parts = [&](std::span<const evtx::TextPart> text) {
        m_out->AppendAscii(tags.open);
        for (const evtx::TextPart& part : text) {
          switch (part.kind) {
            case PartKind::Ascii:
              AppendAsciiPart(m_out, part);
              break;
            case PartKind::LineEnd:
              m_out->AppendAscii("\r\n");
              break;
            case PartKind::Utf16:
              m_out->AppendXmlTextVisible(part.Utf16());
              break;
          }
        }
        m_out->AppendAscii(tags.close);
      };
      switch (direct.kind) {
        case Kind::Null:
        case Kind::Other:
          return;
        case Kind::Integer:
          m_out->AppendAscii(tags.open);
          m_out->AppendInteger(direct.integer);
          m_out->AppendAscii(tags.close);
          return;
        case Kind::Text:
          parts(direct.parts);
          return;
        case Kind::Bytes:
          m_out->AppendAscii(tags.open);
          m_out->AppendHex(direct.bytes.data(), direct.bytes.size());
          m_out->AppendAscii(tags.close);
          return;
        case Kind::Items: {
          quint32 from = 0;
          for (const quint32 end : direct.itemEnds) {
            parts(direct.parts.subspan(from, end - from));
            from = end;
          }
          return;
        }
      }
    }
  }
  const Value& value = ReadProperty(object, property, m_scratch);
  switch (value.kind()) {
    case Value::Kind::Null:
      return;
    case Value::Kind::Integer:
      m_out->AppendAscii(tags.open);
      m_out->AppendInteger(value.integer());
      m_out->AppendAscii(tags.close);
      return;
    case Value::Kind::Text:
      m_out->AppendAscii(tags.open);
      m_out->AppendXmlTextVisible(value.text());
      m_out->AppendAscii(tags.close);
      return;
    case Value::Kind::Bytes:
      m_out->AppendAscii(tags.open);
      m_out->AppendHex(value.bytes());
      m_out->AppendAscii(tags.close);
      return;
    case Value::Kind::TextArray:
      for (const QString& item : value.textArray()) {
        m_out->AppendAscii(tags.open);
        m_out->AppendXmlTextVisible(item);
        m_out->AppendAscii(tags.close);
      }
      return;
  }
}

void XmlRecordWriter::Write(const EventObject& object) {
  const evtx::EvtxEvent* event = m_evtxEvent(object);
  if (m_selection.allProperties && event && event->record()) {
    m_xml.Write(*event->record());
    return;
  }
  if (m_selection.logList) {
    m_text.resize(0);
    AppendLogXml(&m_text, object, m_selection.properties);
    m_out->AppendUtf16(m_text);
    return;
  }
  m_out->AppendAscii("<Event>\n");
  for (size_t i = 0; i < m_selection.properties.size(); ++i) {
    AppendProperty(event, object, m_selection.properties[i], m_tags[i]);
  }
  if (m_selection.namesData()) {
    // The data items the list names: one Data element per value.
    m_out->AppendAscii("  <EventData>\n");
    for (const EventDataItems::Named& item : m_data.Only(object, m_selection.dataNames)) {
      for (const EventDataItems::Text& value : item.values) {
        m_out->AppendAscii("    <Data Name=\"");
        m_out->AppendXmlEscaped(item.name.utf16, true);
        m_out->AppendAscii("\">");
        m_out->AppendXmlTextVisible(value.utf16);
        m_out->AppendAscii("</Data>\n");
      }
    }
    m_out->AppendAscii("  </EventData>\n");
  }
  m_out->AppendAscii("</Event>\n");
}

}  // namespace corvane::cli
