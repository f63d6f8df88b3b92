// Logins through MIT's GSS-API. A login without a password is SPNEGO over whatever ticket the
// user holds. A password login is the NTLM mechanism itself, its tokens in "Negotiate" as
// they are (the Negotiate package of Windows takes raw NTLM tokens): SPNEGO would acquire the
// password for Kerberos too, and MIT then asks the default realm's KDC for a ticket with it,
// a login nobody asked for that can wait on an unreachable KDC and counts a wrong password
// twice towards the account's lockout. Seals take the shape WinRM frames: NTLM's 16-byte
// signature before the encrypted message, Kerberos's token header (with its trailer inside)
// before it.
#include "events/source/wsman/gsssession.h"

#include <QStringList>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <cstring>

namespace corvane::wsman {
namespace {

gss_OID_desc kSpnego = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc kKerberos = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
gss_OID_desc kNtlm = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
// The name types of RFC 2743 (host-based service) and RFC 1964 (user name), written here rather
// than taken from the library's variables, since the library is opened only when first called.
gss_OID_desc kHostBasedService = {10,
                                  const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04")};
gss_OID_desc kUserName = {10, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x01")};

bool SameOid(gss_const_OID a, const gss_OID_desc& b) {
  return a && a->length == b.length && memcmp(a->elements, b.elements, b.length) == 0;
}

gss_name_t Name(void* p) {
  return static_cast<gss_name_t>(p);
}
gss_cred_id_t Credential(void* p) {
  return static_cast<gss_cred_id_t>(p);
}
gss_ctx_id_t Context(void* p) {
  return static_cast<gss_ctx_id_t>(p);
}

gss_buffer_desc Buffer(QByteArrayView bytes) {
  return gss_buffer_desc{size_t(bytes.size()), const_cast<char*>(bytes.data())};
}

// Takes the bytes of a buffer the library allocated and releases it.
QByteArray Take(gss_buffer_desc& buffer) {
  QByteArray bytes(static_cast<const char*>(buffer.value), qsizetype(buffer.length));
  OM_uint32 minor = 0;
  gss_release_buffer(&minor, &buffer);
  return bytes;
}

QString StatusText(OM_uint32 code, int type) {
  QStringList parts;
  OM_uint32 context = 0;
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss_display_status(&minor, code, type, GSS_C_NO_OID, &context, &text))) {
      break;
    }
    // Some mechanisms count the text's terminating NUL in its length.
    QByteArray bytes = Take(text);
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
      bytes.truncate(nul);
    }
    parts.append(QString::fromUtf8(bytes).trimmed());
  } while (context != 0);
  return parts.join(u' ');
}

bool HasMechanism(const gss_OID_desc& wanted) {
  OM_uint32 minor = 0;
  gss_OID_set mechanisms = GSS_C_NO_OID_SET;
  if (GSS_ERROR(gss_indicate_mechs(&minor, &mechanisms))) {
    return false;
  }
  bool found = false;
  for (size_t i = 0; i < mechanisms->count; ++i) {
    found = found || SameOid(&mechanisms->elements[i], wanted);
  }
  gss_release_oid_set(&minor, &mechanisms);
  return found;
}

}  // namespace

GssSession::GssSession(QString computer, bool withPassword, Purpose purpose)
    : m_computer(std::move(computer)),
      m_withPassword(withPassword),
      m_purpose(std::move(purpose)) {}

GssSession::~GssSession() {
  OM_uint32 minor = 0;
  if (m_context) {
    gss_ctx_id_t context = Context(m_context);
    gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
  }
  if (m_credential) {
    gss_cred_id_t credential = Credential(m_credential);
    gss_release_cred(&minor, &credential);
  }
  if (m_name) {
    gss_name_t name = Name(m_name);
    gss_release_name(&minor, &name);
  }
}

Error GssSession::Failure(const QString& what, quint32 major, quint32 minor) const {
  QString detail = StatusText(major, GSS_C_GSS_CODE);
  const QString mechanism = minor ? StatusText(minor, GSS_C_MECH_CODE) : QString();
  if (!mechanism.isEmpty() && !mechanism.startsWith(u"Unknown error")) {
    detail += QStringLiteral(" (") + mechanism + u')';
  }
  // With advice of its own, the window shows these words instead of the general advice for a
  // computer that cannot be reached.
  return Error{ErrorCode::AccessDenied, what.arg(m_computer, detail),
               QStringLiteral("This computer's GSS-API (MIT Kerberos, and gss-ntlmssp for a login "
                              "with a password) stopped the login, or the encryption WinRM needs "
                              "over plain HTTP. Check that gss-ntlmssp is installed for a login "
                              "with a password, or log in with a Kerberos ticket (kinit "
                              "user@REALM, then no user name).")};
}

