// Names of the queryable classes and of their properties.
#include "events/source/property.h"

namespace corvane {
namespace {

struct PropertyInfo {
  const char16_t* name;
  EventClass eventClass;
};

constexpr std::array<PropertyInfo, kPropertyCount> kProperties = {{
    {u"Category", EventClass::NTLogEvent},
    {u"CategoryString", EventClass::NTLogEvent},
    {u"ComputerName", EventClass::NTLogEvent},
    {u"Data", EventClass::NTLogEvent},
    {u"EventCode", EventClass::NTLogEvent},
    {u"EventIdentifier", EventClass::NTLogEvent},
    {u"InsertionStrings", EventClass::NTLogEvent},
    {u"Logfile", EventClass::NTLogEvent},
    {u"Message", EventClass::NTLogEvent},
    {u"RecordNumber", EventClass::NTLogEvent},
    {u"SourceName", EventClass::NTLogEvent},
    {u"TimeGenerated", EventClass::NTLogEvent},
    {u"TimeWritten", EventClass::NTLogEvent},
    {u"Type", EventClass::NTLogEvent},
    {u"User", EventClass::NTLogEvent},
    {u"LogfileName", EventClass::NTEventlogFile},
    {u"FileSize", EventClass::NTEventlogFile},
    {u"NumberOfRecords", EventClass::NTEventlogFile},
}};

}  // namespace

QString PropertyName(Property property) {
  return QString::fromUtf16(kProperties[static_cast<int>(property)].name);
}

std::optional<Property> PropertyFromName(EventClass eventClass, QStringView name) {
  for (int i = 0; i < kPropertyCount; ++i) {
    const PropertyInfo& info = kProperties[i];
    if (info.eventClass == eventClass &&
        name.compare(QStringView(info.name), Qt::CaseInsensitive) == 0) {
      return static_cast<Property>(i);
    }
  }
  // A log of a case of several computers names its computer.
  if (eventClass == EventClass::NTEventlogFile &&
      name.compare(u"ComputerName", Qt::CaseInsensitive) == 0) {
    return Property::ComputerName;
  }
  return std::nullopt;
}

std::optional<QStringView> DataItemName(EventClass eventClass, QStringView name) {
  if (eventClass != EventClass::NTLogEvent || name.size() <= kDataPrefix.size() ||
      !name.startsWith(kDataPrefix, Qt::CaseInsensitive)) {
    return std::nullopt;
  }
  return name.mid(kDataPrefix.size());
}

QString ClassName(EventClass eventClass) {
  return eventClass == EventClass::NTLogEvent ? QStringLiteral("Win32_NTLogEvent")
                                              : QStringLiteral("Win32_NTEventlogFile");
}

std::optional<EventClass> ClassFromName(QStringView name) {
  for (EventClass c : {EventClass::NTLogEvent, EventClass::NTEventlogFile}) {
    if (name.compare(ClassName(c), Qt::CaseInsensitive) == 0) {
      return c;
    }
  }
  return std::nullopt;
}

}  // namespace corvane
