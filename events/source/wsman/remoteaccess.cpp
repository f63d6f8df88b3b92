// Logins of this run and trusted certificates, shared between the window and its loads.
#include "events/source/wsman/remoteaccess.h"

namespace corvane::wsman {

Login RemoteAccess::LoginFor(const QString& computer) const {
  std::lock_guard lock(m_lock);
  return m_logins.value(computer.toLower());
}

void RemoteAccess::SetLogin(const QString& computer, Login login) {
  std::lock_guard lock(m_lock);
  m_logins.insert(computer.toLower(), std::move(login));
}

QString RemoteAccess::TrustedCertificate(const QString& key) const {
  std::lock_guard lock(m_lock);
  return m_certificates.value(key);
}

void RemoteAccess::SetTrustedCertificate(const QString& key, const QString& fingerprint) {
  std::lock_guard lock(m_lock);
  if (fingerprint.isEmpty()) {
    m_certificates.remove(key);
  } else {
    m_certificates.insert(key, fingerprint);
  }
}

QString RemoteAccess::KnownAddress(const QString& computer) const {
  std::lock_guard lock(m_lock);
  return m_addresses.value(computer.toLower());
}

void RemoteAccess::SetKnownAddress(const QString& computer, const QString& address) {
  std::lock_guard lock(m_lock);
  if (address.isEmpty()) {
    m_addresses.remove(computer.toLower());
  } else {
    m_addresses.insert(computer.toLower(), address);
  }
}

QString RemoteAccess::CertificateKey(const Endpoint& endpoint) {
  const QString host = endpoint.host.toLower();
  return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(endpoint.port);
}

}  // namespace corvane::wsman
