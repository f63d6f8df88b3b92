// The remote computer's login, trust and enumeration as the command line sets them.
#include "cli/commandlineremote.h"

#include "app/settingsstore.h"
#include "cli/password.h"
#include "connect/remotelogin.h"
#include "events/source/wsman/wsmanbackend.h"

#include <memory>

namespace corvane::cli {

namespace {

// Empty for a path, and until SetUpRemote.
std::shared_ptr<wsman::RemoteAccess>& CommandLineRemote() {
  static std::shared_ptr<wsman::RemoteAccess> remote;
  return remote;
}

// No record counts first, since nothing here shows progress.
wsman::EnumerationOptions& CommandLineEnumeration() {
  static wsman::EnumerationOptions enumeration = [] {
    wsman::EnumerationOptions options;
    options.countRecords = false;
    return options;
  }();
  return enumeration;
}

}  // namespace

Status SetUpRemote(const QString& computer, const RemoteLogin& login) {
  // The batch has to be in place before Resolver runs, since the backend is given these options as
  // they stand when it is built.
  if (login.batch) {
    CommandLineEnumeration().maxElements = *login.batch;
  }
  // Made and filled before the check for a user, so that a Kerberos login gets the stored trust as
  // well. The pointer being set is also what makes Resolver install the remote backend.
  CommandLineRemote() = std::make_shared<wsman::RemoteAccess>();
  LoadRemoteAccess(SettingsStore(), *CommandLineRemote());
  if (login.user.isEmpty()) {
    return {};
  }
  // Zero counts as a descriptor, so a password can be piped through standard input; a negative
  // number leads to the terminal prompt.
  Result<wsman::Secret> password =
      login.passwordFd >= 0
          ? ReadPasswordFromFd(login.passwordFd)
          : ReadPasswordFromTerminal(
                QStringLiteral("Password of %1 on %2: ").arg(login.user, computer));
  if (!password) {
    return password.error();
  }
  CommandLineRemote()->SetLogin(computer, wsman::Login{login.user, std::move(password.value())});
  return {};
}

SourceResolver Resolver(size_t evtxChunksPerPart, evtx::Descriptions descriptions) {
  SourceResolver resolver = MakeDefaultResolver(evtxChunksPerPart, {}, 0, std::move(descriptions));
  // For a path the pointer is still null, and the default resolver is returned unchanged.
  if (CommandLineRemote()) {
    resolver.SetBackend(ComputerKind::Remote, std::make_shared<wsman::WsmanBackend>(
                                                  CommandLineRemote(), wsman::TransportOptions(),
                                                  CommandLineEnumeration()));
  }
  return resolver;
}

}  // namespace corvane::cli
