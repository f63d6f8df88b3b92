// A strict scanner for the plain XML that WS-Management answers are written in: elements,
// attributes, namespace prefixes as declared, the five named entities, character references
// and CDATA, straight from the UTF-8 bytes. Anything outside that (comments, processing
// instructions, a document type, other encodings, names beyond ASCII, anything not
// well-formed) is reported as Unusual, and the caller reads the answer with a full XML parser
// instead: the scanner is a fast path, never the judge of what is wrong.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <cstring>
#include <optional>
#include <vector>

namespace corvane::wsman {

// Whether `size` bytes at `a` and at `b` are the same: the short names of an answer are
// compared eight bytes at a time without a call.
inline bool SameBytes(const char* a, const char* b, qsizetype size) {
  for (; size >= 8; a += 8, b += 8, size -= 8) {
    quint64 x;
    quint64 y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) {
      return false;
    }
  }
  for (; size > 0; ++a, ++b, --size) {
    if (*a != *b) {
      return false;
    }
  }
  return true;
}

class XmlScanner {
 public:
  enum class Token {
    StartElement,  // name(), namespaceUri(), nil()
    EndElement,
    Text,         // AppendText
    EndDocument,  // the root element has ended
    NeedData,     // the bytes end inside a token: AddData, or EndOfData
    Unusual,      // see the top of this file
  };

  void AddData(QByteArrayView bytes) { m_bytes.append(bytes.data(), bytes.size()); }
  void EndOfData() { m_noMoreData = true; }
  void Clear();

  Token Next();

  // The current start element's local name and namespace; valid until the next AddData.
  QLatin1StringView name() const { return m_name; }
  QLatin1StringView namespaceUri() const { return m_namespaceUri; }
  // Whether the start element carries xsi:nil="true".
  bool nil() const { return m_nil; }
  // Appends the current text, its references resolved and its line ends normalised as XML
  // reads them.
  void AppendText(QString& out) const;
  // The current text when it is ASCII that stands for itself (no reference, no CR, not
  // CDATA); valid until the next AddData.
  std::optional<QByteArrayView> plainText() const {
    if (!m_textPlain) {
      return std::nullopt;
    }
    return QByteArrayView(m_bytes).sliced(m_text.at, m_text.size);
  }

  // Every byte of the answer so far, for a full parser to start over on.
  const QByteArray& bytes() const { return m_bytes; }

 private:
  struct Span {
    qsizetype at = 0;
    qsizetype size = 0;
  };
  struct Open {
    Span qualifiedName;
    size_t namespaces = 0;  // declarations in scope before this element
  };
  struct Declaration {
    Span prefix;  // empty: the default namespace
    Span uri;
  };
  struct Attribute {
    Span prefix;
    Span local;
    Span value;
  };

  Token StartTag(qsizetype at);
  Token EndTag(qsizetype at);
  Token TextRun(qsizetype at);
  Token Cdata(qsizetype at);
  Token Prolog();
  // Reads an XML name at `at`: ASCII only, at most one colon. Returns its end, or -1.
  qsizetype ReadName(qsizetype at, Span& prefix, Span& local) const;
  bool Resolve(Span prefix, QLatin1StringView& uri) const;
  QByteArrayView View(Span span) const {
    return QByteArrayView(m_bytes).sliced(span.at, span.size);
  }
  // Gives a text that holds references or CR as its runs and the characters between them.
  template <typename AppendRun, typename AppendCode>
  void ResolveText(QByteArrayView text, AppendRun appendRun, AppendCode appendCode) const;
  Token Need() const { return m_noMoreData ? Token::Unusual : Token::NeedData; }

  QByteArray m_bytes;
  qsizetype m_pos = 0;
  bool m_noMoreData = false;
  bool m_prologDone = false;
  bool m_ended = false;
  bool m_pendingEnd = false;  // an empty-element tag: its end comes next
  std::vector<Open> m_open;
  std::vector<Declaration> m_declarations;
  std::vector<Attribute> m_attributes;

  QLatin1StringView m_name;
  QLatin1StringView m_namespaceUri;
  bool m_nil = false;
  Span m_text;
  bool m_textIsCdata = false;
  bool m_textPlain = false;    // ASCII without references or CR: widened as it stands
  bool m_textResolve = false;  // holds references or CR: decoded before widening
  bool m_textWide = false;     // holds bytes beyond ASCII
  mutable QByteArray m_decoded;
};

}  // namespace corvane::wsman
