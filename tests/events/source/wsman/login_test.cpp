// Host names as people write them, and the frame of a sealed message.
#include "events/source/wsman/endpoint.h"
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

}  // namespace
}  // namespace corvane::wsman
