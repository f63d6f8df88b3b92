// The WQL engine: the tokenizer, the parser that turns a query text into a condition tree, and
// the evaluation of that tree against event objects.
//
// How values compare (WMI leaves these open; the choices below are the ones the filters rely on):
// - Texts compare without regard to letter case: both sides are case-folded one UTF-16 code unit
//   at a time, and <, >, <=, >= order the folded code units.
// - Numbers compare as numbers (whole numbers exactly, others as doubles). A number literal may
//   carry a sign and a decimal fraction.
// - An integer property against a text literal: as numbers when the literal reads as a whole
//   number ('4625', ' -7 '), otherwise the property's decimal text is compared with the literal
//   as texts.
// - A text property against a number literal: as numbers when the text reads as a number
//   (blanks around it allowed); otherwise every comparison is false except <>, which is true.
// - LIKE on an integer property matches its decimal text. Byte arrays (Data) compare and match
//   as their display text, each byte as two upper-case hex digits separated by one blank
//   ("41 42"); text arrays (InsertionStrings) as each element followed by one blank ("a b c ").
// - A Null property makes every comparison and LIKE false, <> and NOT LIKE included; IS NULL is
//   true for it. NOT simply inverts its operand, so NOT (X = 'a') is true when X is Null.
// - LIKE: % any run, _ one code unit, [abc], [a-z] and [^a] sets. A set matches a character when
//   the character, its folded form or its upper-case form is in it. There is no escape
//   character; [%] and [_] match the wildcard characters themselves.
// - Quoted texts use ' or ", and a backslash makes the next character part of the text.
// - TRUE and FALSE stand for constant conditions; a literal may stand left of the operator
//   ('x' = SourceName).
#include "events/source/wql/query.h"

#include <QChar>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::wql {
namespace {

// ---------------------------------------------------------------------------------------------
// Characters and numbers

inline char16_t Fold(char16_t c) {
  if (c < 0x80) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
  }
  return char16_t(QChar::toCaseFolded(char32_t(c)));
}

inline char16_t Upper(char16_t c) {
  if (c < 0x80) {
    return (c >= u'a' && c <= u'z') ? char16_t(c & ~0x20) : c;
  }
  return char16_t(QChar::toUpper(char32_t(c)));
}

std::u16string FoldText(QStringView text) {
  std::u16string folded;
  folded.reserve(size_t(text.size()));
  for (QChar c : text) {
    folded.push_back(Fold(c.unicode()));
  }
  return folded;
}

struct Number {
  qint64 integer = 0;
  double real = 0;
  bool whole = false;  // integral and within qint64; integer holds it
};

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Reads "[blanks][+|-]digits[.digits][blanks]" (or ".digits"); false for anything else.
bool ReadNumber(QStringView text, Number& out) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsBlank(text[begin].unicode())) {
    ++begin;
  }
  while (end > begin && IsBlank(text[end - 1].unicode())) {
    --end;
  }
  char buffer[64];
  int length = 0;
  qsizetype i = begin;
  bool negative = false;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int digits = 0;
  bool fraction = false;
  bool fractionNonZero = false;
  if (negative) {
    buffer[length++] = '-';
  }
  for (; i < end; ++i) {
    const char16_t c = text[i].unicode();
    if (c >= u'0' && c <= u'9') {
      ++digits;
      if (fraction && c != u'0') {
        fractionNonZero = true;
      }
    } else if (c == u'.' && !fraction) {
      fraction = true;
    } else {
      return false;
    }
    if (length >= int(sizeof buffer) - 1) {
      return false;  // far beyond any value a property holds
    }
    buffer[length++] = char(c);
  }
  if (digits == 0) {
    return false;
  }
  buffer[length] = '\0';
  if (std::from_chars(buffer, buffer + length, out.real).ec != std::errc()) {
    return false;
  }
  out.whole = false;
  if (!fractionNonZero) {
    const char* intEnd = std::find(buffer, buffer + length, '.');
    if (intEnd == buffer + (negative ? 1 : 0)) {
      out.integer = 0;  // ".0"
      out.whole = true;
    } else {
      out.whole = std::from_chars(buffer, intEnd, out.integer).ec == std::errc();
    }
  }
  return true;
}

inline int CompareNumbers(const Number& a, const Number& b) {
  if (a.whole && b.whole) {
    return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
  }
  return a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
}

