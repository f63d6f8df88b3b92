// The OpenSSL functions of the certificate check, loaded on first use. They belong to the
// OpenSSL libcurl brings when it is first opened (see curlloader.cpp); opening them by name
// gives that same instance, whose SSL_CTX the check is handed. The declarations come from
// OpenSSL's headers, so a signature that differs from the library's does not compile.
#include "events/source/lazylibrary.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace {

constexpr char kSsl[] = "libssl.so.3";
constexpr char kCrypto[] = "libcrypto.so.3";

CORVANE_LAZY_LIBRARY(Ssl, kSsl, "remote computers need it")
CORVANE_LAZY_LIBRARY(Crypto, kCrypto, "remote computers need it")

}  // namespace

extern "C" {

void SSL_CTX_set_cert_verify_callback(SSL_CTX* context, int (*callback)(X509_STORE_CTX*, void*),
                                      void* argument) {
  CORVANE_LAZY_REAL(Ssl, SSL_CTX_set_cert_verify_callback);
  real(context, callback, argument);
}

X509* X509_STORE_CTX_get0_cert(const X509_STORE_CTX* store) {
  CORVANE_LAZY_REAL(Crypto, X509_STORE_CTX_get0_cert);
  return real(store);
}

void X509_STORE_CTX_set_error(X509_STORE_CTX* store, int error) {
  CORVANE_LAZY_REAL(Crypto, X509_STORE_CTX_set_error);
  real(store, error);
}

int X509_verify_cert(X509_STORE_CTX* store) {
  CORVANE_LAZY_REAL(Crypto, X509_verify_cert);
  return real(store);
}

int X509_digest(const X509* certificate, const EVP_MD* type, unsigned char* digest,
                unsigned int* size) {
  CORVANE_LAZY_REAL(Crypto, X509_digest);
  return real(certificate, type, digest, size);
}

const EVP_MD* EVP_sha256() {
  CORVANE_LAZY_REAL(Crypto, EVP_sha256);
  return real();
}

int X509_get_signature_info(X509* certificate, int* digestNid, int* keyNid, int* securityBits,
                            uint32_t* flags) {
  CORVANE_LAZY_REAL(Crypto, X509_get_signature_info);
  return real(certificate, digestNid, keyNid, securityBits, flags);
}

const EVP_MD* EVP_get_digestbyname(const char* name) {
  CORVANE_LAZY_REAL(Crypto, EVP_get_digestbyname);
  return real(name);
}

const char* OBJ_nid2sn(int nid) {
  CORVANE_LAZY_REAL(Crypto, OBJ_nid2sn);
  return real(nid);
}

}  // extern "C"
