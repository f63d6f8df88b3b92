// NTLMv2 as MS-NLMP describes it, with Qt's own MD4 and HMAC-MD5. No session key is exported:
// over HTTPS the channel is already protected, and nothing is signed or sealed here.
#include "events/source/wsman/ntlm.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace corvane::wsman::ntlm {
namespace {

constexpr char kSignature[] = "NTLMSSP";  // with its NUL, 8 bytes

constexpr quint32 kUnicode = 0x00000001;
constexpr quint32 kRequestTarget = 0x00000004;
constexpr quint32 kNtlm = 0x00000200;
constexpr quint32 kAlwaysSign = 0x00008000;
constexpr quint32 kExtendedSessionSecurity = 0x00080000;
constexpr quint32 k128 = 0x20000000;
constexpr quint32 k56 = 0x80000000;
constexpr quint32 kFlags =
    kUnicode | kRequestTarget | kNtlm | kAlwaysSign | kExtendedSessionSecurity | k128 | k56;

constexpr quint16 kAvEol = 0;
constexpr quint16 kAvTimestamp = 7;

void PutU16(QByteArray& out, qsizetype at, quint16 value) {
  qToLittleEndian(value, out.data() + at);
}
void PutU32(QByteArray& out, qsizetype at, quint32 value) {
  qToLittleEndian(value, out.data() + at);
}
void AppendU64(QByteArray& out, quint64 value) {
  char bytes[8];
  qToLittleEndian(value, bytes);
  out.append(bytes, 8);
}

QByteArray Utf16Le(QStringView text) {
  QByteArray out;
  out.reserve(text.size() * 2);
  for (const QChar c : text) {
    out.append(char(c.unicode() & 0xFF));
    out.append(char(c.unicode() >> 8));
  }
  return out;
}

QByteArray HmacMd5(const QByteArray& key, const QByteArray& data) {
  return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Md5);
}

// A field descriptor (length, allocated length, offset) at `at`, its bytes appended to the
// payload.
void PutField(QByteArray& message, qsizetype at, const QByteArray& bytes) {
  PutU16(message, at, quint16(bytes.size()));
  PutU16(message, at + 2, quint16(bytes.size()));
  PutU32(message, at + 4, quint32(message.size()));
  message.append(bytes);
}

std::optional<quint64> TimestampOf(const QByteArray& targetInfo) {
  qsizetype at = 0;
  while (at + 4 <= targetInfo.size()) {
    const quint16 id = qFromLittleEndian<quint16>(targetInfo.constData() + at);
    const quint16 length = qFromLittleEndian<quint16>(targetInfo.constData() + at + 2);
    if (id == kAvEol || at + 4 + length > targetInfo.size()) {
      break;
    }
    if (id == kAvTimestamp && length == 8) {
      return qFromLittleEndian<quint64>(targetInfo.constData() + at + 4);
    }
    at += 4 + length;
  }
  return std::nullopt;
}

}  // namespace

Account SplitAccount(QStringView name) {
  const qsizetype slash = name.indexOf(u'\\');
  if (slash >= 0) {
    return {name.left(slash).toString(), name.mid(slash + 1).toString()};
  }
  return {QString(), name.toString()};
}

QByteArray NegotiateMessage() {
  QByteArray message(32, '\0');
  memcpy(message.data(), kSignature, 8);
  PutU32(message, 8, 1);
  PutU32(message, 12, kFlags);
  // Domain and workstation fields stay empty: the account goes in the last message.
  PutU32(message, 20, 32);
  PutU32(message, 28, 32);
  return message;
}

Result<Challenge> ParseChallenge(QByteArrayView message, const QString& computer) {
  const auto refuse = [&](const char* why) {
    return Error{ErrorCode::DamagedData,
                 QStringLiteral("%1 answered the login with a challenge that is not valid (%2).")
                     .arg(computer, QLatin1StringView(why))};
  };
  if (message.size() < 48 || memcmp(message.data(), kSignature, 8) != 0) {
    return refuse("no NTLM message");
  }
  if (qFromLittleEndian<quint32>(message.data() + 8) != 2) {
    return refuse("not a challenge");
  }
  Challenge challenge;
  challenge.flags = qFromLittleEndian<quint32>(message.data() + 20);
  challenge.serverChallenge = message.sliced(24, 8).toByteArray();
  const quint16 infoLength = qFromLittleEndian<quint16>(message.data() + 40);
  const quint32 infoOffset = qFromLittleEndian<quint32>(message.data() + 44);
  if (infoLength > 0) {
    if (quint64(infoOffset) + infoLength > quint64(message.size())) {
      return refuse("target information outside the message");
    }
    challenge.targetInfo = message.sliced(infoOffset, infoLength).toByteArray();
  }
  return challenge;
}

QByteArray ResponseKey(const Secret& password, QStringView user, QStringView domain) {
  QString text = password.Text();
  QByteArray unicodePassword = Utf16Le(text);
  Secret::Wipe(text.data(), size_t(text.size()) * sizeof(QChar));
  const QByteArray hash = QCryptographicHash::hash(unicodePassword, QCryptographicHash::Md4);
  Secret::Wipe(unicodePassword.data(), size_t(unicodePassword.size()));
  return HmacMd5(hash, Utf16Le(user.toString().toUpper() + domain.toString()));
}

QByteArray NtV2Response(const QByteArray& responseKey, const Challenge& challenge,
                        QByteArrayView clientChallenge, quint64 fileTime) {
  QByteArray blob;
  blob.append("\x01\x01", 2);
  blob.append(6, '\0');
  AppendU64(blob, fileTime);
  blob.append(clientChallenge.data(), clientChallenge.size());
  blob.append(4, '\0');
  blob.append(challenge.targetInfo);
  blob.append(4, '\0');
  const QByteArray proof = HmacMd5(responseKey, challenge.serverChallenge + blob);
  return proof + blob;
}

QByteArray AuthenticateMessage(const Challenge& challenge, const Account& account,
                               const Secret& password, QByteArrayView clientChallenge,
                               quint64 fileTime) {
  const QByteArray key = ResponseKey(password, account.user, account.domain);
  const std::optional<quint64> serverTime = TimestampOf(challenge.targetInfo);
  const QByteArray nt =
      NtV2Response(key, challenge, clientChallenge, serverTime.value_or(fileTime));
  // With the server's time in the target information the LM response is left as zeros.
  const QByteArray lm =
      serverTime ? QByteArray(24, '\0')
                 : HmacMd5(key, challenge.serverChallenge + clientChallenge.toByteArray()) +
                       clientChallenge.toByteArray();

  QByteArray message(64, '\0');
  memcpy(message.data(), kSignature, 8);
  PutU32(message, 8, 3);
  PutField(message, 12, lm);
  PutField(message, 20, nt);
  PutField(message, 28, Utf16Le(account.domain));
  PutField(message, 36, Utf16Le(account.user));
  PutField(message, 44, Utf16Le(u"CORVANE"));
  PutField(message, 52, QByteArray());
  PutU32(message, 60, kFlags & (challenge.flags | kUnicode | kNtlm));
  return message;
}

}  // namespace corvane::wsman::ntlm
