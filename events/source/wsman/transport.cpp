// libcurl's multi interface drives each request, so that Interrupt can wake a wait on the
// network at once (curl_multi_wakeup). One easy handle is kept for the whole enumeration: its
// connection stays open between requests, and an NTLM login (and over HTTP, the session that
// seals the messages) belongs to the connection.
#include "events/source/wsman/transport.h"

#include "events/source/wsman/gsssession.h"
#include "events/source/wsman/sealedbody.h"

#include <QFileInfo>

#include <curl/curl.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane::wsman {

// What the GSS-API calls of a transport share with it: each call's thread holds it, so a call
// an interrupt left behind finishes into it after the transport is gone.
struct GssWait {
  std::mutex lock;
  std::condition_variable changed;  // a call ended, or the transport was interrupted
};

// A login's first step: the session and the token it sends first.
struct GssStart {
  std::shared_ptr<GssSession> session;
  QByteArray token;
};

struct Transport::Answer {
  long status = 0;
  QStringList offers;  // the WWW-Authenticate values of the last answer
  QByteArray contentType;
  QByteArray otherBody;  // the start of a body that is no SOAP answer, for messages
  qint64 bytes = 0;
  long newConnections = 0;
  qint64 limit = 0;
  const std::function<void(QByteArrayView)>* sink = nullptr;
};

namespace {

CURLM* Multi(void* p) {
  return static_cast<CURLM*>(p);
}
CURL* Easy(void* p) {
  return static_cast<CURL*>(p);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Transport::Answer*>(user);
  const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
  if (line.startsWith("HTTP/")) {
    // A new answer (after a 100 Continue, or the next round of a login): forget the last.
    answer->offers.clear();
    answer->contentType.clear();
    const QList<QByteArray> parts = line.split(' ');
    answer->status = parts.size() > 1 ? parts[1].toLong() : 0;
  } else if (line.toLower().startsWith("www-authenticate:")) {
    answer->offers.append(QString::fromLatin1(line.mid(17).trimmed()));
  } else if (line.toLower().startsWith("content-type:")) {
    answer->contentType = line.mid(13).trimmed();
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Transport::Answer*>(user);
  const qsizetype length = qsizetype(size * count);
  answer->bytes += length;
  if (answer->bytes > answer->limit) {
    return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
  }
  if (answer->status == 200 || answer->status == 500) {
    if (answer->sink) {
      (*answer->sink)(QByteArrayView(data, length));
    }
  } else if (answer->otherBody.size() < 4096) {
    answer->otherBody.append(data, qMin(length, 4096 - answer->otherBody.size()));
  }
  return size * count;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The token of the first offer of `scheme` ("Negotiate TlRMTVNT..."), empty when it has none.
std::optional<QByteArray> OfferToken(const QStringList& offers, QStringView scheme) {
  for (const QString& offer : offers) {
    const QStringView view(offer);
    if (view.startsWith(scheme, Qt::CaseInsensitive) &&
        (view.size() == scheme.size() || view[scheme.size()] == u' ')) {
      return QByteArray::fromBase64(view.mid(scheme.size()).trimmed().toLatin1());
    }
  }
  return std::nullopt;
}

bool Offers(const QStringList& offers, QStringView scheme) {
  return OfferToken(offers, scheme).has_value();
}

}  // namespace

Transport::Transport(QString computer, Endpoint endpoint, Login login, TransportOptions options)
    : m_computer(std::move(computer)),
      m_endpoint(std::move(endpoint)),
      m_login(std::move(login)),
      m_options(std::move(options)),
      m_gssWait(std::make_shared<GssWait>()),
      m_certificateCheck(m_options.trustedCertificate) {
  GlobalInit();
  m_mode = m_login.user.isEmpty() ? Mode::Kerberos : Mode::Ntlm;
  m_multi = curl_multi_init();
  m_easy = curl_easy_init();
  CURL* easy = Easy(m_easy);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  m_certificateCheck.Install(easy);
  // OpenSSL's own variable for the file of trusted certificates, where someone has set it.
  const QString caFile =
      m_options.caFile.isEmpty() ? qEnvironmentVariable("SSL_CERT_FILE") : m_options.caFile;
  if (!caFile.isEmpty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.toLocal8Bit().constData());
  }
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(m_options.requestTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Microsoft WinRM Client");
  curl_multi_setopt(Multi(m_multi), CURLMOPT_MAXCONNECTS, 1L);
  ApplyEndpoint();
}

bool Transport::Probing() const {
  return m_endpoint.httpFallbackPort > 0 && m_loginUsed.isEmpty();
}

void Transport::ApplyConnectTimeout() {
  curl_easy_setopt(
      Easy(m_easy), CURLOPT_CONNECTTIMEOUT_MS,
      long(Probing() ? std::min(m_options.connectTimeoutMs, m_options.bareNameHttpsConnectMs)
                     : m_options.connectTimeoutMs));
}

void Transport::ApplyEndpoint() {
  CURL* easy = Easy(m_easy);
  curl_easy_setopt(easy, CURLOPT_URL, m_endpoint.Url().toUtf8().constData());
  ApplyConnectTimeout();
  // Every login is ours, in headers, through the GSS-API, whose tokens carry the channel
  // binding (libcurl's own Negotiate of Debian 12 sends none); Basic only where Post allows it.
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_NONE));
  curl_easy_setopt(easy, CURLOPT_USERPWD, nullptr);
  curl_easy_setopt(easy, CURLOPT_USERNAME, nullptr);
  curl_easy_setopt(easy, CURLOPT_PASSWORD, nullptr);
}

