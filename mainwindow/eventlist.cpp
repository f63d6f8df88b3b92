// The event list: cells on demand, selection, record numbers, sorting and find.
#include "mainwindow/eventlist.h"

#include "events/civildate.h"
#include "events/messageorigin.h"
#include "events/parallelrun.h"

#include "events/recordtext.h"

#include <QDate>
#include <QSet>
#include <QStringMatcher>
#include <QTime>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <numeric>

namespace corvane {
namespace {

// The interned id behind a field, for the fields stored that way.
std::optional<quint32> InternedId(const EventProfile& p, FieldId field) {
  // The empty result carries meaning: AppendFieldText and OrderByColumn then get the field's text
  // another way. FindNext dereferences the result unchecked, so a field it treats as interned
  // needs a case here.
  switch (field) {
    case Field::CategoryText:
      return p.categoryString;
    case Field::ComputerName:
      return p.computerName;
    case Field::Logfile:
      return p.logfile;
    case Field::SourceName:
      return p.sourceName;
    case Field::Type:
      return p.type;
    case Field::User:
      return p.user;
    default:
      return std::nullopt;
  }
}

// The display text of an interned value of that field, appended: the first letter of a type
// made capital, a user's "NT AUTHORITY\" left out, as CapitalizeFirst and UserDisplayText give
// them, without a string of its own.
void AppendInternedDisplay(FieldId field, const QString& stored, QString& out) {
  static constexpr QStringView kAuthority = u"NT AUTHORITY\\";
  // The type "information" becomes "Information" and the user "NT AUTHORITY\SYSTEM" becomes
  // "SYSTEM". A one-letter type stays as stored, as do the values of the other interned fields.
  if (field == Field::Type && stored.size() >= 2) {
    out += stored[0].toUpper();
    out += QStringView(stored).sliced(1);
  } else if (field == Field::User && stored.size() > 10 && stored.startsWith(kAuthority)) {
    out += QStringView(stored).sliced(kAuthority.size());
  } else {
    out += stored;
  }
}

// Builds a new string per call, which suits OrderByColumn and FindNext: they call it once per pool
// id, not once per row.
QString InternedDisplay(FieldId field, const QString& stored) {
  QString text;
  AppendInternedDisplay(field, stored, text);
  return text;
}

// The store's slot of a numeric field.
std::optional<int> NumberSlot(FieldId field) {
  switch (field) {
    case Field::Category:
      return EventStore::kCategorySlot;
    case Field::EventCode:
      return EventStore::kEventCodeSlot;
    case Field::EventIdentifier:
      return EventStore::kEventIdentifierSlot;
    case Field::EventNumber:
      return EventStore::kRecordNumberSlot;
    default:
      return std::nullopt;
  }
}

// "0000007", "-0000007", "10000000": at least seven digits, zero-padded, sign in front.
void WriteNumberKey(qint64 value, char* out) {
  char digits[24];
  int n = 0;
  // Negating value + 1 and adding the 1 back as unsigned avoids the signed overflow that a plain
  // -value has for the smallest qint64.
  quint64 magnitude = value < 0 ? quint64(-(value + 1)) + 1 : quint64(value);
  // Digits are collected from the right and written out backwards: 42 gives '2', '4', then five
  // zeros, and comes out as "0000042". The do loop lets 0 yield a digit too. No terminator is
  // written, so callers pass a zero-filled buffer; a 32-bit value takes at most 11 characters.
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n < 7) {
    digits[n++] = '0';
  }
  int at = 0;
  if (value < 0) {
    out[at++] = '-';
  }
  while (n > 0) {
    out[at++] = digits[--n];
  }
}

// A cell text read as a 32-bit whole number (blanks around it allowed).
std::optional<qint32> CellToInt32(const QString& text) {
  bool ok = false;
  // Parsing in 64 bits first separates text that is no number from a number that is too large;
  // both give nothing. "4294967295" parses but fails the range test below.
  const qint64 value = text.trimmed().toLongLong(&ok);
  if (!ok || value < std::numeric_limits<qint32>::min() ||
      value > std::numeric_limits<qint32>::max()) {
    return std::nullopt;
  }
  return static_cast<qint32>(value);
}

// The places 0, 1, ... of `values` in the stable sort's order of the values.
template <typename Values>
LargeVector<quint32> StableOrderOf(const Values& values, bool descending) {
  LargeVector<quint32> rows(values.size());
  std::iota(rows.begin(), rows.end(), 0u);
  if (descending) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](quint32 a, quint32 b) { return values[a] > values[b]; });
  } else {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](quint32 a, quint32 b) { return values[a] < values[b]; });
  }
  return rows;
}

}  // namespace

// Distinguishes two kinds of unusable text: one shorter than minimumLength counts as zero,
// "0000000", while one that does not convert gives an empty key, which sorts ahead of the others.
// With a minimum of 1, "42" gives "0000042" and "" gives "0000000".
QString NumberSortKeyText(const QString& cellText, int minimumLength) {
  if (cellText.size() < minimumLength) {
    return QStringLiteral("0000000");
  }
  const std::optional<qint32> value = CellToInt32(cellText);
  if (!value) {
    return QString();
  }
  char buffer[16] = {};
  WriteNumberKey(*value, buffer);
  return QString::fromLatin1(buffer);
}

EventList::EventList(DateTimeFormats formats) : m_formats(std::move(formats)) {}

void EventList::RedrawColumns(const ColumnSet& columns) {
  m_columns = columns;
  m_store.reset();
  m_order.clear();
  m_rowOf.clear();
  m_selected.reset();
  m_marked.clear();
  m_selectedCount = 0;
  m_directions = SortDirections{};
  m_keysField.reset();
  m_dataColumns.clear();
}

void EventList::ChangeColumns(const ColumnSet& columns) {
  // A keyed sort keeps the position after the last column as its key (KeyedSort); a plain
  // one the position of its column.
  const qint16 key = m_sort.sortKey;
  const bool keyed = key == columnCount();
  const FieldId field = key >= 0 && !keyed ? m_columns.FieldAt(key) : 0;
  const QString* data = key >= 0 && !keyed ? m_columns.DataAt(key) : nullptr;
  const QString dataName = data ? *data : QString();
  m_columns = columns;
  if (keyed) {
    m_sort.sortKey = static_cast<qint16>(columnCount());
  } else if (field != 0) {
    m_sort.sortKey = columns.fieldColumn[field];
  } else if (data) {
    const auto at = std::find(columns.dataColumns.begin(), columns.dataColumns.end(), dataName);
    m_sort.sortKey =
        at == columns.dataColumns.end()
            ? qint16(-1)
            : static_cast<qint16>(columns.columnCount + (at - columns.dataColumns.begin()));
  }
  if (m_sort.sortKey < 0) {
    m_sort.sorted = false;
  }
  m_dataColumns.clear();
  if (m_store) {
    m_dataColumns.reserve(m_columns.dataColumns.size());
    for (const QString& name : m_columns.dataColumns) m_dataColumns.emplace_back(*m_store, name);
  }
}

