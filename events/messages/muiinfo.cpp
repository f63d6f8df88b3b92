// The MUI resource reader (the RC_CONFIG layout: signature, size, version, file type, then
// offset/length pairs relative to its start) and the order of language folders.
#include "muiinfo.h"

#include "littleendian.h"

#include <algorithm>

namespace corvane::messages {

namespace {

constexpr qint64 kFileTypeAt = 0x10;
constexpr qint64 kFallbackLocationAt = 0x18;
constexpr qint64 kLanguageAt = 0x74;
constexpr qint64 kFallbackLanguageAt = 0x7c;
// This is the end of the last offset/length pair (0x7c plus 8 bytes), so a resource that passes
// the size check in Parse() holds every fixed field and those reads cannot fail.
constexpr qint64 kMinimumSize = 0x84;

// A NUL-terminated UTF-16 text of `length` bytes at `offset`, empty when outside.
QString TextAt(const LittleEndian& in, qint64 pairAt) {
  quint32 offset = 0;
  quint32 length = 0;
  QString text;
  // Offset 0 is where the signature stands, so it means that the file names no text. The length is
  // in bytes and Utf16 gets units: 12 bytes become 6 units, and an odd last byte is dropped.
  if (!in.U32(pairAt, &offset) || !in.U32(pairAt + 4, &length) || offset == 0 ||
      !in.Utf16(offset, length / 2, &text)) {
    return QString();
  }
  // A stored "de-DE" with its NUL arrives as 6 units; the cut at index 5 keeps the NUL out of
  // later comparisons.
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  return nul >= 0 ? text.left(nul) : text;
}

QString Primary(const QString& name) {
  return name.section(QLatin1Char('-'), 0, 0);
}

}  // namespace

Result<MuiInfo> MuiInfo::Parse(QByteArrayView data, const QString& fileName) {
  const LittleEndian in(data);
  quint32 signature = 0;
  if (!in.U32(0, &signature) || signature != kSignature || data.size() < kMinimumSize) {
    return Error{ErrorCode::DamagedData,
                 QStringLiteral("%1: the MUI resource is damaged or cut off.").arg(fileName)};
  }
  MuiInfo info;
  (void)in.U32(kFileTypeAt, &info.fileType);
  (void)in.U32(kFallbackLocationAt, &info.ultimateFallbackLocation);
  info.language = TextAt(in, kLanguageAt);
  info.ultimateFallbackLanguage = TextAt(in, kFallbackLanguageAt);
  return info;
}

QStringList PreferredLanguageNames(QStringList available, const QString& userLanguage,
                                   const QString& fallback) {
  const QString usedFallback = fallback.isEmpty() ? QStringLiteral("en-US") : fallback;
  auto rank = [&](const QString& name) {
    auto same = [&](const QString& a, const QString& b) {
      // An empty wanted name matches nothing, so without a user language ranks 0 and 1 stay
      // unused.
      return !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
    };
    if (same(name, userLanguage)) return 0;
    if (same(Primary(name), Primary(userLanguage))) return 1;
    if (same(name, usedFallback)) return 2;
    if (same(Primary(name), QStringLiteral("en"))) return 3;
    return 4;
  };
  // For user language "de-AT", the folders fr-FR, en-GB, en-US, de-DE rank 4, 3, 2, 1 and come out
  // reversed. The sort is stable, so folders of equal rank keep the order they were given in.
  std::stable_sort(available.begin(), available.end(),
                   [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
  return available;
}

}  // namespace corvane::messages