void Transport::LoggedIn(const QString& login) {
  m_authenticated = true;
  if (m_loginUsed.isEmpty()) {
    m_loginUsed = login;
    ApplyConnectTimeout();  // the listener is known now: a reconnection waits the full time
    if (m_onLoggedIn) {
      m_onLoggedIn(m_endpoint, m_loginUsed);
    }
  }
}

Transport::~Transport() {
  curl_easy_cleanup(Easy(m_easy));
  curl_multi_cleanup(Multi(m_multi));
}

void Transport::Interrupt() {
  m_interrupted.store(true, std::memory_order_relaxed);
  {
    // Taken once, so that a wait between its check of the flag and its sleep is woken too.
    std::lock_guard lock(m_gssWait->lock);
  }
  m_gssWait->changed.notify_all();
  curl_multi_wakeup(Multi(m_multi));
}

template <typename T>
Result<T> Transport::RunGss(std::function<Result<T>()> call) {
  if (interrupted()) {
    return Stopped();
  }
  auto result = std::make_shared<std::optional<Result<T>>>();
  std::thread([wait = m_gssWait, result, call = std::move(call)] {
    Result<T> outcome = call();
    std::lock_guard lock(wait->lock);
    result->emplace(std::move(outcome));
    wait->changed.notify_all();
  }).detach();
  std::unique_lock lock(m_gssWait->lock);
  m_gssWait->changed.wait(lock, [&] { return result->has_value() || interrupted(); });
  if (!result->has_value()) {
    return Stopped();
  }
  return std::move(**result);
}

