// The client side of an NTLMv2 login, carried in HTTP "Negotiate" (or "NTLM") headers as a
// WinRM listener expects: negotiate, read the challenge, answer it with the password's proof.
#pragma once

#include "events/source/result.h"
#include "events/source/wsman/secret.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvane::wsman::ntlm {

struct Challenge {
  quint32 flags = 0;
  QByteArray serverChallenge;  // 8 bytes
  QByteArray targetInfo;       // the AV pairs, returned inside the proof
};

// "DOMAIN\user" -> ("DOMAIN", "user"); "user@realm" and "user" keep the whole name and no
// domain, which Windows resolves itself.
struct Account {
  QString domain;
  QString user;
};
Account SplitAccount(QStringView name);

QByteArray NegotiateMessage();

// Reads a CHALLENGE_MESSAGE; a message that is none (cut short, wrong type, fields outside it)
// is an error naming the computer.
Result<Challenge> ParseChallenge(QByteArrayView message, const QString& computer);

// NTOWFv2: HMAC-MD5 keyed with MD4 of the password, over the upper-case user and the domain.
QByteArray ResponseKey(const Secret& password, QStringView user, QStringView domain);

// The AUTHENTICATE_MESSAGE with the NTLMv2 response. `clientChallenge` (8 random bytes) and
// `fileTime` (now, in 100 ns since 1601) are parameters so that tests can fix them; the time
// the server sent in its target information is used instead when there is one.
QByteArray AuthenticateMessage(const Challenge& challenge, const Account& account,
                               const Secret& password, QByteArrayView clientChallenge,
                               quint64 fileTime);

// The NTLMv2 proof alone (NTProofStr and the blob after it), for tests and the message above.
QByteArray NtV2Response(const QByteArray& responseKey, const Challenge& challenge,
                        QByteArrayView clientChallenge, quint64 fileTime);

}  // namespace corvane::wsman::ntlm
