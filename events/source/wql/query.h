// A parsed WQL query: "SELECT * | property, ... FROM class [WHERE condition]", evaluated against
// event objects.
#pragma once

#include "events/source/eventsource.h"
#include "events/source/property.h"
#include "events/source/result.h"

#include <QString>
#include <QStringView>

#include <bitset>
#include <functional>
#include <memory>
#include <vector>

namespace corvane::wql {

struct Node;  // the condition tree, private to the engine

using PropertySet = std::bitset<kPropertyCount>;

// A stretch of a query's text and what replaces it.
struct TextEdit {
  qsizetype start = 0;
  qsizetype end = 0;
  QString replacement;
};

// One column of a select list: a property, or a named data item ("EventData.IpAddress").
struct SelectedColumn {
  Property property = Property::Category;
  QString dataName;  // the item's name as written; empty for a property

  bool isData() const { return !dataName.isEmpty(); }
  bool operator==(const SelectedColumn&) const = default;
};

class Query {
 public:
  // Parses the text. A syntax error, an unknown class or an unknown property is an error of
  // code InvalidQuery whose message names the place in the text.
  static Result<Query> Parse(QStringView text);

  Query(Query&&) noexcept;
  Query& operator=(Query&&) noexcept;
  Query(const Query&);
  Query& operator=(const Query&);
  ~Query();

  EventClass eventClass() const { return m_class; }
  bool hasCondition() const { return m_root != nullptr; }
  // True for "SELECT *".
  bool selectsAll() const { return m_selected.empty(); }
  // The properties to show, in the order the select list names them (each once); for
  // "SELECT *" every property of the class, in the class's order. Data items are left out.
  std::vector<Property> selectedProperties() const;
  // The select list's columns in its order, data items among them (each once, names without
  // regard to case); for "SELECT *" every property of the class.
  std::vector<SelectedColumn> selectedColumns() const;

  // True when the object satisfies the condition (always, without one). Reads only the
  // properties the condition names.
  bool Matches(const EventObject& object) const;

  // False when no event whose Logfile is logName can satisfy the condition, whatever its other
  // properties hold; a source uses it to leave whole logs unread.
  bool MayMatchLog(QStringView logName) const;
  // True when every event whose Logfile is logName satisfies the condition, whatever its other
  // properties hold; a source then need not test the log's events one by one.
  bool MatchesEveryEventOfLog(QStringView logName) const;
  // False when no event of logName whose ComputerName is `computer` can satisfy the condition;
  // a source of several computers uses it to leave a computer's logs unread.
  bool MayMatchLogOf(QStringView computer, QStringView logName) const;
  // The same for every log of the computer.
  bool MayMatchComputer(QStringView computer) const;
  // True when every event of logName whose ComputerName is `computer` satisfies the condition.
  bool MatchesEveryEventOfLogOf(QStringView computer, QStringView logName) const;

  // The properties the condition names.
  PropertySet namedProperties() const { return m_named; }
  // True when the condition names a data item (EventData.Name).
  bool namesData() const { return m_namesData; }

  // The query's text (the one it was parsed from) for a service that reads no data items
  // (WMI): each condition on a data item becomes one on RecordNumber that is what the condition
  // is for an event without the item (false, or true for IS NULL), and data items leave the
  // select list (RecordNumber stands for a list of nothing else). A text without data items is
  // returned as it is.
  QString TextWithoutData(const QString& text) const;

  // Reorders the operands of each AND and OR so that cheaper ones are tested first (a data
  // item costs what InsertionStrings costs). The result of Matches does not change, only how
  // much it reads.
  void OrderByCost(const std::function<int(Property)>& cost);

 private:
  Query() = default;

  EventClass m_class = EventClass::NTLogEvent;
  std::unique_ptr<Node> m_root;
  PropertySet m_named;
  bool m_namesData = false;
  std::vector<TextEdit> m_dataEdits;       // for TextWithoutData, in text order
  std::vector<SelectedColumn> m_selected;  // empty for "*"
};

}  // namespace corvane::wql
