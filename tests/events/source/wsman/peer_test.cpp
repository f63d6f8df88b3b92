// The remote backend against a loopback peer that answers like a Windows computer
// (wsmanpeer.py): the same objects as the folder it serves, logins, the ways a computer or a
// network fails, cancelling, and the peer itself held to an independent WinRM client.
#include "events/loader.h"
#include "events/source/backends.h"
#include "events/source/wql/query.h"
#include "events/source/wsman/describe.h"
#include "events/source/wsman/envelope.h"
#include "events/source/wsman/responsereader.h"
#include "events/source/wsman/wsmanbackend.h"
#include "support/evtxwriter.h"
#include "support/samples.h"
#include "support/selfsigned.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::wsman {
namespace {

using testing::EvtxDataItem;
using testing::EvtxValue;
using WrittenEvent = testing::EvtxEvent;

// Debian's own Python: the peer needs its standard library (and python3-gssapi over HTTP and
// for SPNEGO), the WinRM client check needs python3-winrm; password logins need gss-ntlmssp.
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kAccount[] = "WINDOM\\alice";
constexpr char kPassword[] = "S3cret p\u00e4ss!";

// Why the peer cannot run here, or empty. Password logins are the GSS-API's NTLM, gss-ntlmssp.
QString PeerMissing() {
  if (!QFile::exists(QString::fromLatin1(kPython))) {
    return QStringLiteral("/usr/bin/python3 is not installed");
  }
  if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
    return QStringLiteral("the openssl program is not installed");
  }
  if (!QFile::exists(QStringLiteral("/etc/gss/mech.d/mech.ntlmssp.conf")) &&
      !QFile::exists(QStringLiteral("/etc/gss/mech"))) {
    return QStringLiteral("gss-ntlmssp is not installed");
  }
  return {};
}

#define CORVANE_REQUIRE_PEER()                                   \
  if (const QString missing = PeerMissing(); !missing.isEmpty()) \
  GTEST_SKIP() << "no WS-Management peer: " << missing.toStdString()

// Why the peer cannot serve plain HTTP with WinRM's encryption here, or empty.
QString HttpPeerMissing() {
  QProcess probe;
  probe.start(QString::fromLatin1(kPython),
              {QStringLiteral("-c"), QStringLiteral("import gssapi")});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
    return QStringLiteral("python3-gssapi is not installed");
  }
  return PeerMissing();
}

#define CORVANE_REQUIRE_HTTP_PEER()                                  \
  if (const QString missing = HttpPeerMissing(); !missing.isEmpty()) \
  GTEST_SKIP() << "no encrypted HTTP peer: " << missing.toStdString()

// The ways to the peer a test runs over: HTTPS, and plain HTTP with sealed messages where the
// peer can serve it (false, true).
std::vector<bool> Transports() {
  return HttpPeerMissing().isEmpty() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

QStringList PeerOptions(bool http, QStringList options = {}) {
  if (http) {
    options.append(QStringLiteral("--http"));
  }
  return options;
}

class Peer {
 public:
  ~Peer() {
    m_process.kill();
    m_process.waitForFinished(5000);
  }

  // Serves `folder`; `options` are the peer's own (--mode, --basic, --http).
  void Start(const QString& folder, const QStringList& options = {}) {
    m_http = options.contains(QStringLiteral("--http"));
    m_process.setProcessEnvironment(m_environment);
    QStringList args = {QStringLiteral(CORVANE_WSMAN_PEER),
                        QStringLiteral("--folder"),
                        folder,
                        QStringLiteral("--query-program"),
                        QStringLiteral(CORVANE_QUERY_PROGRAM),
                        QStringLiteral("--certificate-folder"),
                        m_dir.path(),
                        QStringLiteral("--account"),
                        QString::fromUtf8(kAccount) + u':' + QString::fromUtf8(kPassword)};
    m_process.start(QString::fromLatin1(kPython), args + options);
    ASSERT_TRUE(m_process.waitForStarted(10000));
    const QByteArray line = ReadLine(20000);
    ASSERT_TRUE(line.startsWith("PORT "))
        << line.toStdString() << m_process.readAllStandardError().toStdString();
    m_port = line.mid(5).trimmed().toInt();
  }

  // The name that reaches it: name:port over HTTPS, the listener's address over HTTP.
  QString computer() const {
    return m_http ? QStringLiteral("http://127.0.0.1:%1/wsman").arg(m_port)
                  : QStringLiteral("127.0.0.1:%1").arg(m_port);
  }
  quint16 port() const { return quint16(m_port); }
  // Variables the peer starts with, beside this process's own.
  void SetVariable(const QString& name, const QString& value) { m_environment.insert(name, value); }
  QString certificate() const { return m_dir.filePath(QStringLiteral("peer.pem")); }
  QString folder() const { return m_dir.path(); }

  // Whether the peer prints a line starting with `prefix` within `ms`; lines before it are
  // passed over.
  bool WaitFor(const QByteArray& prefix, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      if (ReadLine(int(ms - timer.elapsed())).startsWith(prefix)) {
        return true;
      }
    }
    return false;
  }

  // Every line printed so far (waiting `ms` for the last to arrive) that starts with `prefix`.
  QList<QByteArray> Printed(const char* prefix, int ms = 300) {
    m_process.waitForReadyRead(ms);
    m_printed += m_process.readAllStandardOutput();
    QList<QByteArray> found;
    for (const QByteArray& line : m_printed.split('\n')) {
      if (line.startsWith(prefix)) {
        found.append(line.trimmed());
      }
    }
    return found;
  }

  // The next line the peer prints, or empty after `ms`.
  QByteArray ReadLine(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!m_process.canReadLine() && timer.elapsed() < ms) {
      m_process.waitForReadyRead(100);
    }
    return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
  }

 private:
  QTemporaryDir m_dir;
  QProcess m_process;
  QByteArray m_printed;
  QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
  int m_port = 0;
  bool m_http = false;
};

std::shared_ptr<Backend> Remote(const Peer& peer, const QString& user = QString::fromUtf8(kAccount),
                                const QString& password = QString::fromUtf8(kPassword),
                                EnumerationOptions enumeration = {},
                                TransportOptions transport = {}) {
  if (transport.caFile.isEmpty()) {
    transport.caFile = peer.certificate();
  }
  return std::make_shared<WsmanBackend>(
      [user, password](const QString&) {
        Login login;
        login.user = user;
        QString copy = password;
        login.password = Secret::FromText(copy);
        return login;
      },
      transport, enumeration);
}

// What the openssl program prints, or a failed assertion.
void RunOpenssl(const QStringList& args, QByteArray* output = nullptr) {
  QProcess openssl;
  openssl.setStandardErrorFile(QProcess::nullDevice());
  openssl.start(QStringLiteral("openssl"), args);
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0);
  if (output) {
    *output = openssl.readAllStandardOutput();
  }
}

// A certificate of nobody the peer knows: trusting it trusts nothing the peer shows.
void MakeOtherCertificate(const QTemporaryDir& dir, QString& file) {
  file = dir.filePath(QStringLiteral("other.pem"));
  ASSERT_TRUE(testing::MakeSelfSignedCertificate(file, dir.filePath(QStringLiteral("other.key"))));
}

// The certificate's SHA-256 fingerprint as the openssl program writes it ("AB:CD:...").
void OpensslFingerprint(const QString& certificate, QString& fingerprint) {
  QByteArray output;
  RunOpenssl({QStringLiteral("x509"), QStringLiteral("-in"), certificate, QStringLiteral("-noout"),
              QStringLiteral("-fingerprint"), QStringLiteral("-sha256")},
             &output);
  fingerprint = QString::fromLatin1(output.mid(output.indexOf('=') + 1).trimmed());
  ASSERT_EQ(fingerprint.size(), 32 * 3 - 1) << output.toStdString();
}

struct Walk {
  QStringList objects;
  std::optional<Error> error;
};

Walk WalkQuery(Backend& backend, const QString& computer, const QString& query) {
  Walk walk;
  Moniker moniker;
  moniker.computer = computer;
  moniker.nameSpace = QStringLiteral("root\\cimv2");
  Result<std::unique_ptr<EventService>> service = backend.Connect(moniker);
  if (!service) {
    walk.error = service.error();
    return walk;
  }
  // A query that names its properties is compared on those: the folder's objects carry every
  // property whatever the select list, the computer's only those named.
  const Result<wql::Query> parsed = wql::Query::Parse(query);
  const std::vector<Property> selected =
      parsed ? parsed.value().selectedProperties() : std::vector<Property>();
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(query);
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    if (!next) {
      walk.error = next.error();
      return walk;
    }
    if (!next.value()) {
      return walk;
    }
    walk.objects.append(testing::DescribeObject(*next.value(), parsed ? &selected : nullptr));
  }
}

Walk WalkFolder(const QString& folder, const QString& query) {
  DiskBackend disk;
  return WalkQuery(disk, folder, query);
}

WrittenEvent MakeEvent(quint64 id, const QString& channel) {
  WrittenEvent e;
  e.recordId = id;
  e.timeCreated = testing::ToFileTime(
      QDateTime(QDate(2024, 1, 5), QTime(10, 11, 12), QTimeZone::utc()).addSecs(qint64(id)), 4321);
  e.providerName = QStringLiteral("Provider & <Co>");
  e.channel = channel;
  e.computer = QStringLiteral("win1.windom.test");
  e.eventId = quint16(1000 + id % 7);
  e.level = quint8(1 + id % 4);
  e.task = quint16(id % 3);
  e.data = {
      EvtxDataItem{QStringLiteral("Text"),
                   EvtxValue::String(QStringLiteral("line %1\r\n<b>\"quoted\" & 'x'</b> \u00e9 "
                                                    "\u65e5\u672c \U0001F600 bell\aend")
                                         .arg(id))},
      EvtxDataItem{QStringLiteral("Number"), EvtxValue::UInt32(quint32(id))},
      EvtxDataItem{QStringLiteral("Empty"), EvtxValue::String(QString())}};
  if (id % 5 == 0) {
    e.binary = QByteArray("\x00\x01\x7f\xfe\xff", 5);
  }
  if (id % 11 == 0) {
    e.data.clear();  // no insertion strings at all
  }
  return e;
}

