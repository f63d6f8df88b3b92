// The in-memory backend: queries run by the WQL engine over events held in a vector.
#include "events/source/memorysource.h"

#include "events/source/wql/query.h"

#include <algorithm>

namespace corvane {
namespace {

class MemoryCursor : public EventCursor {
 public:
  MemoryCursor(std::shared_ptr<MemoryComputer> computer, QString queryText)
      : m_computer(std::move(computer)),
        m_queryText(std::move(queryText)),
        m_end(m_computer->events.size()) {}
  // A part: the events from `begin` to `end`, after `deliveredBefore` objects of earlier parts.
  MemoryCursor(std::shared_ptr<MemoryComputer> computer, QString queryText, size_t begin,
               size_t end, int deliveredBefore)
      : m_computer(std::move(computer)),
        m_queryText(std::move(queryText)),
        m_begin(begin),
        m_next(begin),
        m_end(end),
        m_delivered(deliveredBefore) {}

  Result<const EventObject*> Next() override {
    if (m_error) {
      return *m_error;
    }
    if (!m_query) {
      Result<wql::Query> parsed = wql::Query::Parse(m_queryText);
      if (!parsed) {
        m_error = parsed.error();
        return *m_error;
      }
      m_query = std::make_unique<wql::Query>(std::move(parsed).value());
      if (m_query->eventClass() == EventClass::NTEventlogFile) {
        BuildLogList();
      }
    }
    const bool logs = m_query->eventClass() == EventClass::NTEventlogFile;
    const std::vector<MemoryEvent>& objects = logs ? m_logs : m_computer->events;
    const size_t end = logs ? m_logs.size() : m_end;
    while (m_next < end) {
      if (m_computer->enumerationError && m_delivered >= m_computer->failAfter) {
        m_error = *m_computer->enumerationError;
        return *m_error;
      }
      const MemoryEvent& object = objects[m_next++];
      if (m_query->Matches(object)) {
        ++m_delivered;
        return &object;
      }
    }
    return static_cast<const EventObject*>(nullptr);
  }

  std::optional<double> Progress() const override {
    const size_t total = m_end - m_begin;
    return total == 0 ? 1.0 : double(m_next - m_begin) / double(total);
  }

 private:
  // One Win32_NTEventlogFile object per distinct Logfile, in order of first appearance.
  void BuildLogList() {
    QHash<QString, qint64> counts;
    for (const MemoryEvent& event : m_computer->events) {
      const QString name = event.Get(Property::Logfile).text();
      if (!counts.contains(name)) {
        m_logs.emplace_back(EventClass::NTEventlogFile);
        m_logs.back().Set(Property::LogfileName, name);
      }
      ++counts[name];
    }
    for (MemoryEvent& log : m_logs) {
      log.Set(Property::FileSize, counts.value(log.Get(Property::LogfileName).text()));
    }
  }

  std::shared_ptr<MemoryComputer> m_computer;
  QString m_queryText;
  std::unique_ptr<wql::Query> m_query;
  std::vector<MemoryEvent> m_logs;
  size_t m_begin = 0;
  size_t m_next = 0;
  size_t m_end = 0;
  int m_delivered = 0;
  std::optional<Error> m_error;
};

class MemoryService : public EventService {
 public:
  explicit MemoryService(std::shared_ptr<MemoryComputer> computer)
      : m_computer(std::move(computer)) {}

  std::unique_ptr<EventCursor> ExecQuery(const QString& queryText, int) override {
    return std::make_unique<MemoryCursor>(m_computer, queryText);
  }

  std::vector<std::unique_ptr<EventCursor>> ExecQueryParts(const QString& queryText,
                                                           int flags) override {
    const std::vector<MemoryEvent>& events = m_computer->events;
    const size_t size = m_computer->partSize;
    const Result<wql::Query> parsed = wql::Query::Parse(queryText);
    if (size == 0 || events.size() <= size || !parsed ||
        parsed.value().eventClass() != EventClass::NTLogEvent) {
      return EventService::ExecQueryParts(queryText, flags);
    }
    std::vector<std::unique_ptr<EventCursor>> parts;
    int delivered = 0;
    for (size_t begin = 0; begin < events.size(); begin += size) {
      const size_t end = std::min(events.size(), begin + size);
      parts.push_back(std::make_unique<MemoryCursor>(m_computer, queryText, begin, end, delivered));
      for (size_t i = begin; i < end; ++i) {
        delivered += parsed.value().Matches(events[i]) ? 1 : 0;
      }
    }
    return parts;
  }

 private:
  std::shared_ptr<MemoryComputer> m_computer;
};

}  // namespace

void MemoryBackend::SetComputer(const QString& computer, MemoryComputer contents) {
  m_computers.insert(computer.toLower(), std::make_shared<MemoryComputer>(std::move(contents)));
}

MemoryComputer* MemoryBackend::computer(const QString& name) {
  auto it = m_computers.find(name.toLower());
  return it == m_computers.end() ? nullptr : it->get();
}

Result<std::unique_ptr<EventService>> MemoryBackend::Connect(const Moniker& moniker) {
  m_connections.push_back(moniker);
  auto it = m_computers.find(moniker.computer.toLower());
  if (it == m_computers.end()) {
    return Error{ErrorCode::Unreachable,
                 QStringLiteral("The computer \"%1\" cannot be reached.").arg(moniker.computer),
                 QStringLiteral("Check the computer's name, and that it is switched on and "
                                "connected to the network.")};
  }
  if ((*it)->connectError) {
    return *(*it)->connectError;
  }
  return std::unique_ptr<EventService>(std::make_unique<MemoryService>(*it));
}

}  // namespace corvane
