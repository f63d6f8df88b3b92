// A data name's column over the store.
#include "events/datacolumn.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace corvane {
namespace {

// Turns the values stored under one data name into list cells, sort ranks, find verdicts and
// frequency counts. The constructor looks the name up and gives each event a code; cell text,
// ranking and finding work from these codes and read an event's body again only when its cell
// holds several values. Codes and segment bases are taken once, so the store must hold its events
// before the column is made. Contains and JudgeAll share one cache of verdicts, valid for a single
// pattern and letter case.
constexpr QStringView kSeparator = u", ";

// A whole or decimal number as people write one: digits with a sign and a point at most.
std::optional<double> ReadNumber(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QChar first = text.front();
  // A lone sign is no number, and neither is a leading point: ".5" stays text, while "-.5" passes.
  if (!(first.isDigit() || ((first == u'-' || first == u'+') && text.size() > 1))) {
    return std::nullopt;
  }
  bool point = false;
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'.' && !point) {
      // A second point, an exponent or a group separator fails below, so "1e5" counts as text.
      // isDigit also accepts digits of other scripts, hence the extra ASCII test.
      point = true;
    } else if (!c.isDigit() || c.unicode() > 0x7F) {
      return std::nullopt;
    }
  }
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

DataColumn::DataColumn(const EventStore& store, const QString& name)
    : m_store(store), m_name(name), m_id(store.DataNameId(name)) {
  // Running totals with one entry more than there are segments: segments of 3, 0 and 5 values give
  // 0, 3, 3, 8, and the last entry is the number of all pooled values.
  m_base.assign(m_store.segmentCount() + 1, 0);
  for (quint32 s = 0; s < m_store.segmentCount(); ++s) {
    m_base[s + 1] = m_base[s] + m_store.SegmentValueCount(s);
  }
  // Without an id m_codes stays empty, so a method must test m_id before it indexes the codes.
  if (!m_id) return;
  m_codes.resize(m_store.size());
  for (quint32 i = 0; i < m_store.size(); ++i) {
    const std::vector<EventStore::DataValue>& values = Values(StoreIndex{i});
    // The added 1 keeps 0 free for "no value": with bases 0, 3, 3, 8, value 2 of segment 2 has
    // number 5 and code 6.
    m_codes[i] = values.empty()       ? 0
                 : values.size() == 1 ? m_base[values[0].segment] + values[0].id + 1
                                      : kSeveral;
  }
}

EventStore::DataValue DataColumn::ValueOf(quint32 number) const {
  // The segment is the one before the first base above the number, which steps over empty
  // segments: with bases 0, 3, 3, 8, number 3 is value 0 of segment 2. The number must be below
  // the last base.
  const auto after = std::upper_bound(m_base.begin(), m_base.end(), number);
  const quint32 segment = quint32(after - m_base.begin()) - 1;
  return EventStore::DataValue{segment, number - m_base[segment]};
}

std::vector<EventStore::DataValue>& DataColumn::Values(StoreIndex index) const {
  thread_local std::vector<EventStore::DataValue> values;
  // All columns share this buffer on a thread, so the next call overwrites what an earlier
  // returned reference shows.
  values.clear();
  if (m_id) m_store.DataValues(index, *m_id, values);
  return values;
}

void DataColumn::AppendText(StoreIndex index, QString& out) const {
  if (!m_id) return;
  const quint32 code = m_codes[index.value];
  if (code == 0) return;
  if (code != kSeveral) {
    out += m_store.DataValueText(ValueOf(code - 1));
    return;
  }
  const std::vector<EventStore::DataValue>& values = Values(index);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += m_store.DataValueText(values[i]);
  }
}

QStringList DataColumn::ValueTexts(StoreIndex index) const {
  QStringList texts;
  for (const EventStore::DataValue& v : Values(index)) texts << m_store.DataValueText(v);
  return texts;
}

QString DataColumn::Text(StoreIndex index) const {
  QString text;
  AppendText(index, text);
  return text;
}