Result<std::unique_ptr<GssSession>> GssSession::Start(const QString& host, const QString& user,
                                                      const Secret& password,
                                                      const QString& computer, Purpose purpose,
                                                      QByteArray& token) {
  std::unique_ptr<GssSession> session(
      new GssSession(computer, !user.isEmpty(), std::move(purpose)));
  OM_uint32 minor = 0;
  const QByteArray service = "HTTP@" + host.toUtf8();
  gss_buffer_desc serviceBuffer = Buffer(service);
  gss_name_t target = GSS_C_NO_NAME;
  OM_uint32 major = gss_import_name(&minor, &serviceBuffer, &kHostBasedService, &target);
  if (GSS_ERROR(major)) {
    return session->Failure(QStringLiteral("No login to %1 could be prepared: %2."), major, minor);
  }
  session->m_name = target;

  if (!user.isEmpty()) {
    if (!HasMechanism(kNtlm)) {
      return Error{ErrorCode::NotAvailable,
                   QStringLiteral("Logging in to %1 with a password needs NTLM, and "
                                  "this computer's GSS-API has no NTLM mechanism.")
                       .arg(computer),
                   QStringLiteral("Install the gss-ntlmssp package, or log in with a Kerberos "
                                  "ticket (kinit user@REALM, then no user name).")};
    }
    const QByteArray account = user.toUtf8();
    gss_buffer_desc accountBuffer = Buffer(account);
    gss_name_t userName = GSS_C_NO_NAME;
    major = gss_import_name(&minor, &accountBuffer, &kUserName, &userName);
    if (GSS_ERROR(major)) {
      return session->Failure(QStringLiteral("The user name cannot be used to log in to %1: %2."),
                              major, minor);
    }
    gss_buffer_desc passwordBuffer =
        Buffer(QByteArrayView(password.bytes().data(), qsizetype(password.bytes().size())));
    gss_OID_set_desc ntlmOnly = {1, &kNtlm};
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    major =
        gss_acquire_cred_with_password(&minor, userName, &passwordBuffer, GSS_C_INDEFINITE,
                                       &ntlmOnly, GSS_C_INITIATE, &credential, nullptr, nullptr);
    OM_uint32 ignored = 0;
    gss_release_name(&ignored, &userName);
    if (GSS_ERROR(major)) {
      return session->Failure(QStringLiteral("No NTLM login to %1 could be prepared: %2."), major,
                              minor);
    }
    session->m_credential = credential;
  }
  Result<QByteArray> first = session->Init({});
  if (!first) {
    return first.error();
  }
  token = std::move(first.value());
  return session;
}

Result<QByteArray> GssSession::Init(QByteArrayView input) {
  OM_uint32 minor = 0;
  gss_ctx_id_t context = Context(m_context);
  gss_buffer_desc inputBuffer = Buffer(input);
  gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
  gss_OID actual = GSS_C_NO_OID;
  OM_uint32 flags = 0;
  // No addresses: the binding is the connection's TLS certificate alone, as Windows binds it.
  gss_channel_bindings_struct bindings{};
  bindings.initiator_addrtype = GSS_C_AF_UNSPEC;
  bindings.acceptor_addrtype = GSS_C_AF_UNSPEC;
  bindings.application_data = Buffer(m_purpose.channelBinding);
  // Over HTTPS the connection already signs and encrypts, and a listener need not offer NTLM's
  // own signing and sealing.
  const OM_uint32 wanted = m_purpose.sealing
                               ? GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG | GSS_C_MUTUAL_FLAG
                               : GSS_C_MUTUAL_FLAG;
  const OM_uint32 major = gss_init_sec_context(
      &minor, Credential(m_credential), &context, Name(m_name), m_withPassword ? &kNtlm : &kSpnego,
      wanted, 0, m_purpose.channelBinding.isEmpty() ? GSS_C_NO_CHANNEL_BINDINGS : &bindings,
      input.isEmpty() ? GSS_C_NO_BUFFER : &inputBuffer, &actual, &output, &flags, nullptr);
  m_context = context;
  QByteArray token = Take(output);
  if (GSS_ERROR(major)) {
    if (m_withPassword) {
      return Failure(QStringLiteral("The NTLM login to %1 failed: %2."), major, minor);
    }
    return Failure(QStringLiteral("No Kerberos login to %1 could be made: %2."), major, minor);
  }
  if (major == GSS_S_COMPLETE) {
    m_complete = true;
    m_mechanism = SameOid(actual, kKerberos) ? Mechanism::Kerberos
                  : SameOid(actual, kNtlm)   ? Mechanism::Ntlm
                                             : Mechanism::Unknown;
    if (m_purpose.sealing && !(flags & GSS_C_CONF_FLAG)) {
      return Error{
          ErrorCode::AccessDenied,
          QStringLiteral("The login to %1 cannot encrypt messages, and nothing is sent "
                         "in the clear over HTTP.")
              .arg(m_computer),
          QStringLiteral("Use WinRM's HTTPS listener (https://%1:5986/wsman).").arg(m_computer)};
    }
  }
  return token;
}

