// A remote Windows computer as an event source: its WMI answers WQL queries over
// WS-Management (WinRM).
#pragma once

#include "events/source/eventsource.h"
#include "events/source/wsman/remoteaccess.h"
#include "events/source/wsman/transport.h"
#include "events/source/wsman/wsmancursor.h"

#include <functional>
#include <memory>

namespace corvane::wsman {

// The login to use for a computer (as the person wrote its name). No user means the Kerberos
// ticket of the person running the program.
using LoginProvider = std::function<Login(const QString& computer)>;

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

  // A computer named alone keeps, in the RemoteAccess when one is given, the address of the
  // listener its login worked on; the next connection tries that one first.

 private:
  LoginProvider m_logins;
  std::shared_ptr<RemoteAccess> m_access;
  TransportOptions m_transport;
  EnumerationOptions m_enumeration;
};

}  // namespace corvane::wsman
