// A remote Windows computer as an event source: its WMI answers WQL queries over
// WS-Management (WinRM).
#pragma once

#include "events/source/eventsource.h"
#include "events/source/wsman/remoteaccess.h"
#include "events/source/wsman/transport.h"
#include "events/source/wsman/wsmancursor.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane::wsman {

// The login to use for a computer (as the person wrote its name). No user means the Kerberos
// ticket of the person running the program.
using LoginProvider = std::function<Login(const QString& computer)>;

// How a computer was reached the last time a login worked: the endpoint (HTTPS, or HTTP with
// sealed messages) and the login ("Negotiate (NTLM)", "Kerberos", ...), so that a window can
// remember the transport that works for a host.
struct ReachedBy {
  Endpoint endpoint;
  QString login;
};

class WsmanBackend : public Backend {
 public:
  explicit WsmanBackend(LoginProvider logins = {}, TransportOptions transport = {},
                        EnumerationOptions enumeration = {});
  // Logins and trusted certificates from `access`, read anew for every connection.
  explicit WsmanBackend(std::shared_ptr<RemoteAccess> access, TransportOptions transport = {},
                        EnumerationOptions enumeration = {});

  // Reads the computer's name; no request goes out before the first query's first Next(),
  // so connecting never waits on the network.
  Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) override;

  // How `computer` (as written in the moniker) was last reached; none before a login worked.
  // Callable from any thread.
  std::optional<ReachedBy> Reached(const QString& computer) const;

  // Where the services of this backend record what worked.
  struct Memory {
    mutable std::mutex lock;
    std::map<QString, ReachedBy> reached;
  };

 private:
  std::shared_ptr<Memory> m_memory = std::make_shared<Memory>();
  LoginProvider m_logins;
  std::shared_ptr<RemoteAccess> m_access;
  TransportOptions m_transport;
  EnumerationOptions m_enumeration;
};

}  // namespace corvane::wsman
