// The response reader: a small state machine over QXmlStreamReader's tokens. Each element is
// classified once, from its parent's kind and its own name, so the per-item work is a few
// comparisons and the text of each property.
#include "events/source/wsman/responsereader.h"

#include "events/source/wsman/cimdatetime.h"
#include "events/source/wsman/wsmannames.h"

#include <algorithm>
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
    case Property::NumberOfRecords:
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

// Empties a text and keeps its buffer, where it has one of its own (resize allocates for a
// null string).
void EmptyKeepingBuffer(QString& text) {
  if (!text.isEmpty()) {
    text.resize(0);
  }
}

// Plain digits, nearly every number an answer holds, read without the locale's machinery;
// nullopt for anything else, which QString's own conversion then judges.
std::optional<qint64> PlainDigits(QStringView text) {
  if (text.isEmpty() || text.size() > 18) {
    return std::nullopt;
  }
  qint64 number = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < u'0' || u > u'9') {
      return std::nullopt;
    }
    number = number * 10 + (u - u'0');
  }
  return number;
}

// Properties that take a few distinct values in a whole log.
bool FewValues(Property property) {
  switch (property) {
    case Property::CategoryString:
    case Property::ComputerName:
    case Property::Logfile:
    case Property::SourceName:
    case Property::Type:
    case Property::User:
    case Property::LogfileName:
      return true;
    default:
      return false;
  }
}

}  // namespace

ResponseReader::ResponseReader(EventClass queryClass, QString computer)
    : m_queryClass(queryClass), m_computer(std::move(computer)) {
  m_path.reserve(16);
}

void ResponseReader::ResetState() {
  m_path.clear();
  m_text.clear();
  m_property.reset();
  m_repeats = false;
  m_remembering = false;
  m_context.clear();
  m_endOfSequence = false;
  m_inFault = false;
  m_partialFault = Fault();
  m_fault.reset();
}

void ResponseReader::Reset() {
  ResetState();
  m_scanner.Clear();
  m_fast = true;
  m_itemsGiven = 0;
  m_itemsToSkip = 0;
  m_nextName = 0;
  m_xml.clear();
  m_whole.clear();
  m_controls.Reset();
  m_noMoreData = false;
  m_error.reset();
}

void ResponseReader::AddData(QByteArrayView bytes) {
  if (m_fast) {
    m_scanner.AddData(bytes);
  } else {
    m_whole.append(bytes.data(), bytes.size());
  }
}

void ResponseReader::EndOfData() {
  m_noMoreData = true;
  if (m_fast) {
    m_scanner.EndOfData();
  } else {
    FeedWhole();
  }
}

void ResponseReader::FeedWhole() {
  m_xml.addData(m_controls.Feed(m_whole, true));
  m_whole = QByteArray();
}

void ResponseReader::SwitchToXml() {
  // The full parser reads the answer from its start and passes over the items already given,
  // so the caller sees one walk whichever reader gives each item.
  ResetState();
  m_xml.clear();
  m_controls.Reset();
  m_whole = m_scanner.bytes();
  m_scanner.Clear();
  m_fast = false;
  m_itemsToSkip = m_itemsGiven;
  if (m_noMoreData) {
    FeedWhole();
  }
}

ResponseReader::Step ResponseReader::Fail(Error error) {
  m_error = std::move(error);
  return Step::Failed;
}

void ResponseReader::RestoreControls(QString& text) const {
  // Only the full parser's path turns control characters into pairs.
  if (!m_fast && m_controls.used()) {
    ControlCharacters::Restore(text);
  }
}

std::optional<Property> ResponseReader::PropertyNamed(QStringView name) {
  return PropertyFromName(m_item.eventClass(), name);
}

std::optional<Property> ResponseReader::PropertyNamed(QLatin1StringView name) {
  // The items of an answer name their properties in the same order: the entry found last is
  // the next one again for the repeated elements of an array, else the entry after it nearly
  // always is.
  const QByteArrayView bytes(name.data(), name.size());
  const EventClass eventClass = m_item.eventClass();
  const size_t count = m_names.size();
  for (size_t tried = 0; tried < count; ++tried) {
    const size_t at = (m_nextName + count - 1 + tried) % count;
    const NamedProperty& entry = m_names[at];
    if (entry.eventClass == eventClass && entry.name.size() == bytes.size() &&
        SameBytes(entry.name.constData(), bytes.data(), bytes.size())) {
      m_nextName = at + 1;
      return entry.property;
    }
  }
  const std::optional<Property> property = PropertyFromName(eventClass, QString(name));
  if (m_names.size() < 64) {
    m_names.push_back({eventClass, bytes.toByteArray(), property});
    m_nextName = m_names.size();
  }
  return property;
}

