// The libsqlite3 functions the message catalog calls, loaded on first use as the other optional
// libraries are (see events/source/lazylibrary.h): only making or reading a catalog needs the
// library, so no start of the program pays for it. The declarations come from sqlite3.h, so a
// signature that differs from the library's does not compile.
#include <sqlite3.h>

#include "events/messages/messagecatalog.h"
#include "events/source/lazylibrary.h"

namespace {

constexpr char kSqlite[] = "libsqlite3.so.0";

CORVANE_LAZY_LIBRARY(Sqlite, kSqlite, "message catalogs need it")

#define CORVANE_REAL(name) CORVANE_LAZY_REAL(Sqlite, name)

}  // namespace

namespace corvane::messages {

bool MessageCatalog::LibraryAvailable() {
  return lazy::Available(kSqlite);
}

}  // namespace corvane::messages

extern "C" {

int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
  CORVANE_REAL(sqlite3_open_v2);
  return real(filename, db, flags, vfs);
}

int sqlite3_close(sqlite3* db) {
  CORVANE_REAL(sqlite3_close);
  return real(db);
}

const char* sqlite3_errmsg(sqlite3* db) {
  CORVANE_REAL(sqlite3_errmsg);
  return real(db);
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**),
                 void* argument, char** error) {
  CORVANE_REAL(sqlite3_exec);
  return real(db, sql, callback, argument, error);
}

void sqlite3_free(void* pointer) {
  CORVANE_REAL(sqlite3_free);
  real(pointer);
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement,
                       const char** tail) {
  CORVANE_REAL(sqlite3_prepare_v2);
  return real(db, sql, bytes, statement, tail);
}

int sqlite3_step(sqlite3_stmt* statement) {
  CORVANE_REAL(sqlite3_step);
  return real(statement);
}

int sqlite3_reset(sqlite3_stmt* statement) {
  CORVANE_REAL(sqlite3_reset);
  return real(statement);
}

int sqlite3_finalize(sqlite3_stmt* statement) {
  CORVANE_REAL(sqlite3_finalize);
  return real(statement);
}

int sqlite3_bind_int64(sqlite3_stmt* statement, int index, sqlite3_int64 value) {
  CORVANE_REAL(sqlite3_bind_int64);
  return real(statement, index, value);
}

int sqlite3_bind_null(sqlite3_stmt* statement, int index) {
  CORVANE_REAL(sqlite3_bind_null);
  return real(statement, index);
}

int sqlite3_bind_text16(sqlite3_stmt* statement, int index, const void* text, int bytes,
                        void (*destructor)(void*)) {
  CORVANE_REAL(sqlite3_bind_text16);
  return real(statement, index, text, bytes, destructor);
}

int sqlite3_column_type(sqlite3_stmt* statement, int column) {
  CORVANE_REAL(sqlite3_column_type);
  return real(statement, column);
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* statement, int column) {
  CORVANE_REAL(sqlite3_column_int64);
  return real(statement, column);
}

const void* sqlite3_column_text16(sqlite3_stmt* statement, int column) {
  CORVANE_REAL(sqlite3_column_text16);
  return real(statement, column);
}

int sqlite3_column_bytes16(sqlite3_stmt* statement, int column) {
  CORVANE_REAL(sqlite3_column_bytes16);
  return real(statement, column);
}

}  // extern "C"
