// The password of a remote login, read without ever passing through the command line or the
// environment: typed at the terminal without echo, or read from a file descriptor.
#pragma once

#include "events/source/result.h"
#include "events/source/wsman/secret.h"

#include <QString>

namespace corvane::cli {

// Asks on the controlling terminal (not standard input, which may carry other data) with echo
// off, and restores the terminal whatever happens.
Result<wsman::Secret> ReadPasswordFromTerminal(const QString& prompt);

// Reads up to the first line end (or the end) of `fd`, which stays open.
Result<wsman::Secret> ReadPasswordFromFd(int fd);

}  // namespace corvane::cli