void EventList::SetStore(std::shared_ptr<const EventStore> store) {
  m_store = std::move(store);
  const quint32 count = m_store ? m_store->size() : 0;
  m_order.resize(count);
  m_rowOf.resize(count);
  for (quint32 i = 0; i < count; ++i) {
    m_order[i] = StoreIndex{i};
    m_rowOf[i] = static_cast<qint32>(i);
  }
  m_selected.reset();
  m_marked.assign(count, false);
  m_selectedCount = 0;
  if (count > 0) {
    Select(ViewRow{0});
  }
  m_times.dates.clear();
  m_keysField.reset();
  LargeVector<Key>().swap(m_keys);
  LargeVector<quint64>().swap(m_timeKeys);
  m_sortedBy.reset();
  RebuildDataColumns();
}

void EventList::RebuildDataColumns() {
  m_dataColumns.clear();
  if (m_store) {
    m_dataColumns.reserve(m_columns.dataColumns.size());
    for (const QString& name : m_columns.dataColumns) m_dataColumns.emplace_back(*m_store, name);
  }
}

std::vector<EventList::RowRun> EventList::RowsOfEventsFrom(StoreIndex first) const {
  std::vector<qint32> rows;
  for (quint32 i = first.value; i < quint32(m_rowOf.size()); ++i) {
    rows.push_back(m_rowOf[i]);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<RowRun> runs;
  for (const qint32 row : rows) {
    if (!runs.empty() && runs.back().last.value + 1 == row) {
      runs.back().last = ViewRow{row};
    } else {
      runs.push_back(RowRun{ViewRow{row}, ViewRow{row}});
    }
  }
  return runs;
}

void EventList::AddEvents(std::shared_ptr<const EventStore> store, quint32 firstNew) {
  Q_ASSERT(store && firstNew == m_order.size() && store->size() >= firstNew);
  m_store = std::move(store);
  const quint32 count = m_store->size();
  if (count == firstNew) {
    return;
  }
  DropSortKeys();
  RebuildDataColumns();  // a column's names and values are counted over the store
  m_marked.resize(count, false);
  m_rowOf.resize(count);
  std::optional<int> dataPosition;
  if (m_sortedBy && m_sortedBy->field == 0) {
    const auto& names = m_columns.dataColumns;
    const auto at = std::find(names.begin(), names.end(), m_sortedBy->dataName);
    if (at != names.end()) {
      dataPosition = m_columns.columnCount + int(at - names.begin());
    }
  }
  if (!m_sortedBy || firstNew == 0 || (m_sortedBy->field == 0 && !dataPosition)) {
    for (quint32 i = firstNew; i < count; ++i) m_order.push_back(StoreIndex{i});
  } else if (dataPosition) {
    // A data column orders by the ranks of its pooled values, counted over every row: the
    // stable sort of the old order followed by the new rows gives the same place.
    for (quint32 i = firstNew; i < count; ++i) m_order.push_back(StoreIndex{i});
    OrderByColumn(*dataPosition, m_sort.sortOrder == 1);
    return;
  } else {
    struct Added {
      StoreIndex index;
      RowKey key;
    };
    std::vector<Added> added;
    added.reserve(count - firstNew);
    for (quint32 i = firstNew; i < count; ++i) {
      added.push_back(Added{StoreIndex{i}, SortKeyOf(StoreIndex{i})});
    }
    std::stable_sort(added.begin(), added.end(),
                     [this](const Added& a, const Added& b) { return Before(a.key, b.key); });
    // Each new row goes after every old row that does not stand after it: a search of the old
    // rows per new row, so a few new rows in a long list cost a few keys each.
    LargeVector<StoreIndex> order;
    order.reserve(count);
    size_t from = 0;
    for (const Added& each : added) {
      size_t low = from, high = m_order.size();
      while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (Before(each.key, SortKeyOf(m_order[middle]))) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      order.insert(order.end(), m_order.begin() + qsizetype(from),
                   m_order.begin() + qsizetype(low));
      order.push_back(each.index);
      from = low;
    }
    order.insert(order.end(), m_order.begin() + qsizetype(from), m_order.end());
    m_order = std::move(order);
  }
  for (size_t row = 0; row < m_order.size(); ++row) {
    m_rowOf[m_order[row].value] = static_cast<qint32>(row);
  }
}

EventList::RowKey EventList::SortKeyOf(StoreIndex index) const {
  RowKey key;
  const FieldId field = m_sortedBy->field;
  if (field == Field::TimeGenerated || field == Field::TimeWritten) {
    key.time = TimeKey(index, field, m_times);
  } else if (field == Field::EventCode || field == Field::EventNumber) {
    key.number = MakeKey(index, field);
  } else if (const std::optional<quint32> id =
                 InternedId(m_store->profile(m_store->record(index)), field)) {
    key.text = InternedDisplay(field, m_store->pool().At(*id)).toCaseFolded();
  } else {
    AppendIndexText(index, field, key.text, m_times);
    key.text = std::move(key.text).toCaseFolded();
  }
  return key;
}

bool EventList::Before(const RowKey& a, const RowKey& b) const {
  const bool descending = m_sort.sortOrder == 1;
  const RowKey& first = descending ? b : a;
  const RowKey& second = descending ? a : b;
  const FieldId field = m_sortedBy->field;
  if (field == Field::TimeGenerated || field == Field::TimeWritten) {
    return first.time < second.time;
  }
  if (field == Field::EventCode || field == Field::EventNumber) {
    return CompareKeys(first.number, second.number) < 0;
  }
  return first.text < second.text;
}

const DataColumn* EventList::DataColumnAt(int position) const {
  const int k = position - m_columns.columnCount;
  return k >= 0 && k < int(m_dataColumns.size()) ? &m_dataColumns[size_t(k)] : nullptr;
}

void EventList::SetTimeZone(std::optional<QTimeZone> zone) {
  m_formats.zone = std::move(zone);
  m_times = TimeTexts{};
  DropSortKeys();
}

QString EventList::ShownZoneName() const {
  if (!m_formats.zone) {
    return QStringLiteral("UTC");
  }
  return QStringLiteral("local time, ") + QString::fromUtf8(m_formats.zone->id());
}

PackedDateTime EventList::ShownTime(PackedDateTime stored, TimeTexts& times) const {
  if (!m_formats.zone || stored == 0) {
    return stored;
  }
  const quint32 day = static_cast<quint32>(stored / 1000000);
  const int hour = int(stored / 10000 % 100), minute = int(stored / 100 % 100);
  const int second = int(stored % 100);
  const quint64 quarter = stored / 10000 * 4 + quint64(minute / 15);
  if (quarter != times.lastQuarter) {
    auto offset = times.offsets.constFind(quarter);
    if (offset == times.offsets.constEnd()) {
      const QDateTime at(QDate(int(day / 10000), int(day / 100 % 100), int(day % 100)),
                         QTime(hour, minute / 15 * 15), Qt::UTC);
      offset = times.offsets.insert(quarter, m_formats.zone->offsetFromUtc(at));
    }
    times.lastQuarter = quarter;
    times.lastOffset = offset.value();
  }
  int secondOfDay = hour * 3600 + minute * 60 + second + times.lastOffset;
  quint32 shownDay = day;
  if (secondOfDay < 0 || secondOfDay >= 86400) {
    const int shift = secondOfDay < 0 ? -1 : 1;
    secondOfDay -= shift * 86400;
    const qint64 key = qint64(day) * 2 + (shift > 0 ? 1 : 0);
    auto next = times.shiftedDays.constFind(key);
    if (next == times.shiftedDays.constEnd()) {
      const QDate date =
          QDate(int(day / 10000), int(day / 100 % 100), int(day % 100)).addDays(shift);
      next = times.shiftedDays.insert(
          key, quint32(date.year() * 10000 + date.month() * 100 + date.day()));
    }
    shownDay = next.value();
  }
  return PackedDateTime(shownDay) * 1000000 + PackedDateTime(secondOfDay / 3600) * 10000 +
         PackedDateTime(secondOfDay / 60 % 60) * 100 + PackedDateTime(secondOfDay % 60);
}

void EventList::AppendTimeText(PackedDateTime stored, QString& out, TimeTexts& times) const {
  const PackedDateTime packed = ShownTime(stored, times);
  if (packed == 0) {
    return;
  }
  const quint32 day = static_cast<quint32>(packed / 1000000);
  auto it = times.dates.constFind(day);
  if (it == times.dates.constEnd()) {
    const QDate date(int(day / 10000), int(day / 100 % 100), int(day % 100));
    it = times.dates.insert(day, m_formats.locale.toString(date, m_formats.date));
  }
  const int hour = int(packed / 10000 % 100), minute = int(packed / 100 % 100);
  const int second = int(packed % 100);
  const int secondOfDay = hour * 3600 + minute * 60 + second;
  if (times.times.empty()) {
    times.times.resize(86400);
  }
  QString& time = times.times[secondOfDay];
  if (time.isNull()) {
    time = m_formats.locale.toString(QTime(hour, minute, second), m_formats.time);
  }
  out += it.value();
  out += u' ';
  out += time;
}

QString EventList::FieldText(ViewRow row, FieldId field) const {
  QString text;
  AppendFieldText(row, field, text, m_times);
  return text;
}

void EventList::AppendFieldText(ViewRow row, FieldId field, QString& out, TimeTexts& times) const {
  AppendIndexText(IndexAt(row), field, out, times);
}

void EventList::AppendIndexText(StoreIndex index, FieldId field, QString& out,
                                TimeTexts& times) const {
  const EventRecord& r = m_store->record(index);
  switch (field) {
    case Field::TimeGenerated:
      AppendTimeText(m_store->TimeGenerated(r), out, times);
      return;
    case Field::TimeWritten:
      AppendTimeText(m_store->TimeWritten(r), out, times);
      return;
    case Field::Message:
      m_store->AppendMessage(index, out, true);
      return;
    case Field::InsertionStrings:
      m_store->AppendInsertionStrings(index, out);
      return;
    case Field::DataHex:
      AppendDataHex(m_store->DataView(index), out);
      return;
    case Field::DataText:
      AppendDataText(m_store->DataView(index), out);
      return;
    default:
      break;
  }
  if (const std::optional<quint32> id = InternedId(m_store->profile(r), field)) {
    AppendInternedDisplay(field, m_store->pool().At(*id), out);
    return;
  }
  if (const std::optional<int> slot = NumberSlot(field)) {
    if (const std::optional<qint64> number = m_store->Number(r, *slot)) {
      if (*slot == EventStore::kCategorySlot && *number == 0) {
        out += u"None";
      } else {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
        out += QLatin1StringView(digits, end - digits);
      }
      return;
    }
  }
  out += m_store->FieldText(index, field, m_formats);
}

QString EventList::Cell(ViewRow row, int column) const {
  if (const DataColumn* data = DataColumnAt(column)) {
    return data->Text(IndexAt(row));
  }
  const FieldId field = m_columns.FieldAt(column);
  return field == 0 ? QString() : FieldText(row, field);
}

QString EventList::RecordText(ViewRow row) const {
  FieldTexts texts;
  for (FieldId n = 1; n <= kFieldCount; ++n) {
    // The message is left out, so its entry in texts stays at its default and no message text has
    // to be built here.
    if (n != Field::Message) {
      texts[n] = FieldText(row, n);
    }
  }
  return BuildRecordText(texts);
}

// Gives the type as stored, without the capital letter that the cell shows.
QString EventList::TypeText(ViewRow row) const {
  return m_store->pool().At(m_store->profile(m_store->record(IndexAt(row))).type);
}

std::optional<ViewRow> EventList::selectedRow() const {
  // The selection is held as a store index, not a row, so it stays on the same event through a
  // sort. The bounds test comes before RowOf uses the index.
  if (!m_selected || m_selected->value >= m_rowOf.size()) {
    return std::nullopt;
  }
  return RowOf(*m_selected);
}

void EventList::Select(ViewRow row) {
  if (row.value >= 0 && row.value < rowCount()) {
    ClearSelection();
    m_selected = IndexAt(row);
    SelectRows(row, row, true);
  }
}

void EventList::SetCurrentRow(ViewRow row) {
  if (row.value >= 0 && row.value < rowCount()) {
    m_selected = IndexAt(row);
  }
}

void EventList::ClearSelection() {
  m_selected.reset();
  if (m_selectedCount > 0) {
    m_marked.assign(m_marked.size(), false);
    m_selectedCount = 0;
  }
}

void EventList::SelectRows(ViewRow first, ViewRow last, bool selected) {
  const qint32 from = std::max(first.value, 0);
  const qint32 to = std::min(last.value, rowCount() - 1);
  for (qint32 row = from; row <= to; ++row) {
    const quint32 index = m_order[row].value;
    if (m_marked[index] != selected) {
      m_marked[index] = selected;
      m_selectedCount += selected ? 1 : -1;
    }
  }
}

bool EventList::IsRowSelected(ViewRow row) const {
  return row.value >= 0 && row.value < rowCount() && m_marked[m_order[row.value].value];
}

std::vector<EventList::RowRun> EventList::SelectedRuns() const {
  std::vector<RowRun> runs;
  if (m_selectedCount == 0) {
    return runs;
  }
  const qint32 n = rowCount();
  for (qint32 row = 0; row < n; ++row) {
    if (!m_marked[m_order[row].value]) {
      continue;
    }
    if (!runs.empty() && runs.back().last.value == row - 1) {
      runs.back().last = ViewRow{row};
    } else {
      runs.push_back(RowRun{ViewRow{row}, ViewRow{row}});
    }
  }
  return runs;
}

RecordNumber EventList::NumberFromCell(ViewRow row) const {
  // A custom column set may lack the number column, marked by -1. The number is then read from the
  // full record text instead. A text that is no 32-bit number gives 0, the same value as for no
  // selection.
  const qint16 column = m_columns.fieldColumn[Field::EventNumber];
  const QString text =
      column >= 0 ? Cell(row, column) : GetRecordField(RecordText(row), Field::EventNumber);
  return RecordNumber{CellToInt32(text).value_or(0)};
}

RecordNumber EventList::GetSelectedRecordNumber() const {
  const std::optional<ViewRow> row = selectedRow();
  return row ? NumberFromCell(*row) : RecordNumber{0};
}

RecordNumber EventList::GetRecordNumber(ViewRow row) const {
  if (row.value < 0 || row.value >= rowCount()) {
    return RecordNumber{0};
  }
  return NumberFromCell(row);
}

QString EventList::GetRecordMessage(RecordNumber number) const {
  return m_store ? m_store->GetRecordMessage(number) : QString();
}

QString EventList::RowMessage(ViewRow row) const {
  if (!m_store || row.value < 0 || row.value >= rowCount()) {
    return QString();
  }
  return m_store->Message(IndexAt(row));
}

QString EventList::RowMessageOrigin(ViewRow row) const {
  if (!m_store || row.value < 0 || row.value >= rowCount()) {
    return QString();
  }
  const StoreIndex index = IndexAt(row);
  return MessageOriginLine(m_store->DescriptionKind(index), m_store->DescriptionFile(index));
}

QString EventList::RowLevelName(ViewRow row) const {
  if (!m_store || row.value < 0 || row.value >= rowCount()) {
    return QString();
  }
  return m_store->LevelName(IndexAt(row));
}

QString EventList::SelectedMessage() const {
  const std::optional<ViewRow> row = selectedRow();
  return row ? RowMessage(*row) : QString();
}

// Sorting ---------------------------------------------------------------------------------

void EventList::HeaderClick(int position) {
  if (rowCount() > 0) {
    if (const DataColumn* data = DataColumnAt(position)) {
      m_sortedBy = SortedBy{0, data->name()};
    } else if (const FieldId field = m_columns.FieldAt(position); field != 0) {
      m_sortedBy = SortedBy{field, QString()};
    }
  }
  const auto& fc = m_columns.fieldColumn;
  if (DataColumnAt(position)) {
    PlainSort(position);
  } else if (position == fc[Field::TimeGenerated]) {
    KeyedSort(position, Field::TimeGenerated, KeyKind::DateTime,
              m_directions.timeGeneratedAscending);
  } else if (position == fc[Field::TimeWritten]) {
    KeyedSort(position, Field::TimeWritten, KeyKind::DateTime, m_directions.timeWrittenAscending);
  } else if (position == fc[Field::EventCode]) {
    KeyedSort(position, Field::EventCode, KeyKind::Number, m_directions.eventCodeAscending);
  } else if (position == fc[Field::EventNumber]) {
    KeyedSort(position, Field::EventNumber, KeyKind::Number, m_directions.eventNumberAscending);
  } else {
    PlainSort(position);
  }
}

EventList::Key EventList::MakeKey(StoreIndex index, FieldId field) const {
  Key key{};
  const EventRecord& r = m_store->record(index);
  const int slot =
      field == Field::EventCode ? EventStore::kEventCodeSlot : EventStore::kRecordNumberSlot;
  switch (EventStore::NumberKind(r, slot)) {
    case EventRecord::kNumber:
    case EventRecord::kWide: {
      const qint64 value = *m_store->Number(r, slot);
      if (value >= std::numeric_limits<qint32>::min() &&
          value <= std::numeric_limits<qint32>::max()) {
        WriteNumberKey(value, key.data());
      }
      break;  // a number beyond 32 bits does not convert: the key stays empty
    }
    case EventRecord::kText: {
      const QString text = NumberSortKeyText(m_store->NumberText(r, slot), 1);
      for (qsizetype i = 0; i < text.size() && i < 15; ++i) {
        key[i] = static_cast<char>(text[i].unicode());
      }
      break;
    }
    default:
      std::memcpy(key.data(), "0000000", 7);
      break;
  }
  return key;
}

void EventList::KeyedSort(int position, FieldId field, KeyKind kind, bool& ascendingFlag) {
  m_sort.sortKey = static_cast<qint16>(columnCount());
  if (!ascendingFlag) {
    ascendingFlag = true;
    m_sort.sortOrder = 0;
  } else {
    ascendingFlag = false;
    m_sort.sortOrder = 1;
  }
  m_sort.sorted = true;
  Q_UNUSED(position);
  if (rowCount() == 0) {
    return;
  }
  if (kind == KeyKind::DateTime) {
    TimeSort(field, m_sort.sortOrder == 1);
    return;
  }
  LargeVector<Key> keys;
  if (m_keysField == field && m_keys.size() == m_order.size()) {
    keys = std::move(m_keys);
  } else {
    keys.reserve(m_order.size());
    for (const StoreIndex index : m_order) {
      keys.push_back(MakeKey(index, field));
    }
  }
  OrderByKeys(keys, m_sort.sortOrder == 1);
  m_keys = std::move(keys);
  m_keysField = field;
}

void EventList::DropSortKeys() {
  m_keysField.reset();
  LargeVector<Key>().swap(m_keys);
  LargeVector<quint64>().swap(m_timeKeys);
}

// The text key's order as a number: the shown time's seconds from the year 0 twice and one
// (its fourteen digits order as the seconds do, since a stored time is a real date); an empty
// cell's "111111111111" sorts just below the digits 11111111111100, so below 1111-11-11
// 11:11:00. Seconds span fewer bits than digits, so the radix sort makes fewer passes.
namespace {

constexpr quint64 SecondsKey(PackedDateTime packed) {
  const PackedDateTime digits = packed % 100000000000000ULL;
  const qint64 year = qint64(digits / 10000000000ULL);
  const unsigned month = unsigned(digits / 100000000 % 100), day = unsigned(digits / 1000000 % 100);
  const qint64 days = DaysFromCivil(year, month, day) - DaysFromCivil(0, 1, 1);
  const qint64 seconds = days * 86400 + qint64(digits / 10000 % 100) * 3600 +
                         qint64(digits / 100 % 100) * 60 + qint64(digits % 100);
  return quint64(seconds) * 2 + 1;
}

constexpr quint64 kEmptyTimeKey = SecondsKey(11111111111100ULL) - 1;
static_assert(SecondsKey(11111111111059ULL) < kEmptyTimeKey &&
              SecondsKey(19700101000000ULL) == SecondsKey(19691231235959ULL) + 2 &&
              SecondsKey(19700101000000ULL) ==
                  quint64((DaysFromCivil(1970, 1, 1) - DaysFromCivil(0, 1, 1)) * 86400) * 2 + 1);

}  // namespace

quint64 EventList::TimeKey(StoreIndex index, FieldId field, TimeTexts& times) const {
  const EventRecord& r = m_store->record(index);
  const CompactTime compact = field == Field::TimeGenerated ? r.timeGenerated : r.timeWritten;
  if (compact != 0 && compact < EventStore::kWideTime) {
    // A time kept as its seconds since 1970: the shown time's seconds without making its
    // digits, the zone's offset taken for its quarter of an hour as ShownTime takes it.
    const qint64 utc = qint64(compact) - 1;
    int offset = 0;
    if (m_formats.zone) {
      const qint64 quarter = utc / 900;
      if (quarter != times.lastQuarterSince1970) {
        auto known = times.offsetsSince1970.constFind(quarter);
        if (known == times.offsetsSince1970.constEnd()) {
          known = times.offsetsSince1970.insert(
              quarter, m_formats.zone->offsetFromUtc(
                           QDateTime::fromSecsSinceEpoch(quarter * 900, QTimeZone::utc())));
        }
        times.lastQuarterSince1970 = quarter;
        times.lastOffsetSince1970 = known.value();
      }
      offset = times.lastOffsetSince1970;
    }
    constexpr qint64 kBefore1970 = (DaysFromCivil(1970, 1, 1) - DaysFromCivil(0, 1, 1)) * 86400;
    return quint64(utc + offset + kBefore1970) * 2 + 1;
  }
  const PackedDateTime packed = ShownTime(
      field == Field::TimeGenerated ? m_store->TimeGenerated(r) : m_store->TimeWritten(r), times);
  return packed == 0 ? kEmptyTimeKey : SecondsKey(packed);
}

void EventList::TimeSort(FieldId field, bool descending) {
  const size_t n = m_order.size();
  const int threads = UsableProcessors();
  constexpr size_t kPiece = size_t(1) << 16;
  const size_t pieceCount = (n + kPiece - 1) / kPiece;
  const auto inPieces = [&](const std::function<void(size_t, size_t, int)>& work) {
    RunInParallel(pieceCount, threads, [&](size_t piece, int thread) {
      work(piece * kPiece, std::min(n, (piece + 1) * kPiece), thread);
    });
  };
  // The keys in row order; below, each becomes its distance from the lowest (from the highest,
  // descending) above the row's place, so one 64-bit word sorts.
  LargeVector<quint64> items;
  if (m_keysField == field && m_timeKeys.size() == n) {
    items = std::move(m_timeKeys);
  } else {
    items.resize(n);
    std::vector<TimeTexts> times(static_cast<size_t>(threads));  // each thread's own zone offsets
    inPieces([&](size_t first, size_t end, int thread) {
      for (size_t i = first; i < end; ++i) {
        items[i] = TimeKey(m_order[i], field, times[size_t(thread)]);
      }
    });
  }
  // The lowest and highest keys but the empty cell's; that key sorts below every time from
  // 1111 on, and where none lies below it, it is taken as just below the lowest time, so the
  // keys span no more than the times do.
  std::vector<quint64> lows(pieceCount, ~quint64(0)), highs(pieceCount, 0);
  std::vector<char> empties(pieceCount, 0);
  RunInParallel(pieceCount, threads, [&](size_t piece, int) {
    for (size_t i = piece * kPiece, end = std::min(n, (piece + 1) * kPiece); i < end; ++i) {
      const quint64 key = items[i];
      if (key == kEmptyTimeKey) {
        empties[piece] = 1;
      } else {
        lows[piece] = std::min(lows[piece], key);
        highs[piece] = std::max(highs[piece], key);
      }
    }
  });
  quint64 lowest = *std::min_element(lows.begin(), lows.end());
  quint64 highest = *std::max_element(highs.begin(), highs.end());
  if (std::find(empties.begin(), empties.end(), 1) != empties.end()) {
    if (lowest == ~quint64(0) || lowest > kEmptyTimeKey) {
      const quint64 below = lowest == ~quint64(0) ? kEmptyTimeKey : lowest - 1;
      inPieces([&](size_t first, size_t end, int) {
        for (size_t i = first; i < end; ++i) {
          if (items[i] == kEmptyTimeKey) items[i] = below;
        }
      });
      highest = std::max(highest, below);
      lowest = below;
    } else {
      highest = std::max(highest, kEmptyTimeKey);
    }
  }
  const quint64 range = highest - lowest;
  if (range > 0xFFFFFFFFu || n > 0xFFFFFFFFu) {
    // Times more than 68 years apart: a stable sort of the keys themselves.
    const LargeVector<quint32> rows = StableOrderOf(items, descending);
    LargeVector<StoreIndex> order(n);
    LargeVector<quint64> keys(n);
    for (size_t i = 0; i < n; ++i) {
      order[i] = m_order[rows[i]];
      keys[i] = items[rows[i]];
    }
    ApplyOrder(std::move(order));
    m_timeKeys = std::move(keys);
    m_keysField = field;
    return;
  }
  inPieces([&](size_t first, size_t end, int) {
    for (size_t i = first; i < end; ++i) {
      const quint64 distance = descending ? highest - items[i] : items[i] - lowest;
      items[i] = distance << 32 | i;
    }
  });
  // A stable least-significant-digit radix sort of the distances gives the stable sort's order
  // (descending, the keys were turned over, so equal keys keep their order as it does). Each
  // pass counts and scatters contiguous stretches on every processor; a stretch's items go
  // after those of the stretches before it with the same digit, so the order stays stable.
  int bits = 0;
  while (bits < 32 && (range >> bits) != 0) ++bits;
  const int passes = (bits + 10) / 11;
  const int digitBits = passes == 0 ? 0 : (bits + passes - 1) / passes;
  const size_t digits = size_t(1) << digitBits;
  const size_t stretches = size_t(threads);
  std::vector<size_t> counts(stretches * digits);
  LargeVector<quint64> other(passes > 0 ? n : 0);
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = 32 + pass * digitBits;
    const quint64 mask = digits - 1;
    const auto stretch = [&](size_t t) {
      return std::pair(n * t / stretches, n * (t + 1) / stretches);
    };
    std::fill(counts.begin(), counts.end(), 0);
    RunInParallel(stretches, threads, [&](size_t t, int) {
      size_t* count = counts.data() + t * digits;
      const auto [first, end] = stretch(t);
      for (size_t i = first; i < end; ++i) ++count[(items[i] >> shift) & mask];
    });
    // Where each stretch's items of each digit go; a digit that every item has needs no pass.
    size_t sum = 0;
    bool oneDigit = false;
    for (size_t d = 0; d < digits; ++d) {
      size_t all = 0;
      for (size_t t = 0; t < stretches; ++t) {
        all += counts[t * digits + d];
        sum += std::exchange(counts[t * digits + d], sum);
      }
      oneDigit = oneDigit || all == n;
    }
    if (oneDigit) continue;
    RunInParallel(stretches, threads, [&](size_t t, int) {
      size_t* next = counts.data() + t * digits;
      const auto [first, end] = stretch(t);
      for (size_t i = first; i < end; ++i) other[next[(items[i] >> shift) & mask]++] = items[i];
    });
    items.swap(other);
  }
  LargeVector<quint64>().swap(other);
  // The rows in their new order, and each item turned back into its key, kept for another
  // click on the column.
  LargeVector<StoreIndex> order(n);
  inPieces([&](size_t first, size_t end, int) {
    for (size_t i = first; i < end; ++i) {
      order[i] = m_order[items[i] & 0xFFFFFFFFu];
      const quint64 distance = items[i] >> 32;
      items[i] = descending ? highest - distance : distance + lowest;
    }
  });
  ApplyOrder(std::move(order));
  m_timeKeys = std::move(items);
  m_keysField = field;
}

