// The remote backend and its service: one connection (and login) per query walked. The first
// login that works fixes the endpoint for the connection's later queries, so a bare name that
// fell back to HTTP does not try HTTPS again for each query.
#include "events/source/wsman/wsmanbackend.h"

namespace corvane::wsman {
namespace {

class WsmanService : public EventService {
 public:
  WsmanService(QString computer, Endpoint endpoint, Login login, QString nameSpace,
               TransportOptions transport, EnumerationOptions enumeration,
               std::shared_ptr<RemoteAccess> knownAddresses)
      : m_knownAddresses(std::move(knownAddresses)),
        m_computer(std::move(computer)),
        m_endpoint(std::move(endpoint)),
        m_login(std::move(login)),
        m_nameSpace(std::move(nameSpace)),
        m_transport(std::move(transport)),
        m_enumeration(enumeration),
        m_connection(std::make_shared<ConnectionState>()) {}

  std::unique_ptr<EventCursor> ExecQuery(const QString& queryText, int) override {
    Endpoint endpoint = m_endpoint;
    {
      std::lock_guard lock(m_connection->lock);
      if (m_connection->reached) {
        endpoint = *m_connection->reached;
      }
    }
    auto transport = std::make_unique<Transport>(m_computer, endpoint, m_login, m_transport);
    // The connection's state is shared with transports that may outlive the service (a last
    // Release).
    transport->SetOnLoggedIn([connection = m_connection, computer = m_computer,
                              known = m_knownAddresses](const Endpoint& where, const QString&) {
      {
        std::lock_guard lock(connection->lock);
        connection->reached = where;
      }
      if (known) {
        known->SetKnownAddress(computer, where.Url());
      }
    });
    return std::make_unique<WsmanCursor>(queryText, m_nameSpace, std::move(transport),
                                         m_enumeration, m_connection);
  }

 private:
  // Where the address that worked is kept for a computer named alone; null otherwise.
  std::shared_ptr<RemoteAccess> m_knownAddresses;
  QString m_computer;
  Endpoint m_endpoint;
  Login m_login;
  QString m_nameSpace;
  TransportOptions m_transport;
  EnumerationOptions m_enumeration;
  std::shared_ptr<ConnectionState> m_connection;
};

}  // namespace

WsmanBackend::WsmanBackend(LoginProvider logins, TransportOptions transport,
                           EnumerationOptions enumeration)
    : m_logins(std::move(logins)), m_transport(std::move(transport)), m_enumeration(enumeration) {}

WsmanBackend::WsmanBackend(std::shared_ptr<RemoteAccess> access, TransportOptions transport,
                           EnumerationOptions enumeration)
    : m_logins([access](const QString& computer) { return access->LoginFor(computer); }),
      m_access(std::move(access)),
      m_transport(std::move(transport)),
      m_enumeration(enumeration) {}

Result<std::unique_ptr<EventService>> WsmanBackend::Connect(const Moniker& moniker) {
  Result<Endpoint> endpoint = ParseEndpoint(moniker.computer);
  if (!endpoint) {
    return endpoint.error();
  }
  Login login = m_logins ? m_logins(moniker.computer) : Login{};
  TransportOptions transport = m_transport;
  const bool namedAlone = endpoint.value().httpFallbackPort > 0;
  if (m_access && namedAlone) {
    // The listener that worked last time goes first, so a host that only has HTTP does not
    // wait each time for HTTPS to be refused (or to time out behind a firewall).
    if (Result<Endpoint> known = ParseEndpoint(m_access->KnownAddress(moniker.computer))) {
      endpoint = std::move(known);
    }
  }
  if (m_access) {
    transport.trustedCertificate =
        m_access->TrustedCertificate(RemoteAccess::CertificateKey(endpoint.value()));
  }
  return std::unique_ptr<EventService>(std::make_unique<WsmanService>(
      moniker.computer, std::move(endpoint.value()), std::move(login), moniker.nameSpace,
      std::move(transport), m_enumeration, namedAlone ? m_access : nullptr));
}

}  // namespace corvane::wsman
