// A data name's column over the store.
#include "events/datacolumn.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace corvane {
namespace {

constexpr QStringView kSeparator = u", ";

// A whole or decimal number as people write one: digits with a sign and a point at most.
std::optional<double> ReadNumber(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QChar first = text.front();
  if (!(first.isDigit() || ((first == u'-' || first == u'+') && text.size() > 1))) {
    return std::nullopt;
  }
  bool point = false;
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'.' && !point) {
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
    : m_store(store), m_name(name), m_id(store.DataNameId(name)) {}

std::vector<EventStore::DataValue>& DataColumn::Values(StoreIndex index) const {
  thread_local std::vector<EventStore::DataValue> values;
  values.clear();
  if (m_id) m_store.DataValues(index, *m_id, values);
  return values;
}

void DataColumn::AppendText(StoreIndex index, QString& out) const {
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
  // Each row's cell as a code: 0 empty, 1 + a pooled value's place among all segments' values,
  // or a text of several values, which are few.
  std::vector<quint32> base(m_store.segmentCount() + 1, 0);
  for (quint32 s = 0; s < m_store.segmentCount(); ++s) {
    base[s + 1] = base[s] + m_store.SegmentValueCount(s);
  }
  const quint32 kSeveral = 0x80000000u;
  LargeVector<quint32> codes(rows.size());
  std::vector<QString> several;
  QHash<QString, quint32> severalIds;
  std::vector<char> used(base.back(), 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<EventStore::DataValue>& values = Values(rows[r]);
    if (values.empty()) {
      codes[r] = 0;
    } else if (values.size() == 1) {
      const quint32 global = base[values[0].segment] + values[0].id;
      used[global] = 1;
      codes[r] = global + 1;
    } else {
      QString text;
      AppendText(rows[r], text);
      auto it = severalIds.constFind(text);
      if (it == severalIds.constEnd()) {
        it = severalIds.insert(text, quint32(several.size()));
        several.push_back(text);
      }
      codes[r] = kSeveral | it.value();
    }
  }
  // The distinct texts, ordered once.
  struct Entry {
    QString folded;
    double number = 0;
    quint32 code = 0;
  };
  std::vector<Entry> entries;
  entries.push_back(Entry{QString(), 0, 0});
  for (quint32 s = 0; s < m_store.segmentCount(); ++s) {
    for (quint32 id = 0; id < m_store.SegmentValueCount(s); ++id) {
      if (used[base[s] + id]) {
        entries.push_back(
            Entry{m_store.DataValueText(EventStore::DataValue{s, id}), 0, base[s] + id + 1});
      }
    }
  }
  for (quint32 i = 0; i < several.size(); ++i) entries.push_back(Entry{several[i], 0, kSeveral | i});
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
  std::vector<quint32> rankOfValue(base.back() + 1, 0);
  std::vector<quint32> rankOfSeveral(several.size(), 0);
  quint32 rank = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && less(entries[i - 1], entries[i])) ++rank;
    const quint32 code = entries[i].code;
    if (code & kSeveral) {
      rankOfSeveral[code & ~kSeveral] = rank;
    } else {
      rankOfValue[code] = rank;
    }
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const quint32 code = codes[r];
    codes[r] = (code & kSeveral) ? rankOfSeveral[code & ~kSeveral] : rankOfValue[code];
  }
  return codes;
}

bool DataColumn::Contains(StoreIndex index, const QStringMatcher& matcher) const {
  if (m_matches.empty() || m_pattern != matcher.pattern() ||
      m_case != matcher.caseSensitivity()) {
    m_pattern = matcher.pattern();
    m_case = matcher.caseSensitivity();
    m_matches.assign(m_store.segmentCount(), {});
  }
  const std::vector<EventStore::DataValue>& values = Values(index);
  if (values.empty()) return false;
  if (values.size() > 1) {
    // A text of several values may match across the separator.
    return matcher.indexIn(Text(index)) >= 0;
  }
  const EventStore::DataValue v = values[0];
  std::vector<quint8>& verdicts = m_matches[v.segment];
  if (verdicts.empty()) verdicts.assign(m_store.SegmentValueCount(v.segment), 0);
  quint8& verdict = verdicts[v.id];
  if (verdict == 0) verdict = matcher.indexIn(m_store.DataValueText(v)) >= 0 ? 1 : 2;
  return verdict == 1;
}

std::vector<DataColumn::Count> DataColumn::MostFrequent(int limit) const {
  std::vector<Count> counts;
  if (!m_id || limit <= 0) return counts;
  QHash<QString, quint32> byText;  // the same text may be pooled in several segments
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
  if (counts.size() > size_t(limit)) counts.resize(size_t(limit));
  return counts;
}

}  // namespace corvane