Result<QByteArray> GssSession::Step(QByteArrayView answer) {
  return Init(answer);
}

Result<SealedParts> GssSession::Seal(QByteArrayView message) {
  Q_ASSERT(m_complete);
  OM_uint32 minor = 0;
  int encrypted = 0;
  if (m_mechanism == Mechanism::Ntlm) {
    gss_buffer_desc input = Buffer(message);
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    const OM_uint32 major =
        gss_wrap(&minor, Context(m_context), 1, GSS_C_QOP_DEFAULT, &input, &encrypted, &output);
    QByteArray token = Take(output);
    if (GSS_ERROR(major) || !encrypted || token.size() < 16) {
      return Failure(QStringLiteral("A message to %1 could not be encrypted: %2."), major, minor);
    }
    return SealedParts{token.left(16), token.mid(16)};
  }
  // Encrypted in place: the data keeps its length, and the token header takes the trailer.
  SealedParts sealed;
  sealed.data = message.toByteArray();
  gss_iov_buffer_desc iov[3];
  iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER | GSS_IOV_BUFFER_FLAG_ALLOCATE;
  iov[0].buffer = GSS_C_EMPTY_BUFFER;
  iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
  iov[1].buffer = Buffer(sealed.data);
  iov[2].type = GSS_IOV_BUFFER_TYPE_PADDING | GSS_IOV_BUFFER_FLAG_ALLOCATE;
  iov[2].buffer = GSS_C_EMPTY_BUFFER;
  const OM_uint32 major =
      gss_wrap_iov(&minor, Context(m_context), 1, GSS_C_QOP_DEFAULT, &encrypted, iov, 3);
  if (GSS_ERROR(major) || !encrypted) {
    gss_release_iov_buffer(&minor, iov, 3);
    return Failure(QStringLiteral("A message to %1 could not be encrypted: %2."), major, minor);
  }
  sealed.header =
      QByteArray(static_cast<const char*>(iov[0].buffer.value), qsizetype(iov[0].buffer.length));
  sealed.data.append(static_cast<const char*>(iov[2].buffer.value),
                     qsizetype(iov[2].buffer.length));
  gss_release_iov_buffer(&minor, iov, 3);
  return sealed;
}

Result<QByteArray> GssSession::Unseal(const SealedParts& sealed) {
  Q_ASSERT(m_complete);
  OM_uint32 minor = 0;
  OM_uint32 major = 0;
  int encrypted = 0;
  QByteArray message;
  if (m_mechanism == Mechanism::Ntlm) {
    const QByteArray token = sealed.header + sealed.data;
    gss_buffer_desc input = Buffer(token);
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    major = gss_unwrap(&minor, Context(m_context), &input, &output, &encrypted, nullptr);
    message = Take(output);
  } else {
    message = sealed.data;
    QByteArray header = sealed.header;
    gss_iov_buffer_desc iov[2];
    iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER;
    iov[0].buffer = Buffer(header);
    iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
    iov[1].buffer = Buffer(message);
    major = gss_unwrap_iov(&minor, Context(m_context), &encrypted, nullptr, iov, 2);
    message.truncate(qsizetype(iov[1].buffer.length));
  }
  if (GSS_ERROR(major) || !encrypted) {
    Error error =
        Failure(QStringLiteral("An answer of %1 failed its check and was not decrypted: %2."),
                major, minor);
    error.code = ErrorCode::DamagedData;
    error.help = QStringLiteral(
                     "Load the log again; if this repeats, something between this "
                     "computer and %1 changes its answers.")
                     .arg(m_computer);
    return error;
  }
  return message;
}

}  // namespace corvane::wsman
