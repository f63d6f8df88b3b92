// Counting the store's events into buckets, in ranges of events on several threads for a long list,
// and the texts of the axis and the hover.
#include "mainwindow/timeline.h"

#include "events/civildate.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <thread>

namespace corvane {
namespace {

// Turns the store's event times into counts per bucket and kind, and into the texts shown for
// them. The two forms of Of meet in the longer one, which picks a bucket size, aligns the first
// bucket to local time, counts rows on one or more threads and adds up the parts. BucketStart and
// BucketAt are inverse lookups over the same size, first bucket and offset, so those must be set
// before counting begins. The hover, axis and row search rest on BucketStart. TimelineJob runs the
// whole count and hands over its cancel flag.
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;

// A stored time in seconds since 1970 (UTC); none for an event without one.
std::optional<qint64> SecondsOf(const EventStore& store, const EventRecord& record) {
  const CompactTime time = record.timeGenerated;
  // Zero is kept for "no time", so the compact form stores the seconds plus one: a stored 1 is the
  // first second of 1970.
  if (time == 0) {
    return std::nullopt;
  }
  if (time < EventStore::kWideTime) {
    return qint64(time) - 1;
  }
  // Values from kWideTime up stand for a packed decimal time the store looks up, digits
  // yyyymmddhhmmss. 20260503031000 gives year 2026, month 5, day 3, 03:10:00.
  const PackedDateTime packed = store.TimeGenerated(record);
  const qint64 year = qint64(packed / 10000000000ULL);
  const unsigned month = packed / 100000000 % 100, day = packed / 1000000 % 100;
  return DaysFromCivil(year, month, day) * kDay + qint64(packed / 10000 % 100) * kHour +
         qint64(packed / 100 % 100) * kMinute + qint64(packed % 100);
}

// Rounds down for negative values too, where plain division would round towards zero: -1 by 86400
// gives -1, so a second before 1970 falls in the day before. The divisor must be positive.
qint64 FloorDiv(qint64 a, qint64 b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Months since year 0 of a local time, and back.
qint64 MonthOf(qint64 local) {
  const CivilDate date = CivilFromDays(FloorDiv(local, kDay));
  // Counting months from zero makes them plain numbers to divide and step: May 2026 is 2026 * 12 +
  // 4 = 24316, and StartOfMonth turns that back into year 2026, month 5.
  return date.year * 12 + qint64(date.month) - 1;
}
qint64 StartOfMonth(qint64 months) {
  const qint64 year = FloorDiv(months, 12);
  return DaysFromCivil(year, unsigned(months - year * 12 + 1), 1) * kDay;
}

int ZoneOffset(const DateTimeFormats& formats, qint64 utc) {
  const std::optional<QTimeZone>& zone = formats.zone;
  return zone ? zone->offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC)) : 0;
}

QString ShownText(const DateTimeFormats& formats, qint64 utc, bool withDate) {
  // Converts through the zone itself, so the text has the offset in force at that moment, not the
  // one a timeline keeps for its whole span.
  const QDateTime shown =
      formats.zone ? QDateTime::fromSecsSinceEpoch(utc, Qt::UTC).toTimeZone(*formats.zone)
                   : QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
  const QString time = formats.locale.toString(shown.time(), formats.time);
  return withDate ? formats.locale.toString(shown.date(), formats.date) + u' ' + time : time;
}

}  // namespace

TimelineKind TimelineKindOf(const QString& type) {
  if (type.compare(u"error", Qt::CaseInsensitive) == 0) {
    return TimelineKind::Error;
  }
  if (type.compare(u"warning", Qt::CaseInsensitive) == 0) {
    return TimelineKind::Warning;
  }
  // The audit kinds are found by parts of the text, so both "Audit Failure" and "Failure Audit"
  // match. Without "fail" the text counts as a success.
  if (type.contains(u"audit", Qt::CaseInsensitive)) {
    return type.contains(u"fail", Qt::CaseInsensitive) ? TimelineKind::AuditFailure
                                                       : TimelineKind::AuditSuccess;
  }
  return TimelineKind::Information;
}

QString TimelineKindName(TimelineKind kind) {
  switch (kind) {
    case TimelineKind::Error:
      return QStringLiteral("Error");
    case TimelineKind::Warning:
      return QStringLiteral("Warning");
    case TimelineKind::Information:
      return QStringLiteral("Information");
    case TimelineKind::AuditFailure:
      return QStringLiteral("Audit Failure");
    case TimelineKind::AuditSuccess:
      return QStringLiteral("Audit Success");
  }
  return {};
}

