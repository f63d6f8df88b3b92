// The GSS-API functions of plain HTTP's sealed logins, loaded on first use, as libcurl's are
// (see curlloader.cpp): the Kerberos libraries are opened only when a computer is reached over
// HTTP, not at every start. The declarations come from gssapi.h, so a signature that differs
// from the library's does not compile.
#include "events/source/lazylibrary.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

namespace {

constexpr char kGssapi[] = "libgssapi_krb5.so.2";

CORVANE_LAZY_LIBRARY(Gssapi, kGssapi, "logins over plain HTTP need it (package libgssapi-krb5-2)")

}  // namespace

// A function of the library: its parameters as declared, the call forwarded.
#define CORVANE_GSS(name, Parameters, Arguments) \
  OM_uint32 KRB5_CALLCONV name Parameters {      \
    CORVANE_LAZY_REAL(Gssapi, name);             \
    return real Arguments;                       \
  }

extern "C" {

CORVANE_GSS(gss_acquire_cred_with_password,
            (OM_uint32 * minor, const gss_name_t name, const gss_buffer_t password, OM_uint32 time,
             const gss_OID_set mechanisms, gss_cred_usage_t usage, gss_cred_id_t* credential,
             gss_OID_set* actual, OM_uint32* timeLeft),
            (minor, name, password, time, mechanisms, usage, credential, actual, timeLeft))
CORVANE_GSS(gss_delete_sec_context, (OM_uint32 * minor, gss_ctx_id_t* context, gss_buffer_t token),
            (minor, context, token))
CORVANE_GSS(gss_display_status,
            (OM_uint32 * minor, OM_uint32 status, int type, gss_OID mechanism,
             OM_uint32* messageContext, gss_buffer_t text),
            (minor, status, type, mechanism, messageContext, text))
CORVANE_GSS(gss_import_name, (OM_uint32 * minor, gss_buffer_t text, gss_OID type, gss_name_t* name),
            (minor, text, type, name))
CORVANE_GSS(gss_indicate_mechs, (OM_uint32 * minor, gss_OID_set* mechanisms), (minor, mechanisms))
CORVANE_GSS(gss_init_sec_context,
            (OM_uint32 * minor, gss_cred_id_t credential, gss_ctx_id_t* context, gss_name_t target,
             gss_OID mechanism, OM_uint32 flags, OM_uint32 time, gss_channel_bindings_t bindings,
             gss_buffer_t input, gss_OID* actual, gss_buffer_t output, OM_uint32* actualFlags,
             OM_uint32* timeLeft),
            (minor, credential, context, target, mechanism, flags, time, bindings, input, actual,
             output, actualFlags, timeLeft))
CORVANE_GSS(gss_release_buffer, (OM_uint32 * minor, gss_buffer_t buffer), (minor, buffer))
CORVANE_GSS(gss_release_cred, (OM_uint32 * minor, gss_cred_id_t* credential), (minor, credential))
CORVANE_GSS(gss_release_iov_buffer, (OM_uint32 * minor, gss_iov_buffer_desc* iov, int count),
            (minor, iov, count))
CORVANE_GSS(gss_release_name, (OM_uint32 * minor, gss_name_t* name), (minor, name))
CORVANE_GSS(gss_release_oid_set, (OM_uint32 * minor, gss_OID_set* set), (minor, set))
CORVANE_GSS(gss_unwrap,
            (OM_uint32 * minor, gss_ctx_id_t context, gss_buffer_t input, gss_buffer_t output,
             int* sealed, gss_qop_t* quality),
            (minor, context, input, output, sealed, quality))
CORVANE_GSS(gss_unwrap_iov,
            (OM_uint32 * minor, gss_ctx_id_t context, int* sealed, gss_qop_t* quality,
             gss_iov_buffer_desc* iov, int count),
            (minor, context, sealed, quality, iov, count))
CORVANE_GSS(gss_wrap,
            (OM_uint32 * minor, gss_ctx_id_t context, int seal, gss_qop_t quality,
             gss_buffer_t input, int* sealed, gss_buffer_t output),
            (minor, context, seal, quality, input, sealed, output))
CORVANE_GSS(gss_wrap_iov,
            (OM_uint32 * minor, gss_ctx_id_t context, int seal, gss_qop_t quality, int* sealed,
             gss_iov_buffer_desc* iov, int count),
            (minor, context, seal, quality, sealed, iov, count))

}  // extern "C"
