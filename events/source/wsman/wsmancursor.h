// The walk over one WQL query's result on a remote computer: Enumerate, Pull until the end of
// the sequence, Release when the walk stops before its end.
#pragma once

#include "events/source/eventsource.h"
#include "events/source/wsman/batchfetcher.h"
#include "events/source/wsman/transport.h"

#include <memory>
#include <mutex>

namespace corvane::wsman {

// What the queries of one connection share: the first failure to reach or log in to the
// computer, so that the next query fails at once instead of waiting for the same timeout.
struct ConnectionState {
  std::mutex lock;
  std::optional<Error> failure;
  // The endpoint a login of this connection worked on, for its later queries (a bare name that
  // fell back to HTTP does not try HTTPS again for each one).
  std::optional<Endpoint> reached;
};

class WsmanCursor : public EventCursor {
 public:
  WsmanCursor(QString queryText, QString nameSpace, std::unique_ptr<Transport> transport,
              EnumerationOptions options, std::shared_ptr<ConnectionState> connection);
  // Releases an enumeration that did not reach its end, without waiting for the answer.
  ~WsmanCursor() override;

  Result<const EventObject*> Next() override;
  // The share of the records of the logs asked for that has been handed out, when the
  // computer gave their counts.
  std::optional<double> Progress() const override;
  void Interrupt() override;

 private:
  Result<const EventObject*> Fail(Error error);

  QString m_queryText;
  QString m_nameSpace;
  std::unique_ptr<Transport> m_transport;
  EnumerationOptions m_options;
  std::shared_ptr<ConnectionState> m_connection;
  std::unique_ptr<BatchFetcher> m_fetcher;
  Batch m_batch;
  size_t m_next = 0;  // in m_batch
  quint64 m_given = 0;
  bool m_started = false;
  bool m_ended = false;
  std::optional<Error> m_error;
};

}  // namespace corvane::wsman