BucketSize ChooseBucketSize(qint64 span, int buckets) {
  static constexpr qint64 kSeconds[] = {
      1,        2,           5,           10,           15,           30,
      kMinute,  2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
      kHour,    2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour,   kDay,
      2 * kDay, 7 * kDay};
  static constexpr int kMonths[] = {1, 3, 6, 12, 24, 60, 120, 240, 600, 1200};
  // At least one bucket and one second, so that the products below are never zero or negative.
  buckets = std::max(1, buckets);
  span = std::max<qint64>(1, span);
  for (const qint64 seconds : kSeconds) {
    // Sizes rise, so the first that fits is the smallest. A day (86400) in 200 buckets: 300 * 200
    // = 60000 is too short, 600 * 200 = 120000 fits, so ten minutes.
    if (span <= seconds * buckets) {
      return BucketSize{seconds, 0};
    }
  }
  for (const int months : kMonths) {
    // A month is at least 28 days: the buckets never outnumber those asked for.
    if (span <= qint64(months) * 28 * kDay * buckets) {
      return BucketSize{0, months};
    }
  }
  // A span too long for every size gets the largest one, and may then need more buckets than were
  // asked for.
  return BucketSize{0, kMonths[std::size(kMonths) - 1]};
}

std::optional<std::pair<qint64, qint64>> Timeline::SpanOf(const EventStore& store) {
  std::optional<qint64> first;
  qint64 last = 0;
  for (quint32 i = 0; i < store.size(); ++i) {
    if (const std::optional<qint64> time = SecondsOf(store, store.record(StoreIndex{i}))) {
      first = first ? std::min(*first, *time) : *time;
      last = std::max(last, *time);
    }
  }
  if (!first) {
    return std::nullopt;
  }
  // The end is one past the last second, so an event at the last time lies inside the half-open
  // span, and a single event still gives a span of one second.
  return std::make_pair(*first, std::max(last, *first) + 1);
}

Timeline Timeline::Of(const EventStore& store, const DateTimeFormats& formats, int width,
                      const std::atomic<bool>* cancel) {
  const std::optional<std::pair<qint64, qint64>> span = SpanOf(store);
  if (!span) {
    return {};
  }
  return Of(store, formats, span->first, span->second, width, cancel);
}