// The byte order of two keys (as memcmp gives it), read as two big-endian words each: a sort
// of a million rows compares keys tens of millions of times.
int EventList::CompareKeys(const Key& a, const Key& b) {
  static_assert(sizeof(Key) == 16);
  quint64 wordsA[2], wordsB[2];
  std::memcpy(wordsA, a.data(), 16);
  std::memcpy(wordsB, b.data(), 16);
  for (int i = 0; i < 2; ++i) {
    // Big-endian reading makes the first character the most significant byte, so one integer
    // comparison decides like eight byte comparisons. The second word matters just when the first
    // ones are equal.
    const quint64 x = qFromBigEndian(wordsA[i]);
    const quint64 y = qFromBigEndian(wordsB[i]);
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

// Reorders the rows stably by their keys, choosing the cheapest way for the order already present.
// On return keys is either in the new row order or empty; KeyedSort relies on this when it keeps
// them. There must be at least one row.
void EventList::OrderByKeys(LargeVector<Key>& keys, bool descending) {
  const size_t n = m_order.size();
  const auto compare = [&](size_t a, size_t b) { return CompareKeys(keys[a], keys[b]); };
  // Where the rows already stand in a few ascending runs (a load of three logs, each in number
  // or time order), merging the runs gives the stable sort's order in linear time.
  std::vector<size_t> runStarts = {0};
  // A new run starts where a key is smaller than the one before: 1 2 5 3 4 has runs at 0 and 3.
  // The scan stops at the seventeenth start, which sends the list to the full sort.
  for (size_t i = 1; i < n && runStarts.size() <= 16; ++i) {
    if (compare(i - 1, i) > 0) {
      runStarts.push_back(i);
    }
  }
  const bool ascending = runStarts.size() == 1;
  LargeVector<StoreIndex> order;
  order.reserve(n);
  if (ascending && !descending) {
    return;  // already in order; a stable sort would change nothing
  }
  if (ascending && descending) {
    // A stable descending sort of an ascending list: its runs of equal keys in reverse order,
    // each run keeping its own order; done in place, the keys reversed with their rows. The
    // second click after a load takes this way.
    order.assign(m_order.rbegin(), m_order.rend());
    std::reverse(keys.begin(), keys.end());
    // Keys A A B with rows 1 2 3 reverse to B A A with rows 3 2 1; turning the run of A round
    // gives 3 1 2, so equal rows keep their order. The keys in a run are equal and need no second
    // reversal.
    for (size_t start = 0; start < n;) {
      size_t end = start + 1;
      while (end < n && compare(start, end) == 0) {
        ++end;
      }
      std::reverse(order.begin() + qsizetype(start), order.begin() + qsizetype(end));
      start = end;
    }
    ApplyOrder(std::move(order));
    return;
  }
  if (!descending && runStarts.size() <= 16) {
    // Merging the ascending runs, taking the earlier run's row among equal keys, gives the
    // stable sort's order in one pass, with no copy of the rows beside their keys. The first
    // click after a load of several logs takes this way.
    const size_t runs = runStarts.size();
    std::vector<size_t> head = runStarts;
    std::vector<size_t> end(runs);
    for (size_t r = 0; r < runs; ++r) {
      end[r] = r + 1 < runs ? runStarts[r + 1] : n;
    }
    for (size_t i = 0; i < n; ++i) {
      size_t best = runs;
      for (size_t r = 0; r < runs; ++r) {
        // The strict comparison leaves a tie with the earlier run, which is what makes the merge
        // stable. Runs that are used up are skipped, and since i counts the rows, some run still
        // has one.
        if (head[r] < end[r] && (best == runs || compare(head[r], head[best]) < 0)) {
          best = r;
        }
      }
      order.push_back(m_order[head[best]]);
      ++head[best];
    }
    ApplyOrder(std::move(order));
    // The keys are not carried into the new order: a copy of them would double the memory the
    // sort needs, and the next click makes them again in a pass.
    LargeVector<Key>().swap(keys);
    return;
  }
  // Keys travel with their rows, so the sort reads memory in order.
  struct Keyed {
    Key key;
    StoreIndex index;
  };
  LargeVector<Keyed> keyed(n);
  for (size_t i = 0; i < n; ++i) {
    keyed[i] = Keyed{keys[i], m_order[i]};
  }
  // The keys now live in keyed, so the first copy is released before stable_sort asks for its own
  // working memory.
  LargeVector<Key>().swap(keys);
  const auto less = [](const Keyed& a, const Keyed& b) { return CompareKeys(a.key, b.key) < 0; };
  if (descending) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const Keyed& a, const Keyed& b) { return less(b, a); });
  } else {
    std::stable_sort(keyed.begin(), keyed.end(), less);
  }
  for (size_t i = 0; i < n; ++i) {
    order.push_back(keyed[i].index);
  }
  ApplyOrder(std::move(order));
  keys.resize(n);
  for (size_t i = 0; i < n; ++i) {
    keys[i] = keyed[i].key;
  }
}

