// The enumeration's batches as one walk. The requests run on the fetcher's thread; this side
// hands out the objects of the batch in hand and takes the next when it is used up.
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
  if (!m_fetcher) {
    return;
  }
  const QString context = m_fetcher->OpenContext();
  m_fetcher.reset();  // interrupts a request in flight and ends the thread
  if (context.isEmpty() || !m_transport) {
    return;
  }
  // The service keeps an enumeration until it times out; tell it now, on a thread of its own
  // that ends with the answer or within its few seconds, so that neither a cancelled load nor
  // the window waits for it.
  RequestHeader header;
  header.to = m_transport->endpoint().Url();
  header.resourceUri = ResourceUriFor(m_nameSpace);
  header.messageId = NewMessageId();
  header.maxEnvelopeSize = m_options.maxEnvelopeSize;
  header.operationTimeoutMs = m_options.operationTimeoutMs;
  const QByteArray release = ReleaseEnvelope(header, context);
  std::thread([transport = std::move(m_transport), release]() mutable {
    transport->Resume(5000);
    (void)transport->Post(release, [](QByteArrayView) {});
  }).detach();
}

void WsmanCursor::Interrupt() {
  if (m_fetcher) {
    m_fetcher->Stop();
  } else {
    m_transport->Interrupt();
  }
}

std::optional<double> WsmanCursor::Progress() const {
  const qint64 records = m_fetcher ? m_fetcher->records() : -1;
  if (records <= 0) {
    return std::nullopt;
  }
  // A filtered query gives fewer events than its logs hold: the share stays below the whole
  // until the end.
  return m_ended ? 1.0 : qMin(1.0, double(m_given) / double(records));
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
    // fails the same way whatever the computer; the service gets it as written, but for the
    // data items WMI's events do not carry, which are Null here as the text says they are.
    Result<wql::Query> query = wql::Query::Parse(m_queryText);
    if (!query) {
      return Fail(query.error());
    }
    if (m_transport->interrupted()) {
      return Fail(
          Error{ErrorCode::Io,
                QStringLiteral("Reading from %1 was stopped.").arg(m_transport->computer())});
    }
    QString serviceText = query.value().TextWithoutData(m_queryText);
    m_fetcher = std::make_unique<BatchFetcher>(*m_transport, m_nameSpace, std::move(serviceText),
                                               std::move(query.value()), m_options);
    m_fetcher->Start();
    m_batch.last = false;
  }
  for (;;) {
    if (m_next < m_batch.items.size()) {
      ++m_given;
      return static_cast<const EventObject*>(&m_batch.items[m_next++]);
    }
    if (m_batch.error) {
      return Fail(*m_batch.error);
    }
    if (m_batch.last) {
      m_ended = true;
      return static_cast<const EventObject*>(nullptr);
    }
    std::optional<Batch> batch = m_fetcher->Take();
    if (!batch) {
      return Fail(
          Error{ErrorCode::Io,
                QStringLiteral("Reading from %1 was stopped.").arg(m_transport->computer())});
    }
    m_batch = std::move(*batch);
    m_next = 0;
  }
}

}  // namespace corvane::wsman
