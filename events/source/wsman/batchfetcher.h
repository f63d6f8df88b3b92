// The requests of one enumeration on two threads of their own: one sends each request and
// receives its answer (libcurl and TLS), the other reads the answer's pieces as they arrive
// into a batch of finished objects, while the walk hands out the batch before it. The next Pull
// goes out as soon as an answer has arrived, before it is read, so the service's work, the
// network, the reading and the walk overlap.
#pragma once

#include "events/source/wql/query.h"
#include "events/source/wsman/envelope.h"
#include "events/source/wsman/responsereader.h"
#include "events/source/wsman/transport.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane::wsman {

// Tunable sizes of an enumeration.
struct EnumerationOptions {
  // The most items a batch may ask for: far more than an envelope WinRM allows ever holds.
  static constexpr int kMostElements = 32000;

  int maxElements = 1000;           // items asked for in one batch, 1 to kMostElements
  qint64 maxEnvelopeSize = 512000;  // WinRM's own default limit, 500 KB
  // How far an answer refused as too large for its envelope may have the envelope grow, once
  // a batch is down to one item.
  qint64 largestEnvelopeSize = 8 * 1024 * 1024;
  int operationTimeoutMs = 60000;
  // Ask for the record counts of the logs first, for a share of the walk done.
  bool countRecords = true;
};

// One answer's objects, then how the walk goes on.
struct Batch {
  std::vector<WsmanObject> items;
  std::optional<Error> error;  // ends the walk after the items
  bool last = false;           // the clean end after the items
};

// How many items the next batch asks for. An answer refused as too large for its envelope is
// asked for again with a quarter of the items; answers that fit let the batch grow back towards
// the size asked for, doubling, but never to a size already refused in that envelope: growth
// then halves the distance to it, so that a batch settles below what the envelope holds.
class BatchSize {
 public:
  explicit BatchSize(int wanted) : m_wanted(wanted), m_current(wanted) {}

  int current() const { return m_current; }
  // The answer for the current size was refused; false when it is one item already.
  bool Refused();
  // The answer for the current size fitted.
  void Fitted();
  // The envelope grew: what was refused in the smaller one says nothing of it.
  void EnvelopeGrew() { m_refused = 0; }

 private:
  int m_wanted;
  int m_current;
  int m_refused = 0;  // the fewest items refused in this envelope, 0 for none
};

class BatchFetcher {
 public:
  BatchFetcher(Transport& transport, QString nameSpace, QString queryText, wql::Query query,
               EnumerationOptions options);
  // Stops the threads and waits for them, which the interrupted transport makes quick.
  ~BatchFetcher();

  void Start();
  // The next batch, waiting for it; nullopt once stopped.
  std::optional<Batch> Take();
  // Makes the threads end soon and Take return: callable from any thread.
  void Stop();

  // The context to Release with: empty when the service has let the enumeration go.
  QString OpenContext() const;
  // The records of the logs the query may read, from their counts; -1 when unknown.
  qint64 records() const { return m_records.load(std::memory_order_relaxed); }

 private:
  // A piece of an answer on its way from the receiving thread to the reading one.
  struct Piece {
    QByteArray bytes;
    std::optional<Status> end;  // the end of an answer's transfer, after its last bytes
  };

  void Run();
  // The receiving thread: posts each request it is given and queues the answer's pieces.
  void Receive();
  // Queues one piece of an answer, waiting for room; drops it once stopped.
  void Queue(QByteArrayView bytes);
  // Keeps the buffers of pieces read for the next ones.
  void Recycle(std::deque<Piece>& pieces);
  // Hands a batch over, waiting for room; false once stopped.
  bool Deliver(Batch batch);
  // Has the receiving thread send one request (unless it is the Pull sent ahead already) and
  // gives the answer's pieces to `onPiece` as they arrive; the transport's status once the
  // answer is whole.
  Status Exchange(const QByteArray& envelope, const std::function<void(QByteArrayView)>& onPiece);
  // Takes the pieces of the queue up to the end of the answer they belong to.
  std::optional<Status> TakeAnswerPieces(std::deque<Piece>& taken);
  // The Pull to send once the answer in hand has come whole, if it looks like one that goes on.
  void SendAhead(QByteArray envelope);
  // Sends one request and reads the items of its answer into the batch as they arrive; `step`
  // is where the reader stopped. `onContext` is called once, with the context the answer
  // names, as soon as it is read.
  Status Read(const QByteArray& envelope, ResponseReader& reader, Batch& batch,
              ResponseReader::Step& step, const std::function<void(const QString&)>& onContext);
  RequestHeader Header(qint64 envelopeSize) const;
  // Sums the record counts of the logs; a transport failure is the walk's failure.
  Status CountRecords();
  bool stopped() const { return m_stop.load(std::memory_order_relaxed); }

  Transport& m_transport;
  QString m_nameSpace;
  QString m_queryText;
  wql::Query m_query;
  EnumerationOptions m_options;
  std::atomic<qint64> m_records{-1};
  std::atomic<bool> m_stop{false};

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<Batch> m_ready;
  QString m_context;
  std::thread m_thread;

  // Between the reading thread and the receiving one: the request to send, the answers'
  // pieces, each answer closed by how its transfer ended, and the Pull the reader expects to
  // send next, which goes out as soon as the answer before it has arrived whole and looks like
  // one that goes on (see Receive).
  std::mutex m_wireLock;
  std::condition_variable m_requestSent;  // a request, or the stop, for the receiving thread
  std::condition_variable m_piecesCame;   // pieces or an end, for the reading thread
  std::condition_variable m_roomFreed;    // room in the queue, for the receiving thread
  std::optional<QByteArray> m_request;
  std::optional<QByteArray> m_ahead;  // the next Pull, should the answer in hand go on
  bool m_aheadSent = false;           // its answer follows the one in hand
  bool m_mayGoAhead = false;          // the last answer came whole and does not end the walk
  std::deque<Piece> m_pieces;
  std::vector<QByteArray> m_spare;  // buffers of pieces read
  qsizetype m_queuedBytes = 0;
  QByteArray m_tail;  // the last bytes of the answer coming in
  std::thread m_receiver;
};

}  // namespace corvane::wsman
