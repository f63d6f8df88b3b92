// Evaluation: the numbers and display texts values compare as, and the condition tree walked
// per event. Reads only the properties the condition names and allocates nothing per event
// (byte and text arrays are copied into inline storage on the stack). The rules it follows
// are written at the top of query.cpp.
#include "events/source/wql/querynodes.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>

namespace corvane::wql {

// ---------------------------------------------------------------------------------------------
// Characters and numbers

std::u16string FoldText(QStringView text) {
  std::u16string folded;
  folded.reserve(size_t(text.size()));
  for (QChar c : text) {
    folded.push_back(Fold(c.unicode()));
  }
  return folded;
}

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

}  // namespace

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

namespace {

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

}  // namespace

// ---------------------------------------------------------------------------------------------
// The condition tree

inline bool Node::Holds(int order) const {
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

inline bool Node::Leaf(const Value& value) const {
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

inline bool Node::CompareValue(const Value& value) const {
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
      return literalIsNumber ? CompareTextWithNumber(display.view()) : CompareText(display.view());
    }
  }
}

inline bool Node::CompareText(QStringView text) const {
  if (op == CompareOp::Equal) {
    return EqualsFolded(text, folded);
  }
  if (op == CompareOp::NotEqual) {
    return !EqualsFolded(text, folded);
  }
  return Holds(CompareFolded(text, folded));
}

inline bool Node::CompareTextWithNumber(QStringView text) const {
  Number read;
  if (!ReadNumber(text, read)) {
    return op == CompareOp::NotEqual;
  }
  return Holds(CompareNumbers(read, number));
}

bool Node::Evaluate(const EventObject& object) const {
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
      return dataName.isEmpty() ? Leaf(object.Get(property)) : DataLeaf(object);
  }
}

inline bool Node::ItemHolds(QStringView value) const {
  if (kind == Kind::Like) {
    return like.Matches(value) != flag;
  }
  return literalIsNumber ? CompareTextWithNumber(value) : CompareText(value);
}

bool Node::DataLeaf(const EventObject& object) const {
  struct Test : DataVisitor {
    const Node* node = nullptr;
    bool found = false;
    bool holds = false;
    bool Item(QStringView name, QStringView value) override {
      if (name.compare(node->dataName, Qt::CaseInsensitive) != 0) {
        return true;
      }
      found = true;
      holds = node->kind == Kind::IsNull || node->ItemHolds(value);
      return !holds;
    }
  } test;
  test.node = this;
  object.VisitData(test);
  if (kind == Kind::IsNull) {
    return test.found == flag;  // IS NULL: none; IS NOT NULL (flag): some
  }
  return test.holds;
}

int Node::EvaluateKnown(std::span<const std::pair<Property, Value>> known) const {
  switch (kind) {
    case Kind::And: {
      int result = 1;
      for (const Node& child : children) {
        const int r = child.EvaluateKnown(known);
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
        const int r = child.EvaluateKnown(known);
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
      const int r = children.front().EvaluateKnown(known);
      return r == 2 ? 2 : 1 - r;
    }
    case Kind::Constant:
      return flag ? 1 : 0;
    default:
      if (dataName.isEmpty()) {
        for (const auto& [knownProperty, value] : known) {
          if (knownProperty == property) {
            return Leaf(value) ? 1 : 0;
          }
        }
      }
      return 2;
  }
}

void Node::CollectNamed(PropertySet& set, bool& data) const {
  if (kind == Kind::Compare || kind == Kind::Like || kind == Kind::IsNull) {
    if (dataName.isEmpty()) {
      set.set(size_t(property));
    } else {
      data = true;
    }
  }
  for (const Node& child : children) {
    child.CollectNamed(set, data);
  }
}

int Node::Order(const std::function<int(Property)>& cost) {
  switch (kind) {
    case Kind::Constant:
      return 0;
    case Kind::Compare:
    case Kind::Like:
    case Kind::IsNull:
      return cost(dataName.isEmpty() ? property : Property::InsertionStrings);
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

}  // namespace corvane::wql
