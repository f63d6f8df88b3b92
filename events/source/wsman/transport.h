// One HTTPS connection to a WS-Management listener, through libcurl: posts SOAP envelopes,
// logs in (NTLM with a password, Kerberos with the user's ticket, Basic where only that is
// offered) and words every way it can fail for a person.
#pragma once

#include "events/source/result.h"
#include "events/source/wsman/certificatecheck.h"
#include "events/source/wsman/endpoint.h"
#include "events/source/wsman/secret.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace corvane::wsman {

// Who logs in. No user: the Kerberos ticket of the person running the program (Negotiate).
struct Login {
  QString user;  // "DOMAIN\user", "user@REALM" or "user"
  Secret password;
};

struct TransportOptions {
  // Certificates trusted instead of the system's store, for a test's own authority; empty in
  // the program, which trusts what the system trusts (or the file SSL_CERT_FILE names, as
  // every program on OpenSSL does).
  QString caFile;
  // The SHA-256 fingerprint of the one certificate a person trusted for this listener
  // ("AB:CD:..."): that certificate is accepted whoever issued it, and no other.
  QString trustedCertificate;
  int connectTimeoutMs = 15000;
  // The longest a request may wait for its whole answer; above the service's operation
  // timeout, which bounds how long the service itself waits.
  int requestTimeoutMs = 120000;
  // Answers larger than this are refused: the service keeps its envelopes below the size
  // asked for, so anything far above it is not a WS-Management answer.
  qint64 maxAnswerBytes = 64 * 1024 * 1024;
};

class Transport {
 public:
  // `computer` is the name as the person wrote it, for messages.
  Transport(QString computer, Endpoint endpoint, Login login, TransportOptions options = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Posts one envelope. The body of the answer, a response or a SOAP fault alike, goes to
  // `body` as it arrives; any other answer is an error that says what it means.
  Status Post(const QByteArray& envelope, const std::function<void(QByteArrayView)>& body);

  // Makes a Post in progress on another thread return at once, and every later one too.
  // Callable from any thread.
  void Interrupt();
  bool interrupted() const { return m_interrupted.load(std::memory_order_relaxed); }
  // Lets an interrupted transport post again (a last Release), within `timeoutMs` for the
  // connection and again for the answer; a connection the interrupt closed logs in anew.
  void Resume(int timeoutMs);

  const QString& computer() const { return m_computer; }
  const Endpoint& endpoint() const { return m_endpoint; }

  // The login that worked: "Negotiate (NTLM)", "Basic", "Kerberos"; empty before the first.
  const QString& loginUsed() const { return m_loginUsed; }

  struct Answer;  // what one HTTP exchange gave; internal to the transport

 private:
  enum class Mode { Ntlm, Basic, Kerberos };

  Status Send(const QByteArray& envelope, const QByteArray& authorization,
              const std::function<void(QByteArrayView)>* body, Answer& answer);
  Error TransferError(int curlCode, const QString& curlText, long osErrno, bool connected) const;
  Error HttpError(const Answer& answer) const;
  Error LoginRefused() const;
  Status LogInWithNtlm(const QByteArray& envelope, const QString& scheme,
                       const std::function<void(QByteArrayView)>& body, Answer& answer);

  QString m_computer;
  Endpoint m_endpoint;
  Login m_login;
  TransportOptions m_options;
  Mode m_mode;
  bool m_authenticated = false;
  QString m_loginUsed;
  std::atomic<bool> m_interrupted{false};
  CertificateCheck m_certificateCheck;
  void* m_multi = nullptr;
  void* m_easy = nullptr;
};

}  // namespace corvane::wsman
