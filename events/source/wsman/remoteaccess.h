// What the program knows about reaching remote computers: the logins typed during this run
// (in memory only), the certificates a person chose to trust, each for one host and port, and
// the listener that worked for a host named alone.
// Loads read it on their own threads while the window changes it, so every call locks.
#pragma once

#include "events/source/wsman/endpoint.h"
#include "events/source/wsman/transport.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace corvane::wsman {

class RemoteAccess {
 public:
  // The login for a computer as the person wrote its name; no user means the Kerberos ticket.
  Login LoginFor(const QString& computer) const;
  void SetLogin(const QString& computer, Login login);

  // The fingerprint trusted for a listener (see CertificateKey), or empty.
  QString TrustedCertificate(const QString& key) const;
  // An empty fingerprint forgets the listener's.
  void SetTrustedCertificate(const QString& key, const QString& fingerprint);

  // The listener's address that last worked for a computer written by its name alone
  // ("http://win1:5985/wsman"), used instead of trying HTTPS first; empty when none is known.
  QString KnownAddress(const QString& computer) const;
  // An empty address forgets the computer's.
  void SetKnownAddress(const QString& computer, const QString& address);

  // "win1.example.org:5986", "[fe80::1]:5986": one listener, whatever way its address was
  // written.
  static QString CertificateKey(const Endpoint& endpoint);

 private:
  mutable std::mutex m_lock;
  QHash<QString, Login> m_logins;  // by the computer's name in lower case
  QHash<QString, QString> m_certificates;
  QHash<QString, QString> m_addresses;  // by the computer's name in lower case
};

}  // namespace corvane::wsman
