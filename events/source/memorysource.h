// An event source whose computers and events are given in code: the tests' backend, and the
// stand-in for a computer whose events are already in memory.
#pragma once

#include "events/source/eventsource.h"

#include <QHash>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class MemoryEvent : public EventObject {
 public:
  explicit MemoryEvent(EventClass eventClass = EventClass::NTLogEvent) : m_class(eventClass) {}

  MemoryEvent& Set(Property property, Value value) {
    m_values[static_cast<int>(property)] = std::move(value);
    return *this;
  }

  MemoryEvent& SetRawText(QString text) {
    m_raw = std::move(text);
    return *this;
  }

  // Adds a named data item after the ones before.
  MemoryEvent& AddData(QString name, QString value) {
    m_data.emplace_back(std::move(name), std::move(value));
    return *this;
  }

  using EventObject::Get;
  Value Get(Property property) const override { return m_values[static_cast<int>(property)]; }
  EventClass eventClass() const override { return m_class; }
  QString RawText() const override { return m_raw; }
  void VisitData(DataVisitor& visitor) const override {
    for (const auto& [name, value] : m_data) {
      if (!visitor.Item(name, value)) {
        return;
      }
    }
  }

 private:
  std::array<Value, kPropertyCount> m_values;
  std::vector<std::pair<QString, QString>> m_data;
  QString m_raw;
  EventClass m_class;
};

// One computer of the memory backend.
struct MemoryComputer {
  std::vector<MemoryEvent> events;        // in delivery order
  std::optional<Error> connectError;      // Connect fails with it
  std::optional<Error> enumerationError;  // the walk fails with it...
  int failAfter = 0;                      // ...after this many delivered objects
  // ExecQueryParts splits the events into runs of this many, one part each; 0 keeps a result
  // whole.
  size_t partSize = 0;
};

class MemoryBackend : public Backend {
 public:
  // Computer names compare without regard to letter case, as host names do.
  void SetComputer(const QString& computer, MemoryComputer contents);
  MemoryComputer* computer(const QString& name);

  Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) override;

  // The monikers connected with, oldest first.
  const std::vector<Moniker>& connections() const { return m_connections; }

 private:
  QHash<QString, std::shared_ptr<MemoryComputer>> m_computers;
  std::vector<Moniker> m_connections;
};

}  // namespace corvane
