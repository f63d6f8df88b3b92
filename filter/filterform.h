// The filter dialog without its widgets: the six kinds, the lists it offers, which kind an
// input selects, and what OK puts in force (the condition text, the date window and the
// description), or, when the input does not pass its check, nothing and the reason why.
#pragma once

#include "app/globals.h"
#include "events/conversions.h"
#include "mainwindow/columnset.h"
#include "mainwindow/session.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

enum class FilterKind { FreeText = 0, RecentEvents, DateRange, Custom, EventType, EventSource };

struct CustomFilterRow {
  QString value;      // typed by the user
  QString caption;    // the field's column caption, or "Data: <Name>" for the events' named data
  FieldId field = 0;  // 0 for a data name's row
};

// The data name of a custom row, or none for a field's row.
std::optional<QString> DataNameOf(const CustomFilterRow& row);

// The values a data name's row offers, most frequent first.
using DataValueOffer = std::function<QStringList(const QString& name)>;

// Whether a query can name the data item: a letter or "_" first, then letters, digits or "_".
bool IsWritableDataName(const QString& name);

// The condition texts. Each returns nothing when no term is left (only numeric fields take part
// and the value is not a number): such a clause would not be a condition.
std::optional<QString> BuildFreeTextClause(const QString& text, const ColumnSet& columns,
                                           const QLocale& locale);
struct CustomClause {
  QString clause;
  QString description;
};
std::optional<CustomClause> BuildCustomClause(const std::vector<CustomFilterRow>& rows,
                                              const QLocale& locale);

// "Filter on this value" and "Exclude this value" of a data cell: the filter in force narrowed
// to the events whose item of that name holds the value, or to those whose item does not (an
// event without the item is kept). The date window in force stays.
FilterChange DataValueFilter(const Globals& current, const QString& name, const QString& value,
                             bool exclude);

// A span dragged over the timeline, [from, to) in seconds since 1970 (UTC), put in force as the
// date window, worded as the date range is in the formats the list shows ("Date: 1/5/2024
// 9:30:00 AM to 1/5/2024 9:32:59 AM"). The condition in force stays.
FilterChange TimeSpanFilter(const Globals& current, qint64 from, qint64 to,
                            const DateTimeFormats& formats);

// A value for between the single quotes of a LIKE pattern, matched as typed: "%", "_" and "["
// become one-character sets, then backslashes and quotes are escaped.
QString EscapeLikeValue(const QString& value);

// The text as a plain integer, when the locale reads it as a whole number.
std::optional<qint64> ReadWholeNumber(const QString& text, const QLocale& locale);
// A date (and a time of day, when one is given) typed the way the list shows it, in the
// locale's own short or long form, or as ISO yyyy-mm-dd.
std::optional<QDateTime> ReadFilterDate(const QString& text, const DateTimeFormats& formats);

// The inputs a refused OK can point at.
enum class FilterInput { FreeText, Start, End, CustomValue };

// Why OK put nothing in force: the input to mend (a row of the custom list for a custom value)
// and what is wrong with it, in words for the person, which the dialog shows beside that input.
struct FilterRefusal {
  FilterInput input = FilterInput::FreeText;
  int customRow = -1;
  QString reason;
  bool operator==(const FilterRefusal&) const = default;
};

// The first and last day of a "recent events" item (its index in the list).
struct DayRange {
  QDate first;
  QDate last;
};
DayRange RecentPeriod(int item, QDate today);

// yyyymmdd followed by "000000" or "235959".
QString DayStartText(QDate day);
QString DayEndText(QDate day);

class FilterForm {
 public:
  // The main list's columns, the sources seen, the formats the list shows dates in, and today.
  // The custom list then offers a row for each data name given (after the shown fields), whose
  // values `offer` tells when the row is edited.
  FilterForm(const ColumnSet& columns, const QString& sourceList, DateTimeFormats formats,
             QDate today, const QStringList& dataNames = {}, DataValueOffer offer = {});

  // The values offered for a custom row: none for a field's row.
  QStringList OfferedValues(int row) const;

  static const QStringList& RecentItems();
  static const QStringList& TypeItems();

  FilterKind kind() const { return m_kind; }
  void SelectKind(FilterKind kind);

  // Each input selects its own kind when used.
  void SetFreeText(const QString& text);
  void ChooseRecent(int item);
  void SetStartText(const QString& text);
  void SetEndText(const QString& text);
  void BeginCustomEdit();
  void SetCustomValue(int row, const QString& value);
  void ChooseType(int item);
  void ChooseSource(int item);

  const QString& freeText() const { return m_freeText; }
  int recentItem() const { return m_recent; }
  const QString& startText() const { return m_start; }
  const QString& endText() const { return m_end; }
  const std::vector<CustomFilterRow>& customRows() const { return m_rows; }
  int typeItem() const { return m_type; }
  const QStringList& sources() const { return m_sources; }
  int sourceItem() const { return m_source; }

  // OK: the filter the selected kind puts in force over the current one, or nothing when its
  // check fails (the dialog then stays open and nothing changes). A date range given the later
  // date first has its two texts exchanged, in the form as in the description. A date kind
  // keeps the condition in force, and its description begins with that condition's.
  std::optional<FilterChange> Apply(const Globals& current);

  // What keeps the selected kind's input from passing its check; nothing when it passes.
  std::optional<FilterRefusal> Check() const;
  // Why the last OK was refused, while that still holds: from then on every change of the input
  // words it anew, so it goes when the input is mended, and choosing another kind clears it.
  const std::optional<FilterRefusal>& refusal() const { return m_refusal; }

 private:
  // The first or last second of a day of the shown zone, as the stored UTC text compares.
  QString BoundText(QDate day, bool start) const;
  void Recheck();
  QString DateReason(const QString& box) const;
  std::optional<FilterChange> ApplyKind(const Globals& current);
  std::optional<FilterChange> ApplyDateRange(const Globals& current);

  DateTimeFormats m_formats;
  QDate m_today;
  ColumnSet m_columns;
  FilterKind m_kind = FilterKind::FreeText;
  QString m_freeText;
  int m_recent = 0;
  QString m_start;
  QString m_end;
  std::vector<CustomFilterRow> m_rows;
  int m_type = 0;
  QStringList m_sources;
  int m_source = -1;
  std::optional<FilterRefusal> m_refusal;
  DataValueOffer m_offer;
};

// The names of a source list ("*!%" before each), at most 10,000, sorted as the dialog's list
// sorts them.
QStringList SplitSourceList(const QString& sourceList);

}  // namespace corvane
