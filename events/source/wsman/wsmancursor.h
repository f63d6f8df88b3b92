// The walk over one WQL query's result on a remote computer: Enumerate, Pull until the end of
// the sequence, Release when the walk stops before its end.
#pragma once

#include "events/source/eventsource.h"
#include "events/source/wsman/envelope.h"
#include "events/source/wsman/responsereader.h"
#include "events/source/wsman/transport.h"

#include <memory>
#include <mutex>

namespace corvane::wsman {

// Tunable sizes of an enumeration.
struct EnumerationOptions {
  int maxElements = 1000;           // items asked for in one batch
  qint64 maxEnvelopeSize = 512000;  // WinRM's own default limit, 500 KB
  int operationTimeoutMs = 60000;
};

// What the queries of one connection share: the first failure to reach or log in to the
// computer, so that the next query fails at once instead of waiting for the same timeout.
struct ConnectionState {
  std::mutex lock;
  std::optional<Error> failure;
};

class WsmanCursor : public EventCursor {
 public:
  WsmanCursor(QString queryText, QString nameSpace, std::unique_ptr<Transport> transport,
              EnumerationOptions options, std::shared_ptr<ConnectionState> connection);
  // Releases an enumeration that did not reach its end, without waiting for the answer.
  ~WsmanCursor() override;

  Result<const EventObject*> Next() override;
  void Interrupt() override;

 private:
  Result<const EventObject*> Fail(Error error);
  // Sends one request and reads its answer into the reader.
  Status Exchange(const QByteArray& envelope);
  RequestHeader Header() const;

  QString m_queryText;
  QString m_nameSpace;
  QString m_computer;
  std::unique_ptr<Transport> m_transport;
  EnumerationOptions m_options;
  std::shared_ptr<ConnectionState> m_connection;
  std::optional<ResponseReader> m_reader;
  QByteArray m_answer;
  QString m_context;  // of the last answer that named one: for the next Pull and a Release
  bool m_started = false;
  bool m_ended = false;
  std::optional<Error> m_error;
};

}  // namespace corvane::wsman