std::optional<EventClass> ResponseReader::ClassNamed(QLatin1StringView name) {
  const QByteArrayView bytes(name.data(), name.size());
  if (m_className != bytes) {
    m_className = bytes.toByteArray();
    m_classOfName = ClassFromName(QString(name));
  }
  return m_classOfName;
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

template <typename View, typename Nil>
ResponseReader::Tag ResponseReader::Classify(Tag parent, View ns, View name, Nil nil) {
  using L = QLatin1StringView;
  switch (parent) {
    case Tag::Envelope:
      if (ns == L(kSoapNs)) {
        if (name == L("Body")) {
          return Tag::Body;
        }
        if (name == L("Header")) {
          return Tag::Header;
        }
      }
      return Tag::Other;
    case Tag::Body:
      if (ns == L(kEnumerationNs) &&
          (name == L("EnumerateResponse") || name == L("PullResponse"))) {
        return Tag::Response;
      }
      if (ns == L(kSoapNs) && name == L("Fault")) {
        m_inFault = true;
        return Tag::Fault;
      }
      return Tag::Other;
    case Tag::Response:
      if (name == L("EnumerationContext")) {
        m_context.clear();
        return Tag::Context;
      }
      if (name == L("Items")) {
        return Tag::Items;
      }
      if (name == L("EndOfSequence")) {
        m_endOfSequence = true;
      }
      return Tag::Other;
    case Tag::Items: {
      const std::optional<EventClass> named = ClassNamed(name);
      m_item.Reset(named.value_or(m_queryClass));
      m_hasBytes = false;
      m_hasStrings = false;
      return Tag::Item;
    }
    case Tag::Item: {
      m_property = PropertyNamed(name);
      if (!m_property) {
        return Tag::Other;  // a property the program does not read (EventType, ...)
      }
      m_nil = nil();
      m_wrapped = false;
      m_textRuns = 0;
      m_repeats = false;
      m_remembering = false;
      EmptyKeepingBuffer(m_text);  // the buffer a number left serves the next text
      return Tag::Property;
    }
    case Tag::Property:
      m_wrapped = true;
      EmptyKeepingBuffer(m_text);
      return Tag::Wrapped;
    case Tag::Fault:
      if (name == L("Code")) {
        return Tag::Code;
      }
      if (name == L("Reason")) {
        return Tag::Reason;
      }
      return name == L("Detail") ? Tag::Detail : Tag::Other;
    case Tag::Code:
    case Tag::Subcode:
      if (name == L("Value")) {
        m_text.clear();
        return parent == Tag::Code ? Tag::CodeValue : Tag::SubcodeValue;
      }
      // Only the first subcode level is kept: it names the WS-Management fault.
      return name == L("Subcode") && parent == Tag::Code ? Tag::Subcode : Tag::Other;
    case Tag::Reason:
      if (name == L("Text") && m_partialFault.reason.isEmpty()) {
        m_text.clear();
        return Tag::ReasonText;
      }
      return Tag::Other;
    case Tag::Detail:
      return ns == L(kWsmanFaultNs) && name == L("WSManFault") ? Tag::WsmanFault : Tag::Other;
    case Tag::WsmanFault:
      if (name == L("Message")) {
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

std::optional<ResponseReader::Step> ResponseReader::End() {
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
      if (m_itemsToSkip > 0) {
        --m_itemsToSkip;  // given before the full parser took over
        break;
      }
      ++m_itemsGiven;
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
      RestoreControls(m_text);
      m_partialFault.reason = m_text;
      break;
    case Tag::FaultMessage:
      if (m_path.back() != Tag::FaultMessage) {
        RestoreControls(m_text);
        m_partialFault.message = m_text;
      }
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
  return std::nullopt;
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
  if (kind == Kind::Text || kind == Kind::TextArray) {
    RestoreControls(m_text);
  }
  switch (kind) {
    case Kind::Text: {
      Value& slot = m_item.Slot(property);
      if (m_repeats) {
        slot = m_last[size_t(property)].text;
      } else if (m_text.isEmpty()) {
        slot = QString();  // the buffer stays for the next text
      } else {
        slot = std::exchange(m_text, QString());
      }
      if (m_remembering) {
        m_last[size_t(property)].text = slot.text();
        m_last[size_t(property)].known = true;
      }
      return true;
    }
    case Kind::Integer: {
      // The text is read, not kept: its buffer stays for the next number.
      std::optional<qint64> number = PlainDigits(m_text);
      if (!number) {
        bool ok = false;
        number = QStringView(m_text).trimmed().toLongLong(&ok);
        if (!ok) {
          return bad(QStringLiteral("a whole number"));
        }
      }
      m_item.Slot(property) = *number;
      EmptyKeepingBuffer(m_text);
      return true;
    }
    case Kind::DateTime: {
      if (IsWmiDateTime(m_text)) {
        m_item.Slot(property) = std::exchange(m_text, QString());
      } else if (!WmiDateTime(m_text, m_item.Slot(property).MutableText())) {
        m_item.Slot(property) = Value();
        return bad(QStringLiteral("a date and time"));
      }
      EmptyKeepingBuffer(m_text);
      return true;
    }
    case Kind::ByteArray: {
      std::optional<qint64> byte = PlainDigits(m_text);
      if (!byte) {
        bool ok = false;
        byte = QStringView(m_text).trimmed().toUInt(&ok);
        if (!ok) {
          byte.reset();
        }
      }
      if (!byte || *byte > 255) {
        return bad(QStringLiteral("a byte"));
      }
      EmptyKeepingBuffer(m_text);
      if (!m_hasBytes) {
        m_bytes.clear();
        m_hasBytes = true;
      }
      m_bytes.append(char(*byte));
      return true;
    }
    case Kind::TextArray:
      if (!m_hasStrings) {
        m_strings.clear();
        m_hasStrings = true;
      }
      m_strings.append(std::exchange(m_text, QString()));
      return true;
  }
  return true;
}

ResponseReader::Step ResponseReader::Next() {
  if (m_error) {
    return Step::Failed;
  }
  if (m_fast) {
    if (const std::optional<Step> step = NextFast()) {
      return *step;
    }
    SwitchToXml();
  }
  return NextXml();
}

std::optional<ResponseReader::Step> ResponseReader::NextFast() {
  for (;;) {
    switch (m_scanner.Next()) {
      case XmlScanner::Token::StartElement:
        if (m_path.empty()) {
          if (m_scanner.namespaceUri() != QLatin1StringView(kSoapNs) ||
              m_scanner.name() != QLatin1StringView("Envelope")) {
            return std::nullopt;  // the full parser words what came instead
          }
          m_path.push_back(Tag::Envelope);
          break;
        }
        m_path.push_back(Classify(m_path.back(), m_scanner.namespaceUri(), m_scanner.name(),
                                  [this] { return m_scanner.nil(); }));
        break;
      case XmlScanner::Token::Text:
        if (!m_path.empty() && Collecting(m_path.back())) {
          CollectFast();
        }
        break;
      case XmlScanner::Token::EndElement:
        if (const std::optional<Step> step = End()) {
          return step;
        }
        break;
      case XmlScanner::Token::EndDocument:
        return Step::Done;
      case XmlScanner::Token::NeedData:
        return Step::NeedData;
      case XmlScanner::Token::Unusual:
        return std::nullopt;
    }
  }
}

void ResponseReader::CollectFast() {
  if (m_path.back() != Tag::Property || !FewValues(*m_property)) {
    m_scanner.AppendText(m_text);
    return;
  }
  // The computer, the log, the source and the type repeat from item to item: a text with the
  // bytes of the last one shares its string rather than making one of its own.
  LastValue& last = m_last[size_t(*m_property)];
  const std::optional<QByteArrayView> plain = m_scanner.plainText();
  if (++m_textRuns == 1 && plain) {
    if (last.known && last.bytes == *plain) {
      m_repeats = true;
      return;
    }
    last.bytes.resize(plain->size());  // keeps its buffer
    std::copy(plain->begin(), plain->end(), last.bytes.begin());
    last.known = false;
    m_remembering = true;
  } else if (m_textRuns > 1) {
    // A second run (CDATA after text, ...): the value is no longer one plain run.
    if (m_repeats) {
      m_text = last.text;
      m_repeats = false;
    }
    m_remembering = false;
  }
  m_scanner.AppendText(m_text);
}

ResponseReader::Step ResponseReader::NextXml() {
  if (!m_noMoreData) {
    return Step::NeedData;
  }
  for (;;) {
    const QXmlStreamReader::TokenType token = m_xml.readNext();
    switch (token) {
      case QXmlStreamReader::StartElement: {
        if (m_path.empty()) {
          if (m_xml.namespaceUri() != QLatin1StringView(kSoapNs) ||
              m_xml.name() != QLatin1StringView("Envelope")) {
            return Fail(Error{ErrorCode::DamagedData,
                              QStringLiteral("%1 did not answer with a SOAP envelope but with "
                                             "\"%2\"; it may not be a WS-Management service.")
                                  .arg(m_computer, m_xml.qualifiedName().toString())});
          }
          m_path.push_back(Tag::Envelope);
          break;
        }
        m_path.push_back(Classify(m_path.back(), m_xml.namespaceUri(), m_xml.name(), [this] {
          return m_xml.attributes().value(QLatin1StringView(kSchemaInstanceNs),
                                          QLatin1StringView("nil")) == u"true";
        }));
        break;
      }
      case QXmlStreamReader::Characters:
        if (!m_path.empty() && Collecting(m_path.back())) {
          m_text += m_xml.text();
        }
        break;
      case QXmlStreamReader::EndElement:
        if (const std::optional<Step> step = End()) {
          return *step;
        }
        break;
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
