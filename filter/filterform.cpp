// The filter dialog's rules: its lists, the clauses, the date windows and the descriptions.
#include "filter/filterform.h"

#include "events/logselection.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvane {
namespace {

constexpr int kMaxSources = 10000;

// "(" + property + " LIKE '%" + value + "%')"
QString LikeTerm(FieldId field, const QString& value) {
  return QStringLiteral("(") + FieldWmiName(field) + QStringLiteral(" LIKE '%") +
         EscapeLikeValue(value) + QStringLiteral("%')");
}

// "(EventData.Name = 'value')": a data item equals the value (letter case aside).
QString DataTerm(const QString& name, const QString& value) {
  return QStringLiteral("(EventData.") + name + QStringLiteral(" = '") + EscapeWqlValue(value) +
         QStringLiteral("')");
}

QString EqualsTerm(FieldId field, qint64 number) {
  return QStringLiteral("(") + FieldWmiName(field) + u'=' + QString::number(number) + u')';
}

// A date filter keeps the condition in force, so its description names that condition too:
// the status bar must show everything that narrows the list.
void KeepClause(const Globals& current, const QString& dateDescription, FilterChange& change) {
  change.clause = current.filterClause;
  if (current.filterClause.isEmpty() || current.filterClauseDescription.isEmpty()) {
    change.description = dateDescription;
    return;
  }
  change.clauseDescription = current.filterClauseDescription;
  change.description = current.filterClauseDescription + QStringLiteral("; ") + dateDescription;
}

// A numeric field's value that no clause can take: plain digits too many for a number, or not
// a whole number at all.
QString NumberReason(const QString& caption, const QString& value, const QLocale& locale) {
  static const QRegularExpression kDigits(QStringLiteral("^[+-]?[0-9]+$"));
  QString digits = value.trimmed();
  digits.remove(locale.groupSeparator());
  return caption + (kDigits.match(digits).hasMatch() ? QStringLiteral(": too large a number")
                                                     : QStringLiteral(": enter a whole number"));
}

FilterKind KindOf(FilterInput input) {
  switch (input) {
    case FilterInput::FreeText:
      return FilterKind::FreeText;
    case FilterInput::Start:
    case FilterInput::End:
      return FilterKind::DateRange;
    case FilterInput::CustomValue:
      break;
  }
  return FilterKind::Custom;
}

}  // namespace

QString EscapeLikeValue(const QString& value) {
  QString sets;
  sets.reserve(value.size());
  for (const QChar c : value) {
    if (c == u'%' || c == u'_' || c == u'[') {
      sets += u'[';
      sets += c;
      sets += u']';
    } else {
      sets += c;
    }
  }
  return EscapeWqlValue(sets);
}

std::optional<qint64> ReadWholeNumber(const QString& text, const QLocale& locale) {
  bool ok = false;
  const qint64 number = locale.toLongLong(text, &ok);
  if (!ok) {
    // Plain digits are a number in every locale.
    const qint64 plain = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return plain;
  }
  return number;
}

std::optional<QString> BuildFreeTextClause(const QString& text, const ColumnSet& columns,
                                           const QLocale& locale) {
  QStringList terms;
  for (FieldId field = 1; field <= kFieldCount; ++field) {
    if (!IsFreeTextField(field) || columns.fieldColumn[field] == -1) {
      continue;
    }
    if (IsNumericField(field)) {
      if (const std::optional<qint64> number = ReadWholeNumber(text, locale)) {
        terms.append(EqualsTerm(field, *number));
      }
    } else {
      terms.append(LikeTerm(field, text));
    }
  }
  if (terms.isEmpty()) {
    return std::nullopt;
  }
  return QStringLiteral(" and (") + terms.join(QStringLiteral(" OR ")) + u')';
}

std::optional<CustomClause> BuildCustomClause(const std::vector<CustomFilterRow>& rows,
                                              const QLocale& locale) {
  QStringList terms;
  QStringList named;
  for (const CustomFilterRow& row : rows) {
    if (row.value.isEmpty()) {
      continue;
    }
    if (const std::optional<QString> name = DataNameOf(row)) {
      terms.append(DataTerm(*name, row.value));
      named.append(QStringLiteral("EventData.") + *name + u'=' + row.value);
      continue;
    }
    if (IsNumericField(row.field)) {
      if (const std::optional<qint64> number = ReadWholeNumber(row.value, locale)) {
        terms.append(EqualsTerm(row.field, *number));
      }
    } else {
      terms.append(LikeTerm(row.field, row.value));
    }
    // A numeric row whose value is not a number is named although it adds no condition.
    named.append(FieldWmiName(row.field) + u'=' + row.value);
  }
  if (terms.isEmpty()) {
    return std::nullopt;
  }
  return CustomClause{QStringLiteral(" and (") + terms.join(QStringLiteral(" AND ")) + u')',
                      named.join(QStringLiteral(" AND ")).trimmed()};
}

