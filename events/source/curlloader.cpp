// The libcurl functions the remote backend calls, loaded on first use. libcurl brings TLS,
// Kerberos, LDAP and their own dependencies, some forty libraries whose loading and relocation
// took two thirds of every start of corvane-query; only a remote computer needs any of them.
// These definitions take the place of the library's at link time (linked with --as-needed, the
// program then does not name libcurl at all), and each one opens the library and forwards to
// its own function. The declarations come from curl.h, so a signature that differs from the
// library's does not compile.
#define CURL_DISABLE_TYPECHECK  // the checks are macros named like the functions defined here
#include <curl/curl.h>

#include "events/source/lazylibrary.h"

#include <cstdarg>

namespace {

constexpr char kCurl[] = "libcurl.so.4";

CORVANE_LAZY_LIBRARY(Curl, kCurl, "remote computers need it")

#define CORVANE_REAL(name) CORVANE_LAZY_REAL(Curl, name)

// The one argument after the option of the variadic functions: a long, an object or function
// pointer or a curl_off_t, each passed as one 64-bit word on the systems this builds for, so
// it is forwarded as one.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*));

// A variadic function of the library: the one argument after the option forwarded.
#define CORVANE_FORWARD_ONE(Result, name, Handle, Option) \
  Result name(Handle handle, Option option, ...) {        \
    CORVANE_REAL(name);                                   \
    va_list arguments;                                    \
    va_start(arguments, option);                          \
    void* argument = va_arg(arguments, void*);            \
    va_end(arguments);                                    \
    return real(handle, option, argument);                \
  }

}  // namespace

extern "C" {

CORVANE_FORWARD_ONE(CURLcode, curl_easy_setopt, CURL*, CURLoption)
CORVANE_FORWARD_ONE(CURLcode, curl_easy_getinfo, CURL*, CURLINFO)
CORVANE_FORWARD_ONE(CURLMcode, curl_multi_setopt, CURLM*, CURLMoption)

CURLcode curl_global_init(long flags) {
  CORVANE_REAL(curl_global_init);
  return real(flags);
}

CURL* curl_easy_init() {
  CORVANE_REAL(curl_easy_init);
  return real();
}

void curl_easy_cleanup(CURL* curl) {
  CORVANE_REAL(curl_easy_cleanup);
  real(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  CORVANE_REAL(curl_easy_strerror);
  return real(code);
}

CURLM* curl_multi_init() {
  CORVANE_REAL(curl_multi_init);
  return real();
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  CORVANE_REAL(curl_multi_add_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  CORVANE_REAL(curl_multi_remove_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  CORVANE_REAL(curl_multi_perform);
  return real(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int extraCount,
                          int timeoutMs, int* ready) {
  CORVANE_REAL(curl_multi_poll);
  return real(multi, extra, extraCount, timeoutMs, ready);
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  CORVANE_REAL(curl_multi_wakeup);
  return real(multi);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  CORVANE_REAL(curl_multi_info_read);
  return real(multi, queued);
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  CORVANE_REAL(curl_multi_cleanup);
  return real(multi);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  CORVANE_REAL(curl_slist_append);
  return real(list, text);
}

void curl_slist_free_all(struct curl_slist* list) {
  CORVANE_REAL(curl_slist_free_all);
  real(list);
}

}  // extern "C"
