// The remote backend and its service: one connection (and login) per query walked.
#include "events/source/wsman/wsmanbackend.h"

namespace corvane::wsman {
namespace {

class WsmanService : public EventService {
 public:
  WsmanService(QString computer, Endpoint endpoint, Login login, QString nameSpace,
               TransportOptions transport, EnumerationOptions enumeration)
      : m_computer(std::move(computer)),
        m_endpoint(std::move(endpoint)),
        m_login(std::move(login)),
        m_nameSpace(std::move(nameSpace)),
        m_transport(std::move(transport)),
        m_enumeration(enumeration),
        m_connection(std::make_shared<ConnectionState>()) {}

  std::unique_ptr<EventCursor> ExecQuery(const QString& queryText, int) override {
    return std::make_unique<WsmanCursor>(
        queryText, m_nameSpace,
        std::make_unique<Transport>(m_computer, m_endpoint, m_login, m_transport), m_enumeration,
        m_connection);
  }

 private:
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
  if (m_access) {
    transport.trustedCertificate =
        m_access->TrustedCertificate(RemoteAccess::CertificateKey(endpoint.value()));
  }
  return std::unique_ptr<EventService>(std::make_unique<WsmanService>(
      moniker.computer, std::move(endpoint.value()), std::move(login), moniker.nameSpace,
      std::move(transport), m_enumeration));
}

}  // namespace corvane::wsman
