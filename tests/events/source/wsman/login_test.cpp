// Host names as people write them, the NTLMv2 login against the published test values, and the
// frame of a sealed message.
#include "events/source/wsman/endpoint.h"
#include "events/source/wsman/ntlm.h"
#include "events/source/wsman/sealedbody.h"

#include <gtest/gtest.h>

namespace corvane::wsman {
namespace {

TEST(WsmanEndpoint, NamesAsPeopleWriteThem) {
  struct Case {
    const char16_t* written;
    const char16_t* url;  // nullptr: refused
  };
  const Case cases[] = {
      {u"win1", u"https://win1:5986/wsman"},
      {u"win1.example.org:5986", u"https://win1.example.org:5986/wsman"},
      {u"win1:443", u"https://win1:443/wsman"},
      {u"win1:5985", u"http://win1:5985/wsman"},
      {u"https://win1.example.org:5986/wsman", u"https://win1.example.org:5986/wsman"},
      {u"HTTPS://win1", u"https://win1:5986/wsman"},
      {u"https://win1:5985/custom", u"https://win1:5985/custom"},
      {u"http://win1", u"http://win1:5985/wsman"},
      {u"[fe80::1]:5986", u"https://[fe80::1]:5986/wsman"},
      {u"fe80::1", u"https://[fe80::1]:5986/wsman"},
      {u"192.0.2.7", u"https://192.0.2.7:5986/wsman"},
      {u"b\u00fccher.example", u"https://xn--bcher-kva.example:5986/wsman"},
      {u"", nullptr},
      {u"win1:", nullptr},
      {u"win1:0", nullptr},
      {u"win1:65536", nullptr},
      {u"win1:x", nullptr},
      {u"user@win1", nullptr},
      {u"win 1", nullptr},
      {u"win1/wsman", nullptr},
      {u"[fe80::1", nullptr},
      {u"https://:5986/wsman", nullptr},
  };
  for (const Case& c : cases) {
    const QString written = QString::fromUtf16(c.written);
    const Result<Endpoint> endpoint = ParseEndpoint(written);
    EXPECT_EQ(endpoint.ok(), c.url != nullptr) << written.toStdString();
    if (endpoint.ok() && c.url) {
      EXPECT_EQ(endpoint.value().Url(), QString::fromUtf16(c.url)) << written.toStdString();
    }
    if (!endpoint.ok()) {
      EXPECT_EQ(endpoint.error().code, ErrorCode::InvalidMoniker);
      EXPECT_TRUE(endpoint.error().message.contains(written)) << written.toStdString();
    }
  }
}

// Only a name written alone may move to HTTP: a written port or scheme is what the person
// chose.
TEST(WsmanEndpoint, OnlyABareNameFallsBackToHttp) {
  const std::pair<const char16_t*, int> cases[] = {{u"win1", kHttpPort},
                                                   {u"fe80::1", kHttpPort},
                                                   {u"[fe80::1]", kHttpPort},
                                                   {u"win1:5986", 0},
                                                   {u"win1:5985", 0},
                                                   {u"https://win1", 0},
                                                   {u"http://win1:5985/wsman", 0}};
  for (const auto& [written, fallback] : cases) {
    const Result<Endpoint> endpoint = ParseEndpoint(QString::fromUtf16(written));
    ASSERT_TRUE(endpoint.ok());
    EXPECT_EQ(endpoint.value().httpFallbackPort, fallback)
        << QString::fromUtf16(written).toStdString();
  }
}

// The frame as WinRM writes it, byte for byte, and back; a sealed part may hold the boundary's
// own bytes.
TEST(WsmanSealedBody, TheFrameIsWrittenAndReadBack) {
  const SealedParts parts{QByteArray("SIGNATURE-16-BYT"),
                          QByteArray("\x00\r\n--Encrypted Boundary\r\n\xff", 26)};
  const QByteArray body = FrameSealed(1234, parts);
  EXPECT_TRUE(
      body.startsWith("--Encrypted Boundary\r\n"
                      "\tContent-Type: application/HTTP-SPNEGO-session-encrypted\r\n"
                      "\tOriginalContent: type=application/soap+xml;charset=UTF-8;"
                      "Length=1234\r\n"
                      "--Encrypted Boundary\r\n"
                      "\tContent-Type: application/octet-stream\r\n"
                      "\x10\0\0\0SIGNATURE-16-BYT"));
  EXPECT_TRUE(body.endsWith("\xff--Encrypted Boundary--\r\n"));
  const Result<SealedFrame> frame = ParseSealed(body, QStringLiteral("win1"));
  ASSERT_TRUE(frame.ok()) << frame.error().message.toStdString();
  EXPECT_EQ(frame.value().originalLength, 1234);
  EXPECT_EQ(frame.value().sealed.header, parts.header);
  EXPECT_EQ(frame.value().sealed.data, parts.data);
  EXPECT_TRUE(IsSealedContentType(SealedContentType()));
  EXPECT_FALSE(IsSealedContentType("application/soap+xml;charset=UTF-8"));
}

TEST(WsmanSealedBody, AFrameThatIsNoneIsRefusedWithItsReason) {
  const QByteArray good = FrameSealed(5, SealedParts{QByteArray(16, 'h'), QByteArray(5, 'd')});
  QByteArray otherProtocol = good;
  otherProtocol.replace("HTTP-SPNEGO-session-encrypted", "HTTP-CredSSP-session-encrypted");
  QByteArray noLength = good;
  noLength.replace("Length=5", "Size=5");
  QByteArray longHeader = good;
  longHeader.replace(QByteArray("\x10\0\0\0", 4), QByteArray("\xff\0\0\0", 4));
  QByteArray dataFirst = good;
  dataFirst.replace("application/octet-stream", "application/soap+xml");
  const std::pair<QByteArray, const char*> cases[] = {
      {QByteArray(), "it does not begin with the boundary"},
      {QByteArray("<s:Envelope/>"), "it does not begin with the boundary"},
      {good.left(60), "has no end"},
      {otherProtocol, "not encrypted with the session of this login"},
      {noLength, "the length of the original message is missing"},
      {dataFirst, "the encrypted data is not the second part"},
      {good.left(good.size() - 10), "the closing boundary is missing"},
      {longHeader, "its security header is longer than the data"},
  };
  for (const auto& [body, reason] : cases) {
    const Result<SealedFrame> frame = ParseSealed(body, QStringLiteral("win1"));
    ASSERT_FALSE(frame.ok()) << reason;
    EXPECT_EQ(frame.error().code, ErrorCode::DamagedData);
    EXPECT_TRUE(frame.error().message.startsWith(u"The encrypted answer of win1 cannot be read"));
    EXPECT_TRUE(frame.error().message.contains(QLatin1StringView(reason)))
        << frame.error().message.toStdString();
  }
}

QByteArray Hex(const char* hex) {
  return QByteArray::fromHex(hex);
}

// The NTLMv2 example of MS-NLMP (section 4.2.4): user "User", domain "Domain", password
// "Password", and its challenges, time and target information.
TEST(WsmanNtlm, TheProofMatchesThePublishedExample) {
  QString password = QStringLiteral("Password");
  const Secret secret = Secret::FromText(password);
  EXPECT_TRUE(password.isEmpty());
  const QByteArray key = ntlm::ResponseKey(secret, u"User", u"Domain");
  EXPECT_EQ(key.toHex(), "0c868a403bfd7a93a3001ef22ef02e3f");

  ntlm::Challenge challenge;
  challenge.serverChallenge = Hex("0123456789abcdef");
  challenge.targetInfo =
      Hex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
  const QByteArray response = ntlm::NtV2Response(key, challenge, Hex("aaaaaaaaaaaaaaaa"), 0);
  EXPECT_EQ(response.left(16).toHex(), "68cd0ab851e51c96aabc927bebef6a1c");

  // The whole message carries that proof, the account and the LMv2 answer in its fields.
  const QByteArray message = ntlm::AuthenticateMessage(
      challenge, ntlm::SplitAccount(u"Domain\\User"), secret, Hex("aaaaaaaaaaaaaaaa"), 0);
  ASSERT_GE(message.size(), 64);
  const auto field = [&](int at) {
    const quint16 length = quint8(message[at]) | quint8(message[at + 1]) << 8;
    const quint32 offset = quint8(message[at + 4]) | quint8(message[at + 5]) << 8;
    return message.mid(offset, length);
  };
  EXPECT_EQ(field(12).toHex(), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  EXPECT_EQ(field(20), response);
  EXPECT_EQ(field(28), QByteArray("D\0o\0m\0a\0i\0n\0", 12));
  EXPECT_EQ(field(36), QByteArray("U\0s\0e\0r\0", 8));
}

TEST(WsmanNtlm, AccountsAndChallengesAsTheyCome) {
  EXPECT_EQ(ntlm::SplitAccount(u"WINDOM\\alice").domain, "WINDOM");
  EXPECT_EQ(ntlm::SplitAccount(u"WINDOM\\alice").user, "alice");
  EXPECT_EQ(ntlm::SplitAccount(u"alice@WINDOM.TEST").user, "alice@WINDOM.TEST");
  EXPECT_TRUE(ntlm::SplitAccount(u"alice@WINDOM.TEST").domain.isEmpty());

  const QByteArray negotiate = ntlm::NegotiateMessage();
  EXPECT_TRUE(negotiate.startsWith(QByteArray("NTLMSSP\0\x01\0\0\0", 12)));

  QByteArray challenge(48, '\0');
  memcpy(challenge.data(), "NTLMSSP\0\x02\0\0\0", 12);
  EXPECT_TRUE(ntlm::ParseChallenge(challenge, QStringLiteral("win1")).ok());
  QByteArray outside = challenge;
  outside[40] = 8;   // eight bytes of target information ...
  outside[44] = 60;  // ... beyond the end
  for (const QByteArray& bad : {challenge.left(47), negotiate + QByteArray(16, '\0'), outside}) {
    const Result<ntlm::Challenge> parsed = ntlm::ParseChallenge(bad, QStringLiteral("win1"));
    ASSERT_FALSE(parsed.ok());
    EXPECT_TRUE(parsed.error().message.startsWith(u"win1 answered the login"));
  }
}

}  // namespace
}  // namespace corvane::wsman