// Application with `count` events, System with three.
void WriteLogs(const QString& folder, int count) {
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const auto& [name, events] :
       {std::pair{QStringLiteral("Application"), count}, std::pair{QStringLiteral("System"), 3}}) {
    testing::EvtxWriter writer;
    for (int id = 1; id <= events; ++id) {
      QString error;
      ASSERT_TRUE(writer.Add(MakeEvent(quint64(id), name), &error)) << error.toStdString();
    }
    QString error;
    ASSERT_TRUE(writer.WriteFile(folder + u'/' + name + QStringLiteral(".evtx"), &error))
        << error.toStdString();
  }
}

// A loopback TCP port: listening when asked, else one that nothing listens on (the system
// gave it out and it was let go).
class LoopbackPort {
 public:
  LoopbackPort() {
    Bind(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    Close();
  }
  ~LoopbackPort() { Close(); }
  quint16 port() const { return m_port; }
  void Listen() {
    Bind(m_port);
    listen(m_socket, 4);
  }
  // Listens without ever accepting, its queue already full, so that a connection to it waits
  // as one to a computer behind a firewall that drops packets: the system drops every further
  // SYN while the queue is full.
  void ListenWithoutAccepting() {
    Bind(m_port);
    listen(m_socket, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    for (int& filler : m_fillers) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    QThread::msleep(100);  // the handshakes of the fillers, over loopback
  }
  // Whether anyone connected since Listen.
  bool Connected() {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int accepted =
        accept4(m_socket, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK);
    if (accepted >= 0) {
      close(accepted);
    }
    return accepted >= 0;
  }

 private:
  void Bind(quint16 port) {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int yes = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  void Close() {
    for (int* fd : {&m_socket, &m_fillers[0], &m_fillers[1]}) {
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
    }
  }
  int m_socket = -1;
  int m_fillers[2] = {-1, -1};
  quint16 m_port = 0;
};

class WsmanPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString missing = PeerMissing(); !missing.isEmpty()) {
      GTEST_SKIP() << "no WS-Management peer: " << missing.toStdString();
    }
    m_logs = m_dir.filePath(QStringLiteral("Logs"));
    ASSERT_NO_FATAL_FAILURE(WriteLogs(m_logs, 60));
  }

  void InterruptAndRelease(const QStringList& peerOptions);

  QTemporaryDir m_dir;
  QString m_logs;
};

constexpr char kApplication[] = "Select * from Win32_NTLogEvent Where Logfile='Application'";

// Over HTTPS, and over plain HTTP as `winrm quickconfig` sets it up: an NTLM login through the
// GSS-API, every body sealed both ways, and the peer never sees an envelope or the password in
// the clear. The backend tells how the computer was reached, for the window to remember.
TEST_F(WsmanPeerTest, TheRemoteListIsTheFolderListInSmallAndLargeBatches) {
  for (const bool http : Transports()) {
    SCOPED_TRACE(http ? "HTTP with message encryption" : "HTTPS");
    Peer peer;
    ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, PeerOptions(http)));
    const QString queries[] = {
        QString::fromLatin1(kApplication),
        QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='System' Or Logfile="
                       "'Application' and (Message LIKE '%quoted%' OR EventCode=1003)"),
        QStringLiteral("Select TimeGenerated, EventCode, InsertionStrings, Data from "
                       "Win32_NTLogEvent"),
        QStringLiteral("Select * from Win32_NTEventlogFile"),
    };
    for (const QString& query : queries) {
      SCOPED_TRACE(query.toStdString());
      const Walk local = WalkFolder(m_logs, query);
      ASSERT_FALSE(local.error) << local.error->message.toStdString();
      ASSERT_FALSE(local.objects.isEmpty());
      for (const int batch : {7, 1000}) {
        EnumerationOptions options;
        options.maxElements = batch;
        const Walk remote = WalkQuery(
            *Remote(peer, QString::fromUtf8(kAccount), QString::fromUtf8(kPassword), options),
            peer.computer(), query);
        ASSERT_FALSE(remote.error) << remote.error->Describe().toStdString();
        EXPECT_EQ(remote.objects, local.objects) << "batches of " << batch;
      }
    }
    if (http) {
      EXPECT_FALSE(peer.Printed("LOGIN NTLM WINDOM\\alice").isEmpty());
      EXPECT_EQ(peer.Printed("CLEAR"), QList<QByteArray>());
    }
  }
}

// A Kerberos realm of its own for one test: a KDC on a loopback port, the user "alice" with a
// ticket in a cache of the test's own, and the key of HTTP/localhost in a keytab for the peer.
class ThrowawayRealm {
 public:
  static constexpr char kRealm[] = "CORVANE.TEST";