// The decimal text of a number, written backwards into a caller's buffer.
QStringView Decimal(qint64 value, char16_t (&buffer)[24]) {
  char16_t* end = buffer + 24;
  char16_t* p = end;
  quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
  do {
    *--p = char16_t(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *--p = u'-';
  }
  return QStringView(p, end - p);
}

// The text a value compares as. Short-lived, on the stack; only byte and text arrays are copied,
// into inline storage.
class DisplayText {
 public:
  explicit DisplayText(const Value& value) {
    switch (value.kind()) {
      case Value::Kind::Null:
        break;
      case Value::Kind::Integer:
        m_view = Decimal(value.integer(), m_number);
        break;
      case Value::Kind::Text:
        m_view = value.text();
        break;
      case Value::Kind::Bytes: {
        static constexpr char16_t kHex[] = u"0123456789ABCDEF";
        const QByteArray& bytes = value.bytes();
        if (bytes.isEmpty()) {
          break;
        }
        m_buffer.resize(bytes.size() * 3 - 1);
        char16_t* out = m_buffer.data();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
          const auto byte = static_cast<unsigned char>(bytes[i]);
          if (i > 0) {
            *out++ = u' ';
          }
          *out++ = kHex[byte >> 4];
          *out++ = kHex[byte & 15];
        }
        m_view = QStringView(m_buffer.data(), m_buffer.size());
        break;
      }
      case Value::Kind::TextArray: {
        for (const QString& item : value.textArray()) {
          m_buffer.append(reinterpret_cast<const char16_t*>(item.utf16()), item.size());
          m_buffer.append(u' ');
        }
        m_view = QStringView(m_buffer.data(), m_buffer.size());
        break;
      }
    }
  }
  QStringView view() const { return m_view; }

 private:
  QStringView m_view;
  char16_t m_number[24];
  QVarLengthArray<char16_t, 512> m_buffer;
};

// Orders a text against an already folded one.
int CompareFolded(QStringView text, const std::u16string& folded) {
  const qsizetype n = std::min<qsizetype>(text.size(), qsizetype(folded.size()));
  const QChar* t = text.data();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t a = Fold(t[i].unicode());
    const char16_t b = folded[size_t(i)];
    if (a != b) {
      return a < b ? -1 : 1;
    }
  }
  if (text.size() == qsizetype(folded.size())) {
    return 0;
  }
  return text.size() < qsizetype(folded.size()) ? -1 : 1;
}

bool EqualsFolded(QStringView text, const std::u16string& folded) {
  if (text.size() != qsizetype(folded.size())) {
    return false;
  }
  const QChar* t = text.data();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (Fold(t[i].unicode()) != folded[size_t(i)]) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// LIKE patterns

struct CharSet {
  std::vector<std::pair<char16_t, char16_t>> ranges;
  bool negated = false;
  std::array<bool, 128> ascii{};  // precomputed answer for the common characters

  bool InRanges(char16_t c) const {
    for (const auto& [lo, hi] : ranges) {
      if (c >= lo && c <= hi) {
        return true;
      }
    }
    return false;
  }
  bool Computed(char16_t c) const {
    return (InRanges(c) || InRanges(Fold(c)) || InRanges(Upper(c))) != negated;
  }
  void Prepare() {
    for (char16_t c = 0; c < 128; ++c) {
      ascii[c] = Computed(c);
    }
  }
  bool Contains(char16_t c) const { return c < 128 ? ascii[c] : Computed(c); }
};

struct Element {
  enum Kind : quint8 { Char, AnyChar, Set } kind = Char;
  char16_t ch = 0;  // folded, for Char
  quint16 set = 0;  // index into LikePattern::sets, for Set
};

// A stretch of the pattern between two %: every element stands for exactly one code unit.
struct Run {
  std::vector<Element> elements;
  std::u16string literal;  // the folded characters when every element is a plain one
  bool plain = true;

  qsizetype size() const { return qsizetype(elements.size()); }
};

// Finds the folded needle in text[from, to), returning the start or -1.
qsizetype FindFolded(const QChar* text, qsizetype from, qsizetype to,
                     const std::u16string& needle) {
  const qsizetype m = qsizetype(needle.size());
  const qsizetype last = to - m;
  if (m == 0) {
    return from;
  }
  const char16_t* n = needle.data();
  const char16_t first = n[0];
  const auto* t = reinterpret_cast<const char16_t*>(text);
  auto restMatches = [&](qsizetype i) {
    for (qsizetype j = 1; j < m; ++j) {
      if (Fold(t[i + j]) != n[j]) {
        return false;
      }
    }
    return true;
  };
  qsizetype i = from;
#if defined(__SSE2__)
  // Eight positions at a time: a position is a candidate when its first and its last character
  // may fold to the needle's, that is equal one of the two ASCII cases or lie beyond ASCII.
  const char16_t lastChar = n[m - 1];
  if (first < 0x80 && lastChar < 0x80) {
    const __m128i first1 = _mm_set1_epi16(short(first));
    const __m128i first2 = _mm_set1_epi16(short(Upper(first)));
    const __m128i last1 = _mm_set1_epi16(short(lastChar));
    const __m128i last2 = _mm_set1_epi16(short(Upper(lastChar)));
    const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    auto candidates = [&](__m128i v, __m128i c1, __m128i c2) {
      const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), zero);
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, c1), _mm_cmpeq_epi16(v, c2)),
                          _mm_andnot_si128(ascii, _mm_cmpeq_epi16(zero, zero)));
    };
    for (; i + 7 <= last; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1));
      unsigned mask = unsigned(_mm_movemask_epi8(
          _mm_and_si128(candidates(a, first1, first2), candidates(b, last1, last2))));
      while (mask != 0) {
        const int bit = __builtin_ctz(mask);
        const qsizetype at = i + bit / 2;
        if (Fold(t[at]) == first && restMatches(at)) {
          return at;
        }
        mask &= ~(3u << bit);
      }
    }
  }
