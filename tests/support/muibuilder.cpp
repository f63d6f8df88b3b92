// The MUI resource writer: the fixed 0x84-byte header, then the texts it points to, each
// NUL-terminated UTF-16 padded to 8 bytes.
#include "muibuilder.h"

#include <QtEndian>

namespace corvane::testing {

QByteArray BuildMuiResource(quint32 fileType, const QString& language,
                            const QString& ultimateFallbackLanguage) {
  QByteArray out(0x84, '\0');
  auto set = [&out](int at, quint32 value) { qToLittleEndian(value, out.data() + at); };
  set(0x00, 0xfecdfecd);
  set(0x08, 0x00010000);  // version
  set(0x10, fileType);
  set(0x18, ultimateFallbackLanguage.isEmpty() ? 0 : 1);
  auto text = [&out, &set](int pairAt, const QString& value) {
    if (value.isEmpty()) {
      return;
    }
    set(pairAt, quint32(out.size()));
    set(pairAt + 4, quint32((value.size() + 1) * 2));
    out.append(reinterpret_cast<const char*>(value.utf16()), value.size() * 2);
    out.append(2, '\0');
    while (out.size() % 8) out.append('\0');
  };
  text(0x74, language);
  text(0x7c, ultimateFallbackLanguage);
  set(0x04, quint32(out.size()));
  return out;
}

}  // namespace corvane::testing
