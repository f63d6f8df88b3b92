// The functions of libsystemd, liblz4, liblzma and libzstd that the journal backend calls, each
// opening its library on the first call and forwarding to the library's own function.
// libsystemd brings libgcrypt, libcap and the decompressors along; a run over .evtx files needs
// none of them. The declarations come from the libraries' headers, so a signature that differs
// from the library's does not compile. (The shared Qt Core loads libzstd anyway; corvane-query's
// static one does not.)
#include "events/source/journal/journallibraries.h"

#include "events/source/lazylibrary.h"

#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>

#include <lz4.h>
#include <lzma.h>
#include <zstd.h>

namespace {

// These are the run-time names with the ABI number, so the unversioned development links need not
// be installed; a library with another ABI number is not picked up in their place.
constexpr char kSystemd[] = "libsystemd.so.0";
constexpr char kLz4[] = "liblz4.so.1";
constexpr char kLzma[] = "liblzma.so.5";
constexpr char kZstd[] = "libzstd.so.1";

// The static is set on the first call, once even when several threads arrive together, and
// whatever Open returned is kept for the life of the process. Systemd() and
// OptionalSystemdFunction() share this one handle.
void* SystemdLibrary() {
  static void* const library = corvane::lazy::Open(kSystemd, "the systemd journal needs it");
  return library;
}

// The lookup that the sd_ functions below name in CORVANE_LAZY_REAL. It does not mark the symbol
// as optional, so it is for functions the backend cannot do without.
void* Systemd(const char* name) {
  return corvane::lazy::Symbol(SystemdLibrary(), kSystemd, name);
}

// The first argument is the name the wrappers further down give to CORVANE_LAZY_REAL, so the two
// must agree. libsystemd has its own pair of functions above because its handle is also used for
// optional lookups.
CORVANE_LAZY_LIBRARY(Lz4, kLz4, "LZ4-compressed journal files need it")
CORVANE_LAZY_LIBRARY(Lzma, kLzma, "XZ-compressed journal files need it")
CORVANE_LAZY_LIBRARY(Zstd, kZstd, "zstd-compressed journal files need it")

}  // namespace

namespace corvane::journal {

// For a function that the installed libsystemd may lack. The result is an untyped pointer: the
// caller casts it to the right signature itself, without the check against the header that the
// wrappers get.
void* OptionalSystemdFunction(const char* name) {
  return lazy::Symbol(SystemdLibrary(), kSystemd, name, /*optional=*/true);
}

}  // namespace corvane::journal

extern "C" {

// The wrappers carry the libraries' own names and C linkage, so the rest of the backend calls them
// as if it were linked to the library. A library function newly used elsewhere needs its wrapper
// here, or the program does not link. Results pass through unchanged, including systemd's negative
// errno values.
int sd_journal_open(sd_journal** ret, int flags) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_open);
  return real(ret, flags);
}

int sd_journal_open_files(sd_journal** ret, const char** paths, int flags) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_open_files);
  return real(ret, paths, flags);
}

void sd_journal_close(sd_journal* j) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_close);
  real(j);
}

int sd_journal_next(sd_journal* j) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_next);
  return real(j);
}

int sd_journal_get_realtime_usec(sd_journal* j, uint64_t* ret) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_get_realtime_usec);
  return real(j, ret);
}

int sd_journal_set_data_threshold(sd_journal* j, size_t size) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_set_data_threshold);
  return real(j, size);
}

// The bytes handed back belong to the journal object and last until the next read from it, so
// callers copy what they keep.
int sd_journal_get_data(sd_journal* j, const char* field, const void** data, size_t* length) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_get_data);
  return real(j, field, data, length);
}

int sd_journal_enumerate_available_data(sd_journal* j, const void** data, size_t* length) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_enumerate_available_data);
  return real(j, data, length);
}

// Enumeration carries on from where it stopped; this takes it back to the entry's first field.
void sd_journal_restart_data(sd_journal* j) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_restart_data);
  real(j);
}

int sd_journal_add_match(sd_journal* j, const void* data, size_t size) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_add_match);
  return real(j, data, size);
}

int sd_journal_add_disjunction(sd_journal* j) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_add_disjunction);
  return real(j);
}

void sd_journal_flush_matches(sd_journal* j) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_flush_matches);
  real(j);
}

// The string is allocated by the library and is the caller's to free(), as are the texts of the
// two catalogue functions below.
int sd_journal_get_cursor(sd_journal* j, char** cursor) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_get_cursor);
  return real(j, cursor);
}

int sd_journal_get_cutoff_realtime_usec(sd_journal* j, uint64_t* from, uint64_t* to) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_get_cutoff_realtime_usec);
  return real(j, from, to);
}

