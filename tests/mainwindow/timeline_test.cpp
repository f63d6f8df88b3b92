// The timeline's buckets: their size from the span, the counts by type, the first listed row of
// each, alignment on the shown zone's whole units, zoomed spans, and the hover text.
#include "mainwindow/timeline.h"

#include "support/eventfixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;

DateTimeFormats EnglishUtc() {
  return DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

std::unique_ptr<EventList> ListOf(const std::vector<EventSpec>& shapes,
                                  DateTimeFormats formats = EnglishUtc()) {
  auto store = std::make_shared<EventStore>();
  for (const EventSpec& shape : shapes) {
    store->Append(MakeEvent(shape));
  }
  auto list = std::make_unique<EventList>(formats);
  list->RedrawColumns(NormalColumnSet());
  list->SetStore(store);
  return list;
}

EventSpec At(const char* generated, const char* type, qint64 record) {
  EventSpec shape;
  shape.generated = QString::fromLatin1(generated);
  shape.type = QString::fromLatin1(type);
  shape.recordNumber = record;
  return shape;
}

TEST(Timeline, BucketSizesFitTheSpanInTheBucketsAsked) {
  struct Case {
    qint64 span;
    int buckets;
    BucketSize size;
  };
  const Case cases[] = {
      {1, 100, {1, 0}},
      {100, 100, {1, 0}},
      {101, 100, {2, 0}},
      {3000, 100, {30, 0}},
      {3601, 100, {60, 0}},
      {86400, 200, {600, 0}},
      {86400 * 30, 200, {21600, 0}},
      {86400 * 400, 200, {2 * 86400, 0}},
      {86400LL * 4000, 200, {0, 1}},
      {86400LL * 40000, 200, {0, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    const BucketSize size = ChooseBucketSize(c.span, c.buckets);
    EXPECT_EQ(size, c.size);
    const qint64 length = size.months > 0 ? qint64(size.months) * 28 * 86400 : size.seconds;
    EXPECT_LE((c.span + length - 1) / length, c.buckets);
  }
}

TEST(Timeline, CountsTheListedRowsByTypeWithTheFirstListedRowOfEachBucket) {
  // Listed newest first, as after a load; three minutes of one hour, 40 px = 10 buckets.
  auto list = ListOf({At("20240105093000.000000-000", "information", 1),
                      At("20240105093010.000000-000", "error", 2),
                      At("20240105093100.000000-000", "audit failure", 3),
                      At("20240105093159.000000-000", "Audit Success", 4),
                      At("20240105093259.000000-000", "warning", 5), At("garbage", "error", 6)});
  list->HeaderClick(2);  // Time Generated, newest first

  const Timeline timeline = Timeline::Of(*list->store(), list->formats(), 40);
  ASSERT_FALSE(timeline.empty());
  EXPECT_EQ(timeline.bucketSize(), (BucketSize{30, 0}));
  EXPECT_EQ(timeline.counted(), 5u);         // the event without a time is not drawn
  ASSERT_EQ(timeline.buckets().size(), 6u);  // 9:30:00 to 9:33:00
  const auto& b = timeline.buckets();
  EXPECT_EQ(b[0].counts[int(TimelineKind::Information)], 1u);
  EXPECT_EQ(b[0].counts[int(TimelineKind::Error)], 1u);
  EXPECT_EQ(b[2].counts[int(TimelineKind::AuditFailure)], 1u);
  EXPECT_EQ(b[3].counts[int(TimelineKind::AuditSuccess)], 1u);
  EXPECT_EQ(b[5].counts[int(TimelineKind::Warning)], 1u);
  EXPECT_EQ(b[1].total(), 0u);
  EXPECT_FALSE(timeline.FirstListedRow(*list, 1));
  // The bucket's row shown first: of the two at 9:30, the one above the other in the list.
  qint32 above = -1;
  for (qint32 row = 0; row < list->rowCount() && above < 0; ++row) {
    const quint64 record = list->GetRecordNumber(ViewRow{row}).value;
    above = record == 1 || record == 2 ? row : -1;
  }
  EXPECT_EQ(timeline.FirstListedRow(*list, 0), ViewRow{above});
  EXPECT_EQ(timeline.largest(), 2u);
  EXPECT_EQ(
      timeline.HoverText(0),
      QStringLiteral("1/5/2024 9:30:00 AM \u2013 9:30:30 AM: 2 events (Error 1, Information 1)"));
  // A zoomed axis counts only the rows inside it.
  const qint64 start = timeline.BucketStart(2);
  const Timeline zoomed = Timeline::Of(*list->store(), list->formats(), start, start + 60, 40);
  EXPECT_EQ(zoomed.counted(), 2u);
  EXPECT_EQ(zoomed.bucketSize(), (BucketSize{10, 0}));
}

TEST(Timeline, BucketsStartOnTheShownZonesWholeUnits) {
  // Two days in Berlin (UTC+1 in January): day buckets start at local midnight, 23:00 UTC.
  DateTimeFormats berlin = EnglishUtc();
  berlin.zone = QTimeZone("Europe/Berlin");
  auto list = ListOf({At("20240105224500.000000-000", "information", 1),  // 23:45 on the 5th
                      At("20240105231500.000000-000", "information", 2),  // 00:15 on the 6th
                      At("20240120120000.000000-000", "information", 3)},
                     berlin);
  const qint64 first = QDateTime(QDate(2024, 1, 5), QTime(22, 45), Qt::UTC).toSecsSinceEpoch();
  const Timeline days =
      Timeline::Of(*list->store(), list->formats(), first - 3600, first + 2 * 86400, 12);
  ASSERT_EQ(days.bucketSize(), (BucketSize{86400, 0}));
  const std::optional<size_t> evening = days.BucketAt(first);
  const std::optional<size_t> night = days.BucketAt(first + 30 * 60);
  ASSERT_TRUE(evening && night);
  EXPECT_EQ(*evening + 1, *night);
  EXPECT_EQ(QDateTime::fromSecsSinceEpoch(days.BucketStart(*night), Qt::UTC),
            QDateTime(QDate(2024, 1, 5), QTime(23, 0), Qt::UTC));
  EXPECT_EQ(days.buckets()[*evening].total(), 1u);
  EXPECT_EQ(days.buckets()[*night].total(), 1u);
  const std::vector<Timeline::AxisLabel> labels = days.AxisLabels(400);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, QStringLiteral("1/5/2024"));
  EXPECT_EQ(labels[1].text, QStringLiteral("1/6/2024"));
  EXPECT_EQ(Timeline::Of(*list->store(), list->formats(), 20).counted(), 3u);

  // Years of events: month buckets on the first of a month.
  auto years = ListOf(
      {At("20200315000000.000000-000", "error", 1), At("20261101000000.000000-000", "error", 2)});
  const Timeline months = Timeline::Of(*years->store(), years->formats(), 40);
  EXPECT_EQ(months.bucketSize(), (BucketSize{0, 12}));
  EXPECT_EQ(QDateTime::fromSecsSinceEpoch(months.BucketStart(0), Qt::UTC).date(),
            QDate(2020, 1, 1));
  EXPECT_EQ(months.buckets().front().total() + months.buckets().back().total(), 2u);
}

}  // namespace
}  // namespace corvane
