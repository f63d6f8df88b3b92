// An event's named data items gathered for an output that writes them together (the JSON lines
// EventData object, the XML element form), with the values of a name that repeats side by side.
// The buffers are kept from one event to the next.
#pragma once

#include "events/source/eventsource.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace corvane::cli {

class EventDataItems {
 public:
  struct Named {
    QStringView name;
    std::vector<QStringView> values;  // in the event's order; several where the name repeats
  };

  // Every named item of the object, each name once (names compared exactly, as written).
  const std::vector<Named>& All(const EventObject& object);
  // The items called `names` (without regard to case), in that order; a name the event lacks
  // has no values.
  const std::vector<Named>& Only(const EventObject& object, const QStringList& names);

 private:
  void Gather(const EventObject& object);

  std::vector<QString> m_names;  // the items as visited, copied (a visit's views do not last)
  std::vector<QString> m_values;
  size_t m_count = 0;
  std::vector<Named> m_named;
};

}  // namespace corvane::cli