std::optional<QDateTime> ReadFilterDate(const QString& typed, const DateTimeFormats& formats) {
  const QString text = typed.trimmed();
  if (text.isEmpty()) {
    return std::nullopt;
  }
  const QLocale& locale = formats.locale;
  // With a time of day first, so a date and time is not read as a date with text after it.
  for (const QString& format :
       {formats.date + u' ' + formats.time, locale.dateTimeFormat(QLocale::ShortFormat),
        locale.dateTimeFormat(QLocale::LongFormat), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-ddTHH:mm:ss")}) {
    const QDateTime at = locale.toDateTime(text, format);
    if (at.isValid()) return at;
  }
  for (const QString& format :
       {formats.date, locale.dateFormat(QLocale::ShortFormat),
        locale.dateFormat(QLocale::LongFormat), QStringLiteral("yyyy-MM-dd")}) {
    const QDate day = locale.toDate(text, format);
    if (day.isValid()) return QDateTime(day, QTime(0, 0));
  }
  return std::nullopt;
}

DayRange RecentPeriod(int item, QDate today) {
  switch (item) {
    case 0:
      return {today, today};
    case 1:
      return {today.addDays(-1), today.addDays(-1)};
    case 2:
      return {today.addDays(-1), today};
    // The working week starts on Sunday: Qt counts Monday 1 to Sunday 7.
    case 3:
      return {today.addDays(-(today.dayOfWeek() % 7)), today};
    case 4:
      return {today.addDays(-7), today};
    default:
      return {today.addDays(-30), today};
  }
}

QString DayStartText(QDate day) {
  return day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000");
}
QString DayEndText(QDate day) {
  return day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("235959");
}

QStringList SplitSourceList(const QString& sourceList) {
  QStringList names;
  const QStringView separator = kSourceSeparator;
  qsizetype at = 0;
  while (at < sourceList.size() && names.size() < kMaxSources) {
    if (QStringView(sourceList).mid(at).startsWith(separator)) {
      at += separator.size();
    }
    qsizetype next = sourceList.indexOf(separator, at);
    if (next < 0) next = sourceList.size();
    names.append(sourceList.mid(at, next - at));
    at = next;
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

// The form -----------------------------------------------------------------------------------

QString FilterForm::BoundText(QDate day, bool start) const {
  if (!m_formats.zone) {
    return start ? DayStartText(day) : DayEndText(day);
  }
  // The days are those of the zone the list shows; the logs store UTC.
  const QDateTime bound(day, start ? QTime(0, 0) : QTime(23, 59, 59), *m_formats.zone);
  return bound.toUTC().toString(QStringLiteral("yyyyMMddHHmmss"));
}

FilterChange TimeSpanFilter(const Globals& current, qint64 from, qint64 to,
                            const DateTimeFormats& formats) {
  const auto utc = [](qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); };
  const auto shown = [&](qint64 seconds) {
    const QDateTime at = formats.zone ? utc(seconds).toTimeZone(*formats.zone) : utc(seconds);
    return formats.locale.toString(at.date(), formats.date) + u' ' +
           formats.locale.toString(at.time(), formats.time);
  };
  to = std::max(to, from + 1);
  FilterChange change;
  change.dateFilterOn = true;
  // The loader keeps a time after the start text and before the end text: the start second is
  // in, the end second out.
  change.dateFilterStart = utc(from).toString(QStringLiteral("yyyyMMddHHmmss"));
  change.dateFilterEnd = utc(to).toString(QStringLiteral("yyyyMMddHHmmss"));
  KeepClause(current,
             QStringLiteral("Date: ") + shown(from) + QStringLiteral(" to ") + shown(to - 1),
             change);
  return change;
}

std::optional<QString> DataNameOf(const CustomFilterRow& row) {
  return row.field == 0 ? DataNameOfCaption(row.caption) : std::nullopt;
}

FilterChange DataValueFilter(const Globals& current, const QString& name, const QString& value,
                             bool exclude) {
  const QString property = QStringLiteral("EventData.") + name;
  const QString quoted = u'\'' + EscapeWqlValue(value) + u'\'';
  // NOT of the equality keeps the events without the item, and drops an event that holds the
  // value in any of its items of that name, in one walk of its items.
  const QString equals = QStringLiteral("(") + property + QStringLiteral(" = ") + quoted + u')';
  const QString term = exclude ? QStringLiteral("(NOT ") + equals + u')' : equals;
  const QString named = property + (exclude ? QStringLiteral("<>") : QStringLiteral("=")) + value;
  FilterChange change;
  change.clause = current.filterClause + QStringLiteral(" and (") + term + u')';
  change.clauseDescription =
      current.filterClause.isEmpty() || current.filterClauseDescription.isEmpty()
          ? named
          : current.filterClauseDescription + QStringLiteral(" AND ") + named;
  change.dateFilterOn = current.dateFilterOn;
  change.dateFilterStart = current.dateFilterStart;
  change.dateFilterEnd = current.dateFilterEnd;
  const bool filtered = !current.filterClause.isEmpty() || current.dateFilterOn;
  change.description = filtered && !current.filterDescription.isEmpty()
                           ? current.filterDescription + QStringLiteral(" AND ") + named
                           : named;
  return change;
}

bool IsWritableDataName(const QString& name) {
  if (name.isEmpty() || !(name[0].isLetter() || name[0] == u'_')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
}

FilterForm::FilterForm(const ColumnSet& columns, const QString& sourceList, DateTimeFormats formats,
                       QDate today, const QStringList& dataNames, DataValueOffer offer)
    : m_formats(std::move(formats)), m_today(today), m_columns(columns), m_offer(std::move(offer)) {
  for (int position = 0; position < columns.columnCount; ++position) {
    const FieldId field = columns.FieldAt(position);
    if (IsCustomFilterField(field)) {
      m_rows.push_back({QString(), FieldCaption(field), field});
    }
  }
  for (const QString& name : dataNames) {
    if (IsWritableDataName(name)) {
      m_rows.push_back({QString(), DataColumnCaption(name), 0});
    }
  }
  m_sources = SplitSourceList(sourceList);
  m_source = m_sources.isEmpty() ? -1 : 0;
}

const QStringList& FilterForm::RecentItems() {
  static const QStringList items = {
      "Today", "Yesterday", "Last 2 Days", "This Working Week", "Last 7 Days", "Last 30 Days"};
  return items;
}

const QStringList& FilterForm::TypeItems() {
  static const QStringList items = {"Information", "Warning", "Error", "Audit Success",
                                    "Audit Failure"};
  return items;
}

void FilterForm::SelectKind(FilterKind kind) {
  m_kind = kind;
  Recheck();
}

void FilterForm::SetFreeText(const QString& text) {
  m_freeText = text;
  m_kind = FilterKind::FreeText;
  Recheck();
}

void FilterForm::ChooseRecent(int item) {
  m_recent = item;
  m_kind = FilterKind::RecentEvents;
  Recheck();
}

void FilterForm::SetStartText(const QString& text) {
  m_start = text;
  m_kind = FilterKind::DateRange;
  Recheck();
}

void FilterForm::SetEndText(const QString& text) {
  m_end = text;
  m_kind = FilterKind::DateRange;
  Recheck();
}

QStringList FilterForm::OfferedValues(int row) const {
  const std::optional<QString> name = DataNameOf(m_rows[size_t(row)]);
  return !name || !m_offer ? QStringList() : m_offer(*name);
}

void FilterForm::BeginCustomEdit() {
  m_kind = FilterKind::Custom;
  Recheck();
}

void FilterForm::SetCustomValue(int row, const QString& value) {
  m_rows[size_t(row)].value = value;
  Recheck();
}

void FilterForm::ChooseType(int item) {
  m_type = item;
  m_kind = FilterKind::EventType;
  Recheck();
}

void FilterForm::ChooseSource(int item) {
  m_source = item;
  m_kind = FilterKind::EventSource;
  Recheck();
}

void FilterForm::Recheck() {
  if (!m_refusal) return;
  if (KindOf(m_refusal->input) != m_kind) {
    m_refusal.reset();
  } else {
    m_refusal = Check();
  }
}

QString FilterForm::DateReason(const QString& box) const {
  // The year's last day: a day above twelve shows where the day and the month go. Its blanks
  // do not break, so a wrapped reason keeps the example on one line.
  const QDate example(m_today.year(), 12, 31);
  const QString shown =
      m_formats.locale.toString(example, m_formats.date).replace(u' ', QChar::Nbsp);
  const QString iso = example.toString(Qt::ISODate);
  return box + QStringLiteral(": enter a date as ") + shown +
         (shown == iso ? QString() : QStringLiteral(" or ") + iso);
}

std::optional<FilterRefusal> FilterForm::Check() const {
  const QLocale& locale = m_formats.locale;
  switch (m_kind) {
    case FilterKind::FreeText: {
      if (m_freeText.isEmpty()) {
        return FilterRefusal{FilterInput::FreeText, -1,
                             QStringLiteral("Enter the text to look for")};
      }
      if (BuildFreeTextClause(m_freeText, m_columns, locale)) return std::nullopt;
      // No term was left: the columns searched hold numbers only, or none is shown.
      bool numbers = false;
      for (FieldId field = 1; field <= kFieldCount; ++field) {
        numbers = numbers || (IsFreeTextField(field) && IsNumericField(field) &&
                              m_columns.fieldColumn[field] != -1);
      }
      return FilterRefusal{FilterInput::FreeText, -1,
                           numbers ? QStringLiteral("The columns searched hold numbers: enter a "
                                                    "whole number")
                                   : QStringLiteral("None of the columns shown is searched")};
    }
    case FilterKind::DateRange:
      if (!ReadFilterDate(m_start, m_formats)) {
        return FilterRefusal{FilterInput::Start, -1, DateReason(QStringLiteral("From"))};
      }
      if (!ReadFilterDate(m_end, m_formats)) {
        return FilterRefusal{FilterInput::End, -1, DateReason(QStringLiteral("To"))};
      }
      return std::nullopt;
    case FilterKind::Custom: {
      if (BuildCustomClause(m_rows, locale)) return std::nullopt;
      // Every value given, if any, is a numeric field's that is not a number.
      for (size_t row = 0; row < m_rows.size(); ++row) {
        if (!m_rows[row].value.isEmpty()) {
          return FilterRefusal{FilterInput::CustomValue, int(row),
                               NumberReason(m_rows[row].caption, m_rows[row].value, locale)};
        }
      }
      if (m_rows.empty()) {
        return FilterRefusal{FilterInput::CustomValue, -1,
                             QStringLiteral("None of the columns shown can be filtered here")};
      }
      return FilterRefusal{FilterInput::CustomValue, 0,
                           QStringLiteral("Enter a value for at least one field")};
    }
    case FilterKind::RecentEvents:
    case FilterKind::EventType:
    case FilterKind::EventSource:
      break;
  }
  return std::nullopt;
}

std::optional<FilterChange> FilterForm::Apply(const Globals& current) {
  m_refusal = Check();
  if (m_refusal) return std::nullopt;
  std::optional<FilterChange> change = ApplyKind(current);
  // Kept apart, so that a date filter applied later can name this condition beside its own.
  if (change && m_kind != FilterKind::RecentEvents && m_kind != FilterKind::DateRange) {
    change->clauseDescription = change->description;
  }
  return change;
}

std::optional<FilterChange> FilterForm::ApplyKind(const Globals& current) {
  FilterChange change;
  change.clause = current.filterClause;
  change.dateFilterStart = current.dateFilterStart;
  change.dateFilterEnd = current.dateFilterEnd;
  const auto equalsClause = [](FieldId field, const QString& value) {
    return QStringLiteral(" and (") + FieldWmiName(field) + QStringLiteral("='") +
           EscapeWqlValue(value) + QStringLiteral("')");
  };
  switch (m_kind) {
    case FilterKind::FreeText: {
      if (m_freeText.isEmpty()) return std::nullopt;
      std::optional<QString> clause = BuildFreeTextClause(m_freeText, m_columns, m_formats.locale);
      if (!clause) return std::nullopt;
      change.clause = *clause;
      change.description = QStringLiteral("Free Text: ") + m_freeText;
      return change;
    }
    case FilterKind::RecentEvents: {
      const DayRange days = RecentPeriod(m_recent, m_today);
      change.dateFilterOn = true;
      change.dateFilterStart = BoundText(days.first, true);
      change.dateFilterEnd = BoundText(days.last, false);
      KeepClause(current, QStringLiteral("Recent Events: ") + RecentItems()[m_recent], change);
      return change;
    }
    case FilterKind::DateRange:
      return ApplyDateRange(current);
    case FilterKind::Custom: {
      std::optional<CustomClause> custom = BuildCustomClause(m_rows, m_formats.locale);
      if (!custom) return std::nullopt;
      change.clause = custom->clause;
      change.description = custom->description;
      return change;
    }
    case FilterKind::EventType: {
      const QString& type = TypeItems()[m_type];
      change.clause = equalsClause(Field::Type, type);
      change.description = QStringLiteral("Type: ") + type;
      return change;
    }
    case FilterKind::EventSource: {
      const QString source = m_source >= 0 ? m_sources[m_source] : QString();
      change.clause = equalsClause(Field::SourceName, source);
      change.description = QStringLiteral("Source: ") + source;
      return change;
    }
  }
  return std::nullopt;
}

std::optional<FilterChange> FilterForm::ApplyDateRange(const Globals& current) {
  std::optional<QDateTime> start = ReadFilterDate(m_start, m_formats);
  std::optional<QDateTime> end = ReadFilterDate(m_end, m_formats);
  if (!start || !end) {
    return std::nullopt;
  }
  if (*end < *start) {
    std::swap(start, end);
    std::swap(m_start, m_end);
  }
  FilterChange change;
  change.dateFilterOn = true;
  change.dateFilterStart = BoundText(start->date(), true);
  change.dateFilterEnd = BoundText(end->date(), false);
  KeepClause(current, QStringLiteral("Date: ") + m_start + QStringLiteral(" to ") + m_end, change);
  return change;
}

}  // namespace corvane
