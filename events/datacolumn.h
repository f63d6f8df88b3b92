// One name of the events' data as a list column: a cell's text, the order a sort gives the
// rows, the rows Find matches, and the values met most often, all read from the store's pooled
// values without composing a message; each distinct value is judged once. The column keeps
// each event's value as a number (four bytes an event, made when the column is), so a sort or
// a find reads no event's body.
#pragma once

#include "events/eventstore.h"
#include "events/largeblock.h"

#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <optional>
#include <vector>

namespace corvane {

class DataColumn {
 public:
  // A column of a name no event of the store holds shows empty cells.
  DataColumn(const EventStore& store, const QString& name);

  const QString& name() const { return m_name; }
  // The event's values for the name in its order, joined by ", "; empty when it has none.
  QString Text(StoreIndex index) const;
  void AppendText(StoreIndex index, QString& out) const;
  // The same values one by one.
  QStringList ValueTexts(StoreIndex index) const;

  // A rank for each of the rows given: rows with equal texts (letter case aside) share one,
  // and the ranks follow the texts' order; when every value shown is a number, the numbers'
  // order. An empty cell ranks first.
  LargeVector<quint32> Ranks(const LargeVector<StoreIndex>& rows) const;

  // Whether the cell's text contains what the matcher looks for.
  bool Contains(StoreIndex index, const QStringMatcher& matcher) const;
  // Judges every pooled value for the matcher at once, so that Contains with it then only
  // reads and may be called from several threads.
  void JudgeAll(const QStringMatcher& matcher) const;

  // The values met in most events of the store, most frequent first (ties in the order met),
  // at most `limit`.
  struct Count {
    QString value;
    quint32 events = 0;
  };
  std::vector<Count> MostFrequent(int limit) const;

 private:
  // The cell's values, in a buffer of the calling thread's own: a report may read the list's
  // cells while the window does.
  std::vector<EventStore::DataValue>& Values(StoreIndex index) const;

  // The values of all segments numbered in one run: segment s's value i is m_base[s] + i.
  EventStore::DataValue ValueOf(quint32 number) const;

  const EventStore& m_store;
  QString m_name;
  std::optional<quint32> m_id;
  std::vector<quint32> m_base;
  // By store index: 0 for no value, kSeveral for more than one, else 1 + the value's number.
  static constexpr quint32 kSeveral = 0xFFFFFFFFu;
  LargeVector<quint32> m_codes;
  // Find's verdict on each pooled value, by segment: 0 not judged, 1 matches, 2 does not. Find
  // fills them on the window's thread (JudgeAll before it reads them from others).
  mutable std::vector<quint8> m_matches;  // by value number
  mutable QString m_pattern;              // the text those verdicts are for
  mutable Qt::CaseSensitivity m_case = Qt::CaseSensitive;
};

}  // namespace corvane
