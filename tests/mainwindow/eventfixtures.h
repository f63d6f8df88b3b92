// Small builders of in-memory events for the list, loader and window tests.
#pragma once

#include "events/source/memorysource.h"

#include <QString>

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

inline MemoryEvent MakeEvent(const EventSpec& shape) {
  MemoryEvent e;
  e.Set(Property::Category, qint64(0))
      .Set(Property::ComputerName, QStringLiteral("PC1"))
      .Set(Property::Data, QByteArray("AB"))
      .Set(Property::EventCode, shape.eventCode)
      .Set(Property::EventIdentifier, shape.eventCode)
      .Set(Property::InsertionStrings, QStringList{QStringLiteral("svc"), QStringLiteral("started")})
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

}  // namespace corvane::testing
