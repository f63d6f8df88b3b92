// An event's named data items gathered for an output that writes them together (the JSON lines
// EventData object, the XML element form), with the values of a name that repeats side by side.
// A source whose items are UTF-8 bytes (a journal) hands the valid ones over as they are, so an
// output in UTF-8 copies them without a UTF-16 text in between. The buffers are kept from one
// event to the next.
#pragma once

#include "events/source/eventsource.h"

#include <QString>
#include <QStringList>

#include <string_view>
#include <vector>

namespace corvane::cli {

class EventDataItems {
 public:
  // A name or value: UTF-8 bytes where the source gave them so, else UTF-16.
  struct Text {
    QStringView utf16;
    std::string_view utf8;
    bool isUtf8 = false;
  };
  struct Named {
    Text name;
    std::vector<Text> values;  // in the event's order; several where the name repeats
  };

  // Every named item of the object, each name once (names compared exactly, as written).
  const std::vector<Named>& All(const EventObject& object);
  // The items called `names` (without regard to case), in that order, as UTF-16; a name the
  // event lacks has no values.
  const std::vector<Named>& Only(const EventObject& object, const QStringList& names);

 private:
  void Gather(const EventObject& object, bool utf8);

  struct Item {
    std::string_view name8;  // when the source gave UTF-8
    std::string_view value8;
    bool isUtf8 = false;
  };
  std::vector<Item> m_items;
  std::vector<QString> m_names;  // the UTF-16 items, copied (a visit's views do not last)
  std::vector<QString> m_values;
  size_t m_count = 0;  // of m_items
  std::vector<Named> m_named;
};

}  // namespace corvane::cli
