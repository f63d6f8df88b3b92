// Where a remote computer's WS-Management listener is, from the name a person wrote: "win1",
// "win1:5986", "https://win1.example.org:5986/wsman", "[fe80::1]".
#pragma once

#include "events/source/result.h"

#include <QString>
#include <QStringView>

namespace corvane::wsman {

inline constexpr int kHttpsPort = 5986;
inline constexpr int kHttpPort = 5985;

struct Endpoint {
  bool https = true;
  QString host;  // without brackets, for messages and name lookups
  int port = kHttpsPort;
  QString path = QStringLiteral("/wsman");
  // A name written alone: when nothing listens on the HTTPS port, WinRM's HTTP listener on
  // this port is tried instead (0: never).
  int httpFallbackPort = 0;

  // "https://win1:5986/wsman", "https://[fe80::1]:5986/wsman".
  QString Url() const;
  bool operator==(const Endpoint&) const = default;
};

// A bare name is HTTPS on 5986, then HTTP on 5985 when nothing listens or answers on 5986 (the
// listener `winrm quickconfig` sets up). A name and a port is HTTPS, unless the port is 5985,
// WinRM's HTTP port; a written scheme decides for itself. Over HTTP every message is sealed. A name
// that cannot be a host is an error that says why.
Result<Endpoint> ParseEndpoint(QStringView computer);

}  // namespace corvane::wsman