void Transport::Resume(int timeoutMs) {
  // A connection an interrupt closed is found out by its 401, which logs in again.
  m_interrupted.store(false, std::memory_order_relaxed);
  curl_easy_setopt(Easy(m_easy), CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
  curl_easy_setopt(Easy(m_easy), CURLOPT_TIMEOUT_MS, long(timeoutMs));
}

Status Transport::Send(const QByteArray& envelope, const QByteArray& authorization,
                       const std::function<void(QByteArrayView)>* body, Answer& answer,
                       const QByteArray& contentType) {
  CURL* easy = Easy(m_easy);
  answer = Answer();
  answer.sink = body;
  answer.limit = m_options.maxAnswerBytes;
  curl_slist* headers = nullptr;
  const QByteArray type =
      "Content-Type: " +
      (contentType.isEmpty() ? QByteArray("application/soap+xml;charset=UTF-8") : contentType);
  headers = curl_slist_append(headers, type.constData());
  headers = curl_slist_append(headers, "Expect:");  // no wait for a 100 Continue
  if (!authorization.isEmpty()) {
    headers = curl_slist_append(headers, ("Authorization: " + authorization).constData());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, envelope.constData());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope.size()));
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

  CURLM* multi = Multi(m_multi);
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done && !interrupted()) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    if (!done) {
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
  long osErrno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
  m_refused = result == CURLE_COULDNT_CONNECT && osErrno == ECONNREFUSED;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &answer.newConnections);
  curl_off_t connected = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
  long requestBytes = 0;
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes);
  m_unanswered = (result == CURLE_OPERATION_TIMEDOUT ||
                  (result == CURLE_COULDNT_CONNECT && osErrno == ETIMEDOUT)) &&
                 connected <= 0 && requestBytes <= 0;
  curl_multi_remove_handle(multi, easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);

  if (interrupted()) {
    return Stopped();
  }
  if (result != CURLE_OK) {
    // A reused connection reports no connect time but sent a request; a connection never
    // made did neither.
    return TransferError(result, QString::fromUtf8(errorText), osErrno,
                         connected > 0 || requestBytes > 0);
  }
  return {};
}

