// One connection to a WS-Management listener, through libcurl: posts SOAP envelopes, logs in
// and words every way it can fail for a person. Logins go through the system's GSS-API: NTLM
// with a password, SPNEGO with the user's Kerberos ticket. Over HTTPS their tokens carry the
// TLS channel binding, and Basic is used where only that is offered; over plain HTTP every body
// is sealed with the login's session, never Basic.
#pragma once

#include "events/source/result.h"
#include "events/source/wsman/certificatecheck.h"
#include "events/source/wsman/endpoint.h"
#include "events/source/wsman/gsssession.h"
#include "events/source/wsman/secret.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace corvane::wsman {

struct GssStart;
struct GssWait;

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
  // A name written alone tries WinRM's HTTPS port this long before its HTTP port: a firewall
  // drops connections to a port it has no rule for, and a default set-up has HTTP only.
  int bareNameHttpsConnectMs = 4000;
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

  // Makes a Post in progress on another thread return at once, and every later one too, even
  // one whose login waits in the GSS-API (on a KDC). Callable from any thread.
  void Interrupt();
  bool interrupted() const { return m_interrupted.load(std::memory_order_relaxed); }
  // Lets an interrupted transport post again (a last Release), within `timeoutMs` for the
  // connection and again for the answer; a connection the interrupt closed logs in anew.
  void Resume(int timeoutMs);

  const QString& computer() const { return m_computer; }
  // Where the requests go: the written endpoint, or the HTTP one a bare name fell back to.
  // Over HTTP every body is sealed.
  const Endpoint& endpoint() const { return m_endpoint; }

  // The login that worked: "Negotiate (NTLM)" ("NTLM (NTLM)" where a listener offers it in its
  // own scheme), "Basic", "Kerberos" over HTTPS, "Negotiate (NTLM)" or "Negotiate (Kerberos)"
  // over HTTP; empty before the first.
  const QString& loginUsed() const { return m_loginUsed; }
  // Called once, on the thread that posts, when the first login works: where and how.
  void SetOnLoggedIn(std::function<void(const Endpoint&, const QString& login)> onLoggedIn) {
    m_onLoggedIn = std::move(onLoggedIn);
  }

  struct Answer;  // what one HTTP exchange gave; internal to the transport

 private:
  enum class Mode { Ntlm, Basic, Kerberos };

  Status Send(const QByteArray& envelope, const QByteArray& authorization,
              const std::function<void(QByteArrayView)>* body, Answer& answer,
              const QByteArray& contentType = {});
  Error TransferError(int curlCode, const QString& curlText, long osErrno, bool connected) const;
  Error HttpError(const Answer& answer) const;
  Error LoginRefused() const;
  Error Stopped() const;
  void LoggedIn(const QString& login);
  void ApplyEndpoint();
  // Whether the HTTPS port of a name written alone is still being tried, before a login.
  bool Probing() const;
  void ApplyConnectTimeout();
  Status PostOverHttps(const QByteArray& envelope, const std::function<void(QByteArrayView)>& body);
  // A GSS-API login whose last post carries the envelope, its answer left in `answer`; or,
  // where the listener offers only Basic, none, and the mode is Basic.
  Status LogInOverHttps(const QByteArray& envelope, const std::function<void(QByteArrayView)>& body,
                        Answer& answer);
  Result<GssStart> StartGss(GssSession::Purpose purpose);
  // The login's next token for the service's `offer`; an interrupt leaves the session to the
  // step still running.
  Result<QByteArray> StepGss(const QByteArray& offer);
  Error ClosedInTheLogin() const;
  // A login the GSS-API could not make: for a ticket, a refused login in the GSS-API's words.
  Error GssRefused(const Error& failure) const;
  // Plain HTTP: a SPNEGO login with empty bodies, then the envelope sealed.
  Status PostSealed(const QByteArray& envelope, const std::function<void(QByteArrayView)>& body);
  Status LogInWithGss(Answer& answer);
  // Runs a GSS-API call, which may wait on a KDC the network does not reach, on a thread of
  // its own, and waits for it or for Interrupt, whichever comes first. The call must own or
  // share all it touches: one an interrupt leaves behind ends on its own, after this transport
  // may be gone, and its result is dropped.
  template <typename T>
  Result<T> RunGss(std::function<Result<T>()> call);

  QString m_computer;
  Endpoint m_endpoint;
  Login m_login;
  TransportOptions m_options;
  Mode m_mode;
  bool m_authenticated = false;
  QString m_loginUsed;
  std::function<void(const Endpoint&, const QString&)> m_onLoggedIn;
  // Shared with a GSS-API call in progress on its own thread.
  std::shared_ptr<GssSession> m_gss;
  std::shared_ptr<GssWait> m_gssWait;
  bool m_refused = false;      // the last connection attempt was refused
  bool m_unanswered = false;   // the last connection attempt timed out before it was made
  int m_refusedHttpsPort = 0;  // the HTTPS port a bare name found closed before HTTP
  int m_silentHttpsPort = 0;   // the HTTPS port a bare name found silent before HTTP
  std::atomic<bool> m_interrupted{false};
  CertificateCheck m_certificateCheck;
  void* m_multi = nullptr;
  void* m_easy = nullptr;
};

}  // namespace corvane::wsman
