// Host names as people write them.
#include "events/source/wsman/endpoint.h"

#include <QUrl>

namespace corvane::wsman {
namespace {

Error Refuse(QStringView computer, const QString& why) {
  return Error{ErrorCode::InvalidMoniker,
               QStringLiteral("\"%1\" is not a computer name: %2.").arg(computer.toString(), why),
               QStringLiteral("Write a host name (win1 or win1.example.org), a name and a port "
                              "(win1:5986) or the listener's address "
                              "(https://win1.example.org:5986/wsman).")};
}

}  // namespace

QString Endpoint::Url() const {
  const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
  return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + shownHost + u':' +
         QString::number(port) + path;
}

Result<Endpoint> ParseEndpoint(QStringView computer) {
  Endpoint endpoint;
  QStringView rest = computer.trimmed();
  bool schemeGiven = false;
  if (rest.startsWith(u"https://", Qt::CaseInsensitive)) {
    rest = rest.mid(8);
    schemeGiven = true;
  } else if (rest.startsWith(u"http://", Qt::CaseInsensitive)) {
    endpoint.https = false;
    endpoint.port = kHttpPort;
    rest = rest.mid(7);
    schemeGiven = true;
  }
  if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
    if (!schemeGiven) {
      return Refuse(computer, QStringLiteral("a path follows only an address with http:// or "
                                             "https://"));
    }
    endpoint.path = rest.mid(slash).toString();
    rest = rest.left(slash);
  }

  QStringView host = rest;
  QStringView port;
  if (rest.startsWith(u'[')) {
    const qsizetype close = rest.indexOf(u']');
    if (close < 0) {
      return Refuse(computer, QStringLiteral("the \"[\" of the address is not closed"));
    }
    host = rest.mid(1, close - 1);
    QStringView after = rest.mid(close + 1);
    if (!after.isEmpty()) {
      if (!after.startsWith(u':')) {
        return Refuse(computer, QStringLiteral("only a port may follow the address"));
      }
      port = after.mid(1);
    }
  } else if (rest.count(u':') == 1) {
    const qsizetype colon = rest.indexOf(u':');
    host = rest.left(colon);
    port = rest.mid(colon + 1);
  } else if (rest.count(u':') > 1) {
    // An IPv6 address without brackets and without a port.
  }

  if (host.isEmpty()) {
    return Refuse(computer, QStringLiteral("the host name is empty"));
  }
  for (const QChar c : host) {
    if (c.isSpace() || c == u'@' || c == u'\\' || c == u'?' || c == u'#' || c == u'%' ||
        c == u'[' || c == u']' || c.unicode() < 0x20) {
      return Refuse(computer, QStringLiteral("a host name holds no \"%1\"").arg(c));
    }
  }
  if (!port.isNull()) {
    bool ok = false;
    const int number = port.toInt(&ok);
    if (!ok || number < 1 || number > 65535 || port.startsWith(u'+')) {
      return Refuse(
          computer,
          QStringLiteral("the port \"%1\" is not a number from 1 to 65535").arg(port.toString()));
    }
    endpoint.port = number;
    if (!schemeGiven && number == kHttpPort) {
      endpoint.https = false;
    }
  }
  if (!schemeGiven && port.isNull()) {
    endpoint.httpFallbackPort = kHttpPort;
  }
  // International names go out in their ASCII form; QUrl refuses what no DNS name can be.
  const QString ascii = QString::fromLatin1(QUrl::toAce(host.toString()));
  if (ascii.isEmpty() && !host.contains(u':')) {
    return Refuse(computer, QStringLiteral("the name is no valid DNS name"));
  }
  endpoint.host = host.contains(u':') ? host.toString() : ascii;
  return endpoint;
}

}  // namespace corvane::wsman