Error Transport::TransferError(int curlCode, const QString& curlText, long osErrno,
                               bool connected) const {
  const QString port = QString::number(m_endpoint.port);
  const QString reason =
      curlText.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode))) : curlText;
  switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Error{
          ErrorCode::Unreachable,
          QStringLiteral("The computer name \"%1\" could not be found.").arg(m_endpoint.host),
          QFileInfo::exists(m_computer)
              ? QStringLiteral("To read the folder or file \"%1\" here, write it as "
                               "\"./%1\".")
                    .arg(m_computer)
              : QStringLiteral("Check the spelling, or write the computer's full DNS "
                               "name (win1.example.org) or its IP address.")};
    case CURLE_COULDNT_CONNECT:
      if (osErrno == ECONNREFUSED && m_silentHttpsPort > 0) {
        // A bare name: the HTTPS port did not answer, the HTTP port is closed.
        return Error{
            ErrorCode::Unreachable,
            QStringLiteral("%1 did not answer on port %2 and refused the connection on port %3: "
                           "no WinRM listener could be reached.")
                .arg(m_computer, QString::number(m_silentHttpsPort), port),
            QStringLiteral("Check that WinRM listens on %1 (on that computer: winrm quickconfig "
                           "sets up HTTP on port %2) and that its firewall lets that port in.")
                .arg(m_computer, port)};
      }
      if (osErrno == ECONNREFUSED && m_refusedHttpsPort > 0) {
        // A bare name: neither of WinRM's listeners is there.
        return Error{
            ErrorCode::Unreachable,
            QStringLiteral("%1 refused the connection on ports %2 and %3: nothing listens there.")
                .arg(m_computer, QString::number(m_refusedHttpsPort), port),
            QStringLiteral("Check that WinRM listens on %1 (on that computer: winrm quickconfig "
                           "sets up HTTP on port %2) and that its firewall lets that port in.")
                .arg(m_computer, port)};
      }
      if (osErrno == ECONNREFUSED) {
        return Error{
            ErrorCode::Unreachable,
            QStringLiteral("%1 refused the connection on port %2: nothing listens there.")
                .arg(m_computer, port),
            QStringLiteral("Check that WinRM listens over %1 on %2 (on that computer: "
                           "winrm quickconfig%3) and that its firewall lets port %4 in.")
                .arg(m_endpoint.https ? QStringLiteral("HTTPS") : QStringLiteral("HTTP"),
                     m_computer, m_endpoint.https ? QStringLiteral(" -transport:https") : QString(),
                     port)};
      }
      if (osErrno == ETIMEDOUT) {
        break;
      }
      if (osErrno == EHOSTUNREACH || osErrno == ENETUNREACH) {
        // libcurl words these only as "Couldn't connect"; the system's words say where it ends.
        return Error{ErrorCode::Unreachable,
                     QStringLiteral("%1 cannot be reached: this computer has no route to it (%2).")
                         .arg(m_computer, qt_error_string(int(osErrno))),
                     QStringLiteral("Check that the computer is on and connected to the network, "
                                    "and that this computer's network leads to it (a VPN, a "
                                    "gateway).")};
      }
      return Error{ErrorCode::Unreachable,
                   QStringLiteral("%1 cannot be reached: %2%3.")
                       .arg(m_computer, reason,
                            osErrno ? QStringLiteral(" (") + qt_error_string(int(osErrno)) + u')'
                                    : QString()),
                   QStringLiteral("Check that the computer is on and connected to the network, "
                                  "and that this computer has a route to it.")};
    case CURLE_OPERATION_TIMEDOUT:
      if (connected) {
        return Error{ErrorCode::Unreachable,
                     QStringLiteral("%1 did not answer within %2 seconds.")
                         .arg(m_computer)
                         .arg(m_options.requestTimeoutMs / 1000.0),
                     QStringLiteral("The computer may be very busy; try again later.")};
      }
      break;
    case CURLE_PEER_FAILED_VERIFICATION: {
      const QString& seen = m_certificateCheck.seen();
      Error error{
          ErrorCode::UntrustedCertificate,
          m_certificateCheck.trusted().isEmpty()
              ? QStringLiteral("The certificate of %1 is not trusted: %2.").arg(m_computer, reason)
              : QStringLiteral("%1 showed another certificate than the one trusted for "
                               "it.")
                    .arg(m_computer),
          seen.isEmpty() ? QString()
                         : QStringLiteral("Its SHA-256 fingerprint is %1. Trust it only if that "
                                          "computer's listener shows the same fingerprint. ")
                               .arg(seen)};
      error.help += QStringLiteral(
          "Corvane's window asks whether to trust it for this computer alone when it connects "
          "(Connect > Remote Computer...), and corvane-query trusts what the window trusted. A "
          "certificate issued "
          "for this name by an authority this computer trusts needs no such check: add that "
          "authority's certificate to the system's store (/usr/local/share/ca-certificates, "
          "then update-ca-certificates).");
      error.certificate = seen;
      return error;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      return Error{ErrorCode::Unreachable,
                   QStringLiteral("No secure connection could be made with %1 on port %2: %3.")
                       .arg(m_computer, port, reason),
                   QStringLiteral("Check that the port is WinRM's HTTPS listener (5986 unless "
                                  "changed).")};
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return Error{ErrorCode::Unreachable,
                   QStringLiteral("The connection to %1 was closed before its answer was "
                                  "complete: %2.")
                       .arg(m_computer, reason),
                   QStringLiteral("Load the log again; if this repeats, the computer or the "
                                  "network between may be restarting.")};
    case CURLE_WRITE_ERROR:
      return Error{ErrorCode::DamagedData,
                   QStringLiteral("%1 sent an answer larger than %2 MB, which is no "
                                  "WS-Management answer.")
                       .arg(m_computer)
                       .arg(m_options.maxAnswerBytes / (1024 * 1024))};
    default:
      return Error{ErrorCode::Io,
                   QStringLiteral("Talking to %1 failed: %2.").arg(m_computer, reason)};
  }
  return Error{ErrorCode::Unreachable,
               QStringLiteral("No connection could be made to %1 on port %2 within %3 seconds.")
                   .arg(m_computer, port)
                   .arg(m_options.connectTimeoutMs / 1000.0),
               QStringLiteral("Check that the computer is on and that no firewall drops "
                              "connections to port %1.")
                   .arg(port)};
}

Error Transport::LoginRefused() const {
  if (m_mode == Mode::Kerberos) {
    return Error{ErrorCode::LoginRefused,
                 QStringLiteral("%1 did not accept a Kerberos login.").arg(m_computer),
                 QStringLiteral("Get a Kerberos ticket first (kinit user@REALM) and name the "
                                "computer by its full DNS name; corvane-query --user NAME logs "
                                "in with a password instead.")};
  }
  return Error{ErrorCode::LoginRefused,
               QStringLiteral("%1 did not accept the user name \"%2\" with that password.")
                   .arg(m_computer, m_login.user),
               QStringLiteral("Check the password and the user name (DOMAIN\\user, user@REALM or, "
                              "for an account of that computer, its own name\\user).")};
}