  // Why no realm can be made here, or empty.
  static QString Missing() {
    for (const char* program :
         {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local", "/usr/bin/kinit"}) {
      if (!QFile::exists(QLatin1StringView(program))) {
        return QStringLiteral("%1 is not installed (krb5-kdc, krb5-admin-server, krb5-user)")
            .arg(QLatin1StringView(program));
      }
    }
    return {};
  }

  ThrowawayRealm() : m_kdcPort(LoopbackPort().port()) {}
  ~ThrowawayRealm() { StopKdc(); }

  void Start() {
    const QString dir = m_dir.path();
    WriteFile(config(), QStringLiteral("[libdefaults]\n default_realm = %1\n"
                                       " dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                       " dns_canonicalize_hostname = false\n rdns = false\n"
                                       "[realms]\n %1 = {\n  kdc = 127.0.0.1:%2\n }\n"
                                       "[domain_realm]\n localhost = %1\n")
                            .arg(QLatin1StringView(kRealm))
                            .arg(m_kdcPort));
    WriteFile(dir + QStringLiteral("/kdc.conf"),
              QStringLiteral("[kdcdefaults]\n kdc_listen = 127.0.0.1:%2\n"
                             " kdc_tcp_listen = 127.0.0.1:%2\n[realms]\n %1 = {\n"
                             "  database_name = %3/principal\n  key_stash_file = %3/stash\n"
                             "  acl_file = %3/kadm5.acl\n }\n")
                  .arg(QLatin1StringView(kRealm))
                  .arg(m_kdcPort)
                  .arg(dir));
    m_environment.insert(QStringLiteral("KRB5_CONFIG"), config());
    m_environment.insert(QStringLiteral("KRB5_KDC_PROFILE"), dir + QStringLiteral("/kdc.conf"));
    m_environment.insert(QStringLiteral("KRB5CCNAME"), QStringLiteral("FILE:") + cache());
    const QString realm = QLatin1StringView(kRealm);
    ASSERT_NO_FATAL_FAILURE(
        Run(QStringLiteral("/usr/sbin/kdb5_util"),
            {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"), realm,
             QStringLiteral("-P"), QStringLiteral("master key")}));
    for (const QString& query : {QStringLiteral("addprinc -pw alicepw alice"),
                                 QStringLiteral("addprinc -randkey HTTP/localhost"),
                                 QStringLiteral("ktadd -k %1 HTTP/localhost").arg(keytab())}) {
      ASSERT_NO_FATAL_FAILURE(Run(QStringLiteral("/usr/sbin/kadmin.local"),
                                  {QStringLiteral("-r"), realm, QStringLiteral("-q"), query}));
    }
    m_kdc.setProcessEnvironment(m_environment);
    m_kdc.setStandardOutputFile(QProcess::nullDevice());
    m_kdc.setStandardErrorFile(QProcess::nullDevice());
    m_kdc.start(QStringLiteral("/usr/sbin/krb5kdc"), {QStringLiteral("-n")});
    ASSERT_TRUE(m_kdc.waitForStarted(10000));
    // kinit fails until the KDC listens.
    for (int attempt = 0;; ++attempt) {
      QProcess kinit;
      kinit.setProcessEnvironment(m_environment);
      kinit.start(QStringLiteral("/usr/bin/kinit"), {QStringLiteral("alice")});
      kinit.write("alicepw\n");
      kinit.closeWriteChannel();
      ASSERT_TRUE(kinit.waitForFinished(30000));
      if (kinit.exitCode() == 0) {
        break;
      }
      ASSERT_LT(attempt, 50) << kinit.readAllStandardError().toStdString();
      QThread::msleep(100);
    }
  }

  // Ends the KDC; the tickets already in the cache stay.
  void StopKdc() {
    m_kdc.kill();
    m_kdc.waitForFinished(5000);
  }

  quint16 kdcPort() const { return m_kdcPort; }
  QString config() const { return m_dir.filePath(QStringLiteral("krb5.conf")); }
  QString cache() const { return m_dir.filePath(QStringLiteral("alice.cache")); }
  QString keytab() const { return m_dir.filePath(QStringLiteral("http.keytab")); }

 private:
  static void WriteFile(const QString& path, const QString& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  void Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(program, args);
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
  }

  QTemporaryDir m_dir;
  quint16 m_kdcPort;
  QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
  QProcess m_kdc;
};

// Sets an environment variable of this process for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const QByteArray& value)
      : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedVariable() {
    if (m_had) {
      qputenv(m_name, m_old);
    } else {
      qunsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  bool m_had;
  QByteArray m_old;
};

// A KDC that takes requests on a loopback port, over UDP and TCP, and never answers them.
class SilentKdc {
 public:
  explicit SilentKdc(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    m_udp = socket(AF_INET, SOCK_DGRAM, 0);
    m_tcp = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(m_tcp, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    m_bound = bind(m_udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              bind(m_tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(m_tcp, 4) == 0;
  }
  ~SilentKdc() {
    close(m_udp);
    close(m_tcp);
  }
  bool bound() const { return m_bound; }

  // Whether a request (a datagram, a connection) came within `ms`.
  bool WaitForRequest(int ms) {
    pollfd fds[2] = {{m_udp, POLLIN, 0}, {m_tcp, POLLIN, 0}};
    return poll(fds, 2, ms) > 0;
  }

 private:
  int m_udp = -1;
  int m_tcp = -1;
  bool m_bound = false;
};

// Kerberos over HTTPS to a listener that requires the channel binding, and over plain HTTP:
// the user's ticket logs in through SPNEGO, over HTTPS bound to the listener's certificate,
// over HTTP with the messages sealed with the Kerberos session (a token header before the
// data); without a ticket the message says how to get one.
TEST_F(WsmanPeerTest, AKerberosTicketLogsInOverHttpsAndEncryptedHttp) {
  CORVANE_REQUIRE_HTTP_PEER();
  if (const QString missing = ThrowawayRealm::Missing(); !missing.isEmpty()) {
    GTEST_SKIP() << "no Kerberos realm: " << missing.toStdString();
  }
  ThrowawayRealm realm;
  ASSERT_NO_FATAL_FAILURE(realm.Start());
  const ScopedVariable config("KRB5_CONFIG", realm.config().toLocal8Bit());
  for (const bool http : {false, true}) {
    SCOPED_TRACE(http ? "HTTP with message encryption" : "HTTPS");
    Peer peer;
    peer.SetVariable(QStringLiteral("KRB5_CONFIG"), realm.config());
    peer.SetVariable(QStringLiteral("KRB5_KTNAME"), realm.keytab());
    ASSERT_NO_FATAL_FAILURE(peer.Start(
        m_logs,
        {http ? QStringLiteral("--http") : QStringLiteral("--cbt-hardening-level=strict")}));
    // The service's name is HTTP/localhost, so the computer is named so too.
    const QString computer = http ? QStringLiteral("http://localhost:%1/wsman").arg(peer.port())
                                  : QStringLiteral("localhost:%1").arg(peer.port());
    const QString query = QString::fromLatin1(kApplication);
    {
      const ScopedVariable cache("KRB5CCNAME", "FILE:" + realm.cache().toLocal8Bit());
      const Walk remote = WalkQuery(*Remote(peer, QString(), QString()), computer, query);
      ASSERT_FALSE(remote.error) << remote.error->Describe().toStdString();
      EXPECT_EQ(remote.objects, WalkFolder(m_logs, query).objects);
      if (http) {
        EXPECT_FALSE(peer.Printed("LOGIN Kerberos alice@CORVANE.TEST").isEmpty());
      } else {
        EXPECT_EQ(peer.Printed("BINDING"), QList<QByteArray>{"BINDING ok Kerberos"});
      }
    }
    {
      const ScopedVariable cache(
          "KRB5CCNAME", "FILE:" + m_dir.filePath(QStringLiteral("no.cache")).toLocal8Bit());
      const Walk none = WalkQuery(*Remote(peer, QString(), QString()), computer, query);
      ASSERT_TRUE(none.error.has_value());
      EXPECT_EQ(none.error->code, ErrorCode::LoginRefused);
      EXPECT_TRUE(
          none.error->message.startsWith(QStringLiteral("No Kerberos login to %1").arg(computer)))
          << none.error->message.toStdString();
      EXPECT_TRUE(none.error->help.contains(u"kinit")) << none.error->help.toStdString();
      // The GSS-API's own words, without the NUL some mechanisms count in their length.
      EXPECT_TRUE(std::none_of(none.error->message.begin(), none.error->message.end(), [](QChar c) {
        return c.unicode() < 0x20;
      })) << none.error->message.toStdString();
    }
    EXPECT_EQ(peer.Printed("CLEAR"), QList<QByteArray>());
  }
}

// Esc during a Kerberos login over plain HTTP, while the GSS-API waits for a KDC that never
// answers (the login asks it for the service's ticket before anything is posted, and MIT waits
// about half a minute for it): the load ends at once as cancelled, and the call left waiting
// ends on its own later.
TEST_F(WsmanPeerTest, ACancelEndsALoadWhileTheKdcDoesNotAnswer) {
  if (const QString missing = ThrowawayRealm::Missing(); !missing.isEmpty()) {
    GTEST_SKIP() << "no Kerberos realm: " << missing.toStdString();
  }
  ThrowawayRealm realm;
  ASSERT_NO_FATAL_FAILURE(realm.Start());
  // Alice keeps her ticket-granting ticket; in the KDC's place, a socket that never answers.
  realm.StopKdc();
  const ScopedVariable config("KRB5_CONFIG", realm.config().toLocal8Bit());
  const ScopedVariable cache("KRB5CCNAME", "FILE:" + realm.cache().toLocal8Bit());
  SilentKdc kdc(realm.kdcPort());
  ASSERT_TRUE(kdc.bound());

  Peer none;  // the login never gets as far as the computer
  SourceResolver resolver;
  resolver.SetBackend(ComputerKind::Remote, Remote(none, QString(), QString()));
  LoadRequest request;
  request.monikerText =
      PlainMoniker(QStringLiteral("http://localhost:%1/wsman").arg(LoopbackPort().port()));
  request.queryText = QString::fromLatin1(kApplication);
  LoadJob job(resolver, request);
  std::promise<void> ran;
  std::future<void> done = ran.get_future();
  std::thread worker([&] {
    job.Run();
    ran.set_value();
  });
  const bool asked = kdc.WaitForRequest(30000);
  job.Cancel();
  // A bound on the wait, not a measure of speed: without the interrupt the load would wait for
  // the KDC's half minute.
  const bool endedSoon = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  worker.join();
  EXPECT_TRUE(asked) << "the login did not ask the KDC";
  EXPECT_TRUE(endedSoon) << "the load waited for the KDC after Esc";
  EXPECT_TRUE(job.outcome().cancelled);
  EXPECT_EQ(job.outcome().eventsRead, 0u);
}

// The peer's own check, which the HTTP tests rely on when they find no CLEAR line: a plain body,
// a Basic login and the password are each noticed, and refused as Windows refuses them.
TEST_F(WsmanPeerTest, ThePeerNoticesWhatReachesItInTheClear) {
  CORVANE_REQUIRE_HTTP_PEER();
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--http")}));
  const QString script = QStringLiteral(
      "import base64, sys, http.client\n"
      "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]))\n"
      "basic = base64.b64encode(('alice:' + sys.argv[2]).encode()).decode()\n"
      "c.request('POST', '/wsman', body=b'<s:Envelope/>', headers={'Authorization': 'Basic ' +"
      " basic, 'Content-Type': 'application/soap+xml;charset=UTF-8'})\n"
      "r = c.getresponse(); r.read(); print(r.status)\n"
      "c.request('POST', '/wsman', body=b'<s:Envelope/>', headers={'Content-Type':"
      " 'application/soap+xml;charset=UTF-8'})\n"
      "r = c.getresponse(); r.read(); print(r.status)\n");
  QProcess client;
  client.start(
      QString::fromLatin1(kPython),
      {QStringLiteral("-c"), script, QString::number(peer.port()), QString::fromUtf8(kPassword)});
  ASSERT_TRUE(client.waitForFinished(30000));
  EXPECT_EQ(client.readAllStandardOutput().simplified(), "401 401");
  const QList<QByteArray> clear = peer.Printed("CLEAR");
  EXPECT_TRUE(clear.contains("CLEAR body")) << clear.join(' ').toStdString();
  EXPECT_TRUE(clear.contains("CLEAR password")) << clear.join(' ').toStdString();
  EXPECT_TRUE(clear.contains("CLEAR basic")) << clear.join(' ').toStdString();
}

// A host named alone goes first to the listener that worked for it last, and whichever
// listener works is kept for it; a name written with its port keeps nothing.
TEST_F(WsmanPeerTest, AHostNamedAloneGoesToTheListenerThatWorkedLast) {
  CORVANE_REQUIRE_HTTP_PEER();
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--http")}));
  const QString address = QStringLiteral("http://127.0.0.1:%1/wsman").arg(peer.port());
  auto access = std::make_shared<RemoteAccess>();
  // "win1.invalid" resolves nowhere: only the kept address can reach the peer.
  const QString host = QStringLiteral("win1.invalid");
  for (const QString& computer : {host, peer.computer()}) {
    QString password = QString::fromUtf8(kPassword);
    access->SetLogin(computer, Login{QString::fromUtf8(kAccount), Secret::FromText(password)});
  }
  WsmanBackend backend(access);
  const QString query = QString::fromLatin1(kApplication);
  const Walk unknown = WalkQuery(backend, host, query);
  ASSERT_TRUE(unknown.error.has_value());
  EXPECT_EQ(unknown.error->code, ErrorCode::Unreachable);

  access->SetKnownAddress(QStringLiteral("WIN1.invalid"), address);
  const Walk known = WalkQuery(backend, host, query);
  ASSERT_FALSE(known.error) << known.error->Describe().toStdString();
  EXPECT_EQ(known.objects.size(), 60);
  EXPECT_EQ(access->KnownAddress(host), address);

  const Walk withPort = WalkQuery(backend, peer.computer(), query);
  ASSERT_FALSE(withPort.error) << withPort.error->Describe().toStdString();
  EXPECT_TRUE(access->KnownAddress(peer.computer()).isEmpty());
}

// A name written alone tries HTTPS first and WinRM's HTTP listener when nothing listens there
// or nothing answers there within a short while (a firewall dropping what it has no rule for);
// with neither, the message names both ports, and an HTTP listener that never answers the
// connection times out as an HTTPS one would. The ports are the test's own, in place of 5986
// and 5985.
TEST_F(WsmanPeerTest, ABareNameFallsBackToHttpWhenNothingListensOnHttps) {
  CORVANE_REQUIRE_HTTP_PEER();
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--http")}));
  const quint16 closedHttps = LoopbackPort().port();
  const quint16 closedHttp = LoopbackPort().port();
  const auto post = [&](quint16 httpPort, QByteArray& answer, Endpoint& reached, QString& login,
                        TransportOptions options = {}, quint16 httpsPort = 0) {
    Endpoint endpoint;
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = httpsPort != 0 ? httpsPort : closedHttps;
    endpoint.httpFallbackPort = httpPort;
    Login account;
    account.user = QString::fromUtf8(kAccount);
    QString password = QString::fromUtf8(kPassword);
    account.password = Secret::FromText(password);
    Transport transport(QStringLiteral("win1"), endpoint, std::move(account), options);
    RequestHeader header;
    header.to = endpoint.Url();
    header.resourceUri = ResourceUriFor(u"root\\cimv2");
    header.messageId = NewMessageId();
    const Status status = transport.Post(
        ReleaseEnvelope(header, u"uuid:NOTHING"),
        [&answer](QByteArrayView bytes) { answer.append(bytes.data(), bytes.size()); });
    reached = transport.endpoint();
    login = transport.loginUsed();
    return status;
  };
  QByteArray answer;
  Endpoint reached;
  QString login;
  const Status fellBack = post(peer.port(), answer, reached, login);
  ASSERT_TRUE(fellBack.ok()) << fellBack.error().Describe().toStdString();
  EXPECT_TRUE(answer.contains("ReleaseResponse")) << answer.toStdString();
  EXPECT_FALSE(reached.https);
  EXPECT_EQ(reached.port, peer.port());
  EXPECT_EQ(login, QStringLiteral("Negotiate (NTLM)"));
  // The envelope names the address it went to, not the one it was written for.
  EXPECT_TRUE(peer.WaitFor(
      QStringLiteral("RELEASE uuid:NOTHING http://127.0.0.1:%1/wsman").arg(peer.port()).toLatin1(),
      5000));

  const Status nowhere = post(closedHttp, answer, reached, login);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error().code, ErrorCode::Unreachable);
  EXPECT_EQ(nowhere.error().message,
            QStringLiteral("win1 refused the connection on ports %1 and %2: nothing listens there.")
                .arg(closedHttps)
                .arg(closedHttp));
  EXPECT_TRUE(login.isEmpty());

  LoopbackPort silent;
  silent.ListenWithoutAccepting();
  TransportOptions impatient;
  impatient.connectTimeoutMs = 1500;
  const Status dropped = post(silent.port(), answer, reached, login, impatient);
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error().code, ErrorCode::Unreachable);
  EXPECT_EQ(dropped.error().message,
            QStringLiteral("No connection could be made to win1 on port %1 within 1.5 seconds.")
                .arg(silent.port()));
  EXPECT_FALSE(reached.https);

  // HTTPS silent: HTTP after the short wait, not after the whole connect timeout.
  TransportOptions probing;
  probing.bareNameHttpsConnectMs = 500;
  QElapsedTimer clock;
  clock.start();
  const Status pastSilence = post(peer.port(), answer, reached, login, probing, silent.port());
  ASSERT_TRUE(pastSilence.ok()) << pastSilence.error().Describe().toStdString();
  EXPECT_LT(clock.elapsed(), probing.connectTimeoutMs);
  EXPECT_FALSE(reached.https);
  EXPECT_EQ(reached.port, peer.port());
  const Status silentThenClosed = post(closedHttp, answer, reached, login, probing, silent.port());
  ASSERT_FALSE(silentThenClosed.ok());
  EXPECT_EQ(silentThenClosed.error().code, ErrorCode::Unreachable);
  EXPECT_EQ(silentThenClosed.error().message,
            QStringLiteral("win1 did not answer on port %1 and refused the connection on port "
                           "%2: no WinRM listener could be reached.")
                .arg(silent.port())
                .arg(closedHttp));
}

// A batch the service cannot fit in its envelope (this peer refuses more than three items) is
// asked for again with fewer items, and the walk gives the same rows. Answers that fit let the
// batch grow back, doubling, but halving the way to a size already refused, so that it settles
// at the most the envelope holds instead of being refused again and again.
TEST_F(WsmanPeerTest, ABatchTooLargeForItsEnvelopeIsAskedForAgainSmallerAndGrowsBack) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--mode=encoding-limit")}));
  EnumerationOptions options;
  options.maxElements = 50;
  const Walk remote =
      WalkQuery(*Remote(peer, QString::fromUtf8(kAccount), QString::fromUtf8(kPassword), options),
                peer.computer(), QString::fromLatin1(kApplication));
  ASSERT_FALSE(remote.error) << remote.error->Describe().toStdString();
  EXPECT_EQ(remote.objects, WalkFolder(m_logs, QString::fromLatin1(kApplication)).objects);
  // 50 and 12 refused, 3 fits; 6 refused, 1 and 2 fit; 4 refused, then 1, 2 and 3, which
  // stays: 60 events in all.
  const QList<QByteArray> asked = peer.Printed("ASKED");
  const QList<QByteArray> expected = {"ASKED 50", "ASKED 12", "ASKED 3", "ASKED 6", "ASKED 1",
                                      "ASKED 2",  "ASKED 4",  "ASKED 1", "ASKED 2", "ASKED 3"};
  ASSERT_GE(asked.size(), expected.size()) << asked.join(' ').toStdString();
  EXPECT_EQ(asked.first(expected.size()), expected) << asked.join(' ').toStdString();
  for (qsizetype i = expected.size(); i < asked.size(); ++i) {
    EXPECT_EQ(asked[i], "ASKED 3") << "request " << i;
  }
}

// The next Pull goes out as soon as an answer has come whole, while it is still being read,
// when its last bytes show no end of the enumeration: the last answer's do, so no Pull follows
// it. Where they hide it (white space after the content), a Pull may follow it, one too many
// (whether it goes out before the walk is over depends on the threads): the service's fault for
// it is passed over, and the walk gives the same rows and ends cleanly.
TEST_F(WsmanPeerTest, APullSentAheadOfAnAnswerThatEndsTheWalkIsPassedOver) {
  const QStringList expected = WalkFolder(m_logs, QString::fromLatin1(kApplication)).objects;
  // 60 events: 7 with the Enumerate, 53 in 8 Pulls, and with the end hidden perhaps one more.
  for (const auto& [mode, most] : {std::pair{"normal", 8}, std::pair{"long-tail", 9}}) {
    SCOPED_TRACE(mode);
    Peer peer;
    ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--mode=") + mode}));
    EnumerationOptions options;
    options.maxElements = 7;
    const Walk remote =
        WalkQuery(*Remote(peer, QString::fromUtf8(kAccount), QString::fromUtf8(kPassword), options),
                  peer.computer(), QString::fromLatin1(kApplication));
    ASSERT_FALSE(remote.error) << remote.error->Describe().toStdString();
    EXPECT_EQ(remote.objects, expected);
    const qsizetype pulls = peer.Printed("PULL ").size();
    EXPECT_GE(pulls, 8);
    EXPECT_LE(pulls, most);
  }
}

// A service that fits no batch in any envelope: fewer items down to one, then larger envelopes
// up to the bound, then the walk ends with the service's own words instead of asking forever.
TEST_F(WsmanPeerTest, ABatchThatFitsNoEnvelopeEndsTheWalkAtTheBound) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--mode=encoding-limit-always")}));
  EnumerationOptions options;
  options.maxElements = 50;
  options.largestEnvelopeSize = 2'048'000;
  const Walk remote =
      WalkQuery(*Remote(peer, QString::fromUtf8(kAccount), QString::fromUtf8(kPassword), options),
                peer.computer(), QString::fromLatin1(kApplication));
  ASSERT_TRUE(remote.error.has_value());
  EXPECT_TRUE(remote.error->message.contains(QStringLiteral("exceeds the envelope size")))
      << remote.error->message.toStdString();
  EXPECT_TRUE(remote.objects.isEmpty());
  const QList<QByteArray> refused = peer.Printed("REFUSED");
  EXPECT_EQ(refused,
            (QList<QByteArray>{"REFUSED 50 512000", "REFUSED 12 512000", "REFUSED 3 512000",
                               "REFUSED 1 512000", "REFUSED 1 1024000", "REFUSED 1 2048000"}));
}

// The share of a walk done is the share of the records of the logs asked for that has been
// handed out; a computer that keeps its counts to itself gives its events without a share.
TEST_F(WsmanPeerTest, ProgressComesFromTheRecordCountsOfTheLogsAskedFor) {
  struct Case {
    const char* mode;
    const char* query;
    int records;  // -1: no share
    int events;
  };
  const Case cases[] = {
      {"normal", kApplication, 60, 60},
      {"normal", "Select * from Win32_NTLogEvent", 63, 63},
      // A filter gives fewer events than the log holds: the share jumps to the whole at the end.
      {"normal", "Select * from Win32_NTLogEvent Where Logfile='System' and EventCode=1001", 3, 1},
      {"no-log-counts", kApplication, -1, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ": " + c.query);
    Peer peer;
    ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--mode=") + c.mode}));
    EnumerationOptions options;
    options.maxElements = 7;
    std::shared_ptr<Backend> backend =
        Remote(peer, QString::fromUtf8(kAccount), QString::fromUtf8(kPassword), options);
    Result<std::unique_ptr<EventService>> service =
        backend->Connect(Moniker{peer.computer(), QStringLiteral("root\\cimv2"), false, false});
    ASSERT_TRUE(service.ok());
    std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(QString::fromLatin1(c.query));
    int given = 0;
    for (;;) {
      Result<const EventObject*> next = cursor->Next();
      ASSERT_TRUE(next.ok()) << next.error().message.toStdString();
      if (!next.value()) {
        break;
      }
      ++given;
      const std::optional<double> progress = cursor->Progress();
      if (c.records < 0) {
        EXPECT_FALSE(progress.has_value());
      } else {
        ASSERT_TRUE(progress.has_value()) << "event " << given;
        EXPECT_DOUBLE_EQ(*progress, double(given) / c.records);
      }
    }
    EXPECT_EQ(given, c.events);
    if (c.records >= 0) {
      EXPECT_EQ(cursor->Progress(), std::optional<double>(1.0));
    }
  }
}

// Each failure has its code and its words, the same over HTTPS and over plain HTTP, with a
// password or with a Kerberos login that finds no ticket: a name or a network that fails is
// told before any login.
TEST_F(WsmanPeerTest, TheFailuresOfAComputerAndANetworkEachSayWhatHappened) {
  const quint16 closedPort = LoopbackPort().port();
  LoopbackPort silent;
  silent.ListenWithoutAccepting();
  // Linux refuses TCP to a multicast address as a network it cannot reach (ENETUNREACH), on
  // any machine, as a router that has no route answers.
  const QString noRoute = QStringLiteral("224.0.0.1");
  // No ticket for the Kerberos rows, whatever the person running the tests holds.
  const ScopedVariable cache("KRB5CCNAME",
                             "FILE:" + m_dir.filePath(QStringLiteral("no.cache")).toLocal8Bit());

  QTemporaryDir otherDir;
  QString otherCa;
  ASSERT_NO_FATAL_FAILURE(MakeOtherCertificate(otherDir, otherCa));

  struct Case {
    const char* name;
    QStringList peerOptions;  // empty: no peer
    QString computer;         // empty: the peer's
    QString password;
    TransportOptions transport;
    ErrorCode code;
    QString message;  // the start of the error's message; %1 is the computer
    int objects = 0;  // read before the failure, which the loader keeps
    QString query = QString::fromLatin1(kApplication);
    bool kerberos = false;  // a login with the ticket, no user name
  };
  TransportOptions untrusted;
  untrusted.caFile = otherCa;
  TransportOptions impatient;
  impatient.requestTimeoutMs = 1500;
  TransportOptions impatientToConnect;
  impatientToConnect.connectTimeoutMs = 1500;
  const QString noRouteMessage =
      QStringLiteral("%1 cannot be reached: this computer has no route to it (");
  const QString application = QString::fromLatin1(kApplication);
  const QString neverAcceptedMessage =
      QStringLiteral("No connection could be made to %1 on port ") +
      QString::number(silent.port()) + QStringLiteral(" within 1.5 seconds.");
  const QString right = QString::fromUtf8(kPassword);
  const Case cases[] = {
      {"wrong password",
       {QStringLiteral("--mode=normal")},
       {},
       QStringLiteral("guess"),
       {},
       ErrorCode::LoginRefused,
       QStringLiteral("%1 did not accept the user name \"WINDOM\\alice\"")},
      {"certificate of an authority not trusted",
       {QStringLiteral("--mode=normal")},
       {},
       right,
       untrusted,
       ErrorCode::UntrustedCertificate,
       QStringLiteral("The certificate of %1 is not trusted")},
      {"name that does not resolve",
       {},
       QStringLiteral("nohost.invalid"),
       right,
       {},
       ErrorCode::Unreachable,
       QStringLiteral("The computer name \"nohost.invalid\" could not be found.")},
      {"closed port",
       {},
       QStringLiteral("127.0.0.1:%1").arg(closedPort),
       right,
       {},
       ErrorCode::Unreachable,
       QStringLiteral("%1 refused the connection on port ") + QString::number(closedPort)},
      {"name that does not resolve, over HTTP",
       {},
       QStringLiteral("http://nohost.invalid:5985/wsman"),
       right,
       {},
       ErrorCode::Unreachable,
       QStringLiteral("The computer name \"nohost.invalid\" could not be found.")},
      {"closed port over HTTP",
       {},
       QStringLiteral("http://127.0.0.1:%1/wsman").arg(closedPort),
       right,
       {},
       ErrorCode::Unreachable,
       QStringLiteral("%1 refused the connection on port ") + QString::number(closedPort)},
      {"name that does not resolve, Kerberos over HTTP",
       {},
       QStringLiteral("http://nohost.invalid:5985/wsman"),
       {},
       {},
       ErrorCode::Unreachable,
       QStringLiteral("The computer name \"nohost.invalid\" could not be found."),
       0,
       application,
       true},
      {"name that does not resolve, Kerberos over HTTPS",
       {},
       QStringLiteral("nohost.invalid"),
       {},
       {},
       ErrorCode::Unreachable,
       QStringLiteral("The computer name \"nohost.invalid\" could not be found."),
       0,
       application,
       true},
      {"closed port, Kerberos over HTTP",
       {},
       QStringLiteral("http://127.0.0.1:%1/wsman").arg(closedPort),
       {},
       {},
       ErrorCode::Unreachable,
       QStringLiteral("%1 refused the connection on port ") + QString::number(closedPort),
       0,
       application,
       true},
      {"a connection never accepted",
       {},
       QStringLiteral("127.0.0.1:%1").arg(silent.port()),
       right,
       impatientToConnect,
       ErrorCode::Unreachable,
       neverAcceptedMessage},
      {"a connection never accepted over HTTP",
       {},
       QStringLiteral("http://127.0.0.1:%1/wsman").arg(silent.port()),
       right,
       impatientToConnect,
       ErrorCode::Unreachable,
       neverAcceptedMessage},
      {"a connection never accepted, Kerberos over HTTP",
       {},
       QStringLiteral("http://127.0.0.1:%1/wsman").arg(silent.port()),
       {},
       impatientToConnect,
       ErrorCode::Unreachable,
       neverAcceptedMessage,
       0,
       application,
       true},
      {"no route", {}, noRoute, right, {}, ErrorCode::Unreachable, noRouteMessage},
      {"no route over HTTP",
       {},
       QStringLiteral("http://%1:5985/wsman").arg(noRoute),
       right,
       {},
       ErrorCode::Unreachable,
       noRouteMessage},
      {"no route, Kerberos over HTTP",
       {},
       QStringLiteral("http://%1:5985/wsman").arg(noRoute),
       {},
       {},
       ErrorCode::Unreachable,
       noRouteMessage,
       0,
       application,
       true},
      {"wrong password over HTTP",
       {QStringLiteral("--http")},
       {},
       QStringLiteral("guess"),
       {},
       ErrorCode::LoginRefused,
       QStringLiteral("%1 did not accept the user name \"WINDOM\\alice\"")},
      {"only Basic offered over HTTP, where it would send the password in the clear",
       {QStringLiteral("--http"), QStringLiteral("--mode=basic-only")},
       {},
       right,
       {},
       ErrorCode::AccessDenied,
       QStringLiteral("%1 offers only Basic logins over HTTP")},
      {"a sealed answer that fails its check",
       {QStringLiteral("--http"), QStringLiteral("--mode=damaged-seal")},
       {},
       right,
       {},
       ErrorCode::DamagedData,
       QStringLiteral("An answer of %1 failed its check and was not decrypted"),
       10},
      {"a sealed answer without its closing boundary",
       {QStringLiteral("--http"), QStringLiteral("--mode=bad-frame")},
       {},
       right,
       {},
       ErrorCode::DamagedData,
       QStringLiteral("The encrypted answer of %1 cannot be read: the closing boundary is "
                      "missing."),
       10},
      {"an answer in the clear over HTTP",
       {QStringLiteral("--http"), QStringLiteral("--mode=plain-answer")},
       {},
       right,
       {},
       ErrorCode::DamagedData,
       QStringLiteral("%1 answered over HTTP without encrypting its answer")},
      {"a listener over HTTP that asks for no login, so nothing could be encrypted",
       {QStringLiteral("--http"), QStringLiteral("--mode=no-login")},
       {},
       right,
       {},
       ErrorCode::AccessDenied,
       QStringLiteral("%1 answered over HTTP before the login was complete")},
      {"the computer refuses access over HTTP",
       {QStringLiteral("--http"), QStringLiteral("--mode=access-denied")},
       {},
       right,
       {},
       ErrorCode::AccessDenied,
       QStringLiteral("%1 refused access to its event logs: Access is denied.")},
      {"the computer refuses access",
       {QStringLiteral("--mode=access-denied")},
       {},
       right,
       {},
       ErrorCode::AccessDenied,
       QStringLiteral("%1 refused access to its event logs: Access is denied.")},
      {"connection dropped in the middle of a Pull",
       {QStringLiteral("--mode=drop-mid-pull")},
       {},
       right,
       {},
       ErrorCode::Unreachable,
       QStringLiteral("The connection to %1 was closed before its answer was complete"),
       10},
      {"a Pull answered with broken XML",
       {QStringLiteral("--mode=malformed")},
       {},
       right,
       {},
       ErrorCode::DamagedData,
       QStringLiteral("The answer of %1 is not well-formed XML"),
       20},
      {"a Pull that never comes",
       {QStringLiteral("--mode=slow-pull")},
       {},
       right,
       impatient,
       ErrorCode::Unreachable,
       QStringLiteral("%1 did not answer within 1.5 seconds."),
       10},
      {"a Pull that never comes over HTTP",
       {QStringLiteral("--http"), QStringLiteral("--mode=slow-pull")},
       {},
       right,
       impatient,
       ErrorCode::Unreachable,
       QStringLiteral("%1 did not answer within 1.5 seconds."),
       10},
      {"a query the program cannot run",
       {QStringLiteral("--mode=normal")},
       {},
       right,
       {},
       ErrorCode::InvalidQuery,
       QString(),
       0,
       QStringLiteral("Select * from Win32_Nothing")},
  };
  const QString httpMissing = HttpPeerMissing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool http = c.peerOptions.contains(QStringLiteral("--http"));
    if (http && !httpMissing.isEmpty()) {
      continue;
    }
    Peer peer;
    if (!c.peerOptions.isEmpty()) {
      ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, c.peerOptions));
    }
    const QString computer = c.computer.isEmpty() ? peer.computer() : c.computer;
    EnumerationOptions small;
    small.maxElements = 10;
    const Walk walk = WalkQuery(*Remote(peer, c.kerberos ? QString() : QString::fromUtf8(kAccount),
                                        c.password, small, c.transport),
                                computer, c.query);
    ASSERT_TRUE(walk.error.has_value()) << walk.objects.size() << " objects";
    EXPECT_EQ(walk.error->code, c.code) << walk.error->Describe().toStdString();
    const QString message = c.message.contains(u"%1") ? c.message.arg(computer) : c.message;
    EXPECT_TRUE(walk.error->message.startsWith(message)) << walk.error->message.toStdString();
    if (c.code != ErrorCode::InvalidQuery && c.code != ErrorCode::DamagedData) {
      EXPECT_FALSE(walk.error->help.isEmpty()) << "a person is told what to do";
    }
    EXPECT_EQ(walk.objects.size(), c.objects);
    if (http) {
      EXPECT_EQ(peer.Printed("CLEAR"), QList<QByteArray>()) << "sent in the clear over HTTP";
    }
  }
}

