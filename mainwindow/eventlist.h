// The event list behind the main window's view: its columns, its rows in their current order
// over the event store, the selected row, the record text of a row, the header-click sort and
// the find. Nothing here knows of widgets.
#pragma once

#include "events/conversions.h"
#include "events/datacolumn.h"
#include "events/eventstore.h"
#include "mainwindow/columnset.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// A row's place in the list as it is shown now (0 for the top row).
struct ViewRow {
  qint32 value = 0;
  bool operator==(const ViewRow&) const = default;
};

// The list's sort state, named as the list control names it.
struct SortState {
  qint16 sortKey = -1;   // the column whose texts order the rows; none before the first sort
  qint16 sortOrder = 0;  // 0 ascending, 1 descending
  bool sorted = false;
};

// The direction memory of the four keyed columns.
struct SortDirections {
  bool timeGeneratedAscending = false;
  bool timeWrittenAscending = false;
  bool eventCodeAscending = false;
  bool eventNumberAscending = false;
};

// Date and time display texts, built once each: a load holds few distinct days, and a day has
// 86,400 seconds. Each thread that reads a list keeps its own: the window's, and a report's
// written beside it.
struct TimeTexts {
  QHash<quint32, QString> dates;
  std::vector<QString> times;
  // Of a shown zone: its offset from UTC in seconds for each quarter of an hour met (offsets
  // change on quarter hours at most), and the day before and after each day met.
  QHash<quint64, int> offsets;
  QHash<qint64, quint32> shiftedDays;
  // The quarter asked for last, as neighbouring rows mostly share one.
  quint64 lastQuarter = ~quint64(0);
  int lastOffset = 0;
  // The same offsets by the quarter's number since 1970, for the time sort's keys.
  QHash<qint64, int> offsetsSince1970;
  qint64 lastQuarterSince1970 = -1;
  int lastOffsetSince1970 = 0;
};

class EventList {
 public:
  explicit EventList(DateTimeFormats formats = DateTimeFormats::System());

  // Empties the list and takes the column set; resets the four direction flags. The sort state
  // of the list itself is kept.
  void RedrawColumns(const ColumnSet& columns);
  // Takes another column set over the rows shown: the rows, their order, the selection and the
  // direction flags stay, and a sort by a column follows the column to its new place.
  void ChangeColumns(const ColumnSet& columns);
  // Shows every event of the store, in the order added; the first one added is selected.
  void SetStore(std::shared_ptr<const EventStore> store);
  // The store has grown: it holds the shown events as before and, from `firstNew` on, events
  // to add (the same store appended to, or a new one that begins with the shown events). Each
  // new row takes its place in the order of the last header click, after the rows whose texts
  // equal its own, as the stable sort of the old rows followed by the new would place it; the
  // selection stays with its events. Without a sort the rows go at the end.
  void AddEvents(std::shared_ptr<const EventStore> store, quint32 firstNew);

  const ColumnSet& columns() const { return m_columns; }
  qint32 rowCount() const { return static_cast<qint32>(m_order.size()); }
  // The field columns, then the data columns.
  int columnCount() const { return m_columns.totalColumns(); }
  // The data column at a position, or none (also before a store is shown).
  const DataColumn* DataColumnAt(int position) const;
  const EventStore* store() const { return m_store.get(); }
  // The same, for work beside the window that reads the store while the list may change.
  std::shared_ptr<const EventStore> sharedStore() const { return m_store; }

  StoreIndex IndexAt(ViewRow row) const { return m_order[row.value]; }
  ViewRow RowOf(StoreIndex index) const { return ViewRow{m_rowOf[index.value]}; }

  // The text of a row's cell at a column position; empty for a position no field holds.
  QString Cell(ViewRow row, int column) const;
  // A field's display text, shown or not.
  QString FieldText(ViewRow row, FieldId field) const;
  // The same text appended to `out`, with the date and time texts of the caller's thread: a
  // report of every row then builds no string per cell.
  void AppendFieldText(ViewRow row, FieldId field, QString& out, TimeTexts& times) const;
  // The fifteen "Name=value," items of the row's event.
  QString RecordText(ViewRow row) const;
  // The event's type as delivered, for its icon.
  QString TypeText(ViewRow row) const;

  // The selected row is the current one: the message pane, the details window and the
  // lookups follow it. Select makes it the only row of the selection as well; several rows are
  // selected with SelectRows beside it (Shift and Ctrl clicks), and the selection is kept by
  // event, so a sort keeps it.
  std::optional<ViewRow> selectedRow() const;
  void Select(ViewRow row);
  void SetCurrentRow(ViewRow row);
  void ClearSelection();
  // Adds the rows first..last (in the order shown) to the selection, or takes them out of it.
  void SelectRows(ViewRow first, ViewRow last, bool selected);
  bool IsRowSelected(ViewRow row) const;
  qint32 selectedCount() const { return m_selectedCount; }
  // The selected rows as runs of neighbouring rows, top to bottom: one run after "select all",
  // however long the list.
  struct RowRun {
    ViewRow first;
    ViewRow last;
    bool operator==(const RowRun&) const = default;
  };
  std::vector<RowRun> SelectedRuns() const;
  // The rows of the events from `first` on (those just added) as runs of neighbouring rows, top
  // to bottom: what a view is told was inserted.
  std::vector<RowRun> RowsOfEventsFrom(StoreIndex first) const;

