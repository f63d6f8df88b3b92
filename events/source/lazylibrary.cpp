// Opening shared libraries on first use (see lazylibrary.h).
#include "events/source/lazylibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace corvane::lazy {

void* Open(const char* soname, const char* neededFor) {
  void* opened = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!opened) {
    std::fprintf(stderr, "%s could not be loaded (%s); %s\n", soname, dlerror(), neededFor);
    std::_Exit(127);
  }
  return opened;
}

void* Symbol(void* library, const char* soname, const char* name, bool optional) {
  void* found = dlsym(library, name);
  if (!found && !optional) {
    std::fprintf(stderr, "%s has no %s: the library is older than this program needs\n", soname,
                 name);
    std::_Exit(127);
  }
  return found;
}

bool Available(const char* soname) {
  static std::mutex mutex;
  static std::map<std::string, bool> known;
  const std::lock_guard lock(mutex);
  const auto [it, added] = known.emplace(soname, false);
  if (added) {
    it->second = dlopen(soname, RTLD_NOW | RTLD_LOCAL) != nullptr;
  }
  return it->second;
}

}  // namespace corvane::lazy