TEST_F(WsmanPeerTest, ACertificateNobodyTrustsIsNamedByItsFingerprintAndTrustedForItsListenerOnly) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--mode=normal")}));
  QString fingerprint;
  ASSERT_NO_FATAL_FAILURE(OpensslFingerprint(peer.certificate(), fingerprint));
  QTemporaryDir otherDir;
  QString otherCa;
  ASSERT_NO_FATAL_FAILURE(MakeOtherCertificate(otherDir, otherCa));
  QString otherFingerprint;
  ASSERT_NO_FATAL_FAILURE(OpensslFingerprint(otherCa, otherFingerprint));
  const QString query = QString::fromLatin1(kApplication);
  const auto walk = [&](std::shared_ptr<RemoteAccess> access, const QString& computer,
                        const QString& ca) {
    QString password = QString::fromUtf8(kPassword);
    access->SetLogin(computer, Login{QString::fromUtf8(kAccount), Secret::FromText(password)});
    TransportOptions transport;
    transport.caFile = ca;
    WsmanBackend backend(access, transport);
    return WalkQuery(backend, computer, query);
  };

  // Not trusted by the system: refused, naming the certificate it saw.
  const Walk refused = walk(std::make_shared<RemoteAccess>(), peer.computer(), otherCa);
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_EQ(refused.error->code, ErrorCode::UntrustedCertificate);
  EXPECT_EQ(refused.error->certificate, fingerprint);
  EXPECT_TRUE(refused.error->help.contains(fingerprint));

  // Trusted for this listener: read, under a name the certificate does not hold too.
  auto access = std::make_shared<RemoteAccess>();
  const quint16 port = quint16(peer.computer().section(u':', 1).toUInt());
  access->SetTrustedCertificate(QStringLiteral("127.0.0.1:%1").arg(port), fingerprint.toLower());
  access->SetTrustedCertificate(QStringLiteral("localhost:%1").arg(port), fingerprint);
  for (const QString& computer : {peer.computer(), QStringLiteral("localhost:%1").arg(port)}) {
    const Walk trusted = walk(access, computer, otherCa);
    ASSERT_FALSE(trusted.error) << trusted.error->Describe().toStdString();
    EXPECT_EQ(trusted.objects.size(), 60);
  }

  // Another certificate trusted for the listener: the one shown is refused, even where the
  // system would trust it.
  auto other = std::make_shared<RemoteAccess>();
  other->SetTrustedCertificate(QStringLiteral("127.0.0.1:%1").arg(port), otherFingerprint);
  const Walk changed = walk(other, peer.computer(), peer.certificate());
  ASSERT_TRUE(changed.error.has_value());
  EXPECT_EQ(changed.error->code, ErrorCode::UntrustedCertificate);
  EXPECT_TRUE(changed.error->message.contains(QStringLiteral("another certificate")))
      << changed.error->message.toStdString();
  EXPECT_EQ(changed.error->certificate, fingerprint);
}

