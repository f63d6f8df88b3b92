// The check of a listener's certificate during the TLS handshake. It notes the SHA-256
// fingerprint of the certificate shown, so that a refusal can name it, and its hash for the
// channel binding of a login; where a person trusted one certificate for the listener, exactly
// that certificate is accepted, and no other.
#pragma once

#include <QByteArray>
#include <QString>

namespace corvane::wsman {

class CertificateCheck {
 public:
  // `trusted`: the fingerprint trusted for this listener ("AB:CD:..."), or empty for the
  // system's trust alone.
  explicit CertificateCheck(QString trusted = QString());
  CertificateCheck(const CertificateCheck&) = delete;
  CertificateCheck& operator=(const CertificateCheck&) = delete;

  // Installs the check on a curl easy handle, before its first transfer; the check must live
  // as long as the handle.
  void Install(void* easy);

  // The fingerprint of the last certificate a handshake showed; empty before one.
  const QString& seen() const { return m_seen; }
  const QString& trusted() const { return m_trusted; }
  // The TLS channel binding of the connection of the last handshake ("tls-server-end-point:"
  // and the certificate's hash, RFC 5929), which a login's tokens carry so that a listener can
  // tell they were made for this connection; empty before a handshake.
  const QByteArray& channelBinding() const { return m_channelBinding; }

  // "AB:CD:..." for the 32 bytes of a SHA-256 digest.
  static QString Format(const unsigned char* digest, int size);

  // The chain verification of one handshake, called by the TLS library (an X509_STORE_CTX):
  // 1 accepts the certificate.
  int Verify(void* storeContext);

 private:
  QString m_trusted;
  QString m_seen;
  QByteArray m_channelBinding;
};

}  // namespace corvane::wsman