Timeline Timeline::Of(const EventStore& store, const DateTimeFormats& formats, qint64 from,
                      qint64 to, int width, const std::atomic<bool>* cancel) {
  Timeline timeline;
  timeline.m_formats = formats;
  // An empty or reversed span leaves the bucket size at zero, which makes BucketAt answer none.
  if (to <= from) {
    return timeline;
  }
  const int wanted = std::max(1, width / kPixelsPerBucket);
  timeline.m_size = ChooseBucketSize(to - from, wanted);
  // One offset, taken at the span's start, serves the whole timeline, so that bucket starts,
  // lookups and axis steps all agree.
  timeline.m_offset = ZoneOffset(formats, from);
  const qint64 localFrom = from + timeline.m_offset;
  const qint64 localTo = to + timeline.m_offset;
  size_t count = 0;
  if (timeline.m_size.months > 0) {
    const qint64 months = timeline.m_size.months;
    // Rounded down to a multiple of the size counted from year 0, so quarters begin in January,
    // April, July or October: May 2026 (24316) with size 3 gives 24315, April.
    timeline.m_firstMonth = FloorDiv(MonthOf(localFrom), months) * months;
    const qint64 lastMonth = MonthOf(localTo - 1);
    count = size_t((lastMonth - timeline.m_firstMonth) / months + 1);
    timeline.m_first = StartOfMonth(timeline.m_firstMonth) - timeline.m_offset;
  } else {
    const qint64 size = timeline.m_size.seconds;
    const qint64 firstLocal = FloorDiv(localFrom, size) * size;
    timeline.m_first = firstLocal - timeline.m_offset;
    // The end is exclusive, hence the - 1. With size 300, local 1000 to 1600 starts at 900 and
    // gives (1599 - 900) / 300 + 1 = 3 buckets.
    count = size_t((localTo - 1 - firstLocal) / size + 1);
  }
  // Set before the threads start: BucketAt checks against it while m_buckets is still empty.
  timeline.m_count = count;

  // The kind of each profile, looked up once.
  std::vector<quint8> kinds(store.profileCount());
  for (quint32 id = 0; id < store.profileCount(); ++id) {
    // Events refer to a profile by its id, so the text comparisons run once per profile and the
    // row loop only reads an array.
    kinds[id] = quint8(TimelineKindOf(store.pool().At(store.profileAt(id).type)));
  }
  const qint64 rows = store.size();
  // A second thread starts at 1,000,000 rows. hardware_concurrency may return 0, and the inner max
  // keeps the upper bound of the clamp at 1 or more.
  const size_t threads = std::clamp<size_t>(size_t(rows / 500000), 1,
                                            std::max(1u, std::thread::hardware_concurrency()));
  // Each thread adds to its own set of buckets, so counting needs no lock.
  std::vector<std::vector<TimelineBucket>> counted(threads, std::vector<TimelineBucket>(count));
  const auto countRows = [&](size_t part) {
    std::vector<TimelineBucket>& buckets = counted[part];
    // Neighbouring parts share the same boundary formula, so each row is counted in one part: 5
    // rows on 2 threads split into 0-1 and 2-4.
    const qint64 begin = rows * qint64(part) / qint64(threads);
    const qint64 end = rows * qint64(part + 1) / qint64(threads);
    for (qint64 row = begin; row < end; ++row) {
      // The flag is read once every 65536 rows to keep the loop cheap. Relaxed order is enough, as
      // the flag only stops work and passes no data.
      if ((row & 0xFFFF) == 0 && cancel && cancel->load(std::memory_order_relaxed)) {
        return;
      }
      const EventRecord& record = store.record(StoreIndex{quint32(row)});
      const std::optional<qint64> time = SecondsOf(store, record);
      // The first and last buckets can reach beyond the span because they are aligned, so the span
      // is checked apart from the bucket.
      if (!time || *time < from || *time >= to) {
        continue;
      }
      const std::optional<size_t> at = timeline.BucketAt(*time);
      if (!at) {
        continue;
      }
      ++buckets[*at].counts[kinds[record.profile]];
    }
  };
  std::vector<std::thread> pool;
  for (size_t part = 1; part < threads; ++part) {
    pool.emplace_back(countRows, part);
  }
  // The calling thread counts part 0 itself. The others must be joined before the sets are read,
  // and before the locals they use by reference go away.
  countRows(0);
  for (std::thread& thread : pool) {
    thread.join();
  }
  // A stopped part leaves its counts incomplete, so nothing of a cancelled count is returned.
  if (cancel && cancel->load()) {
    return {};
  }
  timeline.m_buckets = std::move(counted.front());
  for (size_t part = 1; part < threads; ++part) {
    for (size_t i = 0; i < count; ++i) {
      TimelineBucket& into = timeline.m_buckets[i];
      const TimelineBucket& more = counted[part][i];
      for (int k = 0; k < kTimelineKinds; ++k) {
        into.counts[k] += more.counts[k];
      }
    }
  }
  for (const TimelineBucket& bucket : timeline.m_buckets) {
    timeline.m_largest = std::max(timeline.m_largest, bucket.total());
    timeline.m_counted += bucket.total();
  }
  return timeline;
}

qint64 Timeline::BucketStart(size_t bucket) const {
  if (m_size.months > 0) {
    // Months differ in length, so the start comes from the calendar. It also works for the bucket
    // after the last, which BucketEnd asks for.
    return StartOfMonth(m_firstMonth + qint64(bucket) * m_size.months) - m_offset;
  }
  return m_first + qint64(bucket) * m_size.seconds;
}

std::optional<size_t> Timeline::BucketAt(qint64 time) const {
  qint64 index = 0;
  if (m_size.months > 0) {
    index = FloorDiv(MonthOf(LocalOf(time)) - m_firstMonth, m_size.months);
  } else if (m_size.seconds > 0) {
    // Rounding down puts a time just before the first bucket at -1, which is refused below,
    // instead of at 0.
    index = FloorDiv(time - m_first, m_size.seconds);
  } else {
    return std::nullopt;
  }
  if (index < 0 || size_t(index) >= m_count) {
    return std::nullopt;
  }
  return size_t(index);
}