TEST_F(WsmanPeerTest, APullThatTimesOutIsSentAgainAndTheWalkGoesOn) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--mode=timeout-once")}));
  EnumerationOptions small;
  small.maxElements = 25;
  const Walk walk =
      WalkQuery(*Remote(peer, QString::fromUtf8(kAccount), QString::fromUtf8(kPassword), small),
                peer.computer(), QString::fromLatin1(kApplication));
  ASSERT_FALSE(walk.error) << walk.error->Describe().toStdString();
  EXPECT_EQ(walk.objects.size(), 60);
}

TEST_F(WsmanPeerTest, BasicIsUsedOverHttpsOnlyWhereNothingElseIsOffered) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--mode=basic-only")}));
  const Walk right = WalkQuery(*Remote(peer), peer.computer(), QString::fromLatin1(kApplication));
  ASSERT_FALSE(right.error) << right.error->Describe().toStdString();
  EXPECT_EQ(right.objects.size(), 60);
  const Walk wrong = WalkQuery(*Remote(peer, QString::fromUtf8(kAccount), QStringLiteral("x")),
                               peer.computer(), QString::fromLatin1(kApplication));
  ASSERT_TRUE(wrong.error.has_value());
  EXPECT_EQ(wrong.error->code, ErrorCode::LoginRefused);
}