LargeVector<quint32> DataColumn::Ranks(const LargeVector<StoreIndex>& rows) const {
  LargeVector<quint32> codes(rows.size(), 0);
  if (!m_id) return codes;
  // The texts of several values are few: numbered after the pooled values.
  const quint32 values = m_base.back();
  std::vector<QString> several;
  QHash<QString, quint32> severalIds;
  std::vector<char> used(values, 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    quint32 code = m_codes[rows[r].value];
    if (code == kSeveral) {
      const QString text = Text(rows[r]);
      auto it = severalIds.constFind(text);
      if (it == severalIds.constEnd()) {
        it = severalIds.insert(text, quint32(several.size()));
        several.push_back(text);
      }
      // With 8 pooled values the first joined text gets code 9 and the next 10, clear of the
      // single values' codes 1 to 8.
      code = values + 1 + it.value();
    } else if (code != 0) {
      used[code - 1] = 1;
    }
    codes[r] = code;
  }
  // The distinct texts, ordered once.
  struct Entry {
    QString folded;
    double number = 0;
    quint32 code = 0;
  };
  std::vector<Entry> entries;
  // Added even when no row is empty, so rank 0 belongs to the empty cell and the ranks of values
  // start at 1.
  entries.push_back(Entry{QString(), 0, 0});
  for (quint32 v = 0; v < values; ++v) {
    if (used[v]) entries.push_back(Entry{m_store.DataValueText(ValueOf(v)), 0, v + 1});
  }
  for (quint32 i = 0; i < several.size(); ++i) {
    entries.push_back(Entry{several[i], 0, values + 1 + i});
  }
  // One text that is no number puts the whole column in text order: "9" ranks before "10" among
  // numbers alone, but after it once "n/a" is shown too.
  bool numbers = entries.size() > 1;
  for (size_t i = 1; i < entries.size() && numbers; ++i) {
    const std::optional<double> n = ReadNumber(entries[i].folded);
    numbers = n.has_value();
    if (n) entries[i].number = *n;
  }
  if (!numbers) {
    for (Entry& e : entries) e.folded = e.folded.toCaseFolded();
  }
  const auto less = [numbers](const Entry& a, const Entry& b) {
    if (a.code == 0 || b.code == 0) return a.code == 0 && b.code != 0;  // the empty cell first
    return numbers ? a.number < b.number : a.folded < b.folded;
  };
  std::stable_sort(entries.begin(), entries.end(), less);
  std::vector<quint32> rankOf(values + 1 + several.size(), 0);
  quint32 rank = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Neighbours that compare equal keep the same rank. This joins a text pooled in two segments,
    // "Admin" with "admin", and in number order "1" with "1.0".
    if (i > 0 && less(entries[i - 1], entries[i])) ++rank;
    rankOf[entries[i].code] = rank;
  }
  for (quint32& code : codes) code = rankOf[code];
  return codes;
}

bool DataColumn::Contains(StoreIndex index, const QStringMatcher& matcher) const {
  if (!m_id) return false;
  const quint32 code = m_codes[index.value];
  if (code == 0) return false;
  if (code == kSeveral) {
    // A text of several values may match across the separator.
    return matcher.indexIn(Text(index)) >= 0;
  }
  // Verdicts hold for one pattern and letter case only, so a change of either clears them all.
  if (m_matches.empty() || m_pattern != matcher.pattern() || m_case != matcher.caseSensitivity()) {
    m_pattern = matcher.pattern();
    m_case = matcher.caseSensitivity();
    m_matches.assign(m_base.back(), 0);
  }
  quint8& verdict = m_matches[code - 1];
  if (verdict == 0)
    verdict = matcher.indexIn(m_store.DataValueText(ValueOf(code - 1))) >= 0 ? 1 : 2;
  return verdict == 1;
}

void DataColumn::JudgeAll(const QStringMatcher& matcher) const {
  if (!m_id) return;
  if (m_matches.empty() || m_pattern != matcher.pattern() || m_case != matcher.caseSensitivity()) {
    m_pattern = matcher.pattern();
    m_case = matcher.caseSensitivity();
    m_matches.assign(m_base.back(), 0);
  }
  // Only the values some event shows: a column's name holds a few of the pooled values.
  for (const quint32 code : m_codes) {
    // Contains matches a cell of several values on its joined text each time, without the cache,
    // so there is nothing to judge here.
    if (code == 0 || code == kSeveral) continue;
    quint8& verdict = m_matches[code - 1];
    if (verdict == 0)
      verdict = matcher.indexIn(m_store.DataValueText(ValueOf(code - 1))) >= 0 ? 1 : 2;
  }
}

std::vector<DataColumn::Count> DataColumn::MostFrequent(int limit) const {
  std::vector<Count> counts;
  if (!m_id || limit <= 0) return counts;
  QHash<QString, quint32> byText;  // the same text may be pooled in several segments
  // For each segment, a table from value id to place in counts, made when its first value is met;
  // ~0u means not looked up yet. Each pooled value is thus hashed once, and equal texts from two
  // segments lead to the same count.
  std::vector<std::vector<quint32>> seen(m_store.segmentCount());
  for (quint32 i = 0; i < m_store.size(); ++i) {
    const std::vector<EventStore::DataValue>& values = Values(StoreIndex{i});
    for (size_t k = 0; k < values.size(); ++k) {
      const EventStore::DataValue v = values[k];
      std::vector<quint32>& place = seen[v.segment];
      if (place.empty()) place.assign(m_store.SegmentValueCount(v.segment), ~0u);
      if (place[v.id] == ~0u) {
        const QString text = m_store.DataValueText(v);
        auto it = byText.constFind(text);
        if (it == byText.constEnd()) {
          it = byText.insert(text, quint32(counts.size()));
          counts.push_back(Count{text, 0});
        }
        place[v.id] = it.value();
      }
      // An event holding the value twice counts once.
      const bool again = std::any_of(values.begin(), values.begin() + qsizetype(k),
                                     [&](const EventStore::DataValue& w) {
                                       return place[w.id] == place[v.id] && w.segment == v.segment;
                                     });
      if (!again) ++counts[place[v.id]].events;
    }
  }
  std::stable_sort(counts.begin(), counts.end(),
                   [](const Count& a, const Count& b) { return a.events > b.events; });
  // The limit was checked to be positive above, so the cast to size_t cannot wrap.
  if (counts.size() > size_t(limit)) counts.resize(size_t(limit));
  return counts;
}

}  // namespace corvane
