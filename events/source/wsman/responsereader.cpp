// The response reader: a small state machine over QXmlStreamReader's tokens. Each element is
// classified once, from its parent's kind and its own name, so the per-item work is a few
// comparisons and the text of each property.
#include "events/source/wsman/responsereader.h"

#include "events/source/wsman/cimdatetime.h"
#include "events/source/wsman/wsmannames.h"

#include <utility>

namespace corvane::wsman {
namespace {

enum class Kind { Text, Integer, DateTime, ByteArray, TextArray };

Kind KindOf(Property property) {
  switch (property) {
    case Property::Category:
    case Property::EventCode:
    case Property::EventIdentifier:
    case Property::RecordNumber:
    case Property::FileSize:
      return Kind::Integer;
    case Property::TimeGenerated:
    case Property::TimeWritten:
      return Kind::DateTime;
    case Property::Data:
      return Kind::ByteArray;
    case Property::InsertionStrings:
      return Kind::TextArray;
    default:
      return Kind::Text;
  }
}

// "w:AccessDenied" -> "AccessDenied": the subcodes that matter are unique by their local name.
QString LocalPart(const QString& qualifiedName) {
  const QString trimmed = qualifiedName.trimmed();
  return trimmed.mid(trimmed.lastIndexOf(u':') + 1);
}

// Already the WMI text: "yyyymmddHHMMSS.ffffff" and a signed three-digit offset.
bool IsWmiDateTime(QStringView text) {
  if (text.size() != 25 || text[14] != u'.' || (text[21] != u'+' && text[21] != u'-')) {
    return false;
  }
  for (qsizetype i = 0; i < 25; ++i) {
    if (i != 14 && i != 21 && (text[i] < u'0' || text[i] > u'9')) {
      return false;
    }
  }
  return true;
}

}  // namespace

ResponseReader::ResponseReader(EventClass queryClass, QString computer)
    : m_queryClass(queryClass), m_computer(std::move(computer)) {
  m_path.reserve(16);
}

void ResponseReader::Reset() {
  m_xml.clear();
  m_controls.Reset();
  m_noMoreData = false;
  m_path.clear();
  m_text.clear();
  m_property.reset();
  m_context.clear();
  m_endOfSequence = false;
  m_inFault = false;
  m_partialFault = Fault();
  m_fault.reset();
  m_error.reset();
}

void ResponseReader::AddData(QByteArrayView bytes) {
  m_xml.addData(m_controls.Feed(bytes, false));
}

void ResponseReader::EndOfData() {
  m_xml.addData(m_controls.Feed({}, true));
  m_noMoreData = true;
}

ResponseReader::Step ResponseReader::Fail(Error error) {
  m_error = std::move(error);
  return Step::Failed;
}

bool ResponseReader::Collecting(Tag tag) const {
  switch (tag) {
    case Tag::Property:
      return !m_wrapped;
    case Tag::Wrapped:
    case Tag::Context:
    case Tag::CodeValue:
    case Tag::SubcodeValue:
    case Tag::ReasonText:
    case Tag::FaultMessage:
      return true;
    default:
      return false;
  }
}

ResponseReader::Tag ResponseReader::Classify(Tag parent) {
  const QStringView name = m_xml.name();
  const QStringView ns = m_xml.namespaceUri();
  switch (parent) {
    case Tag::Envelope:
      if (ns == kSoapNsU) {
        if (name == u"Body") {
          return Tag::Body;
        }
        if (name == u"Header") {
          return Tag::Header;
        }
      }
      return Tag::Other;
    case Tag::Body:
      if (ns == kEnumerationNsU && (name == u"EnumerateResponse" || name == u"PullResponse")) {
        return Tag::Response;
      }
      if (ns == kSoapNsU && name == u"Fault") {
        m_inFault = true;
        return Tag::Fault;
      }
      return Tag::Other;
    case Tag::Response:
      if (name == u"EnumerationContext") {
        m_context.clear();
        return Tag::Context;
      }
      if (name == u"Items") {
        return Tag::Items;
      }
      if (name == u"EndOfSequence") {
        m_endOfSequence = true;
      }
      return Tag::Other;
    case Tag::Items: {
      const std::optional<EventClass> named = ClassFromName(name);
      m_item.Reset(named.value_or(m_queryClass));
      m_hasBytes = false;
      m_hasStrings = false;
      return Tag::Item;
    }
    case Tag::Item: {
      m_property = PropertyFromName(m_item.eventClass(), name);
      if (!m_property) {
        return Tag::Other;  // a property the program does not read (EventType, ...)
      }
      m_nil = m_xml.attributes().value(QLatin1StringView(kSchemaInstanceNs),
                                       QLatin1StringView("nil")) == u"true";
      m_wrapped = false;
      m_text.clear();
      return Tag::Property;
    }
    case Tag::Property:
      m_wrapped = true;
      m_text.clear();
      return Tag::Wrapped;
    case Tag::Fault:
      if (name == u"Code") {
        return Tag::Code;
      }
      if (name == u"Reason") {
        return Tag::Reason;
      }
      return name == u"Detail" ? Tag::Detail : Tag::Other;
    case Tag::Code:
    case Tag::Subcode:
      if (name == u"Value") {
        m_text.clear();
        return parent == Tag::Code ? Tag::CodeValue : Tag::SubcodeValue;
      }
      // Only the first subcode level is kept: it names the WS-Management fault.
      return name == u"Subcode" && parent == Tag::Code ? Tag::Subcode : Tag::Other;
    case Tag::Reason:
      if (name == u"Text" && m_partialFault.reason.isEmpty()) {
        m_text.clear();
        return Tag::ReasonText;
      }
      return Tag::Other;
    case Tag::Detail:
      return ns == kWsmanFaultNsU && name == u"WSManFault" ? Tag::WsmanFault : Tag::Other;
    case Tag::WsmanFault:
      if (name == u"Message") {
        m_text.clear();
        return Tag::FaultMessage;
      }
      return Tag::Other;
    case Tag::FaultMessage:
      return Tag::FaultMessage;  // a ProviderFault and its text belong to the message
    default:
      return Tag::Other;
  }
}

bool ResponseReader::FinishProperty() {
  const Property property = *m_property;
  const Kind kind = KindOf(property);
  const auto bad = [&](const QString& what) {
    m_error = Error{ErrorCode::DamagedData,
                    QStringLiteral("%1 sent \"%2\" as the %3 of an object, which is not %4.")
                        .arg(m_computer, m_text.left(64), PropertyName(property), what)};
    return false;
  };
  if (m_nil) {
    return true;  // Null; an array keeps the elements it has
  }
  if (m_controls.used() && (kind == Kind::Text || kind == Kind::TextArray)) {
    ControlCharacters::Restore(m_text);
  }
  switch (kind) {
    case Kind::Text:
      m_item.Slot(property) = std::exchange(m_text, QString());
      return true;
    case Kind::Integer: {
      bool ok = false;
      const qint64 number = QStringView(m_text).trimmed().toLongLong(&ok);
      if (!ok) {
        return bad(QStringLiteral("a whole number"));
      }
      m_item.Slot(property) = number;
      return true;
    }
    case Kind::DateTime: {
      QString& slot = m_item.Slot(property).MutableText();
      if (IsWmiDateTime(m_text)) {
        slot = m_text;
      } else if (!WmiDateTime(m_text, slot)) {
        m_item.Slot(property) = Value();
        return bad(QStringLiteral("a date and time"));
      }
      return true;
    }
    case Kind::ByteArray: {
      bool ok = false;
      const uint byte = QStringView(m_text).trimmed().toUInt(&ok);
      if (!ok || byte > 255) {
        return bad(QStringLiteral("a byte"));
      }
      if (!m_hasBytes) {
        m_bytes.clear();
        m_hasBytes = true;
      }
      m_bytes.append(char(byte));
      return true;
    }
    case Kind::TextArray:
      if (!m_hasStrings) {
        m_strings.clear();
        m_hasStrings = true;
      }
      m_strings.append(m_text);
      return true;
  }
  return true;
}

ResponseReader::Step ResponseReader::Next() {
  if (m_error) {
    return Step::Failed;
  }
  for (;;) {
    const QXmlStreamReader::TokenType token = m_xml.readNext();
    switch (token) {
      case QXmlStreamReader::StartElement: {
        if (m_path.empty()) {
          if (m_xml.namespaceUri() != kSoapNsU || m_xml.name() != u"Envelope") {
            return Fail(Error{ErrorCode::DamagedData,
                              QStringLiteral("%1 did not answer with a SOAP envelope but with "
                                             "\"%2\"; it may not be a WS-Management service.")
                                  .arg(m_computer, m_xml.qualifiedName().toString())});
          }
          m_path.push_back(Tag::Envelope);
          break;
        }
        m_path.push_back(Classify(m_path.back()));
        break;
      }
      case QXmlStreamReader::Characters:
        if (!m_path.empty() && Collecting(m_path.back())) {
          m_text += m_xml.text();
        }
        break;
      case QXmlStreamReader::EndElement: {
        const Tag tag = m_path.back();
        m_path.pop_back();
        switch (tag) {
          case Tag::Property:
            if (!FinishProperty()) {
              return Step::Failed;
            }
            break;
          case Tag::Item:
            if (m_hasBytes) {
              m_item.Slot(Property::Data) = m_bytes;
            }
            if (m_hasStrings) {
              m_item.Slot(Property::InsertionStrings) = m_strings;
            }
            return Step::Item;
          case Tag::Context:
            m_context = m_text.trimmed();
            break;
          case Tag::CodeValue:
            m_partialFault.code = LocalPart(m_text);
            break;
          case Tag::SubcodeValue:
            m_partialFault.subcode = LocalPart(m_text);
            break;
          case Tag::ReasonText:
            ControlCharacters::Restore(m_text);
            m_partialFault.reason = m_text;
            break;
          case Tag::FaultMessage:
            if (m_path.back() != Tag::FaultMessage) {
              ControlCharacters::Restore(m_text);
              m_partialFault.message = m_text;
            }
            break;
          case Tag::WsmanFault:
            break;
          case Tag::Envelope:
            if (m_inFault) {
              m_fault = m_partialFault;
              return Fail(FaultError(*m_fault, m_computer));
            }
            return Step::Done;
          default:
            break;
        }
        break;
      }
      case QXmlStreamReader::DTD:
        return Fail(Error{ErrorCode::DamagedData,
                          QStringLiteral("%1 sent a document type declaration, which a SOAP "
                                         "message must not hold.")
                              .arg(m_computer)});
      case QXmlStreamReader::EndDocument:
        return Step::Done;
      case QXmlStreamReader::Invalid:
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
          if (!m_noMoreData) {
            return Step::NeedData;
          }
          return Fail(Error{ErrorCode::DamagedData,
                            QStringLiteral("The answer of %1 ended before its end (after %2 "
                                           "bytes).")
                                .arg(m_computer)
                                .arg(m_xml.characterOffset())});
        }
        return Fail(Error{ErrorCode::DamagedData,
                          QStringLiteral("The answer of %1 is not well-formed XML: %2 (line %3, "
                                         "column %4).")
                              .arg(m_computer, m_xml.errorString())
                              .arg(m_xml.lineNumber())
                              .arg(m_xml.columnNumber())});
      default:
        break;
    }
  }
}

}  // namespace corvane::wsman