#endif
  if (first < 0x80) {
    // An ASCII first character: one of two code units, or a rare non-ASCII one folding to it.
    const char16_t other = Upper(first);
    for (; i <= last; ++i) {
      const char16_t c = t[i];
      if ((c == first || c == other || (c >= 0x80 && Fold(c) == first)) && restMatches(i)) {
        return i;
      }
    }
  } else {
    for (; i <= last; ++i) {
      if (Fold(t[i]) == first && restMatches(i)) {
        return i;
      }
    }
  }
  return -1;
}

struct LikePattern {
  std::vector<Run> runs;
  std::vector<CharSet> sets;
  bool leadingAny = false;   // the pattern starts with %
  bool trailingAny = false;  // the pattern ends with %
  bool anyPercent = false;   // the pattern holds a % at all

  bool RunAt(const Run& run, const QChar* text, qsizetype pos) const {
    const auto* t = reinterpret_cast<const char16_t*>(text) + pos;
    const qsizetype n = run.size();
    if (run.plain) {
      const char16_t* l = run.literal.data();
      for (qsizetype i = 0; i < n; ++i) {
        if (Fold(t[i]) != l[i]) {
          return false;
        }
      }
      return true;
    }
    for (qsizetype i = 0; i < n; ++i) {
      const Element& e = run.elements[size_t(i)];
      switch (e.kind) {
        case Element::Char:
          if (Fold(t[i]) != e.ch) {
            return false;
          }
          break;
        case Element::AnyChar:
          break;
        case Element::Set:
          if (!sets[e.set].Contains(t[i])) {
            return false;
          }
          break;
      }
    }
    return true;
  }

  qsizetype Find(const Run& run, const QChar* text, qsizetype from, qsizetype to) const {
    if (run.plain) {
      return FindFolded(text, from, to, run.literal);
    }
    for (qsizetype i = from; i + run.size() <= to; ++i) {
      if (RunAt(run, text, i)) {
        return i;
      }
    }
    return -1;
  }

  // Fixed-length runs separated by % match when each is found leftmost after the one before,
  // the first pinned to the start and the last to the end unless a % stands there.
  bool Matches(QStringView text) const {
    const QChar* t = text.data();
    qsizetype begin = 0;
    qsizetype end = text.size();
    size_t first = 0;
    size_t last = runs.size();
    if (runs.empty()) {
      return anyPercent || text.isEmpty();
    }
    if (!anyPercent) {
      return end == runs[0].size() && RunAt(runs[0], t, 0);
    }
    if (!leadingAny) {
      const Run& run = runs.front();
      if (run.size() > end || !RunAt(run, t, 0)) {
        return false;
      }
      begin = run.size();
      ++first;
    }
    if (!trailingAny && last > first) {
      const Run& run = runs.back();
      if (end - run.size() < begin || !RunAt(run, t, end - run.size())) {
        return false;
      }
      end -= run.size();
      --last;
    }
    for (size_t r = first; r < last; ++r) {
      const qsizetype at = Find(runs[r], t, begin, end);
      if (at < 0) {
        return false;
      }
      begin = at + runs[r].size();
    }
    return true;
  }
};

// ---------------------------------------------------------------------------------------------
// Tokens

enum class TokenKind { End, Identifier, Number, Text, LeftParen, RightParen, Star, Operator };