std::optional<ViewRow> Timeline::FirstListedRow(const EventList& list, size_t bucket) const {
  const EventStore* store = list.store();
  if (!store || bucket >= m_buckets.size()) {
    return std::nullopt;
  }
  const qint64 start = BucketStart(bucket);
  const qint64 end = BucketEnd(bucket);
  // Goes through the rows in the list's present order, so with the newest first this finds the
  // latest event of the bucket.
  for (qint32 row = 0; row < list.rowCount(); ++row) {
    const std::optional<qint64> time = SecondsOf(*store, store->record(list.IndexAt(ViewRow{row})));
    if (time && *time >= start && *time < end) {
      return ViewRow{row};
    }
  }
  return std::nullopt;
}

QString Timeline::HoverText(size_t bucket) const {
  if (bucket >= m_buckets.size()) {
    return {};
  }
  const TimelineBucket& b = m_buckets[bucket];
  const qint64 start = BucketStart(bucket);
  const qint64 end = BucketEnd(bucket);
  // Compares the last second inside the bucket, so one that ends at midnight still counts as a
  // single day and its end is shown without a date.
  const bool sameDay = FloorDiv(LocalOf(start), kDay) == FloorDiv(LocalOf(end - 1), kDay);
  QString text = ShownText(m_formats, start, true) + QStringLiteral(" \u2013 ") +
                 ShownText(m_formats, end, !sameDay || m_size.seconds >= kDay || m_size.months > 0);
  const quint64 total = b.total();
  text += QStringLiteral(": %1 %2").arg(total).arg(total == 1 ? QStringLiteral("event")
                                                              : QStringLiteral("events"));
  QStringList parts;
  for (int k = 0; k < kTimelineKinds; ++k) {
    if (b.counts[k] > 0) {
      parts.append(QStringLiteral("%1 %2").arg(TimelineKindName(TimelineKind(k))).arg(b.counts[k]));
    }
  }
  if (!parts.isEmpty()) {
    text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
  }
  return text;
}

std::vector<Timeline::AxisLabel> Timeline::AxisLabels(int width) const {
  std::vector<AxisLabel> labels;
  if (m_buckets.empty() || width <= 0) {
    return labels;
  }
  const qint64 from = BucketStart(0);
  const qint64 to = BucketEnd(m_buckets.size() - 1);
  const int most = std::max(1, width / 80);
  // Labels take their step from the same sizes as the buckets. At 800 pixels at most 10 are
  // wanted: for 7200 seconds, 600 * 10 is too short, so the step is 900.
  const BucketSize step = ChooseBucketSize(to - from, most);
  const bool dates = step.months > 0 || step.seconds >= kDay ||
                     FloorDiv(LocalOf(from), kDay) != FloorDiv(LocalOf(to - 1), kDay);
  qint64 at = 0;
  qint64 month = 0;
  if (step.months > 0) {
    month = FloorDiv(MonthOf(LocalOf(from)) + step.months - 1, step.months) * step.months;
    at = StartOfMonth(month) - m_offset;
  } else {
    // Rounds up to the first whole unit at or after the start: local 1000 with a step of 300 gives
    // 1299 / 300 = 4, so 1200.
    at = (FloorDiv(LocalOf(from) + step.seconds - 1, step.seconds)) * step.seconds - m_offset;
  }
  while (at < to && labels.size() < size_t(most) + 2) {
    const bool dayStart = FloorDiv(LocalOf(at), kDay) * kDay == LocalOf(at);
    QString text;
    if (step.months > 0 || step.seconds >= kDay) {
      // The local time is read as if it were UTC, so the date is that of the step itself, even
      // where the zone's offset differs from the kept one.
      text = m_formats.locale.toString(QDateTime::fromSecsSinceEpoch(LocalOf(at), Qt::UTC).date(),
                                       m_formats.date);
    } else {
      // The first label has the date to anchor the axis; later ones only at midnight, when the
      // axis covers more than one day.
      text = ShownText(m_formats, at, labels.empty() || (dates && dayStart));
    }
    labels.push_back(AxisLabel{at, text});
    if (step.months > 0) {
      month += step.months;
      at = StartOfMonth(month) - m_offset;
    } else {
      at += step.seconds;
    }
  }
  return labels;
}

// Without a store, or after a cancel, the result stays an empty timeline. Cancel only sets the
// flag that the count polls.
void TimelineJob::Run() {
  if (!m_store) {
    return;
  }
  m_result =
      m_span ? Timeline::Of(*m_store, m_formats, m_span->first, m_span->second, m_width, &m_cancel)
             : Timeline::Of(*m_store, m_formats, m_width, &m_cancel);
}

}  // namespace corvane