// A listener hardened to require the TLS channel binding (WinRM's CbtHardeningLevel Strict)
// takes the NTLM login, in "Negotiate" and in "NTLM" alike, bound to its certificate's hash
// with the hash the certificate is signed with (SHA-256 for SHA-1).
TEST_F(WsmanPeerTest, APasswordLoginOverHttpsIsBoundToTheListenersCertificate) {
  struct Case {
    const char* digest;
    const char* mode;
  };
  const Case cases[] = {{"sha256", "normal"},
                        {"sha1", "normal"},
                        {"sha384", "normal"},
                        {"sha512", "normal"},
                        {"sha256", "ntlm-only"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digest) + " " + c.mode);
    Peer peer;
    ASSERT_NO_FATAL_FAILURE(
        peer.Start(m_logs, {QStringLiteral("--cbt-hardening-level=strict"),
                            QStringLiteral("--certificate-digest=") + QLatin1StringView(c.digest),
                            QStringLiteral("--mode=") + QLatin1StringView(c.mode)}));
    // Trusted by its fingerprint: the system's checks refuse a certificate signed with SHA-1.
    TransportOptions transport;
    ASSERT_NO_FATAL_FAILURE(OpensslFingerprint(peer.certificate(), transport.trustedCertificate));
    const Walk walk = WalkQuery(
        *Remote(peer, QString::fromUtf8(kAccount), QString::fromUtf8(kPassword), {}, transport),
        peer.computer(), QString::fromLatin1(kApplication));
    ASSERT_FALSE(walk.error) << walk.error->Describe().toStdString();
    EXPECT_EQ(walk.objects.size(), 60);
    EXPECT_EQ(peer.Printed("BINDING"), QList<QByteArray>{"BINDING ok NTLM"});
  }
}

// The hardened listener itself, held to a client of the GSS-API that binds the login as told:
// with the right binding it logs in, without one or with another it is refused; with NTLM and,
// where a realm can be made, with a Kerberos ticket.
TEST_F(WsmanPeerTest, AHardenedListenerRefusesALoginWithoutItsChannelBinding) {
  CORVANE_REQUIRE_HTTP_PEER();  // python3-gssapi and gss-ntlmssp, here on the client's side
  const QString script = QStringLiteral(
      "import base64, hashlib, http.client, ssl, sys, gssapi, gssapi.raw as raw\n"
      "port, user, password, certificate, binding = sys.argv[1:6]\n"
      "creds, mech = None, None\n"
      "if user:\n"
      "    mech = gssapi.OID.from_int_seq('1.3.6.1.4.1.311.2.2.10')\n"
      "    creds = gssapi.Credentials(raw.acquire_cred_with_password(gssapi.Name(user,"
      " gssapi.NameType.user), password.encode(), usage='initiate', mechs=[mech]).creds)\n"
      "der = ssl.PEM_cert_to_DER_cert(open(certificate).read())\n"
      "data = {'right': hashlib.sha256(der).digest(),\n"
      "        'other': hashlib.sha256(der + b'other').digest()}.get(binding)\n"
      "bindings = raw.ChannelBindings(application_data=b'tls-server-end-point:' + data)"
      " if data else None\n"
      "context = gssapi.SecurityContext(name=gssapi.Name('HTTP@localhost',"
      " gssapi.NameType.hostbased_service), creds=creds, mech=mech,"
      " usage='initiate', channel_bindings=bindings,"
      " flags=gssapi.RequirementFlag.mutual_authentication)\n"
      "connection = http.client.HTTPSConnection('localhost', int(port),"
      " context=ssl.create_default_context(cafile=certificate))\n"
      "token = context.step()\n"
      "for _ in range(2):\n"
      "    connection.request('POST', '/wsman', b'',"
      " {'Authorization': 'Negotiate ' + base64.b64encode(token).decode()})\n"
      "    answer = connection.getresponse()\n"
      "    answer.read()\n"
      "    offer = answer.getheader('WWW-Authenticate', '')\n"
      "    if answer.status != 401 or not offer.startswith('Negotiate '):\n"
      "        break\n"
      "    token = context.step(base64.b64decode(offer[10:]))\n"
      "print(answer.status)\n");
  std::unique_ptr<ThrowawayRealm> realm;
  std::optional<ScopedVariable> config;
  std::optional<ScopedVariable> cache;
  std::vector<bool> kerberos = {false};
  if (ThrowawayRealm::Missing().isEmpty()) {
    realm = std::make_unique<ThrowawayRealm>();
    ASSERT_NO_FATAL_FAILURE(realm->Start());
    config.emplace("KRB5_CONFIG", realm->config().toLocal8Bit());
    cache.emplace("KRB5CCNAME", "FILE:" + realm->cache().toLocal8Bit());
    kerberos.push_back(true);
  }
  for (const bool ticket : kerberos) {
    SCOPED_TRACE(ticket ? "Kerberos" : "NTLM");
    Peer peer;
    if (ticket) {
      peer.SetVariable(QStringLiteral("KRB5_KTNAME"), realm->keytab());
    }
    ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--cbt-hardening-level=strict")}));
    const std::pair<const char*, const char*> cases[] = {
        {"right", "200"}, {"none", "401"}, {"other", "401"}};
    for (const auto& [binding, status] : cases) {
      SCOPED_TRACE(binding);
      QProcess client;
      client.start(QString::fromLatin1(kPython),
                   {QStringLiteral("-c"), script, QString::number(peer.port()),
                    ticket ? QString() : QString::fromUtf8(kAccount), QString::fromUtf8(kPassword),
                    peer.certificate(), QLatin1StringView(binding)});
      ASSERT_TRUE(client.waitForFinished(60000));
      ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
      EXPECT_EQ(client.readAllStandardOutput().trimmed(), status);
    }
    const QByteArray mechanism = ticket ? "Kerberos" : "NTLM";
    EXPECT_EQ(peer.Printed("BINDING"),
              (QList<QByteArray>{"BINDING ok " + mechanism, "BINDING absent " + mechanism,
                                 "BINDING wrong " + mechanism}));
  }
}

