// One item of an enumeration response: an event or a log, its properties as the other sources
// give them.
#pragma once

#include "events/source/eventsource.h"

#include <array>

namespace corvane::wsman {

class WsmanObject : public EventObject {
 public:
  Value Get(Property property) const override { return m_values[Index(property)]; }
  const Value* Peek(Property property) const override { return &m_values[Index(property)]; }
  EventClass eventClass() const override { return m_class; }

  // Empties every property for the next item of `eventClass`.
  void Reset(EventClass eventClass) {
    m_class = eventClass;
    for (Value& value : m_values) {
      value = Value();
    }
  }
  Value& Slot(Property property) { return m_values[Index(property)]; }

 private:
  static size_t Index(Property property) { return static_cast<size_t>(property); }

  EventClass m_class = EventClass::NTLogEvent;
  std::array<Value, kPropertyCount> m_values;
};

}  // namespace corvane::wsman
