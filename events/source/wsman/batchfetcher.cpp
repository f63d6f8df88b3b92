// The fetcher's thread: the record counts, Enumerate, then Pulls until the end of the sequence.
// Two batches wait at most, so memory holds a few answers' objects whatever the log's size.
#include "events/source/wsman/batchfetcher.h"

namespace corvane::wsman {
namespace {

constexpr size_t kBatchesAhead = 2;

// The logs and their counts, asked for by name so that the answer stays small.
constexpr char16_t kCountQuery[] = u"Select LogfileName, NumberOfRecords from Win32_NTEventlogFile";

bool EncodingLimit(const ResponseReader& reader) {
  return reader.fault() && reader.fault()->subcode == u"EncodingLimit";
}

}  // namespace

BatchFetcher::BatchFetcher(Transport& transport, QString nameSpace, QString queryText,
                           wql::Query query, EnumerationOptions options)
    : m_transport(transport),
      m_nameSpace(std::move(nameSpace)),
      m_queryText(std::move(queryText)),
      m_query(std::move(query)),
      m_options(options) {}

BatchFetcher::~BatchFetcher() {
  Stop();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void BatchFetcher::Start() {
  m_thread = std::thread([this] { Run(); });
}

void BatchFetcher::Stop() {
  {
    std::lock_guard lock(m_lock);
    m_stop.store(true, std::memory_order_relaxed);
  }
  m_transport.Interrupt();
  m_changed.notify_all();
}

std::optional<Batch> BatchFetcher::Take() {
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [this] { return !m_ready.empty() || stopped(); });
  if (m_ready.empty()) {
    return std::nullopt;
  }
  std::optional<Batch> batch(std::in_place);
  std::swap(*batch, m_ready.front());
  m_ready.pop_front();
  m_changed.notify_all();
  return batch;
}

bool BatchFetcher::Deliver(Batch batch) {
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [this] { return m_ready.size() < kBatchesAhead || stopped(); });
  if (stopped()) {
    return false;
  }
  m_ready.push_back(std::move(batch));
  m_changed.notify_all();
  return true;
}

QString BatchFetcher::OpenContext() const {
  std::lock_guard lock(m_lock);
  return m_context;
}

RequestHeader BatchFetcher::Header(qint64 envelopeSize) const {
  RequestHeader header;
  header.to = m_transport.endpoint().Url();
  header.resourceUri = ResourceUriFor(m_nameSpace);
  header.messageId = NewMessageId();
  header.maxEnvelopeSize = envelopeSize;
  header.operationTimeoutMs = m_options.operationTimeoutMs;
  return header;
}

Status BatchFetcher::Exchange(const QByteArray& envelope, ResponseReader& reader) {
  reader.Reset();
  Status sent =
      m_transport.Post(envelope, [&reader](QByteArrayView bytes) { reader.AddData(bytes); });
  if (sent) {
    reader.EndOfData();
  }
  return sent;
}

Status BatchFetcher::Read(const QByteArray& envelope, ResponseReader& reader, Batch& batch,
                          ResponseReader::Step& step) {
  // The items are read as the answer's pieces arrive, so that reading overlaps the rest of
  // the answer coming in.
  reader.Reset();
  step = ResponseReader::Step::NeedData;
  const auto take = [&] {
    while ((step = reader.Next()) == ResponseReader::Step::Item) {
      batch.items.push_back(reader.TakeItem());
    }
  };
  Status sent = m_transport.Post(envelope, [&](QByteArrayView bytes) {
    reader.AddData(bytes);
    if (step == ResponseReader::Step::NeedData) {
      take();
    }
  });
  if (!sent) {
    return sent;
  }
  reader.EndOfData();
  if (step == ResponseReader::Step::NeedData) {
    take();
  }
  return {};
}

Status BatchFetcher::CountRecords() {
  ResponseReader reader(EventClass::NTEventlogFile, m_transport.computer());
  Result<QByteArray> request =
      EnumerateEnvelope(Header(m_options.maxEnvelopeSize), kCountQuery, 100);
  qint64 records = 0;
  // A computer that keeps its counts to itself (a fault) still gives its events.
  for (int answers = 0; request && answers < 16; ++answers) {
    if (Status sent = Exchange(request.value(), reader); !sent) {
      return sent;
    }
    for (ResponseReader::Step step; (step = reader.Next()) != ResponseReader::Step::Done;) {
      if (step != ResponseReader::Step::Item) {
        return {};
      }
      const WsmanObject& log = reader.item();
      if (!m_query.MayMatchLog(log.Get(Property::LogfileName).text())) {
        continue;
      }
      const Value count = log.Get(Property::NumberOfRecords);
      if (count.kind() != Value::Kind::Integer) {
        return {};  // a log without a count: no share can be given
      }
      records += count.integer();
    }
    if (reader.endOfSequence() || reader.context().isEmpty()) {
      m_records.store(records, std::memory_order_relaxed);
      return {};
    }
    request = PullEnvelope(Header(m_options.maxEnvelopeSize), reader.context(), 100);
  }
  return {};
}

void BatchFetcher::Run() {
  if (m_options.countRecords && m_query.eventClass() == EventClass::NTLogEvent) {
    if (Status counted = CountRecords(); !counted) {
      Deliver(Batch{{}, counted.error(), false});
      return;
    }
  }
  ResponseReader reader(m_query.eventClass(), m_transport.computer());
  int maxElements = m_options.maxElements;
  qint64 envelopeSize = m_options.maxEnvelopeSize;
  QString context;
  const auto request = [&]() -> Result<QByteArray> {
    if (context.isEmpty()) {
      return EnumerateEnvelope(Header(envelopeSize), m_queryText, maxElements);
    }
    return PullEnvelope(Header(envelopeSize), context, maxElements);
  };
  while (!stopped()) {
    Result<QByteArray> envelope = request();
    if (!envelope) {
      Deliver(Batch{{}, envelope.error(), false});
      return;
    }
    Batch batch;
    batch.items.reserve(size_t(qMin(maxElements, 4096)));
    ResponseReader::Step step;
    if (Status sent = Read(envelope.value(), reader, batch, step); !sent) {
      Deliver(Batch{{}, sent.error(), false});  // the items of a broken answer are not given
      return;
    }
    if (step != ResponseReader::Step::Done) {
      if (reader.fault() && reader.fault()->timedOut() && !context.isEmpty()) {
        continue;  // nothing came within the operation timeout: ask again
      }
      if (EncodingLimit(reader) && batch.items.empty()) {
        // The batch does not fit the envelope: fewer items, then a larger envelope.
        if (maxElements > 1) {
          maxElements = qMax(1, maxElements / 4);
          continue;
        }
        if (envelopeSize < m_options.largestEnvelopeSize) {
          envelopeSize = qMin(envelopeSize * 2, m_options.largestEnvelopeSize);
          continue;
        }
      }
      batch.error = reader.error();
      Deliver(std::move(batch));
      return;
    }
    if (!reader.context().isEmpty()) {
      context = reader.context();  // a Pull's answer may name a new one
    }
    batch.last = reader.endOfSequence() || context.isEmpty();
    {
      std::lock_guard lock(m_lock);
      // The service has let an enumeration go at its end: nothing to release then.
      m_context = batch.last ? QString() : context;
    }
    const bool last = batch.last;
    if (!Deliver(std::move(batch)) || last) {
      return;
    }
  }
}

}  // namespace corvane::wsman
