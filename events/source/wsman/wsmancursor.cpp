// The enumeration's requests in order. Each answer is at most one envelope (the size asked
// for), kept as bytes and read item by item; nothing is kept of the items already handed on.
#include "events/source/wsman/wsmancursor.h"

#include "events/source/wql/query.h"

#include <thread>

namespace corvane::wsman {
namespace {

bool IsConnectionFailure(const Error& error) {
  return error.code == ErrorCode::Unreachable || error.code == ErrorCode::AccessDenied ||
         error.code == ErrorCode::LoginRefused || error.code == ErrorCode::UntrustedCertificate;
}

}  // namespace

WsmanCursor::WsmanCursor(QString queryText, QString nameSpace, std::unique_ptr<Transport> transport,
                         EnumerationOptions options, std::shared_ptr<ConnectionState> connection)
    : m_queryText(std::move(queryText)),
      m_nameSpace(std::move(nameSpace)),
      m_transport(std::move(transport)),
      m_options(options),
      m_connection(std::move(connection)) {}

WsmanCursor::~WsmanCursor() {
  // The answer being read names the context before its items.
  const QString context =
      m_reader && !m_reader->context().isEmpty() ? m_reader->context() : m_context;
  if (m_ended || context.isEmpty() || !m_transport) {
    return;
  }
  // The service keeps an enumeration until it times out; tell it now, on a thread of its own,
  // so that neither a cancelled load nor the window waits for the answer.
  const QByteArray release = ReleaseEnvelope(Header(), context);
  std::thread([transport = std::move(m_transport), release]() mutable {
    transport->Resume(5000);
    (void)transport->Post(release, [](QByteArrayView) {});
  }).detach();
}

RequestHeader WsmanCursor::Header() const {
  RequestHeader header;
  header.to = m_transport->endpoint().Url();
  header.resourceUri = ResourceUriFor(m_nameSpace);
  header.messageId = NewMessageId();
  header.maxEnvelopeSize = m_options.maxEnvelopeSize;
  header.operationTimeoutMs = m_options.operationTimeoutMs;
  return header;
}

void WsmanCursor::Interrupt() {
  m_transport->Interrupt();
}

Result<const EventObject*> WsmanCursor::Fail(Error error) {
  m_error = error;
  if (IsConnectionFailure(error) && !m_transport->interrupted()) {
    std::lock_guard lock(m_connection->lock);
    if (!m_connection->failure) {
      m_connection->failure = error;
    }
  }
  return error;
}

Status WsmanCursor::Exchange(const QByteArray& envelope) {
  m_answer.clear();
  Status sent = m_transport->Post(
      envelope, [this](QByteArrayView bytes) { m_answer.append(bytes.data(), bytes.size()); });
  if (!sent) {
    return sent;
  }
  m_reader->Reset();
  m_reader->AddData(m_answer);
  m_reader->EndOfData();
  return {};
}

Result<const EventObject*> WsmanCursor::Next() {
  if (m_error) {
    return *m_error;
  }
  if (m_ended) {
    return static_cast<const EventObject*>(nullptr);
  }
  if (!m_started) {
    m_started = true;
    std::optional<Error> earlier;
    {
      std::lock_guard lock(m_connection->lock);
      earlier = m_connection->failure;
    }
    if (earlier) {
      return Fail(*earlier);
    }
    // The text is checked here as every source checks it, so a text the program cannot run
    // fails the same way whatever the computer; the service gets it exactly as written.
    Result<wql::Query> query = wql::Query::Parse(m_queryText);
    if (!query) {
      return Fail(query.error());
    }
    m_computer = m_transport->computer();
    m_reader.emplace(query.value().eventClass(), m_computer);
    Result<QByteArray> enumerate = EnumerateEnvelope(Header(), m_queryText, m_options.maxElements);
    if (!enumerate) {
      return Fail(enumerate.error());
    }
    if (Status sent = Exchange(enumerate.value()); !sent) {
      return Fail(sent.error());
    }
  }
  for (;;) {
    switch (m_reader->Next()) {
      case ResponseReader::Step::Item:
        return static_cast<const EventObject*>(&m_reader->item());
      case ResponseReader::Step::Done:
        if (!m_reader->context().isEmpty()) {
          m_context = m_reader->context();  // a Pull's answer may name a new one
        }
        if (m_reader->endOfSequence() || m_context.isEmpty()) {
          m_ended = true;  // the service has let the enumeration go: nothing to release
          return static_cast<const EventObject*>(nullptr);
        }
        break;
      case ResponseReader::Step::NeedData:
      case ResponseReader::Step::Failed:
        if (m_reader->fault() && m_reader->fault()->timedOut() && !m_context.isEmpty()) {
          break;  // nothing came within the operation timeout: ask again
        }
        return Fail(m_reader->error());
    }
    if (Status sent = Exchange(PullEnvelope(Header(), m_context, m_options.maxElements)); !sent) {
      return Fail(sent.error());
    }
  }
}

}  // namespace corvane::wsman
