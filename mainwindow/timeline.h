// The counts behind the timeline strip above the list: the listed events over time in buckets
// of a size chosen from the span shown (seconds to years, about one bucket per four pixels),
// stacked by type; the first listed row of a bucket; the texts of the axis and of a bucket's
// hover, in the zone the list shows. Counted from the store's times (the list shows every event
// of its store), on any thread, with nothing kept per event.
#pragma once

#include "app/jobrunner.h"
#include "mainwindow/eventlist.h"

#include <QString>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace corvane {

// The stacks of a bucket, bottom first.
enum class TimelineKind : quint8 { Error, Warning, Information, AuditFailure, AuditSuccess };
inline constexpr int kTimelineKinds = 5;

// The kind a delivered Type text stands for; any other text is counted as Information.
TimelineKind TimelineKindOf(const QString& type);
QString TimelineKindName(TimelineKind kind);

// A bucket's length: a number of seconds, or of calendar months.
struct BucketSize {
  qint64 seconds = 0;
  int months = 0;
  bool operator==(const BucketSize&) const = default;
};

// The smallest of the usual sizes (1, 2, 5, 10, 15, 30 seconds, minutes, hours, days, weeks,
// months, quarters, years) that shows `span` seconds in at most `buckets` buckets.
BucketSize ChooseBucketSize(qint64 span, int buckets);

struct TimelineBucket {
  std::array<quint32, kTimelineKinds> counts{};
  quint64 total() const {
    quint64 sum = 0;
    for (quint32 count : counts) {
      sum += count;
    }
    return sum;
  }
};

class Timeline {
 public:
  static constexpr int kPixelsPerBucket = 4;

  // The store's events over the span of their times, for a strip `width` pixels wide, in
  // buckets on the whole units of the formats' zone. `cancel`, when it turns true, ends the
  // count early with an empty timeline.
  static Timeline Of(const EventStore& store, const DateTimeFormats& formats, int width,
                     const std::atomic<bool>* cancel = nullptr);
  // The same over [from, to) in seconds since 1970 (UTC): a zoomed axis. Events outside it are
  // not counted.
  static Timeline Of(const EventStore& store, const DateTimeFormats& formats, qint64 from,
                     qint64 to, int width, const std::atomic<bool>* cancel = nullptr);
  // The span of the events' times, [first, last + 1); none when no event has a time.
  static std::optional<std::pair<qint64, qint64>> SpanOf(const EventStore& store);

  // The first row of the list, in its order, whose time falls in the bucket; none when none
  // does (the list has changed since the count).
  std::optional<ViewRow> FirstListedRow(const EventList& list, size_t bucket) const;

  bool empty() const { return m_buckets.empty(); }
  BucketSize bucketSize() const { return m_size; }
  const std::vector<TimelineBucket>& buckets() const { return m_buckets; }
  // Seconds since 1970 (UTC) of a bucket's start and end; buckets start on the shown zone's
  // whole units (a day at its midnight).
  qint64 BucketStart(size_t bucket) const;
  qint64 BucketEnd(size_t bucket) const { return BucketStart(bucket + 1); }
  std::optional<size_t> BucketAt(qint64 time) const;
  quint64 largest() const { return m_largest; }
  quint64 counted() const { return m_counted; }

  // "5/3/2026 3:10:00 AM – 3:15:00 AM: 120 events (Error 3, Information 117)".
  QString HoverText(size_t bucket) const;

  // The axis labels for a strip `width` pixels wide: one per whole unit at least 80 pixels
  // apart, each with its place in seconds since 1970.
  struct AxisLabel {
    qint64 time = 0;
    QString text;
  };
  std::vector<AxisLabel> AxisLabels(int width) const;

 private:
  qint64 LocalOf(qint64 utc) const { return utc + m_offset; }

  DateTimeFormats m_formats;
  BucketSize m_size;
  qint64 m_offset = 0;      // of the shown zone from UTC at the span's start, in seconds
  qint64 m_first = 0;       // the first bucket's start, UTC
  qint64 m_firstMonth = 0;  // month buckets: year * 12 + month - 1 of the first, local
  size_t m_count = 0;       // of buckets
  std::vector<TimelineBucket> m_buckets;
  quint64 m_largest = 0;
  quint64 m_counted = 0;
};

// The count as a job of the window's runner: it holds the store it reads, so a new load or a
// sort in the window meanwhile changes nothing it reads.
class TimelineJob : public Job {
 public:
  TimelineJob(std::shared_ptr<const EventStore> store, DateTimeFormats formats,
              std::optional<std::pair<qint64, qint64>> span, int width)
      : m_store(std::move(store)), m_formats(std::move(formats)), m_span(span), m_width(width) {}
  void Run() override;
  void Cancel() override { m_cancel = true; }
  // Valid once Run has returned.
  Timeline& result() { return m_result; }

 private:
  std::shared_ptr<const EventStore> m_store;
  DateTimeFormats m_formats;
  std::optional<std::pair<qint64, qint64>> m_span;
  int m_width;
  std::atomic<bool> m_cancel{false};
  Timeline m_result;
};

}  // namespace corvane
