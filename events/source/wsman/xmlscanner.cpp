// The scanner works on the bytes received so far and commits a token only once all of it is
// there: a token cut by the end of the bytes is read again from its start when more come, so
// the caller may feed pieces of any size. Positions are offsets, because appending may move
// the bytes.
#include "events/source/wsman/xmlscanner.h"

#include "events/source/wsman/controlcharacters.h"
#include "events/source/wsman/wsmannames.h"

#include <QList>

#include <array>
#include <cstring>

namespace corvane::wsman {
namespace {

constexpr char kXmlNs[] = "http://www.w3.org/XML/1998/namespace";
constexpr qsizetype kNeed = -2;
constexpr qsizetype kBad = -1;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// Names are taken in ASCII only: letters, digits, '_', '.' and '-'.
constexpr std::array<quint8, 256> kNameChars = [] {
  std::array<quint8, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool inner = start || (c >= '0' && c <= '9') || c == '.' || c == '-';
    table[c] = quint8((start ? 2 : 0) | (inner ? 1 : 0));
  }
  return table;
}();
bool IsNameStart(char c) {
  return kNameChars[uchar(c)] & 2;
}
bool IsNameChar(char c) {
  return kNameChars[uchar(c)] & 1;
}

// Bytes a text run needs a second look at, its end ('<') and the NUL after the bytes.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> table{};
  table['<'] = true;
  table[0] = true;
  table['&'] = true;
  table['\r'] = true;
  table[']'] = true;
  for (int c = 0x80; c < 0x100; ++c) {
    table[c] = true;
  }
  return table;
}();

// Where a text's run ends when it is resolved: a line end, and outside CDATA a reference.
constexpr std::array<bool, 256> kLineEnds = [] {
  std::array<bool, 256> table{};
  table['\r'] = true;
  return table;
}();
constexpr std::array<bool, 256> kLineEndsAndReferences = [] {
  std::array<bool, 256> table = kLineEnds;
  table['&'] = true;
  return table;
}();

// Bytes of an attribute value that XML would resolve or normalise.
constexpr std::array<bool, 256> kNotPlainInValue = [] {
  std::array<bool, 256> table{};
  for (const char c : {'<', '&', '\t', '\n', '\r', '\0'}) {
    table[uchar(c)] = true;
  }
  for (int c = 0x80; c < 0x100; ++c) {
    table[c] = true;
  }
  return table;
}();

// A reference at `at` ("&amp;", "&#12;", "&#x1F;"): the character and the reference's length;
// a length of 0 when it is none the scanner takes.
struct Reference {
  char32_t code = 0;
  qsizetype length = 0;
};
Reference ReadReference(QByteArrayView text, qsizetype at) {
  const qsizetype end = text.indexOf(';', at);
  if (end < 0 || end - at > 12) {
    return {};
  }
  const QByteArrayView name = text.sliced(at + 1, end - at - 1);
  const qsizetype length = end + 1 - at;
  if (name == "amp") {
    return {U'&', length};
  }
  if (name == "lt") {
    return {U'<', length};
  }
  if (name == "gt") {
    return {U'>', length};
  }
  if (name == "quot") {
    return {U'"', length};
  }
  if (name == "apos") {
    return {U'\'', length};
  }
  if (name.size() < 2 || name[0] != '#') {
    return {};
  }
  const bool hex = name[1] == 'x';
  const QByteArrayView digits = name.sliced(hex ? 2 : 1);
  if (digits.isEmpty()) {
    return {};
  }
  char32_t code = 0;
  for (const char c : digits) {
    const int digit = ReferenceDigit(c, hex);
    if (digit < 0) {
      return {};
    }
    code = code * (hex ? 16 : 10) + char32_t(digit);
    if (code > 0x10FFFF) {
      return {};
    }
  }
  // Control characters are taken, as the full parser's path takes them (see
  // controlcharacters.h); halves of surrogate pairs are not characters at all.
  if (code >= 0xD800 && code <= 0xDFFF) {
    return {};
  }
  return {code, length};
}

void AppendUtf8(QByteArray& out, char32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

void AppendDecoded(QString& out, QByteArrayView utf8) {
  if (out.isEmpty()) {
    out = QString::fromUtf8(utf8);
  } else {
    out += QString::fromUtf8(utf8);
  }
}

}  // namespace

