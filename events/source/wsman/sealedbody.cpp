// The multipart/encrypted frame of WinRM's message encryption. The frame is fixed text around
// binary data, so it is written and read as bytes, not by a MIME library: the sealed data may
// hold any byte, and only its stated header length and the closing boundary delimit it.
#include "events/source/wsman/sealedbody.h"

#include <QtEndian>

namespace corvane::wsman {
namespace {

constexpr QByteArrayView kBoundaryLine = "--Encrypted Boundary\r\n";
constexpr QByteArrayView kClosing = "--Encrypted Boundary--";
constexpr QByteArrayView kProtocol = "application/HTTP-SPNEGO-session-encrypted";
// The protocol name of a login in the "Kerberos" scheme; an answer may carry it.
constexpr QByteArrayView kKerberosProtocol = "application/HTTP-Kerberos-session-encrypted";

// The next line of a part's headers, without its CR LF and surrounding white space; `at`
// moves past it. Empty at the end of `body`.
QByteArrayView NextLine(QByteArrayView body, qsizetype& at) {
  const qsizetype end = body.indexOf("\r\n", at);
  if (end < 0) {
    at = body.size();
    return {};
  }
  const QByteArrayView line = body.sliced(at, end - at).trimmed();
  at = end + 2;
  return line;
}

bool StartsWithNoCase(QByteArrayView text, QByteArrayView prefix) {
  return text.size() >= prefix.size() &&
         text.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

}  // namespace

QByteArray SealedContentType() {
  return "multipart/encrypted;protocol=\"" + kProtocol.toByteArray() +
         "\";boundary=\"Encrypted Boundary\"";
}

bool IsSealedContentType(QByteArrayView contentType) {
  return StartsWithNoCase(contentType.trimmed(), "multipart/encrypted");
}

QByteArray FrameSealed(qsizetype originalLength, const SealedParts& sealed) {
  QByteArray out;
  out.reserve(sealed.header.size() + sealed.data.size() + 256);
  out += kBoundaryLine;
  out += "\tContent-Type: ";
  out += kProtocol;
  out += "\r\n\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=";
  out += QByteArray::number(originalLength);
  out += "\r\n";
  out += kBoundaryLine;
  out += "\tContent-Type: application/octet-stream\r\n";
  char length[4];
  qToLittleEndian(quint32(sealed.header.size()), length);
  out.append(length, 4);
  out += sealed.header;
  out += sealed.data;
  out += kClosing;
  out += "\r\n";
  return out;
}

Result<SealedFrame> ParseSealed(QByteArrayView body, const QString& computer) {
  const auto refuse = [&](const char* why) {
    return Error{ErrorCode::DamagedData,
                 QStringLiteral("The encrypted answer of %1 cannot be read: %2.")
                     .arg(computer, QLatin1StringView(why)),
                 QStringLiteral("Load the log again; if this repeats, something between this "
                                "computer and %1 changes its answers, or the service is not "
                                "WinRM.")
                     .arg(computer)};
  };
  if (!body.startsWith(kBoundaryLine)) {
    return refuse("it does not begin with the boundary of an encrypted message");
  }
  SealedFrame frame;
  frame.originalLength = -1;
  qsizetype at = kBoundaryLine.size();
  bool protocolSeen = false;
  for (;;) {
    if (body.sliced(at).startsWith(kBoundaryLine)) {
      at += kBoundaryLine.size();
      break;
    }
    const QByteArrayView line = NextLine(body, at);
    if (at >= body.size()) {
      return refuse("the part that describes the encrypted data has no end");
    }
    if (StartsWithNoCase(line, "Content-Type:")) {
      const QByteArrayView type = line.sliced(13).trimmed();
      protocolSeen = type.compare(kProtocol, Qt::CaseInsensitive) == 0 ||
                     type.compare(kKerberosProtocol, Qt::CaseInsensitive) == 0;
    } else if (StartsWithNoCase(line, "OriginalContent:")) {
      const qsizetype length = line.indexOf("Length=");
      if (length >= 0) {
        bool ok = false;
        const qlonglong value = line.sliced(length + 7).toLongLong(&ok);
        frame.originalLength = ok && value >= 0 ? qsizetype(value) : -1;
      }
    }
  }
  if (!protocolSeen) {
    return refuse("it is not encrypted with the session of this login");
  }
  if (frame.originalLength < 0) {
    return refuse("the length of the original message is missing");
  }
  const QByteArrayView dataType = NextLine(body, at);
  if (!StartsWithNoCase(dataType, "Content-Type:") ||
      dataType.sliced(13).trimmed().compare("application/octet-stream", Qt::CaseInsensitive) != 0) {
    return refuse("the encrypted data is not the second part");
  }
  QByteArrayView rest = body.sliced(at);
  if (rest.endsWith("\r\n")) {
    rest.chop(2);
  }
  if (!rest.endsWith(kClosing)) {
    return refuse("the closing boundary is missing");
  }
  rest.chop(kClosing.size());
  if (rest.size() < 4) {
    return refuse("the encrypted data is cut short");
  }
  const quint32 headerLength = qFromLittleEndian<quint32>(rest.data());
  if (quint64(headerLength) + 4 > quint64(rest.size())) {
    return refuse("its security header is longer than the data");
  }
  frame.sealed.header = rest.sliced(4, headerLength).toByteArray();
  frame.sealed.data = rest.sliced(4 + headerLength).toByteArray();
  return frame;
}

}  // namespace corvane::wsman
