// A password held in memory only, wiped when the last copy goes.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>
#include <string>

#include <strings.h>

namespace corvane::wsman {

// Bytes that never reach a log, a setting or a file: the owner writes them where they are
// needed (a login exchange) and nowhere else. Copies are wiped on destruction too; Qt's shared
// strings are avoided because their copies cannot be wiped.
class Secret {
 public:
  Secret() = default;
  // Takes the UTF-8 bytes of `text` and wipes `text` (detached first, so only this copy).
  static Secret FromText(QString& text) {
    Secret secret;
    const QByteArray utf8 = text.toUtf8();
    secret.m_bytes.assign(utf8.constData(), size_t(utf8.size()));
    Wipe(const_cast<char*>(utf8.constData()), size_t(utf8.size()));
    text.detach();
    Wipe(reinterpret_cast<char*>(text.data()), size_t(text.size()) * sizeof(QChar));
    text.clear();
    return secret;
  }
  static Secret FromBytes(const char* data, size_t size) {
    Secret secret;
    secret.m_bytes.assign(data, size);
    return secret;
  }
  Secret(const Secret&) = default;
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      Clear();
      m_bytes = other.m_bytes;
    }
    return *this;
  }
  ~Secret() { Clear(); }

  bool empty() const { return m_bytes.empty(); }
  const std::string& bytes() const { return m_bytes; }
  // The password as text, for a hash that needs its UTF-16 form; the caller wipes it.
  QString Text() const { return QString::fromUtf8(m_bytes.data(), qsizetype(m_bytes.size())); }

  void Clear() {
    Wipe(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
  }

  static void Wipe(void* data, size_t size) {
    if (size) {
      explicit_bzero(data, size);
    }
  }

 private:
  std::string m_bytes;
};

}  // namespace corvane::wsman