void XmlScanner::Clear() {
  m_bytes.resize(0);  // keeps the buffer for the next answer
  m_pos = 0;
  m_noMoreData = false;
  m_prologDone = false;
  m_ended = false;
  m_pendingEnd = false;
  m_open.clear();
  m_declarations.clear();
}

qsizetype XmlScanner::ReadName(qsizetype at, Span& prefix, Span& local) const {
  // QByteArray keeps a NUL after the bytes, which is no name character: the loop needs no
  // bound of its own.
  const qsizetype size = m_bytes.size();
  const char* b = m_bytes.constData();
  const auto part = [&](qsizetype p) -> qsizetype {
    if (p >= size) {
      return kNeed;
    }
    if (!IsNameStart(b[p])) {
      return kBad;
    }
    while (IsNameChar(b[++p])) {
    }
    return p < size ? p : kNeed;
  };
  qsizetype end = part(at);
  if (end < 0) {
    return end;
  }
  prefix = {};
  local = {at, end - at};
  if (b[end] == ':') {
    prefix = local;
    const qsizetype localAt = end + 1;
    end = part(localAt);
    if (end < 0) {
      return end;
    }
    local = {localAt, end - localAt};
    if (b[end] == ':') {
      return kBad;
    }
  }
  return end;
}

bool XmlScanner::Resolve(Span prefix, QLatin1StringView& uri) const {
  // The declarations are searched first: they can never name "xml" or "xmlns" (StartTag
  // refuses that), and nearly every prefix is one of them.
  const char* b = m_bytes.constData();
  for (auto it = m_declarations.rbegin(); it != m_declarations.rend(); ++it) {
    if (it->prefix.size == prefix.size &&
        SameBytes(b + it->prefix.at, b + prefix.at, prefix.size)) {
      uri = QLatin1StringView(b + it->uri.at, it->uri.size);
      return true;
    }
  }
  const QByteArrayView name = View(prefix);
  if (name == "xml") {
    uri = QLatin1StringView(kXmlNs);
    return true;
  }
  uri = QLatin1StringView();
  return prefix.size == 0;  // no default namespace declared: none; "xmlns" names no element
}

XmlScanner::Token XmlScanner::Prolog() {
  const qsizetype size = m_bytes.size();
  const char* b = m_bytes.constData();
  qsizetype p = 0;
  if (size > 0 && b[0] == '\xEF') {
    if (size < 3) {
      return Need();
    }
    if (QByteArrayView(b, 3) != "\xEF\xBB\xBF") {
      return Token::Unusual;
    }
    p = 3;
  }
  if (size - p < 6) {
    return Need();
  }
  if (QByteArrayView(b + p, 5) == "<?xml" && IsSpace(b[p + 5])) {
    const qsizetype end = QByteArrayView(m_bytes).indexOf("?>", p);
    if (end < 0) {
      return Need();
    }
    // version="1.0", and the encoding, when named, UTF-8. simplified() below also parts them at
    // a vertical tab or a form feed, which XML refuses there.
    for (const char c : QByteArrayView(m_bytes).sliced(p + 5, end - p - 5)) {
      if (uchar(c) < 0x20 && !IsSpace(c)) {
        return Token::Unusual;
      }
    }
    const QByteArray declaration = m_bytes.sliced(p + 5, end - p - 5).simplified();
    bool versionSeen = false;
    for (const QByteArray& pair : declaration.split(' ')) {
      const qsizetype equals = pair.indexOf('=');
      if (equals < 0 || pair.size() < equals + 3) {
        return Token::Unusual;
      }
      const QByteArray name = pair.first(equals);
      const QByteArray quoted = pair.sliced(equals + 1);
      if ((quoted.front() != '"' && quoted.front() != '\'') || quoted.back() != quoted.front()) {
        return Token::Unusual;
      }
      const QByteArray value = quoted.sliced(1, quoted.size() - 2);
      if (name == "version" && value == "1.0" && !versionSeen) {
        versionSeen = true;
      } else if (!(name == "encoding" && versionSeen && value.toLower() == "utf-8") &&
                 !(name == "standalone" && versionSeen && (value == "yes" || value == "no"))) {
        return Token::Unusual;
      }
    }
    if (!versionSeen) {
      return Token::Unusual;
    }
    p = end + 2;
  }
  while (p < size && IsSpace(b[p])) {
    ++p;
  }
  if (p + 1 >= size) {
    return Need();
  }
  if (b[p] != '<' || !IsNameStart(b[p + 1])) {
    return Token::Unusual;  // a comment, a document type, an instruction, or no XML at all
  }
  m_pos = p;
  m_prologDone = true;
  return Token::StartElement;
}