Error Transport::Stopped() const {
  return Error{ErrorCode::Io, QStringLiteral("Reading from %1 was stopped.").arg(m_computer)};
}

Error Transport::HttpError(const Answer& answer) const {
  const QString text = QString::fromUtf8(answer.otherBody).simplified().left(200);
  switch (answer.status) {
    case 401:
      return LoginRefused();
    case 403:
      return Error{ErrorCode::AccessDenied,
                   QStringLiteral("%1 refused access (HTTP 403).").arg(m_computer),
                   QStringLiteral("The account may not use WinRM on that computer: it must be "
                                  "one of its administrators or of its Remote Management Users.")};
    case 404:
      return Error{ErrorCode::NotFound,
                   QStringLiteral("%1 has no WS-Management service at %2 (HTTP 404).")
                       .arg(m_computer, m_endpoint.path),
                   QStringLiteral("Leave the address's path out, or write /wsman.")};
    case 503:
      return Error{ErrorCode::Unreachable,
                   QStringLiteral("The WS-Management service of %1 is not available (HTTP 503).")
                       .arg(m_computer),
                   QStringLiteral("Start the Windows Remote Management service on that computer.")};
    default:
      return Error{ErrorCode::Io,
                   QStringLiteral("%1 answered with HTTP %2%3")
                       .arg(m_computer)
                       .arg(answer.status)
                       .arg(text.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + text)};
  }
}

Status Transport::Post(const QByteArray& envelope,
                       const std::function<void(QByteArrayView)>& body) {
  if (interrupted()) {
    return Stopped();
  }
  if (!m_endpoint.https) {
    return PostSealed(envelope, body);
  }
  Status status = PostOverHttps(envelope, body);
  if (status || !(m_refused || m_unanswered) || !Probing() || interrupted()) {
    return status;
  }
  // A bare name, and nothing listens on the HTTPS port, or nothing answers there (a firewall
  // drops what it has no rule for): WinRM's HTTP listener, which is what a default set-up has.
  // The envelope names the address it goes to.
  const QByteArray writtenTo = "<a:To>" + m_endpoint.Url().toUtf8() + "</a:To>";
  (m_refused ? m_refusedHttpsPort : m_silentHttpsPort) = m_endpoint.port;
  m_endpoint.https = false;
  m_endpoint.port = m_endpoint.httpFallbackPort;
  m_endpoint.httpFallbackPort = 0;
  ApplyEndpoint();
  QByteArray moved = envelope;
  moved.replace(writtenTo, "<a:To>" + m_endpoint.Url().toUtf8() + "</a:To>");
  return PostSealed(moved, body);
}

Status Transport::PostOverHttps(const QByteArray& envelope,
                                const std::function<void(QByteArrayView)>& body) {
  Answer answer;
  bool loggedInAgain = false;
  for (int round = 0; round < 3; ++round) {
    if (m_mode != Mode::Basic && !m_authenticated) {
      // The login's last post carries the envelope, and `answer` is then the envelope's.
      if (Status status = LogInOverHttps(envelope, body, answer); !status) {
        return status;
      }
      if (m_mode == Mode::Basic) {
        continue;  // the listener offers nothing else
      }
    } else {
      if (m_mode == Mode::Basic) {
        CURL* easy = Easy(m_easy);
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_login.user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_login.password.bytes().c_str());
      }
      if (Status sent = Send(envelope, QByteArray(), &body, answer); !sent) {
        return sent;
      }
      if (answer.status == 401 && m_mode != Mode::Basic && !loggedInAgain) {
        m_authenticated = false;  // a new connection: log in again
        loggedInAgain = true;
        continue;
      }
      if (answer.status != 401 && m_mode == Mode::Basic) {
        LoggedIn(QStringLiteral("Basic"));
      }
    }
    if (answer.status == 200 || answer.status == 500) {
      return {};
    }
    return HttpError(answer);
  }
  return HttpError(answer);
}

