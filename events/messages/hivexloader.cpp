// The libhivex functions the registry reader calls, loaded on first use as the other optional
// libraries are (see events/source/lazylibrary.h): only a Windows tree's descriptions need the
// library, so no start of the program pays for it. The declarations come from hivex.h, so a
// signature that differs from the library's does not compile.
#include <hivex.h>

#include "events/messages/registryhive.h"
#include "events/source/lazylibrary.h"

namespace {

constexpr char kHivex[] = "libhivex.so.0";

CORVANE_LAZY_LIBRARY(Hivex, kHivex, "the descriptions of a Windows tree need it")

#define CORVANE_REAL(name) CORVANE_LAZY_REAL(Hivex, name)

}  // namespace

namespace corvane::messages {

bool RegistryHive::LibraryAvailable() {
  return lazy::Available(kHivex);
}

}  // namespace corvane::messages

extern "C" {

hive_h* hivex_open(const char* filename, int flags) {
  CORVANE_REAL(hivex_open);
  return real(filename, flags);
}

int hivex_close(hive_h* h) {
  CORVANE_REAL(hivex_close);
  return real(h);
}

hive_node_h hivex_root(hive_h* h) {
  CORVANE_REAL(hivex_root);
  return real(h);
}

hive_node_h* hivex_node_children(hive_h* h, hive_node_h node) {
  CORVANE_REAL(hivex_node_children);
  return real(h, node);
}

char* hivex_node_name(hive_h* h, hive_node_h node) {
  CORVANE_REAL(hivex_node_name);
  return real(h, node);
}

hive_node_h hivex_node_get_child(hive_h* h, hive_node_h node, const char* name) {
  CORVANE_REAL(hivex_node_get_child);
  return real(h, node, name);
}

hive_value_h hivex_node_get_value(hive_h* h, hive_node_h node, const char* key) {
  CORVANE_REAL(hivex_node_get_value);
  return real(h, node, key);
}

char* hivex_value_value(hive_h* h, hive_value_h val, hive_type* t, size_t* len) {
  CORVANE_REAL(hivex_value_value);
  return real(h, val, t, len);
}

}  // extern "C"