XmlScanner::Token XmlScanner::Next() {
  if (m_pendingEnd) {
    m_pendingEnd = false;
    m_declarations.resize(m_open.back().namespaces);
    m_open.pop_back();
    m_ended = m_open.empty();
    return Token::EndElement;
  }
  if (m_ended) {
    return Token::EndDocument;
  }
  if (!m_prologDone) {
    if (const Token prolog = Prolog(); prolog != Token::StartElement) {
      return prolog;
    }
    return StartTag(m_pos);
  }
  const qsizetype size = m_bytes.size();
  if (m_pos >= size) {
    return Need();
  }
  const char* b = m_bytes.constData();
  if (b[m_pos] != '<') {
    return TextRun(m_pos);
  }
  if (m_pos + 1 >= size) {
    return Need();
  }
  switch (b[m_pos + 1]) {
    case '/':
      return EndTag(m_pos);
    case '!':
      return Cdata(m_pos);
    case '?':
      return Token::Unusual;
    default:
      return StartTag(m_pos);
  }
}

XmlScanner::Token XmlScanner::StartTag(qsizetype at) {
  const qsizetype size = m_bytes.size();
  const char* b = m_bytes.constData();
  Span prefix;
  Span local;
  qsizetype p = ReadName(at + 1, prefix, local);
  if (p < 0) {
    return p == kNeed ? Need() : Token::Unusual;
  }
  const Span qualified{at + 1, p - at - 1};
  if (b[p] == '>') {
    // Nearly every element of an answer is a bare name: nothing to declare or check.
    QLatin1StringView uri;
    if (!Resolve(prefix, uri)) {
      return Token::Unusual;
    }
    m_open.push_back({qualified, m_declarations.size()});
    m_name = QLatin1StringView(b + local.at, local.size);
    m_namespaceUri = uri;
    m_nil = false;
    m_pos = p + 1;
    m_pendingEnd = false;
    return Token::StartElement;
  }
  m_attributes.clear();
  bool empty = false;
  for (;;) {
    const qsizetype spaceAt = p;
    while (p < size && IsSpace(b[p])) {
      ++p;
    }
    if (p >= size) {
      return Need();
    }
    if (b[p] == '>') {
      ++p;
      break;
    }
    if (b[p] == '/') {
      if (p + 1 >= size) {
        return Need();
      }
      if (b[p + 1] != '>') {
        return Token::Unusual;
      }
      p += 2;
      empty = true;
      break;
    }
    if (p == spaceAt) {
      return Token::Unusual;  // attributes are set apart by white space
    }
    Attribute attribute;
    p = ReadName(p, attribute.prefix, attribute.local);
    if (p < 0) {
      return p == kNeed ? Need() : Token::Unusual;
    }
    while (p < size && IsSpace(b[p])) {
      ++p;
    }
    if (p >= size) {
      return Need();
    }
    if (b[p] != '=') {
      return Token::Unusual;
    }
    ++p;
    while (p < size && IsSpace(b[p])) {
      ++p;
    }
    if (p >= size) {
      return Need();
    }
    const char quote = b[p];
    if (quote != '"' && quote != '\'') {
      return Token::Unusual;
    }
    const void* close = std::memchr(b + p + 1, quote, size_t(size - p - 1));
    if (!close) {
      return Need();
    }
    const qsizetype end = static_cast<const char*>(close) - b;
    attribute.value = {p + 1, end - p - 1};
    // Values that XML would normalise or resolve are left to the full parser.
    for (const char c : View(attribute.value)) {
      if (kNotPlainInValue[uchar(c)]) {
        return Token::Unusual;
      }
    }
    p = end + 1;
    m_attributes.push_back(attribute);
  }

  // The whole tag is here: from now on it is taken or refused, never waited for.
  const auto qualifiedOf = [&](const Attribute& a) {
    return a.prefix.size ? QByteArrayView(b + a.prefix.at, a.local.at + a.local.size - a.prefix.at)
                         : View(a.local);
  };
  for (size_t i = 0; i < m_attributes.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (qualifiedOf(m_attributes[i]) == qualifiedOf(m_attributes[j])) {
        return Token::Unusual;
      }
    }
  }
  const size_t scopeBefore = m_declarations.size();
  for (const Attribute& a : m_attributes) {
    const QByteArrayView prefixName = View(a.prefix);
    if (prefixName.isEmpty() && View(a.local) == "xmlns") {
      m_declarations.push_back({Span{}, a.value});
    } else if (prefixName == "xmlns") {
      const QByteArrayView declared = View(a.local);
      if (declared == "xml" || declared == "xmlns" || a.value.size == 0) {
        m_declarations.resize(scopeBefore);
        return Token::Unusual;
      }
      m_declarations.push_back({a.local, a.value});
    }
  }
  const auto refuse = [&] {
    m_declarations.resize(scopeBefore);
    return Token::Unusual;
  };
  QLatin1StringView uri;
  if (!Resolve(prefix, uri)) {
    return refuse();
  }
  m_nil = false;
  std::array<std::pair<QLatin1StringView, QByteArrayView>, 8> expanded;
  size_t expandedCount = 0;
  for (const Attribute& a : m_attributes) {
    const QByteArrayView prefixName = View(a.prefix);
    if (prefixName.isEmpty() || prefixName == "xmlns") {
      continue;
    }
    QLatin1StringView attributeUri;
    if (!Resolve(a.prefix, attributeUri) || expandedCount == expanded.size()) {
      return refuse();
    }
    const QByteArrayView localName = View(a.local);
    for (size_t i = 0; i < expandedCount; ++i) {
      if (expanded[i].first == attributeUri && expanded[i].second == localName) {
        return refuse();
      }
    }
    expanded[expandedCount++] = {attributeUri, localName};
    if (localName == "nil" && attributeUri == QLatin1StringView(kSchemaInstanceNs) &&
        View(a.value) == "true") {
      m_nil = true;
    }
  }
  m_open.push_back({qualified, scopeBefore});
  m_name = QLatin1StringView(b + local.at, local.size);
  m_namespaceUri = uri;
  m_pos = p;
  m_pendingEnd = empty;
  return Token::StartElement;
}