Result<GssStart> Transport::StartGss(GssSession::Purpose purpose) {
  // Without a ticket for the service, this asks the KDC for one.
  return RunGss<GssStart>([host = m_endpoint.host, user = m_login.user, password = m_login.password,
                           computer = m_computer,
                           purpose = std::move(purpose)]() -> Result<GssStart> {
    QByteArray token;
    Result<std::unique_ptr<GssSession>> session =
        GssSession::Start(host, user, password, computer, purpose, token);
    if (!session) {
      return session.error();
    }
    return GssStart{std::move(session.value()), std::move(token)};
  });
}

Result<QByteArray> Transport::StepGss(const QByteArray& offer) {
  Result<QByteArray> next =
      RunGss<QByteArray>([session = m_gss, offer] { return session->Step(offer); });
  if (!next && interrupted()) {
    m_gss.reset();  // the step left behind still works on it
  }
  return next;
}

Error Transport::ClosedInTheLogin() const {
  // A login belongs to the connection of its challenge; a new one has to start over.
  return Error{
      ErrorCode::Unreachable,
      QStringLiteral("%1 closed the connection in the middle of the login.").arg(m_computer)};
}

Error Transport::GssRefused(const Error& failure) const {
  if (m_mode == Mode::Kerberos && failure.code == ErrorCode::AccessDenied) {
    Error error = LoginRefused();
    error.message = failure.message;
    return error;
  }
  return failure;
}

