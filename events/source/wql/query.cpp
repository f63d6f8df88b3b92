// The WQL engine's Query: a text parsed once into a condition tree (parser.cpp), evaluated
// against event objects (evaluation.cpp, likepattern.cpp). querynodes.h lists the parts.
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
// - EventData.Name reads the event's data items of that name (names without regard to case) as
//   texts. An event without one gives Null. A name that repeats in one event holds when any of
//   its values satisfies the comparison or LIKE (<> and NOT LIKE included), and IS NULL only
//   when it has none. Which logs hold such items is not known before reading them.
// - Quoted texts use ' or ", and a backslash makes the next character part of the text.
// - TRUE and FALSE stand for constant conditions; a literal may stand left of the operator
//   ('x' = SourceName).
#include "events/source/wql/query.h"

#include "events/source/wql/querynodes.h"

namespace corvane::wql {

// ---------------------------------------------------------------------------------------------
// Query

Result<Query> Query::Parse(QStringView text) {
  Query query;
  if (Status status =
          ParseQueryText(text, query.m_class, query.m_selected, query.m_root, query.m_dataEdits);
      !status) {
    return status.error();
  }
  if (query.m_root) {
    query.m_root->CollectNamed(query.m_named, query.m_namesData);
  }
  return query;
}

Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;
Query::~Query() = default;

Query::Query(const Query& other)
    : m_class(other.m_class),
      m_root(other.m_root ? std::make_unique<Node>(*other.m_root) : nullptr),
      m_named(other.m_named),
      m_namesData(other.m_namesData),
      m_dataEdits(other.m_dataEdits),
      m_selected(other.m_selected) {}

Query& Query::operator=(const Query& other) {
  if (this != &other) {
    Query copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::vector<Property> Query::selectedProperties() const {
  if (!m_selected.empty()) {
    std::vector<Property> properties;
    for (const SelectedColumn& column : m_selected) {
      if (!column.isData()) {
        properties.push_back(column.property);
      }
    }
    return properties;
  }
  if (m_class == EventClass::NTEventlogFile) {
    return {Property::LogfileName, Property::FileSize};
  }
  return {kLogEventProperties.begin(), kLogEventProperties.end()};
}

std::vector<SelectedColumn> Query::selectedColumns() const {
  if (!m_selected.empty()) {
    return m_selected;
  }
  std::vector<SelectedColumn> columns;
  for (Property property : selectedProperties()) {
    columns.push_back(SelectedColumn{property, {}});
  }
  return columns;
}

QString Query::TextWithoutData(const QString& text) const {
  if (m_dataEdits.empty()) {
    return text;
  }
  QString out;
  qsizetype at = 0;
  for (const TextEdit& edit : m_dataEdits) {
    out += QStringView(text).mid(at, edit.start - at);
    out += edit.replacement;
    at = edit.end;
  }
  out += QStringView(text).mid(at);
  return out;
}

bool Query::Matches(const EventObject& object) const {
  return !m_root || m_root->Evaluate(object);
}

bool Query::MayMatchLog(QStringView logName) const {
  if (!m_root || m_class != EventClass::NTLogEvent) {
    return true;
  }
  const std::pair<Property, Value> known[] = {{Property::Logfile, Value(logName.toString())}};
  return m_root->EvaluateKnown(known) != 0;
}

bool Query::MatchesEveryEventOfLog(QStringView logName) const {
  if (m_class != EventClass::NTLogEvent) {
    return false;
  }
  const std::pair<Property, Value> known[] = {{Property::Logfile, Value(logName.toString())}};
  return !m_root || m_root->EvaluateKnown(known) == 1;
}

bool Query::MayMatchLogOf(QStringView computer, QStringView logName) const {
  if (!m_root || m_class != EventClass::NTLogEvent) {
    return true;
  }
  const std::pair<Property, Value> known[] = {{Property::ComputerName, Value(computer.toString())},
                                              {Property::Logfile, Value(logName.toString())}};
  return m_root->EvaluateKnown(known) != 0;
}

bool Query::MatchesEveryEventOfLogOf(QStringView computer, QStringView logName) const {
  if (m_class != EventClass::NTLogEvent) {
    return false;
  }
  const std::pair<Property, Value> known[] = {{Property::ComputerName, Value(computer.toString())},
                                              {Property::Logfile, Value(logName.toString())}};
  return !m_root || m_root->EvaluateKnown(known) == 1;
}

bool Query::MayMatchComputer(QStringView computer) const {
  if (!m_root || m_class != EventClass::NTLogEvent) {
    return true;
  }
  const std::pair<Property, Value> known[] = {{Property::ComputerName, Value(computer.toString())}};
  return m_root->EvaluateKnown(known) != 0;
}

void Query::OrderByCost(const std::function<int(Property)>& cost) {
  if (m_root) {
    m_root->Order(cost);
  }
}

}  // namespace corvane::wql