XmlScanner::Token XmlScanner::EndTag(qsizetype at) {
  // The only name that may close here is the open element's: compared as bytes, it must be
  // followed by white space or '>', not by more of a longer name.
  if (m_open.empty()) {
    return Token::Unusual;
  }
  const qsizetype size = m_bytes.size();
  const char* b = m_bytes.constData();
  const QByteArrayView name = View(m_open.back().qualifiedName);
  qsizetype p = at + 2;
  if (size - p <= name.size()) {
    return QByteArrayView(b + p, size - p) == name.first(qMin(name.size(), size - p))
               ? Need()
               : Token::Unusual;
  }
  if (!SameBytes(b + p, name.data(), name.size())) {
    return Token::Unusual;
  }
  p += name.size();
  while (p < size && IsSpace(b[p])) {
    ++p;
  }
  if (p >= size) {
    return Need();
  }
  if (b[p] != '>') {
    return Token::Unusual;
  }
  m_declarations.resize(m_open.back().namespaces);
  m_open.pop_back();
  m_ended = m_open.empty();
  m_pos = p + 1;
  return Token::EndElement;
}

XmlScanner::Token XmlScanner::TextRun(qsizetype at) {
  // One pass finds the run's end and what in it needs a second look; the NUL QByteArray keeps
  // after the bytes stops it at their end.
  const qsizetype size = m_bytes.size();
  const char* b = m_bytes.constData();
  bool plain = true;
  bool wide = false;
  bool resolve = false;
  qsizetype i = at;
  for (;; ++i) {
    const uchar c = uchar(b[i]);
    if (!kSpecial[c]) {
      continue;
    }
    if (c == '<') {
      break;
    }
    if (c == 0) {
      // A NUL of the text itself is left to the full parser's path, which keeps it as the
      // other control characters but judges a number that holds one as no number (Qt's
      // conversion would stop at it and take the digits before).
      return i >= size ? Need() : Token::Unusual;
    }
    plain = false;
    if (c >= 0x80) {
      wide = true;
    } else if (c == '&') {
      resolve = true;
      // A reference is at most 13 bytes long; one the bytes cut short is read when they come.
      const qsizetype longest = i + 13;
      const Reference reference = ReadReference(QByteArrayView(b, qMin(size, longest)), i);
      if (reference.length == 0) {
        return longest > size ? Need() : Token::Unusual;
      }
      i += reference.length - 1;
    } else if (c == ']' && i + 2 < size && b[i + 1] == ']' && b[i + 2] == '>') {
      return Token::Unusual;  // "]]>" may not stand in text
    } else if (c == '\r') {
      resolve = true;
    }
  }
  const qsizetype end = i;
  if (wide && !QByteArrayView(b + at, end - at).isValidUtf8()) {
    return Token::Unusual;
  }
  m_text = {at, end - at};
  m_textIsCdata = false;
  m_textPlain = plain;
  m_textResolve = resolve;
  m_textWide = wide;
  m_pos = end;
  return Token::Text;
}