Status Transport::LogInOverHttps(const QByteArray& envelope,
                                 const std::function<void(QByteArrayView)>& body, Answer& answer) {
  m_gss.reset();
  if (m_mode == Mode::Kerberos) {
    // The ticket's first token already carries the channel binding, which needs the
    // listener's certificate: the envelope goes first without a login, and a listener that
    // wants one answers with its offers.
    if (Status sent = Send(envelope, QByteArray(), &body, answer); !sent) {
      return sent;
    }
    if (answer.status != 401) {
      LoggedIn(QStringLiteral("Kerberos"));
      return {};
    }
    if (!Offers(answer.offers, u"Negotiate")) {
      return LoginRefused();
    }
  }
  GssSession::Purpose purpose;
  purpose.sealing = false;  // TLS encrypts
  purpose.channelBinding = m_certificateCheck.channelBinding();
  Result<GssStart> started = StartGss(purpose);
  if (!started) {
    if (interrupted() || m_mode == Mode::Kerberos) {
      return GssRefused(started.error());
    }
    // Nothing has gone to the computer yet: a name or a network that fails is told first, and
    // a listener that offers only Basic needs no mechanism.
    if (Status reached = Send(QByteArray(), QByteArray(), nullptr, answer); !reached) {
      return reached;
    }
    if (answer.status != 401 && answer.status != 200) {
      return HttpError(answer);
    }
    if (answer.status == 401 && !Offers(answer.offers, u"Negotiate") &&
        !Offers(answer.offers, u"NTLM") && Offers(answer.offers, u"Basic")) {
      m_mode = Mode::Basic;
      return {};
    }
    return started.error();
  }
  m_gss = std::move(started.value().session);
  QByteArray token = std::move(started.value().token);
  // WinRM carries NTLM in "Negotiate", other servers in "NTLM", and a few offer only Basic:
  // what the listener offers is learnt from its answer to the first token.
  QString scheme = QStringLiteral("Negotiate");
  for (int round = 0; round < 8; ++round) {
    // The last token carries the envelope (NTLM's, which answers the challenge); a login that
    // still waits for the service's last word (Kerberos's mutual proof) posts without it.
    const bool last = m_gss->complete();
    if (Status sent =
            Send(last ? envelope : QByteArray(), scheme.toLatin1() + ' ' + token.toBase64(),
                 last ? &body : nullptr, answer);
        !sent) {
      return sent;
    }
    if (round > 0 && answer.newConnections > 0) {
      return ClosedInTheLogin();
    }
    const std::optional<QByteArray> offer = OfferToken(answer.offers, scheme);
    if (answer.status == 401 && round == 0 && !offer) {
      if (m_mode == Mode::Ntlm && scheme == u"Negotiate" && Offers(answer.offers, u"NTLM")) {
        scheme = QStringLiteral("NTLM");
        --round;  // the same first token, in the scheme offered
        continue;
      }
      if (m_mode == Mode::Ntlm && !Offers(answer.offers, u"Negotiate") &&
          Offers(answer.offers, u"Basic")) {
        m_gss.reset();
        m_mode = Mode::Basic;
        return {};
      }
      return LoginRefused();
    }
    if (last) {
      if (answer.status == 401) {
        return LoginRefused();
      }
      break;
    }
    if (answer.status != 200 && answer.status != 401) {
      return HttpError(answer);
    }
    if (!offer || offer->isEmpty()) {
      if (answer.status == 401) {
        return LoginRefused();  // a token refused
      }
      // A listener that lets the login's first step through without its last word.
      return Error{ErrorCode::LoginRefused,
                   QStringLiteral("%1 ended the login before it was complete.").arg(m_computer),
                   QStringLiteral("Check that %1 is the WinRM listener of that computer.")
                       .arg(m_endpoint.Url())};
    }
    // The connection is known now, and so is the binding of the token that answers it.
    m_gss->SetChannelBinding(m_certificateCheck.channelBinding());
    Result<QByteArray> next = StepGss(*offer);
    if (!next) {
      return interrupted()          ? next.error()
             : answer.status == 401 ? LoginRefused()
                                    : GssRefused(next.error());
    }
    token = std::move(next.value());
    if (answer.status == 200) {
      if (!m_gss->complete()) {
        return LoginRefused();
      }
      // The service's last word completed the login: the envelope goes on its own.
      m_authenticated = true;
      if (Status sent = Send(envelope, QByteArray(), &body, answer); !sent) {
        return sent;
      }
      if (answer.status == 401) {
        return LoginRefused();
      }
      break;
    }
    if (token.isEmpty()) {
      return LoginRefused();
    }
  }
  if (!m_gss->complete()) {
    return LoginRefused();
  }
  if (m_mode == Mode::Kerberos) {
    LoggedIn(QStringLiteral("Kerberos"));
  } else {
    LoggedIn(scheme + QStringLiteral(" (NTLM)"));
  }
  return {};
}