int sd_journal_seek_realtime_usec(sd_journal* j, uint64_t usec) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_seek_realtime_usec);
  return real(j, usec);
}

int sd_journal_get_fd(sd_journal* j) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_get_fd);
  return real(j);
}

// To be called once the descriptor from sd_journal_get_fd is readable; without it the wake-up is
// not consumed and the journal's new files are not taken in.
int sd_journal_process(sd_journal* j) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_process);
  return real(j);
}

int sd_journal_get_usage(sd_journal* j, uint64_t* bytes) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_get_usage);
  return real(j, bytes);
}

int sd_journal_get_catalog(sd_journal* j, char** text) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_get_catalog);
  return real(j, text);
}

int sd_journal_get_catalog_for_message_id(sd_id128_t id, char** text) {
  CORVANE_LAZY_REAL(Systemd, sd_journal_get_catalog_for_message_id);
  return real(id, text);
}

// The buffer is the caller's and needs SD_ID128_STRING_MAX bytes, the closing zero included. The
// parameter is spelled as in the header so that the two declarations agree.
char* sd_id128_to_string(sd_id128_t id, char s[_SD_ARRAY_STATIC SD_ID128_STRING_MAX]) {
  CORVANE_LAZY_REAL(Systemd, sd_id128_to_string);
  return real(id, s);
}

int sd_id128_from_string(const char* s, sd_id128_t* ret) {
  CORVANE_LAZY_REAL(Systemd, sd_id128_from_string);
  return real(s, ret);
}

int sd_id128_get_machine(sd_id128_t* ret) {
  CORVANE_LAZY_REAL(Systemd, sd_id128_get_machine);
  return real(ret);
}

// Sizes are int here, so a caller holding 64-bit sizes must check their range before the call. A
// negative result means malformed input or too small a destination.
int LZ4_decompress_safe(const char* source, char* destination, int compressedSize,
                        int destinationCapacity) {
  CORVANE_LAZY_REAL(Lz4, LZ4_decompress_safe);
  return real(source, destination, compressedSize, destinationCapacity);
}

// The stream must have been set to LZMA_STREAM_INIT beforehand; lzma_code then does the work and
// lzma_end frees what the decoder allocated, also after an error.
lzma_ret lzma_stream_decoder(lzma_stream* stream, uint64_t memlimit, uint32_t flags) {
  CORVANE_LAZY_REAL(Lzma, lzma_stream_decoder);
  return real(stream, memlimit, flags);
}

lzma_ret lzma_code(lzma_stream* stream, lzma_action action) {
  CORVANE_LAZY_REAL(Lzma, lzma_code);
  return real(stream, action);
}

void lzma_end(lzma_stream* stream) {
  CORVANE_LAZY_REAL(Lzma, lzma_end);
  real(stream);
}

ZSTD_DCtx* ZSTD_createDCtx(void) {
  CORVANE_LAZY_REAL(Zstd, ZSTD_createDCtx);
  return real();
}

size_t ZSTD_freeDCtx(ZSTD_DCtx* context) {
  CORVANE_LAZY_REAL(Zstd, ZSTD_freeDCtx);
  return real(context);
}

// Two values near the top of the range mean "size unknown" and "error", so the result has to be
// compared with them before it is used as a size.
unsigned long long ZSTD_getFrameContentSize(const void* source, size_t size) {
  CORVANE_LAZY_REAL(Zstd, ZSTD_getFrameContentSize);
  return real(source, size);
}

// The result is either a byte count or an error code in the same size_t; ZSTD_isError tells which.
size_t ZSTD_decompressDCtx(ZSTD_DCtx* context, void* destination, size_t capacity,
                           const void* source, size_t size) {
  CORVANE_LAZY_REAL(Zstd, ZSTD_decompressDCtx);
  return real(context, destination, capacity, source, size);
}

// Needed before a context is used again after a streamed frame was left unfinished, or the next
// call would go on with the old frame.
size_t ZSTD_DCtx_reset(ZSTD_DCtx* context, ZSTD_ResetDirective reset) {
  CORVANE_LAZY_REAL(Zstd, ZSTD_DCtx_reset);
  return real(context, reset);
}

// ZSTD_DStream is the same type as ZSTD_DCtx, so a context from ZSTD_createDCtx serves here and no
// separate create function is wrapped.
size_t ZSTD_decompressStream(ZSTD_DStream* stream, ZSTD_outBuffer* output, ZSTD_inBuffer* input) {
  CORVANE_LAZY_REAL(Zstd, ZSTD_decompressStream);
  return real(stream, output, input);
}

unsigned ZSTD_isError(size_t code) {
  CORVANE_LAZY_REAL(Zstd, ZSTD_isError);
  return real(code);
}

}  // extern "C"
