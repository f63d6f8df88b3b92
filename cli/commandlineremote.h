// How corvane-query reaches a remote computer: the login given with --user (without one, the
// Kerberos ticket), the certificates trusted in the window's settings and the batch size of
// --batch, all set once before the query runs, and the resolver of backends that uses them.
#pragma once

#include "events/source/backends.h"
#include "events/source/eventsource.h"
#include "events/source/result.h"

#include <QString>

#include <optional>

namespace corvane::cli {

// What the command line says of the remote computer's login.
struct RemoteLogin {
  QString user;              // the current user's Kerberos ticket when empty
  int passwordFd = -1;       // the password is asked for on the terminal when negative
  std::optional<int> batch;  // events asked for at a time; the enumeration's default when unset
};

// Loads the trust kept in the settings and, for a login with a user, reads the password. An
// error is the reason no password could be read.
Status SetUpRemote(const QString& computer, const RemoteLogin& login);

// The program's backends, with the login, trust and batch of SetUpRemote for a remote
// computer once it has been called.
SourceResolver Resolver(size_t evtxChunksPerPart = DiskBackend::kEvtxChunksPerPart,
                        evtx::Descriptions descriptions = {});

}  // namespace corvane::cli