Status Transport::LogInWithGss(Answer& answer) {
  m_gss.reset();
  Result<GssStart> started = StartGss(GssSession::Purpose{});
  if (!started) {
    if (interrupted()) {
      return started.error();
    }
    // Nothing has gone to the computer yet. Over HTTPS a name that does not resolve, a
    // computer that cannot be reached or a listener that is no WS-Management service is found
    // before any login, so the same is asked here first: an empty post without a login, which
    // a listener answers with its offers.
    if (Status reached = Send(QByteArray(), QByteArray(), nullptr, answer); !reached) {
      return reached;
    }
    if (answer.status != 401 && answer.status != 200) {
      return HttpError(answer);
    }
    return GssRefused(started.error());
  }
  m_gss = std::move(started.value().session);
  QByteArray token = std::move(started.value().token);
  // The login's posts carry no envelope: the service answers them with its next token, and
  // the envelope goes once it can be sealed.
  for (int round = 0; round < 8; ++round) {
    if (Status sent = Send(QByteArray(), "Negotiate " + token.toBase64(), nullptr, answer); !sent) {
      return sent;
    }
    if (round > 0 && answer.newConnections > 0) {
      return ClosedInTheLogin();
    }
    const std::optional<QByteArray> offer = OfferToken(answer.offers, u"Negotiate");
    if (answer.status == 401 && round == 0 && !offer) {
      if (Offers(answer.offers, u"Basic")) {
        return Error{ErrorCode::AccessDenied,
                     QStringLiteral("%1 offers only Basic logins over HTTP, which would send the "
                                    "password in the clear; it was not sent.")
                         .arg(m_computer),
                     QStringLiteral("Use WinRM's HTTPS listener (https://%1:5986/wsman), or let "
                                    "the computer accept Negotiate logins (winrm set "
                                    "winrm/config/service/auth @{Negotiate=\"true\"}).")
                         .arg(m_endpoint.host)};
      }
      return LoginRefused();
    }
    if (answer.status != 200 && answer.status != 401) {
      return HttpError(answer);
    }
    if (offer && !offer->isEmpty() && !m_gss->complete()) {
      Result<QByteArray> next = StepGss(*offer);
      if (!next) {
        return answer.status == 401 && !interrupted() ? LoginRefused() : next.error();
      }
      token = std::move(next.value());
    } else if (answer.status == 401) {
      return LoginRefused();  // a token refused, or the last one
    }
    if (answer.status == 200) {
      if (!m_gss->complete()) {
        // A listener that lets a login's first step through has no session to seal with.
        return Error{ErrorCode::AccessDenied,
                     QStringLiteral("%1 answered over HTTP before the login was complete, so "
                                    "nothing could be encrypted; the request was not sent.")
                         .arg(m_computer),
                     QStringLiteral("Check that %1 is the WinRM listener of that computer.")
                         .arg(m_endpoint.Url())};
      }
      LoggedIn(m_gss->mechanism() == GssSession::Mechanism::Kerberos
                   ? QStringLiteral("Negotiate (Kerberos)")
                   : QStringLiteral("Negotiate (NTLM)"));
      return {};
    }
    if (token.isEmpty()) {
      return LoginRefused();
    }
  }
  return LoginRefused();
}

Status Transport::PostSealed(const QByteArray& envelope,
                             const std::function<void(QByteArrayView)>& body) {
  Answer answer;
  QByteArray reply;
  const std::function<void(QByteArrayView)> collect = [&reply](QByteArrayView bytes) {
    reply.append(bytes.data(), bytes.size());
  };
  for (int round = 0; round < 2; ++round) {
    if (!m_authenticated || !m_gss) {
      if (Status status = LogInWithGss(answer); !status) {
        return status;
      }
    }
    Result<SealedParts> sealed = m_gss->Seal(envelope);
    if (!sealed) {
      return sealed.error();
    }
    reply.clear();
    if (Status sent = Send(FrameSealed(envelope.size(), sealed.value()), QByteArray(), &collect,
                           answer, SealedContentType());
        !sent) {
      return sent;
    }
    if (answer.status == 401 && round == 0) {
      m_authenticated = false;  // a new connection, or a session the service let go
      continue;
    }
    if (answer.status != 200 && answer.status != 500) {
      return HttpError(answer);
    }
    if (!IsSealedContentType(answer.contentType)) {
      if (reply.isEmpty()) {
        return HttpError(answer);
      }
      return Error{ErrorCode::DamagedData,
                   QStringLiteral("%1 answered over HTTP without encrypting its answer "
                                  "(HTTP %2, %3).")
                       .arg(m_computer)
                       .arg(answer.status)
                       .arg(QString::fromLatin1(answer.contentType.left(80))),
                   QStringLiteral("WinRM encrypts every answer to an encrypted request; check that "
                                  "%1 is the computer's WinRM listener.")
                       .arg(m_endpoint.Url())};
    }
    Result<SealedFrame> frame = ParseSealed(reply, m_computer);
    if (!frame) {
      return frame.error();
    }
    Result<QByteArray> plain = m_gss->Unseal(frame.value().sealed);
    if (!plain) {
      return plain.error();
    }
    if (plain.value().size() != frame.value().originalLength) {
      return Error{ErrorCode::DamagedData,
                   QStringLiteral("The encrypted answer of %1 is %2 bytes long where it says %3.")
                       .arg(m_computer)
                       .arg(plain.value().size())
                       .arg(frame.value().originalLength)};
    }
    body(plain.value());
    return {};
  }
  return LoginRefused();
}

}  // namespace corvane::wsman
