// Small builders of in-memory events for the list, loader and window tests.
#pragma once

#include "events/eventstore.h"
#include "events/source/memorysource.h"
#include "mainwindow/columnset.h"

#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

namespace corvane::testing {

struct EventSpec {
  qint64 recordNumber = 1;
  QString log = QStringLiteral("Application");
  QString type = QStringLiteral("information");
  QString source = QStringLiteral("MyService");
  qint64 eventCode = 1000;
  QString generated = QStringLiteral("20240105093015.000000-000");
  QString message = QStringLiteral("Service started.");
};

// A column set showing the fields in the order given.
inline ColumnSet ColumnsOf(std::initializer_list<FieldId> fields) {
  ColumnSet set;
  set.fieldColumn.fill(-1);
  set.fieldColumn[0] = 0;
  for (FieldId field : fields) set.fieldColumn[field] = set.columnCount++;
  return set;
}

inline MemoryEvent MakeEvent(const EventSpec& shape) {
  MemoryEvent e;
  e.Set(Property::Category, qint64(0))
      .Set(Property::ComputerName, QStringLiteral("PC1"))
      .Set(Property::Data, QByteArray("AB"))
      .Set(Property::EventCode, shape.eventCode)
      .Set(Property::EventIdentifier, shape.eventCode)
      .Set(Property::InsertionStrings,
           QStringList{QStringLiteral("svc"), QStringLiteral("started")})
      .Set(Property::Logfile, shape.log)
      .Set(Property::Message, shape.message)
      .Set(Property::RecordNumber, shape.recordNumber)
      .Set(Property::SourceName, shape.source)
      .Set(Property::TimeGenerated, shape.generated)
      .Set(Property::TimeWritten, shape.generated)
      .Set(Property::Type, shape.type)
      .Set(Property::User, QStringLiteral("NT AUTHORITY\\SYSTEM"));
  return e;
}

// Expects two stores to hold the same events in the same order: every field's text, the
// message as delivered, the first event of each record number, and the sources in the order
// they first appear.
inline void ExpectSameStore(const EventStore& actual, const EventStore& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  const DateTimeFormats formats =
      DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  for (quint32 i = 0; i < expected.size(); ++i) {
    const StoreIndex index{i};
    for (FieldId n = 1; n <= kFieldCount; ++n) {
      ASSERT_EQ(actual.FieldText(index, n, formats), expected.FieldText(index, n, formats))
          << "event " << i << ", field " << n;
    }
    ASSERT_EQ(actual.Message(index), expected.Message(index)) << "event " << i;
    const RecordNumber number = expected.RecordNumberOf(index);
    ASSERT_EQ(actual.FirstWithNumber(number).value_or(StoreIndex{~0u}).value,
              expected.FirstWithNumber(number).value_or(StoreIndex{~0u}).value)
        << "record number " << number.value;
  }
  EXPECT_EQ(actual.sourcesInOrder(), expected.sourcesInOrder());
}

}  // namespace corvane::testing
