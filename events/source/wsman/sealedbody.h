// The body WinRM sends over plain HTTP: a SOAP envelope sealed with the login's session key,
// framed as multipart/encrypted with the original length beside it.
#pragma once

#include "events/source/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvane::wsman {

// The sealed envelope, split as the frame carries it: the security header (the signature of
// an NTLM seal, the token header of a Kerberos one), then the encrypted bytes.
struct SealedParts {
  QByteArray header;
  QByteArray data;
};

// What the frame holds: the sealed parts and the length of the envelope before sealing.
struct SealedFrame {
  qsizetype originalLength = 0;
  SealedParts sealed;
};

// The value of the Content-Type header of a sealed body.
QByteArray SealedContentType();

// Whether a Content-Type header names a sealed body.
bool IsSealedContentType(QByteArrayView contentType);

QByteArray FrameSealed(qsizetype originalLength, const SealedParts& sealed);

// Reads a frame; anything that is not one (cut short, other parts, a header length beyond the
// body) is an error naming `computer`.
Result<SealedFrame> ParseSealed(QByteArrayView body, const QString& computer);

}  // namespace corvane::wsman
