// The libraries the journal backend reads through (libsystemd, and the LZ4 and XZ
// decompressors of journal files), opened when the journal is first read rather than at every
// start of the program: journallibraries.cpp defines their functions and forwards to them.
#pragma once

namespace corvane::journal {

// A function of libsystemd that older versions lack: nullptr where the running library has none.
void* OptionalSystemdFunction(const char* name);

}  // namespace corvane::journal
