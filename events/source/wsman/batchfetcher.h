// The requests of one enumeration on a thread of their own: each answer is read into a batch
// of finished objects while the walk hands out the batch before it, and the next Pull goes out
// as soon as an answer is read, so the service's work, the network and the walk overlap.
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

class BatchFetcher {
 public:
  BatchFetcher(Transport& transport, QString nameSpace, QString queryText, wql::Query query,
               EnumerationOptions options);
  // Stops the thread and waits for it, which the interrupted transport makes quick.
  ~BatchFetcher();

  void Start();
  // The next batch, waiting for it; nullopt once stopped.
  std::optional<Batch> Take();
  // Makes the thread end soon and Take return: callable from any thread.
  void Stop();

  // The context to Release with: empty when the service has let the enumeration go.
  QString OpenContext() const;
  // The records of the logs the query may read, from their counts; -1 when unknown.
  qint64 records() const { return m_records.load(std::memory_order_relaxed); }

 private:
  void Run();
  // Hands a batch over, waiting for room; false once stopped.
  bool Deliver(Batch batch);
  // Sends one request and gives its whole answer to the reader.
  Status Exchange(const QByteArray& envelope, ResponseReader& reader);
  // Sends one request and reads the items of its answer into the batch as they arrive; `step`
  // is where the reader stopped.
  Status Read(const QByteArray& envelope, ResponseReader& reader, Batch& batch,
              ResponseReader::Step& step);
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
};

}  // namespace corvane::wsman
