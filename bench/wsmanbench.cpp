// wsmanbench: the remote backend's mapping of a large result. 100,000 events, rendered as a
// Windows computer renders Win32_NTLogEvent objects over WS-Management (every property, arrays
// as repeated elements, date-times as cim:Datetime), are split into Pull answers below the
// envelope size the backend asks for and read by ResponseReader in 16 KiB pieces, as libcurl
// hands them over; every property of every event is read, as the loader reads them. Then the
// real path: a loopback HTTPS listener on a thread of this program answers Enumerate and Pull
// from pre-rendered answers, and the remote backend's pipelined cursor walks the result through
// libcurl, for two batch sizes, beside the bare transport fetching the same answers (the
// ceiling of the listener and the loopback). Prints events/s, MB/s, bytes per event on the
// wire, resident memory during the walks and the load average.
//
//   wsmanbench [EVENTS] [memory|loopback]   (one part alone, for a profile of it)
#include "events/source/eventsource.h"
#include "events/source/wsman/responsereader.h"
#include "events/source/wsman/wsmanbackend.h"
#include "support/selfsigned.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::wsman;

namespace {

// Limits the answers of the in-memory part; the loopback part sets its own sizes in Loopback.
constexpr qsizetype kEnvelopeSize = 512000;
constexpr qsizetype kPiece = 16 * 1024;

// Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so two readings differ only by growth beyond the earlier peak.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void PrintLoad() {
  double load[3] = {};
  // getloadavg returns how many averages it could fill in; nothing is printed unless there are
  // three.
  if (getloadavg(load, 3) == 3) {
    std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  }
}

// Renders event n from n alone, so the same n gives the same bytes in both parts of the program.
// Item 10, for example, has Category 10, four Data elements, EventCode 4626, RecordNumber 1000010
// and second 10. Lengths differ a little from item to item, mainly through Data.
QByteArray Item(int n) {
  QByteArray item =
      "<p:Win32_NTLogEvent xmlns:p=\"http://schemas.microsoft.com/wbem/wsman/1/wmi/root/cimv2/"
      "Win32_NTLogEvent\" xmlns:cim=\"http://schemas.dmtf.org/wbem/wscim/1/common\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:type=\"p:Win32_NTLogEvent_Type\">";
  item += "<p:Category>" + QByteArray::number(n % 16) + "</p:Category>";
  item += "<p:CategoryString xsi:nil=\"true\"/><p:ComputerName>WIN1.windom.test</p:ComputerName>";
  // One event in ten has Data, one element for each byte, so the reader meets both events with the
  // array and events without it.
  if (n % 10 == 0) {
    item += "<p:Data>1</p:Data><p:Data>0</p:Data><p:Data>255</p:Data><p:Data>12</p:Data>";
  }
  item += "<p:EventCode>" + QByteArray::number(4624 + n % 8) + "</p:EventCode>";
  item += "<p:EventIdentifier>" + QByteArray::number(4624 + n % 8) + "</p:EventIdentifier>";
  item += "<p:EventType>4</p:EventType>";
  // These 21 strings become 21 sibling elements, which the reader has to gather into one array.
  // They go in unescaped, so a string added here must not contain a bare & or <.
  for (const char* s : {"S-1-5-18",
                        "WIN1$",
                        "WINDOM",
                        "0x3e7",
                        "S-1-5-21-1-2-3-1001",
                        "alice",
                        "WINDOM",
                        "0x8d2f1",
                        "3",
                        "User32 ",
                        "Negotiate",
                        "WIN1",
                        "-",
                        "{00000000-0000-0000-0000-000000000000}",
                        "-",
                        "-",
                        "0",
                        "0x2a4",
                        "C:\\Windows\\System32\\svchost.exe",
                        "-",
                        "-"}) {
    item += "<p:InsertionStrings>";
    item += s;
    item += "</p:InsertionStrings>";
  }
  // The entities near the end make the reader decode text instead of passing it through, and the
  // line breaks and tabs give the message the shape of a long, multi-line one.
  item +=
      "<p:Logfile>Security</p:Logfile><p:Message>An account was successfully logged on.\r\n"
      "\r\nSubject:\r\n\tSecurity ID:\t\tS-1-5-18\r\n\tAccount Name:\t\tWIN1$\r\n\tAccount "
      "Domain:\t\tWINDOM\r\n\tLogon ID:\t\t0x3E7\r\n\r\nLogon Information:\r\n\tLogon "
      "Type:\t\t3\r\n\tRestricted Admin Mode:\t-\r\n\tVirtual Account:\t\tNo\r\n\tElevated "
      "Token:\t\tYes &amp; more &lt;text&gt;</p:Message>";
  item += "<p:RecordNumber>" + QByteArray::number(1000000 + n) + "</p:RecordNumber>";
  item += "<p:SourceName>Microsoft-Windows-Security-Auditing</p:SourceName>";
  // Keeps the time well formed: n = 65 gives second 5, written as "05".
  const QByteArray second = QByteArray::number(n % 60).rightJustified(2, '0');
  item += "<p:TimeGenerated><cim:Datetime>2024-01-05T10:11:" + second +
          ".123456Z</cim:Datetime></p:TimeGenerated>";
  item += "<p:TimeWritten><cim:Datetime>2024-01-05T10:11:" + second +
          ".123456Z</cim:Datetime></p:TimeWritten>";
  item += "<p:Type>Audit Success</p:Type><p:User xsi:nil=\"true\"/></p:Win32_NTLogEvent>";
  return item;
}

