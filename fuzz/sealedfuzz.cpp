// Fuzz target: bytes read as the multipart/encrypted body of an answer over plain HTTP, as the
// transport reads it before unsealing: the frame is split, and the parts it hands on must be
// the bytes before its closing boundary, of the lengths it states, whatever the body holds. No
// GSS-API context is needed: the unsealing only takes those two parts. The same bytes, cut into
// a header and data, are framed and read back unchanged.
//
//   cmake -S . -B build/fuzz -G Ninja -DCORVANE_FUZZ=ON (CC=clang CXX=clang++), then
//   build/fuzz/fuzz/sealed_fuzz -max_len=2000 CORPUS
#include "events/source/wsman/sealedbody.h"

#include <cstdio>
#include <cstdlib>

using namespace corvane;
using namespace corvane::wsman;

namespace {

void Fail(const char* why, QByteArrayView body) {
  std::fprintf(stderr, "%s\nbody: %s\n", why, body.toByteArray().toHex().constData());
  std::abort();
}

void CheckRead(QByteArrayView body) {
  const Result<SealedFrame> frame = ParseSealed(body, QStringLiteral("fuzz"));
  if (!frame) {
    if (frame.error().code != ErrorCode::DamagedData || frame.error().message.isEmpty()) {
      Fail("a frame that is none is refused as anything but damaged data", body);
    }
    return;
  }
  const SealedParts& parts = frame.value().sealed;
  if (frame.value().originalLength < 0) {
    Fail("a negative original length is taken", body);
  }
  // The header's stated length, the header and the data sit right before the closing boundary.
  const QByteArray sealed = [&] {
    char length[4];
    const quint32 size = quint32(parts.header.size());
    for (int i = 0; i < 4; ++i) {
      length[i] = char(size >> (8 * i));
    }
    return QByteArray(length, 4) + parts.header + parts.data + "--Encrypted Boundary--";
  }();
  QByteArrayView rest = body;
  if (rest.endsWith("\r\n")) {
    rest.chop(2);
  }
  if (!rest.endsWith(sealed)) {
    Fail("the parts are not the bytes before the closing boundary", body);
  }
  // What is read is framed again as it was, and reads the same.
  const QByteArray again = FrameSealed(frame.value().originalLength, parts);
  const Result<SealedFrame> reread = ParseSealed(again, QStringLiteral("fuzz"));
  if (!reread || reread.value().originalLength != frame.value().originalLength ||
      reread.value().sealed.header != parts.header || reread.value().sealed.data != parts.data) {
    Fail("a frame read does not read the same once framed again", body);
  }
}

// The first byte is the header's length, the next that many bytes the header, the rest data.
void CheckRoundTrip(QByteArrayView bytes) {
  if (bytes.isEmpty()) {
    return;
  }
  const qsizetype headerLength = qMin(qsizetype(quint8(bytes[0])), bytes.size() - 1);
  const SealedParts parts{bytes.sliced(1, headerLength).toByteArray(),
                          bytes.sliced(1 + headerLength).toByteArray()};
  const QByteArray body = FrameSealed(bytes.size(), parts);
  const Result<SealedFrame> frame = ParseSealed(body, QStringLiteral("fuzz"));
  if (!frame || frame.value().originalLength != bytes.size() ||
      frame.value().sealed.header != parts.header || frame.value().sealed.data != parts.data) {
    Fail("a frame written is not read back", body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  CheckRead(bytes);
  CheckRoundTrip(bytes);
  return 0;
}
