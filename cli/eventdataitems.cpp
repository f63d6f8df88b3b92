// Gathering an event's named data items for the outputs that write them together.
#include "cli/eventdataitems.h"

namespace corvane::cli {

void EventDataItems::Gather(const EventObject& object) {
  struct Copy : DataVisitor {
    EventDataItems* self = nullptr;
    bool Item(QStringView name, QStringView value) override {
      if (self->m_count == self->m_names.size()) {
        self->m_names.emplace_back();
        self->m_values.emplace_back();
      }
      // Refilled in place: the strings keep their capacity from earlier events.
      QString& n = self->m_names[self->m_count];
      QString& v = self->m_values[self->m_count];
      n.resize(0);
      n.append(name);
      v.resize(0);
      v.append(value);
      ++self->m_count;
      return true;
    }
  } copy;
  copy.self = this;
  m_count = 0;
  object.VisitData(copy);
}

const std::vector<EventDataItems::Named>& EventDataItems::All(const EventObject& object) {
  Gather(object);
  m_named.clear();
  for (size_t i = 0; i < m_count; ++i) {
    bool seen = false;
    for (Named& named : m_named) {
      if (named.name == QStringView(m_names[i])) {
        named.values.push_back(m_values[i]);
        seen = true;
        break;
      }
    }
    if (!seen) {
      m_named.push_back({m_names[i], {m_values[i]}});
    }
  }
  return m_named;
}

const std::vector<EventDataItems::Named>& EventDataItems::Only(const EventObject& object,
                                                               const QStringList& names) {
  Gather(object);
  m_named.clear();
  for (const QString& wanted : names) {
    Named named{wanted, {}};
    for (size_t i = 0; i < m_count; ++i) {
      if (QStringView(m_names[i]).compare(wanted, Qt::CaseInsensitive) == 0) {
        named.values.push_back(m_values[i]);
      }
    }
    m_named.push_back(std::move(named));
  }
  return m_named;
}

}  // namespace corvane::cli