// A second click on the same column flips the order, while another column starts ascending. An
// empty list keeps its sort state.
void EventList::PlainSort(int position) {
  if (rowCount() > 0) {
    if (m_sort.sortKey + 1 == position + 1) {
      m_sort.sortOrder = m_sort.sortOrder == 0 ? 1 : 0;
    } else {
      m_sort.sortKey = static_cast<qint16>(position);
      m_sort.sortOrder = 0;
      m_sort.sorted = true;
    }
    OrderByColumn(m_sort.sortKey, m_sort.sortOrder == 1);
  }
  // Also done for an empty list: after a click on a text column, the time and number columns start
  // again from their default directions.
  m_directions = SortDirections{};
}

void EventList::OrderByColumn(int position, bool descending) {
  const FieldId field = m_columns.FieldAt(position);
  const DataColumn* data = DataColumnAt(position);
  if ((field == 0 && !data) || !m_store) {
    return;
  }
  // Rows compare by their case-folded texts; interned fields by the rank of their value, so
  // no text is built per row; data by the rank of their pooled values.
  LargeVector<quint32> rank(m_order.size());
  const EventRecord& first = m_store->record(m_order.front());
  if (data) {
    rank = data->Ranks(m_order);
  } else if (InternedId(m_store->profile(first), field)) {
    const InternPool& pool = m_store->pool();
    std::vector<QString> folded(pool.size());
    for (quint32 id = 0; id < pool.size(); ++id) {
      folded[id] = InternedDisplay(field, pool.At(id)).toCaseFolded();
    }
    std::vector<quint32> ids(pool.size());
    std::iota(ids.begin(), ids.end(), 0u);
    std::stable_sort(ids.begin(), ids.end(),
                     [&](quint32 a, quint32 b) { return folded[a] < folded[b]; });
    std::vector<quint32> rankOfId(pool.size());
    for (quint32 i = 0, r = 0; i < ids.size(); ++i) {
      if (i > 0 && folded[ids[i]] != folded[ids[i - 1]]) {
        ++r;
      }
      rankOfId[ids[i]] = r;
    }
    for (size_t row = 0; row < m_order.size(); ++row) {
      rank[row] = rankOfId[*InternedId(m_store->profile(m_store->record(m_order[row])), field)];
    }
  } else {
    std::vector<QString> texts(m_order.size());
    for (size_t row = 0; row < m_order.size(); ++row) {
      texts[row] = FieldText(ViewRow{static_cast<qint32>(row)}, field).toCaseFolded();
    }
    LargeVector<quint32> rows(m_order.size());
    std::iota(rows.begin(), rows.end(), 0u);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](quint32 a, quint32 b) { return texts[a] < texts[b]; });
    for (quint32 i = 0, r = 0; i < rows.size(); ++i) {
      if (i > 0 && texts[rows[i]] != texts[rows[i - 1]]) {
        ++r;
      }
      rank[rows[i]] = r;
    }
  }
  const LargeVector<quint32> rows = StableOrderOf(rank, descending);
  LargeVector<StoreIndex> order(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    order[i] = m_order[rows[i]];
  }
  ApplyOrder(std::move(order));
}

