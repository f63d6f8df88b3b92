// Shared libraries opened on the first call of one of their functions. A loader file defines a
// library's functions under their own names (with --as-needed the program then does not name the
// library) and forwards each call to the library's function, looked up once.
#pragma once

namespace corvane::lazy {

// The library opened once; a system without it ends the program with a message naming what
// needs it, as the dynamic loader would have at start-up.
void* Open(const char* soname, const char* neededFor);
// The function of that name in the library; nullptr when `optional` and the library lacks it,
// else a message and the end of the program.
void* Symbol(void* library, const char* soname, const char* name, bool optional = false);
// Whether the library can be opened here, asked before a feature that needs it is offered; the
// answer is kept for the run (and the library kept open, so the first call finds it at no cost).
// A feature used without asking ends the program as Open says.
bool Available(const char* soname);

}  // namespace corvane::lazy

// Defines `void* Function(const char* name)`: the function of that name in the library
// `soname`, which the first call opens.
#define CORVANE_LAZY_LIBRARY(Function, soname, neededFor)                \
  void* Function(const char* name) {                                     \
    static void* const library = corvane::lazy::Open(soname, neededFor); \
    return corvane::lazy::Symbol(library, soname, name);                 \
  }

// Inside a forwarding definition: `real` is the library's own function of the same name.
#define CORVANE_LAZY_REAL(Library, name) \
  static auto* const real = reinterpret_cast<decltype(&name)>(Library(#name))
