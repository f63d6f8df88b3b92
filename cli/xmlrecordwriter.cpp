// The event XML writer, and the elements of objects that have no event XML of their own.
#include "cli/xmlrecordwriter.h"

#include "cli/cimtime.h"

namespace corvane::cli {

namespace {

QString ValueAsText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return {};
    case Value::Kind::Integer:
      return QString::number(value.integer());
    case Value::Kind::Text:
      return value.text();
    case Value::Kind::Bytes:
      return QString::fromLatin1(value.bytes().toHex().toUpper());
    case Value::Kind::TextArray:
      return value.textArray().join(QLatin1Char('\n'));
  }
  return {};
}

// XML character data; control characters that XML 1.0 cannot carry are written as \xNN.
void AppendXmlText(QString* out, QStringView text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    switch (u) {
      case u'<':
        *out += QLatin1String("&lt;");
        break;
      case u'>':
        *out += QLatin1String("&gt;");
        break;
      case u'&':
        *out += QLatin1String("&amp;");
        break;
      default:
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') {
          *out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
          *out += c;
        }
    }
  }
}

// An event that has no event XML of its own (a journal entry): one element per property.
void AppendPropertiesXml(QString* out, const EventObject& object,
                         const std::vector<Property>& properties, LocalTimes* local) {
  *out += QLatin1String("<Event>\n");
  for (Property property : properties) {
    Value value = object.Get(property);
    if (local && IsTimeProperty(property) && value.kind() == Value::Kind::Text) {
      char room[32];
      char shifted[25];
      const QString& text = value.text();
      if (text.size() <= qsizetype(sizeof room)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
          room[i] = text[i].unicode() < 0x80 ? char(text[i].unicode()) : '?';
        }
        if (local->Convert(std::string_view(room, size_t(text.size())), shifted)) {
          value = QString::fromLatin1(shifted, sizeof shifted);
        }
      }
    }
    if (value.isNull()) {
      continue;
    }
    const QString name = PropertyName(property);
    if (value.kind() == Value::Kind::TextArray) {
      for (const QString& item : value.textArray()) {
        *out += QLatin1String("  <") + name + QLatin1Char('>');
        AppendXmlText(out, item);
        *out += QLatin1String("</") + name + QLatin1String(">\n");
      }
      continue;
    }
    *out += QLatin1String("  <") + name + QLatin1Char('>');
    AppendXmlText(out, value.kind() == Value::Kind::Integer ? QString::number(value.integer())
                                                            : ValueAsText(value));
    *out += QLatin1String("</") + name + QLatin1String(">\n");
  }
  *out += QLatin1String("</Event>\n");
}

// The data items a select list names, after the properties: one Data element per value.
void AppendDataXml(QString* out, const std::vector<EventDataItems::Named>& items) {
  *out += QLatin1String("  <EventData>\n");
  for (const EventDataItems::Named& item : items) {
    for (QStringView value : item.values) {
      *out += QLatin1String("    <Data Name=\"") + item.name.toString().toHtmlEscaped() +
              QLatin1String("\">");
      AppendXmlText(out, value);
      *out += QLatin1String("</Data>\n");
    }
  }
  *out += QLatin1String("  </EventData>\n");
}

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

void XmlRecordWriter::Write(const EventObject& object) {
  const evtx::EvtxEvent* event = m_evtxEvent(object);
  if (m_selection.allProperties && event && event->record()) {
    m_xml.Write(*event->record());
    return;
  }
  m_text.resize(0);
  if (m_selection.logList) {
    AppendLogXml(&m_text, object, m_selection.properties);
  } else {
    AppendPropertiesXml(&m_text, object, m_selection.properties,
                        m_selection.localTimes ? &m_local : nullptr);
    if (m_selection.namesData()) {
      // Inside the Event element, before its end tag.
      m_text.chop(qsizetype(sizeof("</Event>\n") - 1));
      AppendDataXml(&m_text, m_data.Only(object, m_selection.dataNames));
      m_text += QLatin1String("</Event>\n");
    }
  }
  m_out->AppendUtf16(m_text);
}

}  // namespace corvane::cli