void EventList::ApplyOrder(LargeVector<StoreIndex> order) {
  m_keysField.reset();
  m_order = std::move(order);
  // Each row writes its own event's place, so the rows are shared out without a lock.
  constexpr size_t kPiece = size_t(1) << 16;
  const size_t n = m_order.size();
  RunInParallel((n + kPiece - 1) / kPiece, UsableProcessors(), [&](size_t piece, int) {
    for (size_t row = piece * kPiece, end = std::min(n, row + kPiece); row < end; ++row) {
      m_rowOf[m_order[row].value] = static_cast<qint32>(row);
    }
  });
}

// Find ------------------------------------------------------------------------------------

bool EventList::RowContains(ViewRow row, const QString& text) const {
  // Cells are searched one by one, so a text that would span two columns does not match.
  for (int c = 0; c < columnCount(); ++c) {
    if (Cell(row, c).contains(text, Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

std::optional<ViewRow> EventList::FindNext(const QString& text, bool backwards) const {
  if (text.isEmpty() || rowCount() == 0) {
    return std::nullopt;
  }
  // Each shown column is tested the cheapest way its storage allows, with the same result as
  // searching its cell text: interned values once per distinct value (and so each profile once),
  // numbers only when the text could be part of one, the message, insertion-string and data
  // cells from one read of the event's body, long texts decoded into one reused buffer.
  enum class How { Interned, Number, Time, Named, Cell };
  struct Column {
    FieldId field;
    How how;
    int slot = 0;
    std::vector<char> internedMatch;
    const DataColumn* named = nullptr;
  };
  std::vector<Column> columns;
  bool showMessage = false, showStrings = false, showDataHex = false, showDataText = false;
  const QStringMatcher matcher(text, Qt::CaseInsensitive);
  const InternPool& pool = m_store->pool();
  const bool numberLike = std::all_of(
      text.begin(), text.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'-'; });
  const bool noneLike = matcher.indexIn(u"None") >= 0;
  // A text holding a character that no date-time or hex text can hold cannot match those
  // columns, which then need no text built at all.
  const QString folded = text.toCaseFolded();
  const auto onlyFrom = [&folded](const QSet<QChar>& allowed) {
    return std::all_of(folded.begin(), folded.end(), [&](QChar c) { return allowed.contains(c); });
  };
  const auto addChars = [](QSet<QChar>& set, const QString& sample) {
    for (QChar c : sample.toCaseFolded()) set.insert(c);
  };
  QSet<QChar> hexChars;
  addChars(hexChars, QStringLiteral("0123456789ABCDEF "));
  const bool hexLike = onlyFrom(hexChars);
  std::optional<bool> timeLike;
  const auto couldBeTime = [&]() {
    if (!timeLike) {
      QSet<QChar> chars;
      addChars(chars, QStringLiteral(" "));
      // Every day of a leap year shows every month's and weekday's name: a text with a
      // character none of them holds is no time, and the events' days need not be looked at.
      QSet<QChar> anyDay = chars;
      for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1)) {
        addChars(anyDay, m_formats.locale.toString(d, m_formats.date));
      }
      for (int hour = 0; hour < 24; ++hour) {
        addChars(anyDay, m_formats.locale.toString(QTime(hour, 59, 59), m_formats.time));
        addChars(anyDay, m_formats.locale.toString(QTime(hour, 0, 0), m_formats.time));
      }
      addChars(anyDay, QStringLiteral("0123456789"));
      if (!onlyFrom(anyDay)) {
        timeLike = false;
        return false;
      }
      QSet<quint32> days;
      quint32 lastGenerated = ~0u, lastWritten = ~0u;  // neighbours mostly share a day
      for (quint32 i = 0; i < m_store->size(); ++i) {
        const EventRecord& r = m_store->record(StoreIndex{i});
        const quint32 generated = static_cast<quint32>(m_store->TimeGenerated(r) / 1000000);
        const quint32 written = static_cast<quint32>(m_store->TimeWritten(r) / 1000000);
        if (generated != lastGenerated) days.insert(lastGenerated = generated);
        if (written != lastWritten) days.insert(lastWritten = written);
      }
      for (quint32 day : days) {
        if (day != 0) {
          const QDate date(int(day / 10000), int(day / 100 % 100), int(day % 100));
          addChars(chars, m_formats.locale.toString(date, m_formats.date));
          if (m_formats.zone) {
            // A zone shows a stored day as that day, the day before or the day after.
            addChars(chars, m_formats.locale.toString(date.addDays(-1), m_formats.date));
            addChars(chars, m_formats.locale.toString(date.addDays(1), m_formats.date));
          }
        }
      }
      for (int hour = 0; hour < 24; ++hour) {
        addChars(chars, m_formats.locale.toString(QTime(hour, 59, 59), m_formats.time));
        addChars(chars, m_formats.locale.toString(QTime(hour, 0, 0), m_formats.time));
      }
      addChars(chars, QStringLiteral("0123456789"));
      timeLike = onlyFrom(chars);
    }
    return *timeLike;
  };
  for (int c = 0; c < columnCount(); ++c) {
    if (const DataColumn* named = DataColumnAt(c)) {
      columns.push_back(Column{0, How::Named, 0, {}, named});
      continue;
    }
    const FieldId field = m_columns.FieldAt(c);
    if (field == 0) {
      continue;
    }
    Column column{field, How::Cell, 0, {}, nullptr};
    switch (field) {
      case Field::CategoryText:
      case Field::ComputerName:
      case Field::Logfile:
      case Field::SourceName:
      case Field::Type:
      case Field::User:
        column.how = How::Interned;
        column.internedMatch.resize(pool.size());
        for (quint32 id = 0; id < pool.size(); ++id) {
          column.internedMatch[id] = matcher.indexIn(InternedDisplay(field, pool.At(id))) >= 0;
        }
        break;
      case Field::Category:
      case Field::EventCode:
      case Field::EventIdentifier:
      case Field::EventNumber:
        column.how = How::Number;
        column.slot = *NumberSlot(field);
        break;
      case Field::TimeGenerated:
      case Field::TimeWritten:
        if (!couldBeTime()) continue;
        column.how = How::Time;
        break;
      case Field::Message:
        showMessage = true;
        continue;
      case Field::InsertionStrings:
        showStrings = true;
        continue;
      case Field::DataHex:
        showDataHex = hexLike;
        continue;
      case Field::DataText:
        showDataText = true;
        continue;
      default:
        break;
    }
    columns.push_back(std::move(column));
  }
  // The interned columns judged once for each profile: a row then reads one verdict for all.
  std::vector<char> profileMatch(m_store->profileCount());
  for (quint32 id = 0; id < m_store->profileCount(); ++id) {
    const EventProfile& profile = m_store->profileAt(id);
    for (const Column& column : columns) {
      if (column.how == How::Interned && column.internedMatch[*InternedId(profile, column.field)]) {
        profileMatch[id] = 1;
      }
    }
  }
  std::erase_if(columns, [](const Column& c) { return c.how == How::Interned; });
  // Message and insertion-string cells are judged by the verdicts on their pooled pieces, made
  // once below, and composed only where a piece leaves the cell open. A text with a surrogate
  // pair is searched in the composed cells only: its letters fold in pairs.
  const bool pieceable =
      std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
  const bool anyPooled = showMessage || showStrings;
  const bool anyBody = anyPooled || showDataHex || showDataText;
  // Data Text shows one character per byte, so a match can only start at a byte whose
  // character Find takes for the text's first: a cell without one needs no text composed.
  std::array<bool, 256> dataMayStart;
  dataMayStart.fill(true);
  if (showDataText && pieceable) {
    const QStringMatcher first(text.left(1), Qt::CaseInsensitive);
    QString character;
    for (int byte = 0; byte < 256; ++byte) {
      const char c = char(byte);
      character.resize(0);
      AppendDataText(QByteArrayView(&c, 1), character);
      dataMayStart[size_t(byte)] = first.indexIn(character) >= 0;
    }
  }
  std::shared_ptr<const EventStore::PieceVerdicts> pieces;
  struct Scratch {
    QString buffer;
    TimeTexts times;
  };
  const auto matches = [&](qint32 row, Scratch& scratch) {
    QString& buffer = scratch.buffer;
    const StoreIndex index = m_order[row];
    const EventRecord& r = m_store->record(index);
    if (profileMatch[r.profile]) return true;
    for (const Column& column : columns) {
      switch (column.how) {
        case How::Interned:
          continue;
        case How::Number:
          if (!numberLike && !noneLike) {
            // A number's text is digits and a sign, or "None": neither can hold the text.
            const int kind = EventStore::NumberKind(r, column.slot);
            if (kind == EventRecord::kNumber || kind == EventRecord::kWide) continue;
          }
          if (const std::optional<qint64> number = m_store->Number(r, column.slot)) {
            const qint64 value = *number;
            if (column.slot == EventStore::kCategorySlot && value == 0) {
              if (noneLike) return true;
            } else if (numberLike && matcher.indexIn(QString::number(value)) >= 0) {
              return true;
            }
            continue;
          }
          break;
        case How::Time:
          buffer.resize(0);
          AppendTimeText(column.field == Field::TimeGenerated ? m_store->TimeGenerated(r)
                                                              : m_store->TimeWritten(r),
                         buffer, scratch.times);
          if (matcher.indexIn(buffer) >= 0) return true;
          continue;
        case How::Named:
          if (column.named->Contains(index, matcher)) return true;
          continue;
        case How::Cell:
          break;
      }
      buffer.resize(0);
      AppendFieldText(ViewRow{row}, column.field, buffer, scratch.times);
      if (matcher.indexIn(buffer) >= 0) return true;
    }
    if (!anyBody) return false;
    using CellMatch = EventStore::CellMatch;
    const EventStore::BodyCells cells = m_store->MatchBody(index, pieces.get());
    if ((showMessage && cells.message == CellMatch::Yes) ||
        (showStrings && cells.insertionStrings == CellMatch::Yes)) {
      return true;
    }
    if (showMessage && cells.message == CellMatch::Compose) {
      buffer.resize(0);
      m_store->AppendMessage(index, buffer, true);
      if (matcher.indexIn(buffer) >= 0) return true;
    }
    if (showStrings && cells.insertionStrings == CellMatch::Compose) {
      buffer.resize(0);
      m_store->AppendInsertionStrings(index, buffer);
      if (matcher.indexIn(buffer) >= 0) return true;
    }
    const QByteArrayView data = cells.data;  // the first 200 bytes, all a data cell shows
    if (showDataText &&
        std::any_of(data.begin(), data.end(), [&](char c) { return dataMayStart[quint8(c)]; })) {
      buffer.resize(0);
      AppendDataText(data, buffer);
      if (matcher.indexIn(buffer) >= 0) return true;
    }
    if (showDataHex && !data.isEmpty()) {
      buffer.resize(0);
      AppendDataHex(data, buffer);
      if (matcher.indexIn(buffer) >= 0) return true;
    }
    return false;
  };

  // The rows in the order they are tested, as places 0, 1, ...: forward, those after the
  // selected row, then from the first row to the one above it; backwards, those above the
  // selected row going up, then from the last row up to the one below it. The selected row
  // itself is not tested.
  const qint32 n = rowCount();
  const std::optional<ViewRow> selected = selectedRow();
  const qint64 from = selected ? selected->value : backwards ? n : -1;
  const qint64 count = selected ? n - 1 : n;
  const auto rowAt = [&](qint64 place) {
    const qint64 row = backwards ? from - 1 - place : from + 1 + place;
    return qint32(row >= n ? row - n : row < 0 ? row + n : row);  // wraps at most once
  };
  Scratch windowScratch;
  // The first rows are tested as they are (a match there is found before any preparing);
  // the rest in blocks on every processor, the lowest place matching winning.
  const qint64 direct = std::min<qint64>({count, 2048, count / 16});
  for (qint64 place = 0; place < direct; ++place) {
    if (matches(rowAt(place), windowScratch)) return ViewRow{rowAt(place)};
  }
  if (direct == count) {
    return std::nullopt;
  }
  const int threads = UsableProcessors();
  if (anyPooled && pieceable) {
    // Units that any case rule might hold equal: a piece judged to end with a start of the
    // text when it does not only costs composing its cell.
    const auto sameLetter = [](char16_t a, char16_t b) {
      if (a == b) return true;
      const QChar x(a), y(b);
      return x.toCaseFolded() == y.toCaseFolded() || x.toLower() == y.toLower() ||
             x.toUpper() == y.toUpper();
    };
    const qsizetype m = text.size();
    // Where a piece's last letters could start the text: looked up, not worked out, for each
    // of the many pieces.
    std::vector<char> startsText(65536);
    for (char32_t unit = 0; unit < 65536; ++unit) {
      startsText[unit] = sameLetter(char16_t(unit), text[0].unicode());
    }
    pieces = m_store->JudgePieces(
        [&](QStringView piece) -> quint8 {
          if (piece.front().isLowSurrogate() || piece.back().isHighSurrogate()) {
            // a pair split between two pieces
            return EventStore::kPieceMayStart | EventStore::kPieceMayStartBlank;
          }
          quint8 verdict = matcher.indexIn(piece) >= 0 ? EventStore::kPieceContains : 0;
          const qsizetype longest = std::min<qsizetype>(piece.size(), m - 1);
          for (qsizetype k = 1; k <= longest; ++k) {
            const qsizetype at = piece.size() - k;
            if (!startsText[piece[at].unicode()]) continue;
            qsizetype i = 0;
            while (i < k && sameLetter(piece[at + i].unicode(), text[i].unicode())) {
              ++i;
            }
            if (i == k) {
              verdict |= EventStore::kPieceMayStart;
              if (sameLetter(u' ', text[k].unicode())) {
                verdict |= EventStore::kPieceMayStartBlank;
                break;
              }
            }
          }
          return verdict;
        },
        threads);
  }
  for (const Column& column : columns) {
    if (column.named) column.named->JudgeAll(matcher);
  }
  const qint64 rest = count - direct;
  const qint64 block = std::clamp<qint64>(rest / (qint64(threads) * 16), 256, 16384);
  std::atomic<qint64> best{count};
  std::vector<Scratch> scratches(static_cast<size_t>(threads));
  RunInParallel(size_t((rest + block - 1) / block), threads, [&](size_t b, int thread) {
    const qint64 first = direct + qint64(b) * block;
    if (first >= best.load(std::memory_order_relaxed)) return;  // a match lies before it
    Scratch& scratch = scratches[size_t(thread)];
    const qint64 end = std::min(count, first + block);
    for (qint64 place = first; place < end; ++place) {
      if (matches(rowAt(place), scratch)) {
        qint64 known = best.load();
        while (place < known && !best.compare_exchange_weak(known, place)) {
        }
        return;
      }
      if ((place & 255) == 0 && place >= best.load(std::memory_order_relaxed)) return;
    }
  });
  if (best.load() < count) {
    return ViewRow{rowAt(best.load())};
  }
  return std::nullopt;
}

}  // namespace corvane