  // The record number of the selected row (0 when none), and of the row at a 0-based place:
  // read from the Event Number cell, or from the record text when that column is hidden.
  RecordNumber GetSelectedRecordNumber() const;
  RecordNumber GetRecordNumber(ViewRow row) const;
  QString GetRecordMessage(RecordNumber number) const;
  // The message of the row's own event, and of the selected row's (empty when none is
  // selected). Every view takes these: the logs of one computer number their records each on
  // their own, so a list of several logs can hold two rows with one record number.
  QString RowMessage(ViewRow row) const;
  QString SelectedMessage() const;
  // The line that says where the row's message came from; empty when its source does not say.
  QString RowMessageOrigin(ViewRow row) const;
  // The name the row's provider gives its level ("Critical"); empty where none is known.
  QString RowLevelName(ViewRow row) const;

  // The column-header click at a 0-based column position.
  void HeaderClick(int position);
  const SortState& sortState() const { return m_sort; }
  // Gives back the keys kept for another click on the same column: a load's own first order
  // is made with two clicks, and the list then keeps no more than its rows.
  void DropSortKeys();
  const SortDirections& directions() const { return m_directions; }

  // Find: the next row after the selected one, wrapping to the first rows, whose shown texts
  // contain the text without regard to letter case. The selected row itself is not tested.
  // Backwards, the search starts at the row before the selected one and wraps to the last rows.
  std::optional<ViewRow> FindNext(const QString& text, bool backwards = false) const;
  // Whether one row's shown texts contain the text.
  bool RowContains(ViewRow row, const QString& text) const;

  const DateTimeFormats& formats() const { return m_formats; }
  // The zone the times are shown in from now on; none shows the stored UTC times.
  void SetTimeZone(std::optional<QTimeZone> zone);
  // The zone named for people: "UTC", or "local time, Europe/Berlin".
  QString ShownZoneName() const;
  // A stored (UTC) time as the list shows it: in the formats' zone when they name one.
  PackedDateTime ShownTime(PackedDateTime stored, TimeTexts& times) const;

 private:
  using Key = std::array<char, 16>;
  enum class KeyKind { DateTime, Number };

  void AppendTimeText(PackedDateTime packed, QString& out, TimeTexts& times) const;
  void AppendIndexText(StoreIndex index, FieldId field, QString& out, TimeTexts& times) const;
  // What orders a row under the last sort: a time's key, a number column's key or the
  // case-folded text, whichever that column's sort compares.
  struct RowKey {
    quint64 time = 0;
    Key number{};
    QString text;
  };
  RowKey SortKeyOf(StoreIndex index) const;
  // Whether a row with key `a` stands before one with key `b` under the last sort.
  bool Before(const RowKey& a, const RowKey& b) const;
  void RebuildDataColumns();
  RecordNumber NumberFromCell(ViewRow row) const;
  void KeyedSort(int position, FieldId field, KeyKind kind, bool& ascendingFlag);
  // A keyed sort on a time column, with a number for each row's text key.
  void TimeSort(FieldId field, bool descending);
  quint64 TimeKey(StoreIndex index, FieldId field, TimeTexts& times) const;
  void PlainSort(int position);
  void OrderByColumn(int position, bool descending);
  // Orders the rows by their keys (given in row order) and leaves the keys in the new order.
  void OrderByKeys(LargeVector<Key>& keys, bool descending);
  void ApplyOrder(LargeVector<StoreIndex> order);
  // The key of a number column (times are keyed by TimeKey).
  Key MakeKey(StoreIndex index, FieldId field) const;
  static int CompareKeys(const Key& a, const Key& b);

  DateTimeFormats m_formats;
  ColumnSet m_columns;
  std::shared_ptr<const EventStore> m_store;
  LargeVector<StoreIndex> m_order;  // view row -> store index
  LargeVector<qint32> m_rowOf;      // store index -> view row
  std::optional<StoreIndex> m_selected;
  std::vector<bool> m_marked;  // by store index: the event's row is in the selection
  qint32 m_selectedCount = 0;
  SortState m_sort;
  SortDirections m_directions;
  // The keys of the last keyed sort in row order, while the rows stay in that order: a second
  // click on the same column (as after every load) reuses them.
  LargeVector<Key> m_keys;
  LargeVector<quint64> m_timeKeys;  // in their place for a time column
  std::optional<FieldId> m_keysField;
  std::vector<DataColumn> m_dataColumns;  // made with the store
  // The column the rows are ordered by, since the last header click over rows: a field, or
  // (field 0) the data column of that name. None while the rows stand in the store's order.
  struct SortedBy {
    FieldId field = 0;
    QString dataName;
  };
  std::optional<SortedBy> m_sortedBy;

  mutable TimeTexts m_times;  // the window thread's
};

// The text key a keyed sort writes for a cell: exposed so tests can hold the fast keys to the
// text rule.
QString NumberSortKeyText(const QString& cellText, int minimumLength);

}  // namespace corvane
