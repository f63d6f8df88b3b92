// Messages by record number: first entry wins, missing numbers give nothing, and the index
// stays right as the table grows.
#include "events/recordstore.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(RecordStore, LookupByRecordNumber) {
  RecordStore store;
  EXPECT_EQ(store.GetRecordMessage(0), QString());
  EXPECT_EQ(store.Append(QStringLiteral("app 17"), 17), 1);
  EXPECT_EQ(store.Append(QStringLiteral("app 18\r\nsecond line"), 18), 2);
  EXPECT_EQ(store.Append(QStringLiteral("system 17"), 17), 3);
  EXPECT_EQ(store.Append(QStringLiteral("unnumbered"), 0), 4);

  EXPECT_EQ(store.GetRecordMessage(17), QStringLiteral("app 17"));  // the first added
  EXPECT_EQ(store.GetRecordMessage(18), QStringLiteral("app 18\r\nsecond line"));
  EXPECT_EQ(store.GetRecordMessage(0), QStringLiteral("unnumbered"));
  EXPECT_EQ(store.GetRecordMessage(19), QString());
  EXPECT_EQ(store.GetRecordMessage(-17), QString());
  EXPECT_EQ(store.RecordNumberAt(3), 17);
  EXPECT_EQ(store.MessageText(3), QStringLiteral("system 17"));
  EXPECT_EQ(store.MessageText(0), QString());
  EXPECT_EQ(store.MessageText(5), QString());

  store.Clear();
  EXPECT_EQ(store.count(), 0);
  EXPECT_EQ(store.GetRecordMessage(17), QString());
  EXPECT_EQ(store.Append(QStringLiteral("again"), 17), 1);
  EXPECT_EQ(store.GetRecordMessage(17), QStringLiteral("again"));
}

TEST(RecordStore, ManyEntriesWithCollidingNumbers) {
  RecordStore store;
  // Numbers that share low bits, negatives, and every number twice.
  std::vector<qint32> numbers;
  for (qint32 i = 0; i < 50000; ++i) {
    numbers.push_back(i * 4096);
    numbers.push_back(-i);
  }
  for (qint32 n : numbers) store.Append(QString::number(n), n);
  for (qint32 n : numbers) store.Append(QStringLiteral("later"), n);
  for (size_t i = 0; i < numbers.size(); ++i) {
    ASSERT_EQ(store.FirstIndexOf(numbers[i]), numbers[i] == 0 ? 1 : qint32(i) + 1) << numbers[i];
  }
  EXPECT_EQ(store.FirstIndexOf(4095), 0);
}

}  // namespace
}  // namespace corvane
