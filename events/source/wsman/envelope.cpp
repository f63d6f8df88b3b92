// SOAP envelopes of the enumeration messages, written as text: they are small and fixed, and a
// writer of our own escapes exactly what XML needs.
#include "events/source/wsman/envelope.h"

#include "events/source/wsman/wsmannames.h"

#include <QUuid>

namespace corvane::wsman {
namespace {

// Characters XML 1.0 cannot hold, even escaped: C0 controls other than tab, LF and CR,
// U+FFFE and U+FFFF, and halves of surrogate pairs standing alone.
qsizetype FirstUnwritable(QStringView text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF) {
      return i;
    }
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        ++i;
        continue;
      }
      return i;
    }
    if (QChar::isLowSurrogate(c)) {
      return i;
    }
  }
  return -1;
}

// Element content and attribute values alike: the three markup characters, and quotes and
// line ends so that an attribute keeps its value exactly.
void AppendEscaped(QByteArray& out, QStringView text) {
  const QByteArray utf8 = text.toUtf8();
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";  // a raw CR would reach the service as LF
        break;
      default:
        out += c;
    }
  }
}

void AppendElement(QByteArray& out, const char* name, QStringView text) {
  out += '<';
  out += name;
  out += '>';
  AppendEscaped(out, text);
  out += "</";
  out += name;
  out += '>';
}

QByteArray Begin(const RequestHeader& header, const char* action) {
  QByteArray out;
  out.reserve(2048);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<s:Envelope xmlns:s=\"";
  out += kSoapNs;
  out += "\" xmlns:a=\"";
  out += kAddressingNs;
  out += "\" xmlns:n=\"";
  out += kEnumerationNs;
  out += "\" xmlns:w=\"";
  out += kWsmanNs;
  out += "\" xmlns:p=\"";
  out += kWindowsNs;
  out += "\"><s:Header>";
  AppendElement(out, "a:To", header.to);
  out += "<w:ResourceURI s:mustUnderstand=\"true\">";
  AppendEscaped(out, header.resourceUri);
  out += "</w:ResourceURI><a:ReplyTo><a:Address s:mustUnderstand=\"true\">";
  out += kAnonymousAddress;
  out += "</a:Address></a:ReplyTo><a:Action s:mustUnderstand=\"true\">";
  out += action;
  out += "</a:Action><w:MaxEnvelopeSize s:mustUnderstand=\"true\">";
  out += QByteArray::number(header.maxEnvelopeSize);
  out += "</w:MaxEnvelopeSize>";
  AppendElement(out, "a:MessageID", header.messageId);
  // Texts (messages, fault reasons) in English, whatever the service's own language.
  out +=
      "<w:Locale xml:lang=\"en-US\" s:mustUnderstand=\"false\"/>"
      "<p:DataLocale xml:lang=\"en-US\" s:mustUnderstand=\"false\"/>";
  out += "<w:OperationTimeout>PT";
  out += QByteArray::number(header.operationTimeoutMs / 1000);
  out += '.';
  out += QByteArray::number(header.operationTimeoutMs % 1000).rightJustified(3, '0');
  out += "S</w:OperationTimeout></s:Header><s:Body>";
  return out;
}

void End(QByteArray& out) {
  out += "</s:Body></s:Envelope>";
}

}  // namespace

QString ResourceUriFor(QStringView nameSpace) {
  QString path = nameSpace.toString();
  path.replace(u'\\', u'/');
  return QString::fromLatin1(kWmiResourcePrefix) + path + QStringLiteral("/*");
}

QString NewMessageId() {
  return QStringLiteral("uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

Result<QByteArray> EnumerateEnvelope(const RequestHeader& header, QStringView queryText,
                                     int maxElements) {
  if (const qsizetype bad = FirstUnwritable(queryText); bad >= 0) {
    return Error{ErrorCode::InvalidQuery,
                 QStringLiteral("The query holds the character U+%1, which cannot be sent to a "
                                "remote computer.")
                     .arg(QString::number(queryText[bad].unicode(), 16)
                              .toUpper()
                              .rightJustified(4, QLatin1Char('0'))),
                 QString(), bad};
  }
  QByteArray out = Begin(header, kEnumerateAction);
  out += "<n:Enumerate><w:OptimizeEnumeration/><w:MaxElements>";
  out += QByteArray::number(maxElements);
  out += "</w:MaxElements><w:Filter Dialect=\"";
  out += kWqlDialect;
  out += "\">";
  AppendEscaped(out, queryText);
  out += "</w:Filter></n:Enumerate>";
  End(out);
  return out;
}

QByteArray PullEnvelope(const RequestHeader& header, QStringView context, int maxElements) {
  QByteArray out = Begin(header, kPullAction);
  out += "<n:Pull>";
  AppendElement(out, "n:EnumerationContext", context);
  out += "<n:MaxElements>";
  out += QByteArray::number(maxElements);
  out += "</n:MaxElements></n:Pull>";
  End(out);
  return out;
}

QByteArray ReleaseEnvelope(const RequestHeader& header, QStringView context) {
  QByteArray out = Begin(header, kReleaseAction);
  out += "<n:Release>";
  AppendElement(out, "n:EnumerationContext", context);
  out += "</n:Release>";
  End(out);
  return out;
}

}  // namespace corvane::wsman