// Over HTTPS and over HTTP with sealed messages alike: over HTTP the Release goes on a new
// connection, which logs in anew before its sealed body.
TEST_F(WsmanPeerTest, AnInterruptedWalkReturnsAtOnceAndReleasesItsEnumeration) {
  for (const bool http : Transports()) {
    SCOPED_TRACE(http ? "HTTP" : "HTTPS");
    ASSERT_NO_FATAL_FAILURE(
        InterruptAndRelease(PeerOptions(http, {QStringLiteral("--mode=slow-pull")})));
  }
}

void WsmanPeerTest::InterruptAndRelease(const QStringList& peerOptions) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, peerOptions));
  EnumerationOptions small;
  small.maxElements = 5;
  std::shared_ptr<Backend> backend =
      Remote(peer, QString::fromUtf8(kAccount), QString::fromUtf8(kPassword), small);
  Moniker moniker{peer.computer(), QStringLiteral("root\\cimv2"), false, false};
  Result<std::unique_ptr<EventService>> service = backend->Connect(moniker);
  ASSERT_TRUE(service.ok());
  std::unique_ptr<EventCursor> cursor =
      service.value()->ExecQuery(QString::fromLatin1(kApplication));
  for (int i = 0; i < 5; ++i) {  // the first batch, from the Enumerate's answer
    Result<const EventObject*> next = cursor->Next();
    ASSERT_TRUE(next.ok() && next.value());
  }
  // The next Next() waits on a Pull the peer answers after 30 s, with more events: only an
  // interrupt makes it end without them.
  std::thread interrupter([&] {
    QThread::msleep(300);
    cursor->Interrupt();
  });
  const Result<const EventObject*> next = cursor->Next();
  interrupter.join();
  EXPECT_FALSE(next.ok());
  cursor.reset();  // lets the enumeration go, without waiting
  EXPECT_TRUE(peer.WaitFor("RELEASE uuid:", 10000));
  EXPECT_EQ(peer.Printed("CLEAR"), QList<QByteArray>());
}

// The window's load over a remote computer: Esc (the job's Cancel) ends a load that waits on the
// network, keeps the rows read, and the enumeration is released.
TEST_F(WsmanPeerTest, ACancelledLoadKeepsItsRowsAndReleasesTheEnumeration) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, {QStringLiteral("--mode=slow-pull")}));
  EnumerationOptions small;
  small.maxElements = 5;
  SourceResolver resolver;
  resolver.SetBackend(ComputerKind::Remote, Remote(peer, QString::fromUtf8(kAccount),
                                                   QString::fromUtf8(kPassword), small));
  LoadRequest request;
  request.monikerText = PlainMoniker(peer.computer());
  request.queryText = QString::fromLatin1(kApplication);
  LoadJob job(resolver, request);
  std::thread worker([&] { job.Run(); });
  // The first batch comes with the Enumerate's answer; the Pull after it, sent while that
  // batch is handed out, waits 30 s.
  ASSERT_TRUE(peer.WaitFor("PULL ", 20000));
  job.Cancel();
  worker.join();
  EXPECT_TRUE(job.outcome().cancelled);
  // Every row the source gave before the cancel is kept; the first batch is all it had.
  EXPECT_EQ(job.outcome().store->size(), job.outcome().eventsRead);
  EXPECT_LE(job.outcome().eventsRead, 5u);
  EXPECT_TRUE(peer.WaitFor("RELEASE uuid:", 10000));
}

TEST_F(WsmanPeerTest, AWalkLeftBeforeItsEndReleasesItsEnumeration) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs));
  EnumerationOptions small;
  small.maxElements = 5;
  std::shared_ptr<Backend> backend =
      Remote(peer, QString::fromUtf8(kAccount), QString::fromUtf8(kPassword), small);
  Result<std::unique_ptr<EventService>> service =
      backend->Connect(Moniker{peer.computer(), QStringLiteral("root\\cimv2"), false, false});
  ASSERT_TRUE(service.ok());
  {
    std::unique_ptr<EventCursor> cursor =
        service.value()->ExecQuery(QString::fromLatin1(kApplication));
    ASSERT_TRUE(cursor->Next().ok());
  }
  EXPECT_TRUE(peer.WaitFor("RELEASE uuid:", 10000));
  // A walk to the end leaves nothing to release.
  EXPECT_EQ(WalkQuery(*backend, peer.computer(), QString::fromLatin1(kApplication)).objects.size(),
            60);
  EXPECT_FALSE(peer.WaitFor("RELEASE", 1000));
}

TEST_F(WsmanPeerTest, AComputerThatCannotBeReachedIsTriedOnceForAllQueriesOfAConnection) {
  LoopbackPort port;
  const QString computer = QStringLiteral("127.0.0.1:%1").arg(port.port());
  Peer none;
  std::shared_ptr<Backend> backend = Remote(none);
  Result<std::unique_ptr<EventService>> service =
      backend->Connect(Moniker{computer, QStringLiteral("root\\cimv2"), false, false});
  ASSERT_TRUE(service.ok());
  const Result<const EventObject*> logs =
      service.value()->ExecQuery(QStringLiteral("Select * from Win32_NTEventlogFile"))->Next();
  ASSERT_FALSE(logs.ok());
  // Start listening on that port now: the second query does not try again.
  port.Listen();
  const Result<const EventObject*> events =
      service.value()->ExecQuery(QString::fromLatin1(kApplication))->Next();
  ASSERT_FALSE(events.ok());
  EXPECT_EQ(events.error().message, logs.error().message);
  EXPECT_FALSE(port.Connected());
}

struct QueryRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs corvane-query; `variables` are set for the run beside the ones it always gets.
QueryRun RunQuery(const QString& workDir, const QStringList& args, const QByteArray& input,
                  const QString& caFile,
                  const std::vector<std::pair<QString, QString>>& variables = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("SSL_CERT_FILE"), caFile);
  for (const auto& [name, value] : variables) {
    environment.insert(name, value);
  }
  // Settings of the run's own, so that what it reads and writes is looked at, not the user's.
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), workDir + QStringLiteral("/config"));
  environment.insert(QStringLiteral("HOME"), workDir);
  environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(workDir);
  process.start(QStringLiteral(CORVANE_QUERY_PROGRAM), args);
  process.write(input);
  process.closeWriteChannel();
  QueryRun run;
  if (process.waitForFinished(120000)) {
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

// corvane-query prints a remote computer's events as it prints the folder's, the password read
// from a file descriptor.
TEST_F(WsmanPeerTest, TheCommandLineReadsARemoteComputerWithAPasswordFromADescriptor) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs));
  const QString query = QString::fromLatin1(kApplication);
  // CSV: a remote computer's events carry no named data, which JSON lines would show.
  const QueryRun local = RunQuery(m_dir.path(),
                                  {QStringLiteral("--computer"), QStringLiteral("./Logs"),
                                   QStringLiteral("--format"), QStringLiteral("csv"), query},
                                  {}, {});
  ASSERT_EQ(local.exitCode, 0) << local.err.toStdString();
  const QStringList remoteArgs = {QStringLiteral("--computer"),
                                  peer.computer(),
                                  QStringLiteral("--user"),
                                  QString::fromUtf8(kAccount),
                                  QStringLiteral("--password-fd"),
                                  QStringLiteral("0"),
                                  QStringLiteral("--format"),
                                  QStringLiteral("csv"),
                                  query};
  const QueryRun remote =
      RunQuery(m_dir.path(), remoteArgs, QByteArray(kPassword) + "\n", peer.certificate());
  EXPECT_EQ(remote.exitCode, 0) << remote.err.toStdString();
  EXPECT_EQ(remote.out, local.out);
  EXPECT_TRUE(remote.err.isEmpty()) << remote.err.toStdString();

  const QueryRun wrong = RunQuery(m_dir.path(), remoteArgs, "guess\n", peer.certificate());
  EXPECT_EQ(wrong.exitCode, 3);
  EXPECT_TRUE(wrong.err.contains("did not accept the user name")) << wrong.err.toStdString();
  EXPECT_FALSE(wrong.err.contains("guess"));
  // Neither password reached a file of the runs' home, settings or working folder.
  for (QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
       it.hasNext();) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains(QByteArray(kPassword)) || bytes.contains("guess"))
        << file.fileName().toStdString();
  }

  const QueryRun path = RunQuery(m_dir.path(),
                                 {QStringLiteral("--computer"), QStringLiteral("./Logs"),
                                  QStringLiteral("--user"), QStringLiteral("bob"), query},
                                 {}, {});
  EXPECT_EQ(path.exitCode, 1);
  EXPECT_TRUE(path.err.contains("--user goes with a remote computer")) << path.err.toStdString();
  const QueryRun fdAlone = RunQuery(m_dir.path(),
                                    {QStringLiteral("--computer"), peer.computer(),
                                     QStringLiteral("--password-fd"), QStringLiteral("0"), query},
                                    {}, {});
  EXPECT_EQ(fdAlone.exitCode, 1);
  // A bare name is a host, even where a folder of that name is beside it; the error says how
  // to name the folder.
  const QueryRun bare =
      RunQuery(m_dir.path(), {QStringLiteral("--computer"), QStringLiteral("Logs"), query}, {}, {});
  EXPECT_EQ(bare.exitCode, 3);
  EXPECT_TRUE(bare.err.contains("write it as \"./Logs\"")) << bare.err.toStdString();
}

