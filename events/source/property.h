// The classes a source answers queries on and the properties of their objects.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace corvane {

enum class EventClass : quint8 {
  NTLogEvent,      // "Win32_NTLogEvent": one event of a log
  NTEventlogFile,  // "Win32_NTEventlogFile": one log of the computer
};

enum class Property : quint8 {
  // Win32_NTLogEvent
  Category,
  CategoryString,
  ComputerName,
  Data,
  EventCode,
  EventIdentifier,
  InsertionStrings,
  Logfile,
  Message,
  RecordNumber,
  SourceName,
  TimeGenerated,
  TimeWritten,
  Type,
  User,
  // Win32_NTEventlogFile
  LogfileName,
  FileSize,
  NumberOfRecords,  // a remote computer's count; the sources on this computer give Null
};

inline constexpr int kPropertyCount = static_cast<int>(Property::NumberOfRecords) + 1;

// The properties of Win32_NTLogEvent, in the order above.
inline constexpr std::array<Property, 15> kLogEventProperties = {
    Property::Category,
    Property::CategoryString,
    Property::ComputerName,
    Property::Data,
    Property::EventCode,
    Property::EventIdentifier,
    Property::InsertionStrings,
    Property::Logfile,
    Property::Message,
    Property::RecordNumber,
    Property::SourceName,
    Property::TimeGenerated,
    Property::TimeWritten,
    Property::Type,
    Property::User,
};

// The name as the service spells it ("EventCode").
QString PropertyName(Property property);
// Case-insensitive lookup of a property of the given class.
std::optional<Property> PropertyFromName(EventClass eventClass, QStringView name);

// "EventData.IpAddress" names the data item "IpAddress" of an event (Win32_NTLogEvent only):
// the item's name, or nullopt for any other text. The prefix is read without regard to case.
std::optional<QStringView> DataItemName(EventClass eventClass, QStringView name);
inline constexpr QStringView kDataPrefix = u"EventData.";

QString ClassName(EventClass eventClass);
std::optional<EventClass> ClassFromName(QStringView name);

}  // namespace corvane
