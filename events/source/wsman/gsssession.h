// A login through the system's GSS-API in HTTP's "Negotiate" (or "NTLM") scheme, and the
// sealing of messages with its session: SPNEGO with the user's Kerberos ticket, or NTLM (the
// gss-ntlmssp mechanism) with a user name and password. Over HTTPS its tokens carry the TLS
// channel binding; over plain HTTP its session seals every message.
#pragma once

#include "events/source/result.h"
#include "events/source/wsman/sealedbody.h"
#include "events/source/wsman/secret.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace corvane::wsman {

class GssSession {
 public:
  enum class Mechanism { Unknown, Kerberos, Ntlm };

  ~GssSession();
  GssSession(const GssSession&) = delete;
  GssSession& operator=(const GssSession&) = delete;

  // What a login is for.
  struct Purpose {
    // Plain HTTP: the session must be able to seal messages, or the login is refused.
    bool sealing = true;
    // Over HTTPS: the connection's channel binding (CertificateCheck::channelBinding), or
    // empty for none.
    QByteArray channelBinding;
  };

  // Starts a login to the HTTP service of `host`: with no `user` the Kerberos ticket, else NTLM
  // with `password` (which goes nowhere but the mechanism). `computer` names the computer in
  // messages. The first token to send is in `token`.
  static Result<std::unique_ptr<GssSession>> Start(const QString& host, const QString& user,
                                                   const Secret& password, const QString& computer,
                                                   Purpose purpose, QByteArray& token);

  // The channel binding of the later steps: NTLM binds its last token, which answers the
  // service's challenge, once the connection it goes over is known.
  void SetChannelBinding(QByteArray channelBinding) {
    m_purpose.channelBinding = std::move(channelBinding);
  }

  // Takes the service's answer and gives the next token to send (empty when there is none).
  Result<QByteArray> Step(QByteArrayView answer);
  bool complete() const { return m_complete; }
  Mechanism mechanism() const { return m_mechanism; }

  // Encrypts and signs one message; the order of seals is the order the service must open
  // them in.
  Result<SealedParts> Seal(QByteArrayView message);
  // Checks and decrypts one sealed answer; one that fails either is an error, never bytes.
  Result<QByteArray> Unseal(const SealedParts& sealed);

 private:
  GssSession(QString computer, bool withPassword, Purpose purpose);
  Error Failure(const QString& what, quint32 major, quint32 minor) const;
  Result<QByteArray> Init(QByteArrayView input);

  QString m_computer;
  bool m_withPassword;
  Purpose m_purpose;
  void* m_name = nullptr;
  void* m_credential = nullptr;
  void* m_context = nullptr;
  bool m_complete = false;
  Mechanism m_mechanism = Mechanism::Unknown;
};

}  // namespace corvane::wsman
