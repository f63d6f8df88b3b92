// The fetcher's threads: the reading one asks for the record counts, then Enumerate, then Pulls
// until the end of the sequence; the receiving one carries each request over the transport and
// queues its answer's pieces. Two batches wait at most, and the queue holds at most a little
// over kQueuedBytes of an answer, so memory holds a few answers' objects whatever the log's size.
#include "events/source/wsman/batchfetcher.h"

#include <pthread.h>

namespace corvane::wsman {
namespace {

constexpr size_t kBatchesAhead = 2;
// What the receiving thread may be ahead of the reading one: a reader that falls behind holds
// the transfer back (and through TCP the service), so memory does not grow with the answer. A
// megabyte made the walk no faster and held more memory.
constexpr qsizetype kQueuedBytes = 256 * 1024;
// Pieces that come while the reader is busy are joined up to this size, so that it takes them
// in few rounds.
constexpr qsizetype kPieceBytes = 64 * 1024;
// Buffers of pieces read, kept for the next pieces: enough for a full queue.
constexpr size_t kSparePieces = kQueuedBytes / kPieceBytes + 2;

// The logs and their counts, asked for by name so that the answer stays small.
constexpr char16_t kCountQuery[] = u"Select LogfileName, NumberOfRecords from Win32_NTEventlogFile";

bool EncodingLimit(const ResponseReader& reader) {
  return reader.fault() && reader.fault()->subcode == u"EncodingLimit";
}

Error Stopped(const QString& computer) {
  return Error{ErrorCode::Io, QStringLiteral("Reading from %1 was stopped.").arg(computer)};
}

}  // namespace

bool BatchSize::Refused() {
  if (m_current <= 1) {
    return false;
  }
  m_refused = m_current;
  m_current = qMax(1, m_current / 4);
  return true;
}

void BatchSize::Fitted() {
  int next = qMin(m_wanted, m_current * 2);
  if (m_refused > 0) {
    next = qMin(next, m_current + (m_refused - m_current) / 2);
  }
  m_current = qMax(m_current, next);
}

BatchFetcher::BatchFetcher(Transport& transport, QString nameSpace, QString queryText,
                           wql::Query query, EnumerationOptions options)
    : m_transport(transport),
      m_nameSpace(std::move(nameSpace)),
      m_queryText(std::move(queryText)),
      m_query(std::move(query)),
      m_options(options) {}

BatchFetcher::~BatchFetcher() {
  Stop();
  for (std::thread* thread : {&m_thread, &m_receiver}) {
    if (thread->joinable()) {
      thread->join();
    }
  }
}

void BatchFetcher::Start() {
  // Named for a profile or a debugger, which tell the two apart by their names.
  m_receiver = std::thread([this] {
    pthread_setname_np(pthread_self(), "wsman-receive");
    Receive();
  });
  m_thread = std::thread([this] {
    pthread_setname_np(pthread_self(), "wsman-read");
    Run();
  });
}

void BatchFetcher::Stop() {
  {
    std::lock_guard lock(m_lock);
    m_stop.store(true, std::memory_order_relaxed);
  }
  {
    // A thread between its check of the flag and its wait has the lock: once it is free here,
    // every waiter is either waiting (and woken below) or will see the flag.
    std::lock_guard lock(m_wireLock);
  }
  m_transport.Interrupt();
  m_changed.notify_all();
  m_requestSent.notify_all();
  m_piecesCame.notify_all();
  m_roomFreed.notify_all();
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

void BatchFetcher::Receive() {
  for (;;) {
    QByteArray request;
    {
      std::unique_lock lock(m_wireLock);
      m_requestSent.wait(lock, [this] {
        return m_request.has_value() || (m_ahead && !m_aheadSent && m_mayGoAhead) || stopped();
      });
      if (stopped()) {
        return;
      }
      if (m_request) {
        request = std::move(*m_request);
        m_request.reset();
      } else {
        request = *m_ahead;
        m_aheadSent = true;
      }
      m_mayGoAhead = false;
      m_tail.resize(0);
    }
    Status sent = m_transport.Post(request, [this](QByteArrayView bytes) { Queue(bytes); });
    {
      std::lock_guard lock(m_wireLock);
      // The Pull expected next goes out now, while the reader is still on this answer, unless
      // the answer ends the enumeration or is a fault: both say so in their last bytes. Should
      // the reader find otherwise after all (or a new context), it passes over the answer to
      // that Pull and sends the right request.
      m_mayGoAhead = sent.ok() && !m_tail.contains("EndOfSequence") && !m_tail.contains("Fault");
      m_pieces.push_back(Piece{{}, std::move(sent)});
    }
    m_piecesCame.notify_one();
  }
}

void BatchFetcher::Queue(QByteArrayView bytes) {
  // The end of the answer is kept to tell one that goes on (see Receive): what ends an
  // enumeration or a fault stands in its last few hundred bytes.
  constexpr qsizetype kTailBytes = 512;
  if (bytes.size() >= kTailBytes) {
    m_tail = bytes.last(kTailBytes).toByteArray();
  } else {
    m_tail.append(bytes);
    if (m_tail.size() > kTailBytes) {
      m_tail.remove(0, m_tail.size() - kTailBytes);
    }
  }
  std::unique_lock lock(m_wireLock);
  m_roomFreed.wait(lock, [this] { return m_queuedBytes < kQueuedBytes || stopped(); });
  if (stopped()) {
    return;  // the interrupted transport ends the transfer
  }
  const bool wasEmpty = m_pieces.empty();
  if (!wasEmpty && !m_pieces.back().end &&
      m_pieces.back().bytes.size() + bytes.size() <= kPieceBytes) {
    m_pieces.back().bytes.append(bytes);
  } else {
    QByteArray& piece = m_pieces.emplace_back().bytes;
    if (!m_spare.empty()) {
      piece = std::move(m_spare.back());
      m_spare.pop_back();
    } else {
      piece.reserve(qMax(kPieceBytes, bytes.size()));
    }
    piece.append(bytes);
  }
  m_queuedBytes += bytes.size();
  lock.unlock();
  if (wasEmpty) {
    m_piecesCame.notify_one();  // the reader waits only on an empty queue
  }
}

void BatchFetcher::SendAhead(QByteArray envelope) {
  {
    std::lock_guard lock(m_wireLock);
    m_ahead = std::move(envelope);
    m_aheadSent = false;
  }
  m_requestSent.notify_one();
}

std::optional<Status> BatchFetcher::TakeAnswerPieces(std::deque<Piece>& taken) {
  bool wasFull = false;
  std::optional<Status> end;
  {
    std::unique_lock lock(m_wireLock);
    m_piecesCame.wait(lock, [this] { return !m_pieces.empty() || stopped(); });
    if (stopped()) {
      return Stopped(m_transport.computer());
    }
    wasFull = m_queuedBytes >= kQueuedBytes;
    // The pieces of the next answer, when it was sent ahead, stay for the next call.
    while (!m_pieces.empty() && !end) {
      Piece& piece = m_pieces.front();
      m_queuedBytes -= piece.bytes.size();
      end = std::move(piece.end);
      taken.push_back(std::move(piece));
      m_pieces.pop_front();
    }
  }
  if (wasFull) {
    m_roomFreed.notify_one();
  }
  return end;
}

Status BatchFetcher::Exchange(const QByteArray& envelope,
                              const std::function<void(QByteArrayView)>& onPiece) {
  int passOver = 0;  // answers to requests sent ahead that turned out wrong
  {
    std::lock_guard lock(m_wireLock);
    const bool sentAlready = m_ahead && m_aheadSent && envelope.isSharedWith(*m_ahead);
    if (!sentAlready) {
      passOver = m_aheadSent ? 1 : 0;
      m_request = envelope;
    }
    m_ahead.reset();
    m_aheadSent = false;
  }
  m_requestSent.notify_one();
  std::deque<Piece> pieces;
  for (;;) {
    const std::optional<Status> end = TakeAnswerPieces(pieces);
    if (end && stopped()) {
      return *end;
    }
    if (passOver == 0) {
      for (const Piece& piece : pieces) {
        if (!piece.bytes.isEmpty()) {
          onPiece(piece.bytes);
        }
      }
    }
    Recycle(pieces);
    if (end) {
      if (passOver == 0) {
        return *end;
      }
      --passOver;
    }
  }
}

void BatchFetcher::Recycle(std::deque<Piece>& pieces) {
  // Buffers this large are no small allocations: taking them again spares the allocator the
  // work of merging and splitting them for every piece.
  std::lock_guard lock(m_wireLock);
  for (Piece& piece : pieces) {
    // A whole unsealed answer comes as one piece: its buffer is not kept.
    if (m_spare.size() < kSparePieces && piece.bytes.capacity() > 0 &&
        piece.bytes.capacity() <= 2 * kPieceBytes) {
      piece.bytes.resize(0);
      m_spare.push_back(std::move(piece.bytes));
    }
  }
  pieces.clear();
}

Status BatchFetcher::Read(const QByteArray& envelope, ResponseReader& reader, Batch& batch,
                          ResponseReader::Step& step,
                          const std::function<void(const QString&)>& onContext) {
  // The items are read as the answer's pieces arrive, so that reading overlaps the rest of
  // the answer coming in.
  reader.Reset();
  step = ResponseReader::Step::NeedData;
  bool contextTold = false;
  const auto take = [&] {
    while ((step = reader.Next()) == ResponseReader::Step::Item) {
      batch.items.push_back(reader.TakeItem());
    }
    if (!contextTold && !reader.context().isEmpty()) {
      contextTold = true;
      onContext(reader.context());
    }
  };
  Status sent = Exchange(envelope, [&](QByteArrayView bytes) {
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
    reader.Reset();
    if (Status sent =
            Exchange(request.value(), [&](QByteArrayView bytes) { reader.AddData(bytes); });
        !sent) {
      return sent;
    }
    reader.EndOfData();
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
  BatchSize batchSize(m_options.maxElements);
  qint64 envelopeSize = m_options.maxEnvelopeSize;
  QString context;
  // The Pull sent ahead of the answer in hand: what it was made of, and the envelope.
  struct Ahead {
    QString context;
    int items = 0;
    qint64 envelopeSize = 0;
    QByteArray envelope;
  };
  std::optional<Ahead> ahead;
  const auto request = [&]() -> Result<QByteArray> {
    if (context.isEmpty()) {
      return EnumerateEnvelope(Header(envelopeSize), m_queryText, batchSize.current());
    }
    if (ahead && ahead->context == context && ahead->items == batchSize.current() &&
        ahead->envelopeSize == envelopeSize) {
      return ahead->envelope;
    }
    return PullEnvelope(Header(envelopeSize), context, batchSize.current());
  };
  // As soon as an answer names its context, the Pull that follows it if it fits is made and
  // sent ahead (the endpoint is settled once an answer comes, so the header is what it will
  // be).
  const auto sendAhead = [&](const QString& named) {
    {
      // The service holds the enumeration open unless this answer turns out to end it: a walk
      // stopped before the answer is read to its end must still release it. (A Release of one
      // that has ended only draws a fault, which nobody reads.)
      std::lock_guard lock(m_lock);
      m_context = named;
    }
    BatchSize next = batchSize;
    next.Fitted();
    Result<QByteArray> pull = PullEnvelope(Header(envelopeSize), named, next.current());
    if (pull) {
      ahead = Ahead{named, next.current(), envelopeSize, pull.value()};
      SendAhead(pull.value());
    }
  };
  while (!stopped()) {
    Result<QByteArray> envelope = request();
    ahead.reset();
    if (!envelope) {
      Deliver(Batch{{}, envelope.error(), false});
      return;
    }
    Batch batch;
    batch.items.reserve(size_t(qMin(batchSize.current(), 4096)));
    ResponseReader::Step step;
    if (Status sent = Read(envelope.value(), reader, batch, step, sendAhead); !sent) {
      Deliver(Batch{{}, sent.error(), false});  // the items of a broken answer are not given
      return;
    }
    if (step != ResponseReader::Step::Done) {
      if (reader.fault() && reader.fault()->timedOut() && !context.isEmpty()) {
        continue;  // nothing came within the operation timeout: ask again
      }
      if (EncodingLimit(reader) && batch.items.empty()) {
        // The batch does not fit the envelope: fewer items, then a larger envelope.
        if (batchSize.Refused()) {
          continue;
        }
        if (envelopeSize < m_options.largestEnvelopeSize) {
          envelopeSize = qMin(envelopeSize * 2, m_options.largestEnvelopeSize);
          batchSize.EnvelopeGrew();
          continue;
        }
      }
      batch.error = reader.error();
      Deliver(std::move(batch));
      return;
    }
    batchSize.Fitted();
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
