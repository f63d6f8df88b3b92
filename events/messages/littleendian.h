// Bounded little-endian reads over a byte view, shared by the readers of Windows resources:
// every read says whether its bytes lay inside the view, so no reader can step outside it.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstring>

namespace corvane::messages {

class LittleEndian {
 public:
  explicit LittleEndian(QByteArrayView data) : m_data(data) {}

  qint64 size() const { return m_data.size(); }
  QByteArrayView data() const { return m_data; }
  bool Holds(qint64 offset, qint64 length) const {
    return offset >= 0 && length >= 0 && offset <= m_data.size() &&
           length <= m_data.size() - offset;
  }

  bool U8(qint64 offset, quint8* out) const { return Read(offset, out); }
  bool U16(qint64 offset, quint16* out) const { return Read(offset, out); }
  bool U32(qint64 offset, quint32* out) const { return Read(offset, out); }
  bool U64(qint64 offset, quint64* out) const { return Read(offset, out); }

  // `count` UTF-16 code units at `offset`; false when they do not all lie inside.
  bool Utf16(qint64 offset, qint64 count, QString* out) const {
    if (count < 0 || count > m_data.size() / 2 || !Holds(offset, count * 2)) {
      return false;
    }
    out->resize(count);
    std::memcpy(out->data(), m_data.data() + offset, size_t(count) * 2);
    return true;
  }

 private:
  template <typename T>
  bool Read(qint64 offset, T* out) const {
    if (!Holds(offset, sizeof(T))) {
      return false;
    }
    // The readers run on little-endian machines only (x86-64 and arm64 Linux).
    std::memcpy(out, m_data.data() + offset, sizeof(T));
    return true;
  }

  QByteArrayView m_data;
};

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the resource readers assume little-endian");

}  // namespace corvane::messages
