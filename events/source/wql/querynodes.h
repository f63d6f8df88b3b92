// Inside the WQL engine: what its three parts share. Not part of the engine's interface
// (query.h); only the files of this folder include it.
//
//   likepattern.cpp  LIKE patterns (compiled from their text, then matched) and the fast
//                    case-insensitive substring search they use for '%text%'
//   parser.cpp       the tokenizer and the parser that turns a query text into a Node tree
//   evaluation.cpp   numbers and display texts of values, and the evaluation of the tree
//   query.cpp        the Query class over the three, and the comparison rules WMI leaves open
#pragma once

#include "events/source/wql/query.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane::wql {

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

// The text case-folded one code unit at a time, as Fold does.
std::u16string FoldText(QStringView text);

struct Number {
  qint64 integer = 0;
  double real = 0;
  bool whole = false;  // integral and within qint64; integer holds it
};

// Reads "[blanks][+|-]digits[.digits][blanks]" (or ".digits"); false for anything else.
bool ReadNumber(QStringView text, Number& out);

inline int CompareNumbers(const Number& a, const Number& b) {
  if (a.whole && b.whole) {
    return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
  }
  return a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Errors of a query text

// " at character N of the query": the place of a 0-based position, as the messages word it.
QString Place(qsizetype position);

// An InvalidQuery error at a 0-based position of the query text, with an optional help
// sentence.
Error QueryError(const QString& message, qsizetype position, const QString& help = QString());

// ---------------------------------------------------------------------------------------------
// LIKE patterns (likepattern.cpp)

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

struct LikePattern {
  std::vector<Run> runs;
  std::vector<CharSet> sets;
  bool leadingAny = false;   // the pattern starts with %
  bool trailingAny = false;  // the pattern ends with %
  bool anyPercent = false;   // the pattern holds a % at all

  // Compiles the pattern text (quotes and escapes already taken off). `sourcePositions` gives
  // where each of its characters stood in the query text, for the place of an error.
  static Status Compile(const QString& text, const std::vector<qsizetype>& sourcePositions,
                        LikePattern& like);

  // True when the whole text matches the pattern.
  bool Matches(QStringView text) const;

 private:
  bool RunAt(const Run& run, const QChar* text, qsizetype pos) const;
  qsizetype Find(const Run& run, const QChar* text, qsizetype from, qsizetype to) const;
};

// ---------------------------------------------------------------------------------------------
// The condition tree (evaluation.cpp)

enum class CompareOp : quint8 { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

struct Node {
  enum class Kind : quint8 { And, Or, Not, Compare, Like, IsNull, Constant };

  Kind kind = Kind::Constant;
  Property property = Property::Category;
  QString dataName;  // a data item's name (EventData.Name) in place of the property
  CompareOp op = CompareOp::Equal;
  bool flag = false;  // Constant: its value; IsNull: IS NOT NULL; Like: NOT LIKE

  // Compare: the literal.
  bool literalIsNumber = false;    // written as a number
  bool literalReadsWhole = false;  // written as a text that reads as a whole number
  Number number;                   // its value when it is or reads as a number
  std::u16string folded;           // the literal's folded text

  LikePattern like;
  std::vector<Node> children;

  bool Evaluate(const EventObject& object) const;
  // Three-valued: 0 false, 1 true, 2 unknown. Only the properties of `known` are known, each
  // with its value; a condition on anything else (a data item too) is unknown.
  int EvaluateKnown(std::span<const std::pair<Property, Value>> known) const;
  void CollectNamed(PropertySet& set, bool& data) const;
  // Sorts the operands of every AND and OR below; returns this node's cost.
  int Order(const std::function<int(Property)>& cost);

 private:
  bool Holds(int order) const;
  bool Leaf(const Value& value) const;
  bool DataLeaf(const EventObject& object) const;
  bool ItemHolds(QStringView value) const;
  bool CompareValue(const Value& value) const;
  bool CompareText(QStringView text) const;
  bool CompareTextWithNumber(QStringView text) const;
};

// ---------------------------------------------------------------------------------------------
// The parser (parser.cpp)

// Parses a whole query text into its class and condition (none without WHERE).
// `dataEdits` receives, in text order, the edits that take the data items out of the text.
Status ParseQueryText(QStringView text, EventClass& eventClass,
                      std::vector<SelectedColumn>& selected, std::unique_ptr<Node>& root,
                      std::vector<TextEdit>& dataEdits);

}  // namespace corvane::wql