// Resident memory now, in KiB (the peak of the whole run says nothing of one part of it).
long ResidentKiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) {
    return 0;
  }
  // The second field of statm is the resident size in pages. With 4 KiB pages, 1,000 pages make
  // 4,000 KiB. A file that cannot be read gives 0, which the callers' std::max ignores.
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Wraps items, already rendered as XML, without escaping them. The EndOfSequence element, written
// only for the last answer, is what tells a client to stop pulling.
QByteArray Envelope(const QByteArray& items, bool last) {
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:n=\"http://schemas.xmlsoap.org/ws/2004/09/enumeration\"><s:Header><a:Action>"
         "http://schemas.xmlsoap.org/ws/2004/09/enumeration/PullResponse</a:Action></s:Header>"
         "<s:Body><n:PullResponse><n:EnumerationContext>uuid:C</n:EnumerationContext><n:Items>" +
         items + "</n:Items>" + (last ? "<n:EndOfSequence/>" : "") +
         "</n:PullResponse></s:Body></s:Envelope>";
}

// A WinRM listener on loopback HTTPS, one connection at a time, answering from answers
// rendered before the walk: the counts of the Security log, an Enumerate with the context, and
// Pulls of `perAnswer` items each (as many as MaxElements asks and the envelope holds). A cycle
// of a few distinct answers is replayed, so the listener's memory does not grow with the events.
class LoopbackListener {
 public:
  // The order matters: the TLS context, the listening socket and the port are ready before the
  // thread starts, since Serve and the connections it accepts use them without a lock.
  LoopbackListener(const QString& certificate, const QString& key, int events) : m_events(events) {
    m_tls = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(m_tls, certificate.toLocal8Bit().constData());
    SSL_CTX_use_PrivateKey_file(m_tls, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one; getsockname then
    // reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_socket, 4);
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~LoopbackListener() {
    // The flag is set first, so that Serve ends its loop once shutdown has woken it from accept.
    // Its thread is joined before m_connections is walked, because that thread is the one that
    // adds to the list. The TLS context goes last, after the connections that use it. Clients must
    // be closed by now, or the joins wait for them.
    m_stop = true;
    shutdown(m_socket, SHUT_RDWR);
    close(m_socket);
    m_thread.join();
    for (std::thread& connection : m_connections) {
      connection.join();  // each ends when its client closes
    }
    SSL_CTX_free(m_tls);
  }
  int port() const { return m_port; }
  // Counts the answers' SOAP bodies; HTTP headers and TLS framing are not in it.
  qint64 bytesSent() const { return m_bytes.load(); }
  void ResetBytes() { m_bytes = 0; }

 private:
  // One set of ready answers for one pair of MaxElements and envelope size. An empty list means it
  // has not been rendered yet.
  struct Cycle {
    int perAnswer = 0;
    std::vector<QByteArray> answers;
  };

  static QByteArray Http(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml;charset=UTF-8\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
  }
  // Reads the number between the next '>' and the following '<' after the first occurrence of
  // element, without parsing XML: "MaxElements>100</" gives 100. The name may be given without its
  // '>', which lets the tag carry attributes. A missing element or text that is no number gives 0.
  static qint64 NumberIn(const QByteArray& body, const char* element) {
    const qsizetype at = body.indexOf(element);
    if (at < 0) {
      return 0;
    }
    const qsizetype start = body.indexOf('>', at) + 1;
    return body.mid(start, body.indexOf('<', start) - start).toLongLong();
  }
  // Renders a cycle on first use and hands out the same one afterwards. The lock is held while
  // rendering, so a second connection waits instead of rendering it again. The reference stays
  // good after the lock is released: std::map does not move its entries, and a filled cycle is not
  // changed again. maxElements must be at least 1, because std::clamp needs its bounds in order.
  const Cycle& CycleFor(qint64 maxElements, qint64 envelope) {
    std::lock_guard lock(m_cyclesLock);
    Cycle& cycle = m_cycles[{maxElements, envelope}];
    if (cycle.answers.empty()) {
      qsizetype largest = 0;
      // Item 0 carries Data, so these ten include the longer kind of item.
      for (int n = 0; n < 10; ++n) {
        largest = std::max(largest, Item(n).size());
      }
      // 2,048 bytes are kept back for the envelope around the items. If the largest item had 3,000
      // bytes, a 512,000-byte envelope would hold 509,952 / 3,000 = 169, which a MaxElements of
      // 100 cuts to 100.
      cycle.perAnswer = int(std::clamp<qint64>((envelope - 2048) / largest, 1, maxElements));
      // Each answer starts where the one before it stopped: with 100 items apiece they hold items
      // 0-99, 100-199, 200-299 and 300-399. None is marked as last, so they can be replayed in the
      // middle of a result.
      for (int a = 0; a < 4; ++a) {
        QByteArray items;
        for (int n = 0; n < cycle.perAnswer; ++n) {
          items += Item(a * cycle.perAnswer + n);
        }
        cycle.answers.push_back(Envelope(items, false));
      }
    }
    return cycle;
  }
  // Where one connection's enumeration has come.
  struct Position {
    // given counts the items handed out and decides when the result ends; answer counts the
    // replayed answers and selects the next one in the cycle.
    qint64 given = 0;
    qint64 answer = 0;
  };
  // Tells requests apart by searching for fixed text. The count query is an Enumerate too, so it
  // has to be tested before the general one; it leaves the position alone. What is neither is
  // taken for a Pull.
  QByteArray Answer(const QByteArray& body, Position& position) {
    const bool enumerate = body.contains("enumeration/Enumerate</a:Action>");
    if (enumerate && body.contains("Win32_NTEventlogFile")) {
      return Envelope(
          "<p:Win32_NTEventlogFile xmlns:p=\"urn:p\"><p:LogfileName>Security</p:LogfileName>"
          "<p:NumberOfRecords>" +
              QByteArray::number(m_events) + "</p:NumberOfRecords></p:Win32_NTEventlogFile>",
          true);
    }
    // A new Enumerate starts this connection's result from the beginning. Its answer carries the
    // context but no items, so the empty Items element is cut out; the text searched for must
    // match what Envelope writes.
    if (enumerate) {
      position = Position();
      return Envelope(QByteArray(), false).replace("<n:Items></n:Items>", "");
    }
    const Cycle& cycle =
        CycleFor(NumberIn(body, "MaxElements>"), NumberIn(body, "MaxEnvelopeSize"));
    // The comparison is strict, so that an exact fit also goes to the branch below, which marks
    // the end. With 1,000 events and 100 per answer, nine replayed answers bring given to 900; 900
    // + 100 is not below 1,000, so items 900-999 are rendered as the last answer. Replayed answers
    // repeat their record numbers after four.
    if (position.given + cycle.perAnswer < m_events) {
      position.given += cycle.perAnswer;
      return cycle.answers[size_t(position.answer++) % cycle.answers.size()];
    }
    // At most perAnswer items are left here. A Pull after the end gets an empty answer that is
    // again marked as last.
    QByteArray items;
    for (; position.given < m_events; ++position.given) {
      items += Item(int(position.given));
    }
    return Envelope(items, true);
  }
  void Serve() {
    while (!m_stop) {
      const int connection = accept(m_socket, nullptr, nullptr);
      if (connection >= 0) {
        const int yes = 1;  // an answer's last segment goes out at once, as from a real service
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Each connection runs on its own thread, so accepting goes on while others are being
        // answered.
        m_connections.emplace_back([this, connection] {
          pthread_setname_np(pthread_self(), "listener");
          Converse(connection);
        });
      }
    }
  }
  // Serves requests on one connection until the client closes or a read or write fails. The
  // enumeration position lives here, so connections do not disturb each other's place in the
  // result.
  void Converse(int connection) {
    SSL* ssl = SSL_new(m_tls);
    SSL_set_fd(ssl, connection);
    Position position;
    if (SSL_accept(ssl) == 1) {
      QByteArray in;
      char buffer[16384];
      for (;;) {
        // The buffer is examined before more is read, because it may already hold a complete next
        // request. Reading first could then wait for bytes that the client has no reason to send.
        const qsizetype headerEnd = in.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
          // Header names may come in any case, so the header is lowered before the search.
          const QByteArray header = in.first(headerEnd).toLower();
          const qsizetype field = header.indexOf("content-length:");
          // 15 is the length of "content-length:". A request without that field is taken to have
          // no body.
          const qint64 length =
              field < 0 ? 0
                        : header.mid(field + 15, header.indexOf('\r', field) - field - 15)
                              .trimmed()
                              .toLongLong();
          // The 4 is the blank line after the header. A 200-byte header with a 1,000-byte body is
          // complete at 1,204 bytes; until then the loop reads on.
          if (in.size() >= headerEnd + 4 + length) {
            const QByteArray body = in.mid(headerEnd + 4, length);
            // Removes just this request and keeps what came after it. The body was copied out
            // first.
            in.remove(0, headerEnd + 4 + length);
            const QByteArray answer = Answer(body, position);
            // Counted before it is sent, so a client that has the whole answer finds it in
            // bytesSent().
            m_bytes += answer.size();
            const QByteArray out = Http(answer);
            if (SSL_write(ssl, out.constData(), int(out.size())) <= 0) {
              break;
            }
            continue;
          }
        }
        const int read = SSL_read(ssl, buffer, sizeof buffer);
        if (read <= 0) {
          break;
        }
        in.append(buffer, read);
      }
    }
    // SSL_free does not close a socket given through SSL_set_fd, so the descriptor is closed
    // separately.
    SSL_free(ssl);
    close(connection);
  }

  SSL_CTX* m_tls = nullptr;
  int m_socket = -1;
  int m_port = 0;
  qint64 m_events;
  // Guards m_cycles, which the connection threads share.
  std::mutex m_cyclesLock;
  std::map<std::pair<qint64, qint64>, Cycle> m_cycles;
  std::vector<std::thread> m_connections;
  std::atomic<bool> m_stop{false};
  // Atomic because connection threads add to it while the main thread reads and resets it.
  std::atomic<qint64> m_bytes{0};
  std::thread m_thread;
};

// The processor time of every thread of this program so far (threads that ended included), in
// seconds: on a machine others share, the time a walk took depends on them, its processor time
// far less.
double ProcessorSeconds() {
  // Adds user and system time, since TLS and loopback traffic spend time in both. Only differences
  // between two calls are used.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// FetchOnly fills in just seconds and events; the other two stay 0 there.
struct WalkFigures {
  double seconds = 0;
  double processorSeconds = 0;  // of all threads, the listener's included
  qint64 events = 0;
  long residentKiB = 0;  // the most resident during the walk
};

// The remote backend's cursor over the listener, every property of every event read.
WalkFigures WalkLoopback(const LoopbackListener& listener, const QString& certificate,
                         EnumerationOptions options) {
  TransportOptions transport;
  // The listener's certificate is self-signed, so it serves as its own authority.
  transport.caFile = certificate;
  WsmanBackend backend(LoginProvider(), transport, options);
  Moniker moniker{QStringLiteral("https://localhost:%1/wsman").arg(listener.port()),
                  QStringLiteral("root\\cimv2"), false, false};
  WalkFigures figures;
  const double processorBefore = ProcessorSeconds();
  QElapsedTimer timer;
  // Started before Connect, so the time includes connecting and issuing the query.
  timer.start();
  Result<std::unique_ptr<EventService>> service = backend.Connect(moniker);
  if (!service) {
    std::printf("failed: %s\n", qPrintable(service.error().message));
    std::exit(1);
  }
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(
      QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'"));
  Value scratch;
  qint64 checksum = 0;
  // Next has three outcomes: an error, which ends the program; a null object, which ends the
  // result; or an event.
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    if (!next) {
      std::printf("failed: %s\n", qPrintable(next.error().message));
      std::exit(1);
    }
    if (!next.value()) {
      break;
    }
    // The values go into a checksum so that reading them cannot be optimised away. Each value is
    // used up before the next ReadProperty call, which gets the same scratch.
    for (int p = 0; p < kPropertyCount; ++p) {
      const Value& value = ReadProperty(*next.value(), Property(p), scratch);
      checksum += value.integer() + value.text().size() + value.textArray().size();
    }
    // Reading /proc for each event would distort the timing, so memory is sampled every 4,096
    // events: 24 times in 100,000. A walk shorter than that reports 0.
    if (++figures.events % 4096 == 0) {
      figures.residentKiB = std::max(figures.residentKiB, ResidentKiB());
    }
  }
  // The elapsed time is taken before the cursor is torn down, the processor time after it.
  figures.seconds = timer.nsecsElapsed() / 1e9;
  cursor.reset();  // its threads' time counts once they have ended
  figures.processorSeconds = ProcessorSeconds() - processorBefore;
  if (checksum == 0) {
    std::printf("nothing was read\n");
  }
  return figures;
}

// The transport alone posting the same requests and dropping the answers: what the listener
// and the loopback give at most.
WalkFigures FetchOnly(const LoopbackListener& listener, const QString& certificate,
                      EnumerationOptions options, qint64 events, qint64 perAnswer) {
  TransportOptions transportOptions;
  transportOptions.caFile = certificate;
  const QString url = QStringLiteral("https://localhost:%1/wsman").arg(listener.port());
  Transport transport(url, ParseEndpoint(url).value(), Login{}, transportOptions);
  RequestHeader header;
  header.to = url;
  header.resourceUri = ResourceUriFor(u"root\\cimv2");
  header.maxEnvelopeSize = options.maxEnvelopeSize;
  WalkFigures figures;
  QElapsedTimer timer;
  timer.start();
  // Posts one request and waits for its answer, throwing the bytes away as they arrive. A failure
  // ends the program, since a rate from a broken fetch would mean nothing.
  const auto post = [&](const QByteArray& envelope) {
    if (Status sent = transport.Post(envelope, [](QByteArrayView) {}); !sent) {
      std::printf("failed: %s\n", qPrintable(sent.error().message));
      std::exit(1);
    }
  };
  post(EnumerateEnvelope(header, u"Select * from Win32_NTLogEvent", options.maxElements).value());
  // The answers are not parsed, so the number of Pulls comes from perAnswer, rounded up: 100,000
  // events at 100 each make 1,000 Pulls. The context is the fixed one that Envelope writes.
  for (qint64 given = 0; given < events; given += perAnswer) {
    post(PullEnvelope(header, u"uuid:C", options.maxElements));
  }
  figures.seconds = timer.nsecsElapsed() / 1e9;
  figures.events = events;
  return figures;
}

void Loopback(int events) {
  // Declared before the listener so that it outlives it; the certificate file is also read by the
  // clients during the walks.
  QTemporaryDir dir;
  const QString certificate = dir.filePath(QStringLiteral("listener.pem"));
  const QString key = dir.filePath(QStringLiteral("listener.key"));
  // Only this part is skipped without a certificate; main goes on with the in-memory part.
  if (!testing::MakeSelfSignedCertificate(certificate, key)) {
    std::printf("loopback: no certificate (the openssl program is needed); skipped\n");
    return;
  }
  LoopbackListener listener(certificate, key, events);
  const long residentBefore = ResidentKiB();
  std::printf("loopback HTTPS, %d events, resident before the walks %ld KiB:\n", events,
              residentBefore);
  struct Config {
    int maxElements;
    qint64 envelope;
  };
  // The first pair asks for small batches, the second for ten times the elements in an envelope of
  // 4,194,304 bytes.
  for (const Config config : {Config{100, 512000}, Config{1000, 4 * 1024 * 1024}}) {
    EnumerationOptions options;
    options.maxElements = config.maxElements;
    options.maxEnvelopeSize = config.envelope;
    const qint64 itemBytes = Item(0).size();
    // Estimates what the listener puts into one answer, so that FetchOnly sends about as many
    // Pulls as the cursor needs. Item 0 has Data, and 64 spare bytes are added to it. If it had
    // 3,000 bytes, the two pairs would give 166 cut to 100, and 1,368 cut to 1,000.
    const qint64 perAnswer =
        std::clamp<qint64>((config.envelope - 2048) / (itemBytes + 64), 1, config.maxElements);
    std::vector<double> fetchRates;
    std::vector<double> walkRates;
    std::vector<double> processorPerEvent;
    double mbPerSecond = 0;
    double bytesPerEvent = 0;
    long resident = 0;
    // Fetch and walk take turns, so a change in the machine's load touches both and not just one.
    for (int round = 0; round < 3; ++round) {
      listener.ResetBytes();
      const WalkFigures fetched = FetchOnly(listener, certificate, options, events, perAnswer);
      fetchRates.push_back(fetched.events / fetched.seconds);
      // Drops the bytes of the fetch, so that the figures below belong to the walk alone.
      listener.ResetBytes();
      const WalkFigures walked = WalkLoopback(listener, certificate, options);
      walkRates.push_back(walked.events / walked.seconds);
      processorPerEvent.push_back(walked.processorSeconds * 1e6 / double(walked.events));
      // This and the MB/s keep the last round's values, while the rates are reported as medians.
      bytesPerEvent = double(listener.bytesSent()) / double(walked.events);
      mbPerSecond = listener.bytesSent() / 1e6 / walked.seconds;
      resident = std::max(resident, walked.residentKiB);
    }
    // Once sorted, index 1 is the median and 0 and 2 are the extremes. The indices printed below
    // rely on there being three rounds.
    std::sort(fetchRates.begin(), fetchRates.end());
    std::sort(walkRates.begin(), walkRates.end());
    std::sort(processorPerEvent.begin(), processorPerEvent.end());
    std::printf(
        "  MaxElements %d, envelope %lld bytes: cursor %.0f events/s (median of 3; %.0f-%.0f), "
        "%.1f MB/s, %.0f bytes/event on the wire; processor time %.1f us/event (all threads, "
        "the listener's included; median); transport alone %.0f events/s; "
        "resident during the walk at most %ld KiB\n",
        config.maxElements, static_cast<long long>(config.envelope), walkRates[1], walkRates[0],
        walkRates[2], mbPerSecond, bytesPerEvent, processorPerEvent[1], fetchRates[1], resident);
  }
  PrintLoad();
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a client that closes early is no reason to end
  // Line buffering shows each result as it is ready, also when the output goes to a pipe or a
  // file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const int events = argc > 1 ? std::atoi(argv[1]) : 100000;
  const QByteArray part = argc > 2 ? QByteArray(argv[2]) : QByteArray();
  // "memory" skips the loopback part and "loopback" stops after it; with no word, or another one,
  // both run.
  if (part != "memory") {
    Loopback(events);
  }
  if (part == "loopback") {
    return 0;
  }
  // The answers are rendered before the clocks start, so the rounds below time the reading alone.
  std::vector<QByteArray> answers;
  QByteArray items;
  qint64 bytes = 0;
  for (int n = 0; n < events; ++n) {
    const QByteArray item = Item(n);
    // 1,024 bytes are left for the envelope's own text. With 509,000 bytes collected, a 3,000-byte
    // item would make 513,024, over 512,000, so the answer is closed and the item opens the next
    // one.
    if (items.size() + item.size() + 1024 > kEnvelopeSize) {
      answers.push_back(Envelope(items, false));
      items.clear();
    }
    items += item;
  }
  // The remainder becomes the answer that ends the sequence. With 0 events this is the only one,
  // and it is empty.
  answers.push_back(Envelope(items, true));
  for (const QByteArray& answer : answers) {
    bytes += answer.size();
  }
  std::printf("wsmanbench: %d events in %zu Pull answers of at most %lld bytes, %.1f MB of XML\n",
              events, answers.size(), static_cast<long long>(kEnvelopeSize), bytes / 1e6);
  // Taken once the answers exist, so that their memory is not put down to mapping. The peak
  // belongs to the whole process and includes the loopback part if that ran first; "memory" keeps
  // it out.
  const long rssBefore = PeakRssKiB();

  for (int round = 1; round <= 3; ++round) {
    ResponseReader reader(EventClass::NTLogEvent, QStringLiteral("win1"));
    Value scratch;
    qint64 mapped = 0;
    qint64 checksum = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& answer : answers) {
      // One reader serves all answers of a round and is reset for each, as every answer is an XML
      // document of its own.
      reader.Reset();
      qsizetype fed = 0;
      for (bool done = false; !done;) {
        // The reader sets the pace: it is given bytes only when it asks for them, and items
        // already complete are taken out first.
        switch (reader.Next()) {
          case ResponseReader::Step::Item: {
            ++mapped;
            for (int p = 0; p < kPropertyCount; ++p) {
              const Value& value = ReadProperty(reader.item(), Property(p), scratch);
              checksum += value.integer() + value.text().size() + value.textArray().size();
            }
            break;
          }
          case ResponseReader::Step::NeedData:
            // The last piece may be shorter: 512,000 bytes make 31 full pieces and one of 4,096.
            // When nothing is left, the reader is told so, which lets it finish or fail instead of
            // asking again.
            if (fed < answer.size()) {
              const qsizetype piece = std::min(kPiece, answer.size() - fed);
              reader.AddData(QByteArrayView(answer).sliced(fed, piece));
              fed += piece;
            } else {
              reader.EndOfData();
            }
            break;
          case ResponseReader::Step::Done:
            done = true;
            break;
          case ResponseReader::Step::Failed:
            std::printf("failed: %s\n", qPrintable(reader.error().message));
            return 1;
        }
      }
    }
    // The time covers parsing, mapping and reading each property, as the checksum loop runs inside
    // it.
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("round %d: %lld events in %.3f s: %.0f events/s, %.1f MB/s (checksum %lld)\n",
                round, static_cast<long long>(mapped), seconds, mapped / seconds,
                bytes / 1e6 / seconds, static_cast<long long>(checksum));
  }
  // The floor: QXmlStreamReader's own walk over the same answers, tokens only.
  {
    QElapsedTimer timer;
    timer.start();
    qint64 tokens = 0;
    for (const QByteArray& answer : answers) {
      // A new parser for each answer, since a QXmlStreamReader reads one document.
      QXmlStreamReader xml;
      for (qsizetype fed = 0; fed < answer.size(); fed += kPiece) {
        xml.addData(answer.mid(fed, kPiece));
        // Invalid here usually means that the piece is used up. The parser treats this as a
        // premature end that it can recover from, and goes on after the next addData.
        while (xml.readNext() != QXmlStreamReader::Invalid) {
          ++tokens;
        }
      }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf(
        "QXmlStreamReader alone, tokens only: %.3f s, %.0f events/s, %.1f MB/s "
        "(%lld tokens)\n",
        seconds, events / seconds, bytes / 1e6 / seconds, static_cast<long long>(tokens));
  }
  std::printf(
      "peak resident memory: %ld KiB with the answers built, %ld KiB after mapping\n"
      "  (the answers themselves hold %.1f MB; mapping adds what the difference shows)\n",
      rssBefore, PeakRssKiB(), bytes / 1e6);
  PrintLoad();
  return 0;
}
