// Characters XML 1.0 cannot hold, kept through the parser. An event's data may carry control
// characters; a service writes them as character references (or as themselves), which a
// conforming parser (QXmlStreamReader) refuses, ending the whole answer. Each is turned into a pair
// of private-use characters before the parser sees the bytes, and back in the texts it gives.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvane::wsman {

// The value of a digit of a character reference (hexadecimal when `hex`), or -1.
inline int ReferenceDigit(char c, bool hex) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (hex && c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (hex && c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

class ControlCharacters {
 public:
  // The next bytes of the answer; returns those the parser may have now. A reference cut at
  // the end waits for the rest, unless `last`.
  QByteArray Feed(QByteArrayView bytes, bool last);

  // Whether any text of this answer may hold a pair to restore.
  bool used() const { return m_used; }
  // Puts the original characters back into a text the parser gave.
  static void Restore(QString& text);

  void Reset();

 private:
  QByteArray m_tail;
  bool m_used = false;
  bool m_inCdata = false;
};

}  // namespace corvane::wsman