XmlScanner::Token XmlScanner::Cdata(qsizetype at) {
  static constexpr QByteArrayView kOpen("<![CDATA[");
  const QByteArrayView rest = QByteArrayView(m_bytes).sliced(at);
  if (rest.size() < kOpen.size()) {
    return kOpen.startsWith(rest) ? Need() : Token::Unusual;
  }
  if (!rest.startsWith(kOpen)) {
    return Token::Unusual;  // a comment or a document type
  }
  const qsizetype end = rest.indexOf("]]>", kOpen.size());
  if (end < 0) {
    return Need();
  }
  const QByteArrayView content = rest.sliced(kOpen.size(), end - kOpen.size());
  if (!content.isValidUtf8() || content.contains('\0')) {
    return Token::Unusual;
  }
  m_text = {at + kOpen.size(), content.size()};
  m_textIsCdata = true;
  m_textPlain = false;
  m_textResolve = content.contains('\r');
  m_textWide = true;  // whatever it holds, decoded as UTF-8
  m_pos = at + end + 3;
  return Token::Text;
}

template <typename AppendRun, typename AppendCode>
void XmlScanner::ResolveText(QByteArrayView text, AppendRun appendRun,
                             AppendCode appendCode) const {
  // Line ends become LF as XML reads them; references are resolved outside CDATA. The runs
  // between them are copied whole.
  const char* data = text.data();
  const qsizetype size = text.size();
  const std::array<bool, 256>& stops = m_textIsCdata ? kLineEnds : kLineEndsAndReferences;
  qsizetype run = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const char c = data[i];
    if (!stops[uchar(c)]) {
      continue;
    }
    appendRun(data + run, i - run);
    if (c == '\r') {
      appendCode(U'\n');
      if (i + 1 < size && data[i + 1] == '\n') {
        ++i;
      }
    } else {
      const Reference reference = ReadReference(text, i);
      appendCode(reference.code);
      i += reference.length - 1;
    }
    run = i + 1;
  }
  appendRun(data + run, size - run);
}

void XmlScanner::AppendText(QString& out) const {
  const QByteArrayView text = View(m_text);
  if (m_textPlain) {
    // Most texts are a property's whole value: one allocation of the exact size, unless the
    // string has room already.
    const QLatin1StringView latin1(text.data(), text.size());
    if (out.isEmpty() && out.capacity() < text.size()) {
      out = QString(latin1);
    } else {
      out.append(latin1);
    }
    return;
  }
  if (!m_textResolve) {
    AppendDecoded(out, text);
    return;
  }
  // An ASCII text (a message's CR LF and &amp;) is widened straight into the string; one
  // beyond ASCII is decoded as UTF-8 once its references are resolved.
  if (!m_textWide) {
    // No text is longer than its bytes (a reference is, CR LF becomes one character), so the
    // characters are written straight into room made once.
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char16_t* const first = reinterpret_cast<char16_t*>(out.data());
    char16_t* to = first + start;
    ResolveText(
        text,
        [&](const char* run, qsizetype size) {
          for (qsizetype i = 0; i < size; ++i) {
            *to++ = uchar(run[i]);
          }
        },
        [&](char32_t code) {
          for (const QChar c : QChar::fromUcs4(code)) {
            *to++ = c.unicode();
          }
        });
    out.resize(to - first);
    return;
  }
  QByteArray& decoded = m_decoded;
  decoded.clear();
  decoded.reserve(text.size());
  ResolveText(
      text, [&](const char* run, qsizetype size) { decoded.append(run, size); },
      [&](char32_t code) { AppendUtf8(decoded, code); });
  AppendDecoded(out, decoded);
}

}  // namespace corvane::wsman
