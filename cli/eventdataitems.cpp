// Gathering an event's named data items for the outputs that write them together.
#include "cli/eventdataitems.h"

namespace corvane::cli {

namespace {

bool SameName(const EventDataItems::Text& a, const EventDataItems::Text& b) {
  if (a.isUtf8 && b.isUtf8) {
    return a.utf8 == b.utf8;
  }
  if (!a.isUtf8 && !b.isUtf8) {
    return a.utf16 == b.utf16;
  }
  const EventDataItems::Text& ascii = a.isUtf8 ? a : b;
  const EventDataItems::Text& wide = a.isUtf8 ? b : a;
  return wide.utf16 ==
         QLatin1StringView(ascii.utf8.data(), static_cast<qsizetype>(ascii.utf8.size()));
}

}  // namespace

void EventDataItems::Gather(const EventObject& object, bool utf8) {
  struct Copy : DataVisitor {
    EventDataItems* self = nullptr;
    bool utf8 = false;
    size_t wide = 0;
    EventDataItems::Item& Next() {
      if (self->m_count == self->m_items.size()) {
        self->m_items.emplace_back();
      }
      return self->m_items[self->m_count++];
    }
    bool Item(QStringView name, QStringView value) override {
      if (wide == self->m_names.size()) {
        self->m_names.emplace_back();
        self->m_values.emplace_back();
      }
      // Refilled in place: the strings keep their capacity from earlier events.
      QString& n = self->m_names[wide];
      QString& v = self->m_values[wide];
      ++wide;
      n.resize(0);
      n.append(name);
      v.resize(0);
      v.append(value);
      Next() = {{}, {}, false};
      return true;
    }
    bool TakesUtf8() const override { return utf8; }
    bool ItemUtf8(std::string_view name, std::string_view value) override {
      Next() = {name, value, true};
      return true;
    }
  } copy;
  copy.self = this;
  copy.utf8 = utf8;
  m_count = 0;
  object.VisitData(copy);
}

const std::vector<EventDataItems::Named>& EventDataItems::All(const EventObject& object) {
  Gather(object, true);
  m_named.clear();
  size_t wide = 0;
  for (size_t i = 0; i < m_count; ++i) {
    const Item& item = m_items[i];
    Text name;
    Text value;
    if (item.isUtf8) {
      name = {{}, item.name8, true};
      value = {{}, item.value8, true};
    } else {
      name = {m_names[wide], {}, false};
      value = {m_values[wide], {}, false};
      ++wide;
    }
    bool seen = false;
    for (Named& named : m_named) {
      if (SameName(named.name, name)) {
        named.values.push_back(value);
        seen = true;
        break;
      }
    }
    if (!seen) {
      m_named.push_back({name, {value}});
    }
  }
  return m_named;
}

const std::vector<EventDataItems::Named>& EventDataItems::Only(const EventObject& object,
                                                               const QStringList& names) {
  Gather(object, false);
  m_named.clear();
  for (const QString& wanted : names) {
    Named named{{wanted, {}, false}, {}};
    for (size_t i = 0; i < m_count; ++i) {
      if (QStringView(m_names[i]).compare(wanted, Qt::CaseInsensitive) == 0) {
        named.values.push_back({m_values[i], {}, false});
      }
    }
    m_named.push_back(std::move(named));
  }
  return m_named;
}

}  // namespace corvane::cli
