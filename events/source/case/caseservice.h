// The event source of a case: each computer's logs read by the reader that reads them alone,
// one after another, with every row keeping its own computer and log. A query's condition on
// ComputerName leaves the other computers' files unread; a log kept in several copies gives
// each of its records once.
#pragma once

#include "events/source/case/casefolder.h"
#include "events/source/eventsource.h"

#include <memory>

namespace corvane::evtx {
class EvtxBackend;
}

namespace corvane::cases {

class CaseService : public EventService {
 public:
  CaseService(CaseFolder folder, std::shared_ptr<const evtx::EvtxBackend> evtx,
              std::shared_ptr<Backend> journal);

  std::unique_ptr<EventCursor> ExecQuery(const QString& queryText,
                                         int flags = kQueryDefaultFlags) override;
  // Each computer's parts, computer after computer: a large log is split as it is when its
  // folder is opened alone, and small logs of one computer share a part.
  std::vector<std::unique_ptr<EventCursor>> ExecQueryParts(const QString& queryText,
                                                           int flags = kQueryDefaultFlags) override;

  const CaseFolder& folder() const { return m_folder; }

 private:
  CaseFolder m_folder;
  std::shared_ptr<const evtx::EvtxBackend> m_evtx;
  std::shared_ptr<Backend> m_journal;
};

}  // namespace corvane::cases