// A password login is gss-ntlmssp's NTLM mechanism, over HTTPS and over plain HTTP; where the
// GSS-API has none, the message says what to install, and a listener over HTTPS that offers only
// Basic is still read. GSS_MECH_CONFIG names the file the GSS-API reads its mechanisms from in
// place of /etc/gss/mech and /etc/gss/mech.d, so an empty one hides gss-ntlmssp from one run; a
// process keeps the mechanisms it has loaded, so the run is a process of its own.
TEST_F(WsmanPeerTest, APasswordLoginWithoutTheNtlmMechanismSaysWhatToInstall) {
  CORVANE_REQUIRE_HTTP_PEER();
  const QString noMechanisms = m_dir.filePath(QStringLiteral("mech"));
  QFile file(noMechanisms);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const QByteArray password = QByteArray(kPassword) + "\n";
  for (const bool http : {false, true}) {
    SCOPED_TRACE(http ? "HTTP with message encryption" : "HTTPS");
    Peer peer;
    ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, PeerOptions(http)));
    const QStringList args = {QStringLiteral("--computer"),     peer.computer(),
                              QStringLiteral("--user"),         QString::fromUtf8(kAccount),
                              QStringLiteral("--password-fd"),  QStringLiteral("0"),
                              QString::fromLatin1(kApplication)};

    const QueryRun hidden = RunQuery(m_dir.path(), args, password, peer.certificate(),
                                     {{QStringLiteral("GSS_MECH_CONFIG"), noMechanisms}});
    EXPECT_EQ(hidden.exitCode, 3);
    EXPECT_TRUE(hidden.err.contains("this computer's GSS-API has no NTLM mechanism"))
        << hidden.err.toStdString();
    EXPECT_TRUE(hidden.err.contains("Install the gss-ntlmssp package")) << hidden.err.toStdString();
    EXPECT_TRUE(peer.Printed(http ? "LOGIN" : "BINDING").isEmpty());

    // The same run with the system's mechanisms logs in: the empty file hid gss-ntlmssp alone.
    const QueryRun shown = RunQuery(m_dir.path(), args, password, peer.certificate());
    EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_FALSE(peer.Printed(http ? "LOGIN NTLM WINDOM\\alice" : "BINDING ok NTLM").isEmpty());
    EXPECT_EQ(peer.Printed("CLEAR"), QList<QByteArray>());
  }
  Peer basicOnly;
  ASSERT_NO_FATAL_FAILURE(basicOnly.Start(m_logs, {QStringLiteral("--mode=basic-only")}));
  const QueryRun basic = RunQuery(
      m_dir.path(),
      {QStringLiteral("--computer"), basicOnly.computer(), QStringLiteral("--user"),
       QString::fromUtf8(kAccount), QStringLiteral("--password-fd"), QStringLiteral("0"),
       QStringLiteral("--format"), QStringLiteral("jsonl"), QString::fromLatin1(kApplication)},
      password, basicOnly.certificate(), {{QStringLiteral("GSS_MECH_CONFIG"), noMechanisms}});
  EXPECT_EQ(basic.exitCode, 0) << basic.err.toStdString();
  EXPECT_EQ(basic.out.count('\n'), 60) << basic.out.toStdString();
}

// The sample logs, served by the peer, list as the folder lists them.
TEST(WsmanPeerSamples, TheRemoteListOfEachSampleLogIsTheFolderListRowForRow) {
  CORVANE_REQUIRE_SAMPLES(samples);
  CORVANE_REQUIRE_PEER();
  QTemporaryDir dir;
  const QString logs = dir.filePath(QStringLiteral("Logs"));
  ASSERT_TRUE(QDir().mkpath(logs));
  for (const auto& [file, name] :
       {std::pair{"Application_no_crc32.evtx", "Application"},
        std::pair{"2-vss_7-System.evtx", "System"}, std::pair{"security.evtx", "Security"}}) {
    ASSERT_TRUE(QFile::link(samples + u'/' + QLatin1StringView(file),
                            logs + u'/' + QLatin1StringView(name) + QStringLiteral(".evtx")));
  }
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(peer.Start(logs));
  for (const char* log : {"Application", "System", "Security"}) {
    const QString query =
        QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='%1'").arg(log);
    SCOPED_TRACE(log);
    const Walk local = WalkFolder(logs, query);
    ASSERT_FALSE(local.error);
    const Walk remote = WalkQuery(*Remote(peer), peer.computer(), query);
    ASSERT_FALSE(remote.error) << remote.error->Describe().toStdString();
    ASSERT_EQ(remote.objects.size(), local.objects.size());
    for (qsizetype i = 0; i < local.objects.size(); ++i) {
      ASSERT_EQ(remote.objects[i].toStdString(), local.objects[i].toStdString()) << "row " << i;
    }
  }
}

// The peer is held to Debian's WinRM client: an NTLM login over HTTPS, and over plain HTTP with
// its message encryption (its own NTLM and sealing, not the GSS-API's), and an Enumerate of ours
// answered with objects our reader reads.
TEST_F(WsmanPeerTest, AnIndependentWinrmClientLogsInAndReadsThePeersAnswer) {
  QProcess probe;
  probe.start(QString::fromLatin1(kPython), {QStringLiteral("-c"), QStringLiteral("import winrm")});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
    GTEST_SKIP() << "python3-winrm is not installed";
  }
  // The client hashes passwords with MD4, which OpenSSL 3 keeps in its legacy provider.
  const QString openSslConfig = m_dir.filePath(QStringLiteral("openssl.cnf"));
  QFile config(openSslConfig);
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(
      "openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n"
      "[provider_sect]\ndefault = default_sect\nlegacy = legacy_sect\n"
      "[default_sect]\nactivate = 1\n[legacy_sect]\nactivate = 1\n");
  config.close();
  for (const bool http : Transports()) {
    SCOPED_TRACE(http ? "HTTP with message encryption" : "HTTPS");
    Peer peer;
    ASSERT_NO_FATAL_FAILURE(peer.Start(m_logs, PeerOptions(http)));
    RequestHeader header;
    header.to = http ? peer.computer()
                     : QStringLiteral("https://") + peer.computer() + QStringLiteral("/wsman");
    header.resourceUri = ResourceUriFor(u"root\\cimv2");
    header.messageId = NewMessageId();
    const Result<QByteArray> enumerate =
        EnumerateEnvelope(header, QString::fromLatin1(kApplication), 100);
    ASSERT_TRUE(enumerate.ok());
    const QString envelopeFile = m_dir.filePath(QStringLiteral("enumerate.xml"));
    QFile file(envelopeFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(enumerate.value());
    file.close();

    const QString script = QStringLiteral(
        "import sys, winrm.protocol\n"
        "if sys.argv[1].startswith('https:'):\n"
        "    p = winrm.protocol.Protocol(endpoint=sys.argv[1], transport='ntlm',"
        " username=sys.argv[2], password=sys.argv[3], server_cert_validation='validate',"
        " ca_trust_path=sys.argv[4])\n"
        "else:\n"
        "    p = winrm.protocol.Protocol(endpoint=sys.argv[1], transport='ntlm',"
        " username=sys.argv[2], password=sys.argv[3], message_encryption='always')\n"
        "sys.stdout.buffer.write(p.send_message(open(sys.argv[5], 'rb').read()))\n");
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OPENSSL_CONF"), openSslConfig);
    client.setProcessEnvironment(environment);
    client.start(QString::fromLatin1(kPython),
                 {QStringLiteral("-c"), script, header.to, QString::fromUtf8(kAccount),
                  QString::fromUtf8(kPassword), peer.certificate(), envelopeFile});
    ASSERT_TRUE(client.waitForFinished(60000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();

    ResponseReader reader(EventClass::NTLogEvent, QStringLiteral("peer"));
    reader.AddData(client.readAllStandardOutput());
    reader.EndOfData();
    QStringList remote;
    ResponseReader::Step step;
    while ((step = reader.Next()) == ResponseReader::Step::Item) {
      remote.append(testing::DescribeObject(reader.item()));
    }
    ASSERT_EQ(step, ResponseReader::Step::Done) << reader.error().message.toStdString();
    EXPECT_TRUE(reader.endOfSequence());
    EXPECT_EQ(remote, WalkFolder(m_logs, QString::fromLatin1(kApplication)).objects);
    if (http) {
      EXPECT_FALSE(peer.Printed("LOGIN NTLM WINDOM\\alice").isEmpty());
      EXPECT_EQ(peer.Printed("CLEAR"), QList<QByteArray>());
    }
  }
}

}  // namespace
}  // namespace corvane::wsman
