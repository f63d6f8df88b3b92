// A byte buffer that takes UTF-16 text and numbers and holds them as UTF-8, with the field rules
// of CSV. Output is written from it in blocks, so no text is built twice on the way out.
//
// Escaping is one pass: eight UTF-16 units at a time are checked for what needs an escape and
// for non-ASCII together, and stored as their eight bytes when plain; a text's last few units
// go the same way from a copy padded with spaces, since event texts are short and a unit at a
// time was most of the cost. (Copying short pieces in overlapping words instead of memcpy was
// tried: fewer instructions, slower.)
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace corvane::cli {

class Utf8Buffer {
 public:
  Utf8Buffer() = default;
  Utf8Buffer(Utf8Buffer&& other) noexcept
      : m_data(std::move(other.m_data)),
        m_capacity(std::exchange(other.m_capacity, 0)),
        m_size(std::exchange(other.m_size, 0)) {}
  Utf8Buffer& operator=(Utf8Buffer&& other) noexcept {
    m_data = std::move(other.m_data);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_size = std::exchange(other.m_size, 0);
    return *this;
  }

  const char* data() const { return m_data.get(); }
  size_t size() const { return m_size; }
  void clear() { m_size = 0; }

  void AppendAscii(std::string_view text) {
    std::memcpy(Reserve(text.size()), text.data(), text.size());
    m_size += text.size();
  }
  // A string literal, copied without a call.
  template <size_t N>
  [[gnu::always_inline]] void AppendAscii(const char (&literal)[N]) {
    std::memcpy(Reserve(N - 1), literal, N - 1);
    m_size += N - 1;
  }
  // A piece of a text that has at least kPieceSlack readable bytes after every piece (the
  // markup of XML): a short piece is copied as a block of fixed size, without a call.
  static constexpr size_t kPieceSlack = 64;
  [[gnu::always_inline]] void AppendPiece(const char* piece, size_t length) {
    if (length > kPieceSlack) [[unlikely]] {
      AppendAscii(std::string_view(piece, length));
      return;
    }
    std::memcpy(Reserve(kPieceSlack), piece, kPieceSlack);
    m_size += length;
  }
  // Room for `most` bytes of ASCII that `write(char*)` puts there, returning their end.
  template <typename Write>
  [[gnu::always_inline]] void AppendWritten(size_t most, Write&& write) {
    char* out = Reserve(most);
    m_size += size_t(write(out) - out);
  }
  // Appends a copy of bytes already in the buffer.
  void AppendCopy(size_t at, size_t size) {
    char* out = Reserve(size);
    std::memcpy(out, m_data.get() + at, size);
    m_size += size;
  }
  [[gnu::always_inline]] void AppendChar(char c) {
    *Reserve(1) = c;
    ++m_size;
  }
  // Unpaired surrogates are written as U+FFFD, as a UTF-8 encoder must. Short ASCII texts (the
  // names of XML and JSON) are copied here, without a call.
  void AppendUtf16(QStringView text) {
    const qsizetype n = text.size();
    if (n > kShort) {
      AppendEncoded(text);
      return;
    }
    const char16_t* p = text.utf16();
    char* out = Reserve(size_t(n));
    qsizetype i = 0;
    for (; i < n && p[i] < 0x80; ++i) {
      out[i] = char(p[i]);
    }
    m_size += size_t(i);
    if (i < n) {
      AppendEncoded(text.sliced(i));
    }
  }
  void AppendInteger(long long value);
  // Upper-case hexadecimal, two digits per byte.
  void AppendHex(const QByteArray& bytes) {
    AppendHex(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()));
  }
  void AppendHex(const uchar* bytes, size_t size);

  // One CSV field (RFC 4180): in quotes, with its quotes doubled, when it holds a comma, a quote,
  // a carriage return or a line feed; as it is otherwise.
  void AppendCsvField(QStringView text);
  // Several texts as one CSV field, joined by line feeds (so always in quotes when there are
  // two or more).
  void AppendCsvItems(const QStringList& items);
  // Whether a text needs the quotes of a CSV field; inside them, its quotes are doubled.
  static bool CsvNeedsQuotes(QStringView text);
  void AppendCsvQuoted(QStringView text);

  // XML character data with &, < and > escaped, and " too in an attribute's value.
  void AppendXmlEscaped(QStringView text, bool attribute);
  // XML character data with &, < and > escaped and the control characters XML 1.0 cannot hold
  // (all below U+0020 but tab, line feed and carriage return) written visibly as \xNN.
  void AppendXmlTextVisible(QStringView text);
  // A JSON string in quotes: ", \ and control characters escaped (\n, \r, \t, else \u00xx).
  void AppendJsonString(QStringView text) {
    AppendChar('"');
    AppendJsonEscaped(text);
    AppendChar('"');
  }
  // The same without the quotes, for a string written in pieces.
  void AppendJsonEscaped(QStringView text);
  // A JSON string in quotes from text that is valid UTF-8 already: ", \ and control characters
  // escaped as AppendJsonString escapes them, every other byte as it is.
  void AppendJsonStringUtf8(std::string_view text);

 private:
  static constexpr qsizetype kShort = 24;

  void AppendEncoded(QStringView text);
  // Room for `bytes` more bytes; returns where they go.
  [[gnu::always_inline]] char* Reserve(size_t bytes) {
    if (m_capacity - m_size < bytes) [[unlikely]] {
      Grow(bytes);
    }
    return m_data.get() + m_size;
  }
  [[gnu::noinline, gnu::cold]] void Grow(size_t bytes);
  // Encodes the text, giving each unit `special` names (Unit(char16_t), and Block(__m128i) for
  // eight at a time) to `escape` instead; the runs between them are encoded whole.
  template <typename Special, typename Escape>
  void AppendEscaped(QStringView text, Special special, Escape escape);

  std::unique_ptr<char[]> m_data;  // not zeroed as it grows: only what is written is read
  size_t m_capacity = 0;
  size_t m_size = 0;
};

}  // namespace corvane::cli
