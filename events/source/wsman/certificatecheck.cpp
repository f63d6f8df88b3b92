// The handshake's certificate check, through OpenSSL (libcurl's TLS library here): libcurl
// hands over its SSL_CTX before each handshake, and the check replaces the chain verification
// with its own, which notes the fingerprint and then verifies as before, or compares with the
// trusted fingerprint.
#include "events/source/wsman/certificatecheck.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace corvane::wsman {

CertificateCheck::CertificateCheck(QString trusted) : m_trusted(std::move(trusted).toUpper()) {}

QString CertificateCheck::Format(const unsigned char* digest, int size) {
  QString text;
  text.reserve(size * 3);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < size; ++i) {
    if (i > 0) {
      text += u':';
    }
    text += QLatin1Char(kHex[digest[i] >> 4]);
    text += QLatin1Char(kHex[digest[i] & 15]);
  }
  return text;
}

namespace {

// RFC 5929: the hash of the certificate's own signature, but SHA-256 where that is MD5 or SHA-1
// (or one without a hash of its own, as Ed25519), so a binding is never weaker than SHA-256.
QByteArray EndPointBinding(X509* certificate) {
  int digestNid = NID_undef;
  const EVP_MD* digest = nullptr;
  if (X509_get_signature_info(certificate, &digestNid, nullptr, nullptr, nullptr) == 1 &&
      digestNid != NID_undef && digestNid != NID_md5 && digestNid != NID_sha1) {
    digest = EVP_get_digestbyname(OBJ_nid2sn(digestNid));
  }
  if (digest == nullptr) {
    digest = EVP_sha256();
  }
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(certificate, digest, hash, &size) != 1) {
    return {};
  }
  return QByteArray("tls-server-end-point:") +
         QByteArray(reinterpret_cast<const char*>(hash), qsizetype(size));
}

CURLcode OnSslContext(CURL*, void* sslContext, void* check) {
  SSL_CTX_set_cert_verify_callback(
      static_cast<SSL_CTX*>(sslContext),
      [](X509_STORE_CTX* store, void* self) {
        return static_cast<CertificateCheck*>(self)->Verify(store);
      },
      check);
  return CURLE_OK;
}

}  // namespace

int CertificateCheck::Verify(void* storeContext) {
  auto* store = static_cast<X509_STORE_CTX*>(storeContext);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (leaf == nullptr || X509_digest(leaf, EVP_sha256(), digest, &size) != 1) {
    m_seen.clear();
    m_channelBinding.clear();
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  m_seen = Format(digest, int(size));
  m_channelBinding = EndPointBinding(leaf);
  if (m_trusted.isEmpty()) {
    return X509_verify_cert(store);
  }
  // The person compared this certificate and trusted it for this listener: it stands for
  // itself, whoever issued it and whatever names it holds. Any other certificate is refused,
  // even one the system would trust, since it is not the one that was checked.
  if (m_seen == m_trusted) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

void CertificateCheck::Install(void* easy) {
  CURL* handle = static_cast<CURL*>(easy);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, this);
  // A trusted certificate was compared by its fingerprint, not by the names it holds (a
  // computer's own certificate seldom holds the name or address a person writes).
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, m_trusted.isEmpty() ? 2L : 0L);
}

}  // namespace corvane::wsman