struct Token {
  TokenKind kind = TokenKind::End;
  qsizetype position = 0;                  // 0-based index into the query text
  QStringView raw;                         // as written
  QString text;                            // a quoted text without quotes and escapes
  std::vector<qsizetype> sourcePositions;  // for a quoted text: where each character stood
};

enum class CompareOp : quint8 { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

QString Place(qsizetype position) {
  return QStringLiteral(" at character %1 of the query").arg(position + 1);
}

Error Invalid(const QString& message) {
  return Error{ErrorCode::InvalidQuery, message};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The condition tree

struct Node {
  enum class Kind : quint8 { And, Or, Not, Compare, Like, IsNull, Constant };

  Kind kind = Kind::Constant;
  Property property = Property::Category;
  CompareOp op = CompareOp::Equal;
  bool flag = false;  // Constant: its value; IsNull: IS NOT NULL; Like: NOT LIKE

  // Compare: the literal.
  bool literalIsNumber = false;    // written as a number
  bool literalReadsWhole = false;  // written as a text that reads as a whole number
  Number number;                   // its value when it is or reads as a number
  std::u16string folded;           // the literal's folded text

  LikePattern like;
  std::vector<Node> children;

  bool Holds(int order) const {
    switch (op) {
      case CompareOp::Equal:
        return order == 0;
      case CompareOp::NotEqual:
        return order != 0;
      case CompareOp::Less:
        return order < 0;
      case CompareOp::Greater:
        return order > 0;
      case CompareOp::LessEqual:
        return order <= 0;
      case CompareOp::GreaterEqual:
        return order >= 0;
    }
    return false;
  }

  bool Leaf(const Value& value) const {
    switch (kind) {
      case Kind::IsNull:
        return value.isNull() != flag;
      case Kind::Like:
        if (value.isNull()) {
          return false;
        }
        return like.Matches(DisplayText(value).view()) != flag;
      case Kind::Compare:
        return CompareValue(value);
      default:
        return false;
    }
  }

  bool CompareValue(const Value& value) const {
    switch (value.kind()) {
      case Value::Kind::Null:
        return false;
      case Value::Kind::Integer:
        if (literalIsNumber || literalReadsWhole) {
          const qint64 v = value.integer();
          return Holds(CompareNumbers(Number{v, double(v), true}, number));
        } else {
          char16_t buffer[24];
          return CompareText(Decimal(value.integer(), buffer));
        }
      default: {
        if (value.kind() == Value::Kind::Text) {
          return literalIsNumber ? CompareTextWithNumber(value.text()) : CompareText(value.text());
        }
        const DisplayText display(value);
        return literalIsNumber ? CompareTextWithNumber(display.view())
                               : CompareText(display.view());
      }
    }
  }

  bool CompareText(QStringView text) const {
    if (op == CompareOp::Equal) {
      return EqualsFolded(text, folded);
    }
    if (op == CompareOp::NotEqual) {
      return !EqualsFolded(text, folded);
    }
    return Holds(CompareFolded(text, folded));
  }

  bool CompareTextWithNumber(QStringView text) const {
    Number read;
    if (!ReadNumber(text, read)) {
      return op == CompareOp::NotEqual;
    }
    return Holds(CompareNumbers(read, number));
  }

  bool Evaluate(const EventObject& object) const {
    switch (kind) {
      case Kind::And:
        for (const Node& child : children) {
          if (!child.Evaluate(object)) {
            return false;
          }
        }
        return true;
      case Kind::Or:
        for (const Node& child : children) {
          if (child.Evaluate(object)) {
            return true;
          }
        }
        return false;
      case Kind::Not:
        return !children.front().Evaluate(object);
      case Kind::Constant:
        return flag;
      default:
        return Leaf(object.Get(property));
    }
  }

  // Three-valued: 0 false, 1 true, 2 unknown. Only the Logfile is known.
  int EvaluateForLog(const Value& logfile) const {
    switch (kind) {
      case Kind::And: {
        int result = 1;
        for (const Node& child : children) {
          const int r = child.EvaluateForLog(logfile);
          if (r == 0) {
            return 0;
          }
          if (r == 2) {
            result = 2;
          }
        }
        return result;
      }
      case Kind::Or: {
        int result = 0;
        for (const Node& child : children) {
          const int r = child.EvaluateForLog(logfile);
          if (r == 1) {
            return 1;
          }
          if (r == 2) {
            result = 2;
          }
        }
        return result;
      }
      case Kind::Not: {
        const int r = children.front().EvaluateForLog(logfile);
        return r == 2 ? 2 : 1 - r;
      }
      case Kind::Constant:
        return flag ? 1 : 0;
      default:
        return property == Property::Logfile ? (Leaf(logfile) ? 1 : 0) : 2;
    }
  }

  void CollectNamed(PropertySet& set) const {
    if (kind == Kind::Compare || kind == Kind::Like || kind == Kind::IsNull) {
      set.set(size_t(property));
    }
    for (const Node& child : children) {
      child.CollectNamed(set);
    }
  }

  // Sorts the operands of every AND and OR below; returns this node's cost.
  int Order(const std::function<int(Property)>& cost) {
    switch (kind) {
      case Kind::Constant:
        return 0;
      case Kind::Compare:
      case Kind::Like:
      case Kind::IsNull:
        return cost(property);
      default:
        break;
    }
    std::vector<std::pair<int, size_t>> costs;
    int total = 0;
    for (size_t i = 0; i < children.size(); ++i) {
      const int c = children[i].Order(cost);
      costs.emplace_back(c, i);
      total += c;
    }
    if (kind != Kind::Not) {
      std::stable_sort(costs.begin(), costs.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<Node> sorted;
      sorted.reserve(children.size());
      for (const auto& entry : costs) {
        sorted.push_back(std::move(children[entry.second]));
      }
      children = std::move(sorted);
    }
    return total;
  }
};

namespace {

// ---------------------------------------------------------------------------------------------
// Tokenizer and parser

class Parser {
 public:
  explicit Parser(QStringView text) : m_text(text) {}

  std::optional<Error> ParseQuery(EventClass& eventClass, std::unique_ptr<Node>& root);

 private:
  std::optional<Error> Tokenize();
  const Token& Peek() const { return m_tokens[m_index]; }
  const Token& Take() { return m_tokens[m_index < m_tokens.size() - 1 ? m_index++ : m_index]; }
  bool IsKeyword(const Token& token, QLatin1StringView word) const {
    return token.kind == TokenKind::Identifier && token.raw.compare(word, Qt::CaseInsensitive) == 0;
  }
  bool IsAnyKeyword(const Token& token) const {
    for (const char* word :
         {"SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "LIKE", "IS", "NULL", "TRUE", "FALSE"}) {
      if (IsKeyword(token, QLatin1StringView(word))) {
        return true;
      }
    }
    return false;
  }
  Error Expected(const QString& what) const {
    const Token& token = Peek();
    QString found;
    if (token.kind == TokenKind::End) {
      found = QStringLiteral("the end of the text");
    } else {
      QString raw = token.raw.toString();
      if (raw.size() > 24) {
        raw = raw.left(21) + QStringLiteral("...");
      }
      found = QStringLiteral("\"%1\"").arg(raw);
    }
    return Invalid(
        QStringLiteral("Expected %1%2, found %3.").arg(what, Place(token.position), found));
  }

  std::optional<Error> ParseOr(Node& out);
  std::optional<Error> ParseAnd(Node& out);
  std::optional<Error> ParseNot(Node& out);
  std::optional<Error> ParsePrimary(Node& out);
  std::optional<Error> ParseComparison(Node& out);
  std::optional<Error> PropertyOf(const Token& token, Property& property) const;
  std::optional<Error> CompileLike(const Token& pattern, LikePattern& like) const;

  QStringView m_text;
  std::vector<Token> m_tokens;
  size_t m_index = 0;
  EventClass m_class = EventClass::NTLogEvent;
};

std::optional<Error> Parser::Tokenize() {
  const qsizetype n = m_text.size();
  qsizetype i = 0;
  auto isDigit = [&](qsizetype at) { return at < n && m_text[at] >= u'0' && m_text[at] <= u'9'; };
  while (true) {
    while (i < n && m_text[i].isSpace()) {
      ++i;
    }
    Token token;
    token.position = i;
    if (i >= n) {
      token.kind = TokenKind::End;
      m_tokens.push_back(std::move(token));
      return std::nullopt;
    }
    const QChar c = m_text[i];
    qsizetype start = i;
    if (c.isLetter() || c == u'_') {
      while (i < n && (m_text[i].isLetterOrNumber() || m_text[i] == u'_')) {
        ++i;
      }
      token.kind = TokenKind::Identifier;
    } else if (isDigit(i) || (c == u'.' && isDigit(i + 1)) ||
               ((c == u'-' || c == u'+') &&
                (isDigit(i + 1) || (i + 2 < n && m_text[i + 1] == u'.' && isDigit(i + 2))))) {
      ++i;
      bool point = c == u'.';
      while (isDigit(i) || (m_text.size() > i && m_text[i] == u'.' && !point)) {
        point = point || m_text[i] == u'.';
        ++i;
      }
      if (i < n && (m_text[i].isLetter() || m_text[i] == u'_')) {
        return Invalid(QStringLiteral("Malformed number \"%1\"%2.")
                           .arg(m_text.mid(start, i - start + 1).toString(), Place(start)));
      }
      token.kind = TokenKind::Number;
    } else if (c == u'\'' || c == u'"') {
      ++i;
      bool closed = false;
      while (i < n) {
        QChar ch = m_text[i];
        if (ch == c) {
          closed = true;
          ++i;
          break;
        }
        if (ch == u'\\') {
          if (i + 1 >= n) {
            break;
          }
          ++i;
          ch = m_text[i];
        }
        token.text.append(ch);
        token.sourcePositions.push_back(i);
        ++i;
      }
      if (!closed) {
        return Invalid(QStringLiteral("Unclosed quote%1.").arg(Place(start)));
      }
      token.kind = TokenKind::Text;
    } else if (c == u'(') {
      token.kind = TokenKind::LeftParen;
      ++i;
    } else if (c == u')') {
      token.kind = TokenKind::RightParen;
      ++i;
    } else if (c == u'*') {
      token.kind = TokenKind::Star;
      ++i;
    } else if (c == u'=') {
      token.kind = TokenKind::Operator;
      ++i;
    } else if (c == u'<') {
      token.kind = TokenKind::Operator;
      ++i;
      if (i < n && (m_text[i] == u'>' || m_text[i] == u'=')) {
        ++i;
      }
    } else if (c == u'>') {
      token.kind = TokenKind::Operator;
      ++i;
      if (i < n && m_text[i] == u'=') {
        ++i;
      }
    } else if (c == u'!' && i + 1 < n && m_text[i + 1] == u'=') {
      token.kind = TokenKind::Operator;
      i += 2;
    } else {
      return Invalid(QStringLiteral("Unexpected character \"%1\"%2.").arg(QString(c), Place(i)));
    }
    token.raw = m_text.mid(start, i - start);
    m_tokens.push_back(std::move(token));
  }
}

std::optional<Error> Parser::ParseQuery(EventClass& eventClass, std::unique_ptr<Node>& root) {
  if (auto error = Tokenize()) {
    return error;
  }
  if (!IsKeyword(Peek(), QLatin1StringView("SELECT"))) {
    return Expected(QStringLiteral("SELECT"));
  }
  Take();
  if (Peek().kind != TokenKind::Star) {
    return Expected(QStringLiteral("\"*\""));
  }
  Take();
  if (!IsKeyword(Peek(), QLatin1StringView("FROM"))) {
    return Expected(QStringLiteral("FROM"));
  }
  Take();
  const Token& classToken = Peek();
  if (classToken.kind != TokenKind::Identifier || IsAnyKeyword(classToken)) {
    return Expected(QStringLiteral("a class name"));
  }
  const std::optional<EventClass> parsedClass = ClassFromName(classToken.raw);
  if (!parsedClass) {
    return Invalid(QStringLiteral("Unknown class \"%1\"%2.")
                       .arg(classToken.raw.toString(), Place(classToken.position)));
  }
  m_class = *parsedClass;
  eventClass = m_class;
  Take();
  if (IsKeyword(Peek(), QLatin1StringView("WHERE"))) {
    Take();
    auto node = std::make_unique<Node>();
    if (auto error = ParseOr(*node)) {
      return error;
    }
    root = std::move(node);
  }
  if (Peek().kind != TokenKind::End) {
    return Expected(root ? QStringLiteral("AND, OR or the end of the query")
                         : QStringLiteral("WHERE or the end of the query"));
  }
  return std::nullopt;
}

std::optional<Error> Parser::ParseOr(Node& out) {
  if (auto error = ParseAnd(out)) {
    return error;
  }
  while (IsKeyword(Peek(), QLatin1StringView("OR"))) {
    Take();
    if (out.kind != Node::Kind::Or) {
      Node first = std::move(out);
      out = Node();
      out.kind = Node::Kind::Or;
      out.children.push_back(std::move(first));
    }
    Node next;
    if (auto error = ParseAnd(next)) {
      return error;
    }
    out.children.push_back(std::move(next));
  }
  return std::nullopt;
}

std::optional<Error> Parser::ParseAnd(Node& out) {
  if (auto error = ParseNot(out)) {
    return error;
  }
  while (IsKeyword(Peek(), QLatin1StringView("AND"))) {
    Take();
    if (out.kind != Node::Kind::And) {
      Node first = std::move(out);
      out = Node();
      out.kind = Node::Kind::And;
      out.children.push_back(std::move(first));
    }
    Node next;
    if (auto error = ParseNot(next)) {
      return error;
    }
    out.children.push_back(std::move(next));
  }
  return std::nullopt;
}

std::optional<Error> Parser::ParseNot(Node& out) {
  if (IsKeyword(Peek(), QLatin1StringView("NOT"))) {
    Take();
    Node operand;
    if (auto error = ParseNot(operand)) {
      return error;
    }
    out = Node();
    out.kind = Node::Kind::Not;
    out.children.push_back(std::move(operand));
    return std::nullopt;
  }
  return ParsePrimary(out);
}

std::optional<Error> Parser::ParsePrimary(Node& out) {
  const Token& token = Peek();
  if (token.kind == TokenKind::LeftParen) {
    const qsizetype open = token.position;
    Take();
    if (auto error = ParseOr(out)) {
      return error;
    }
    if (Peek().kind == TokenKind::End) {
      return Invalid(QStringLiteral("Unclosed parenthesis%1.").arg(Place(open)));
    }
    if (Peek().kind != TokenKind::RightParen) {
      return Expected(QStringLiteral("\")\", AND or OR"));
    }
    Take();
    return std::nullopt;
  }
  if (IsKeyword(token, QLatin1StringView("TRUE")) || IsKeyword(token, QLatin1StringView("FALSE"))) {
    out = Node();
    out.kind = Node::Kind::Constant;
    out.flag = IsKeyword(token, QLatin1StringView("TRUE"));
    Take();
    return std::nullopt;
  }
  return ParseComparison(out);
}

std::optional<Error> Parser::PropertyOf(const Token& token, Property& property) const {
  const std::optional<Property> found = PropertyFromName(m_class, token.raw);
  if (!found) {
    return Invalid(QStringLiteral("Unknown property \"%1\"%2.")
                       .arg(token.raw.toString(), Place(token.position)));
  }
  property = *found;
  return std::nullopt;
}

std::optional<Error> Parser::ParseComparison(Node& out) {
  out = Node();
  const Token& left = Peek();
  const bool leftIsProperty = left.kind == TokenKind::Identifier && !IsAnyKeyword(left);
  const bool leftIsLiteral = left.kind == TokenKind::Number || left.kind == TokenKind::Text;
  if (!leftIsProperty && !leftIsLiteral) {
    return Expected(QStringLiteral("a condition"));
  }
  const Token* literal = nullptr;
  if (leftIsProperty) {
    if (auto error = PropertyOf(left, out.property)) {
      return error;
    }
    Take();
    if (IsKeyword(Peek(), QLatin1StringView("IS"))) {
      Take();
      out.kind = Node::Kind::IsNull;
      if (IsKeyword(Peek(), QLatin1StringView("NOT"))) {
        Take();
        out.flag = true;
      }
      if (!IsKeyword(Peek(), QLatin1StringView("NULL"))) {
        return Expected(QStringLiteral("NULL"));
      }
      Take();
      return std::nullopt;
    }
    if (IsKeyword(Peek(), QLatin1StringView("NOT")) ||
        IsKeyword(Peek(), QLatin1StringView("LIKE"))) {
      if (IsKeyword(Peek(), QLatin1StringView("NOT"))) {
        Take();
        out.flag = true;
        if (!IsKeyword(Peek(), QLatin1StringView("LIKE"))) {
          return Expected(QStringLiteral("LIKE"));
        }
      }
      Take();
      if (Peek().kind != TokenKind::Text) {
        return Expected(QStringLiteral("a quoted pattern after LIKE"));
      }
      out.kind = Node::Kind::Like;
      if (auto error = CompileLike(Peek(), out.like)) {
        return error;
      }
      Take();
      return std::nullopt;
    }
    if (Peek().kind != TokenKind::Operator) {
      return Expected(QStringLiteral("a comparison operator, LIKE or IS"));
    }
  } else {
    literal = &left;
    Take();
    if (Peek().kind != TokenKind::Operator) {
      return Expected(QStringLiteral("a comparison operator"));
    }
  }
  const QStringView op = Peek().raw;
  if (op == u"=") {
    out.op = CompareOp::Equal;
  } else if (op == u"<>" || op == u"!=") {
    out.op = CompareOp::NotEqual;
  } else if (op == u"<") {
    out.op = leftIsProperty ? CompareOp::Less : CompareOp::Greater;
  } else if (op == u">") {
    out.op = leftIsProperty ? CompareOp::Greater : CompareOp::Less;
  } else if (op == u"<=") {
    out.op = leftIsProperty ? CompareOp::LessEqual : CompareOp::GreaterEqual;
  } else {
    out.op = leftIsProperty ? CompareOp::GreaterEqual : CompareOp::LessEqual;
  }
  Take();
  const Token& right = Peek();
  if (leftIsProperty) {
    if (right.kind != TokenKind::Number && right.kind != TokenKind::Text) {
      return Expected(QStringLiteral("a number or a quoted text"));
    }
    literal = &right;
  } else {
    if (right.kind != TokenKind::Identifier || IsAnyKeyword(right)) {
      return Expected(QStringLiteral("a property"));
    }
    if (auto error = PropertyOf(right, out.property)) {
      return error;
    }
  }
  out.kind = Node::Kind::Compare;
  if (literal->kind == TokenKind::Number) {
    out.literalIsNumber = true;
    if (!ReadNumber(literal->raw, out.number)) {
      return Invalid(QStringLiteral("Malformed number \"%1\"%2.")
                         .arg(literal->raw.toString(), Place(literal->position)));
    }
    out.folded = FoldText(literal->raw);
  } else {
    Number read;
    out.literalReadsWhole = ReadNumber(literal->text, read) && read.whole;
    if (out.literalReadsWhole) {
      out.number = read;
    }
    out.folded = FoldText(literal->text);
  }
  Take();
  return std::nullopt;
}

std::optional<Error> Parser::CompileLike(const Token& pattern, LikePattern& like) const {
  const QString& text = pattern.text;
  const qsizetype n = text.size();
  Run run;
  auto finishRun = [&] {
    if (!run.elements.empty()) {
      like.runs.push_back(std::move(run));
    }
    run = Run();
  };
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'%') {
      like.anyPercent = true;
      if (i == 0) {
        like.leadingAny = true;
      }
      if (i == n - 1) {
        like.trailingAny = true;
      }
      finishRun();
      continue;
    }
    Element element;
    if (c == u'_') {
      element.kind = Element::AnyChar;
      run.plain = false;
    } else if (c == u'[') {
      CharSet set;
      qsizetype j = i + 1;
      if (j < n && text[j] == u'^') {
        set.negated = true;
        ++j;
      }
      bool closed = false;
      for (; j < n; ++j) {
        const char16_t s = text[j].unicode();
        if (s == u']') {
          closed = true;
          break;
        }
        if (j + 2 < n && text[j + 1] == u'-' && text[j + 2] != u']') {
          const char16_t hi = text[j + 2].unicode();
          set.ranges.emplace_back(std::min(s, hi), std::max(s, hi));
          j += 2;
        } else {
          set.ranges.emplace_back(s, s);
        }
      }
      if (!closed) {
        return Invalid(QStringLiteral("Unclosed \"[\" in the LIKE pattern%1.")
                           .arg(Place(pattern.sourcePositions[size_t(i)])));
      }
      set.Prepare();
      element.kind = Element::Set;
      element.set = quint16(like.sets.size());
      like.sets.push_back(std::move(set));
      run.plain = false;
      i = j;
    } else {
      element.ch = Fold(c);
      run.literal.push_back(element.ch);
    }
    run.elements.push_back(element);
  }
  finishRun();
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Query

Result<Query> Query::Parse(QStringView text) {
  Query query;
  Parser parser(text);
  if (std::optional<Error> error = parser.ParseQuery(query.m_class, query.m_root)) {
    return *error;
  }
  if (query.m_root) {
    query.m_root->CollectNamed(query.m_named);
  }
  return query;
}

Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;
Query::~Query() = default;

Query::Query(const Query& other)
    : m_class(other.m_class),
      m_root(other.m_root ? std::make_unique<Node>(*other.m_root) : nullptr),
      m_named(other.m_named) {}

Query& Query::operator=(const Query& other) {
  if (this != &other) {
    Query copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool Query::Matches(const EventObject& object) const {
  return !m_root || m_root->Evaluate(object);
}

bool Query::MayMatchLog(QStringView logName) const {
  if (!m_root || m_class != EventClass::NTLogEvent) {
    return true;
  }
  return m_root->EvaluateForLog(Value(logName.toString())) != 0;
}

bool Query::MatchesEveryEventOfLog(QStringView logName) const {
  if (m_class != EventClass::NTLogEvent) {
    return false;
  }
  return !m_root || m_root->EvaluateForLog(Value(logName.toString())) == 1;
}

void Query::OrderByCost(const std::function<int(Property)>& cost) {
  if (m_root) {
    m_root->Order(cost);
  }
}

}  // namespace corvane::wql
