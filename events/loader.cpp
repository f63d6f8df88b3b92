// One load of the event list on a worker thread.
#include "events/loader.h"

#include "events/logselection.h"

namespace corvane {

LoadJob::LoadJob(SourceResolver resolver, LoadRequest request)
    : m_resolver(std::move(resolver)), m_request(std::move(request)) {}

void LoadJob::ReadLogs(EventService& service) {
  QStringList logs;
  std::unique_ptr<EventCursor> cursor = service.ExecQuery(QString::fromLatin1(kLogListQuery));
  while (cursor && !m_cancel.load(std::memory_order_relaxed)) {
    Result<const EventObject*> next = cursor->Next();
    if (!next || next.value() == nullptr) {
      break;  // a source that cannot list its logs simply has no others
    }
    logs.append(next.value()->Get(Property::LogfileName).text());
  }
  m_outcome.logs = logs;
}

void LoadJob::Run() {
  m_outcome.store = std::make_shared<EventStore>();
  Result<std::unique_ptr<EventService>> service = m_resolver.Connect(m_request.monikerText);
  if (!service) {
    m_outcome.error = service.error();
    if (m_afterLoad) {
      m_afterLoad(m_outcome);
    }
    return;
  }
  QString query = m_request.queryText;
  if (m_request.listLogs) {
    ReadLogs(*service.value());
    if (m_request.preferSingleLog && m_outcome.logs && m_outcome.logs->size() == 1 &&
        !m_outcome.logs->front().isEmpty()) {
      m_outcome.startedOnLog = m_outcome.logs->front();
      query = QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='%1'")
                  .arg(EscapeWqlValue(m_outcome.startedOnLog));
    }
  }
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(query, kQueryDefaultFlags);
  EventStore& store = *m_outcome.store;
  quint64 read = 0;
  while (cursor) {
    if (m_cancel.load(std::memory_order_relaxed)) {
      m_outcome.cancelled = true;
      break;
    }
    Result<const EventObject*> next = cursor->Next();
    if (!next) {
      m_outcome.error = next.error();
      break;
    }
    const EventObject* event = next.value();
    if (event == nullptr) {
      break;
    }
    ++read;
    bool keep = true;
    if (m_request.dateFilterOn) {
      const QString generated = event->Get(Property::TimeGenerated).text();
      keep = QString::compare(generated, m_request.dateFilterStart, Qt::CaseSensitive) > 0 &&
             QString::compare(generated, m_request.dateFilterEnd, Qt::CaseSensitive) < 0;
    }
    if (keep) {
      store.Append(*event);
    }
    if ((read & 1023) == 0) {
      m_eventsRead.store(read, std::memory_order_relaxed);
      if (const std::optional<double> progress = cursor->Progress()) {
        m_permille.store(qBound(0, int(*progress * 1000), 1000), std::memory_order_relaxed);
      }
    }
  }
  if (cursor) {
    m_outcome.warnings = cursor->TakeWarnings();
  }
  store.FinishAppending();
  m_eventsRead.store(read, std::memory_order_relaxed);
  m_outcome.eventsRead = read;
  if (m_afterLoad) {
    m_afterLoad(m_outcome);
  }
}

}  // namespace corvane
