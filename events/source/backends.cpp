// Wiring of the built backends, and the choice between the two readers of a path.
#include "events/source/backends.h"

#include "events/source/advice.h"
#include "events/source/case/caseservice.h"
#include "events/source/evtx/evtxbackend.h"
#include "events/source/journal/journalbackend.h"
#include "events/source/wsman/wsmanbackend.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace corvane {
namespace {

// A path this user may not read, or may not reach: a folder of mode 000 is not a folder
// without logs, and a file inside one is not a file that does not exist.
std::optional<Error> AccessDeniedTo(const QString& path) {
  const QByteArray local = QFile::encodeName(path);
  struct stat st {};
  bool folder = false;
  if (::stat(local.constData(), &st) != 0) {
    if (errno != EACCES) {
      return std::nullopt;
    }
    folder = true;  // a folder on the way to it may not be entered
  } else {
    folder = S_ISDIR(st.st_mode);
    // The effective user's rights, as opening the path will meet them.
    if (::faccessat(AT_FDCWD, local.constData(), folder ? R_OK | X_OK : R_OK, AT_EACCESS) == 0) {
      return std::nullopt;
    }
    if (errno != EACCES && errno != EPERM) {
      return std::nullopt;
    }
  }
  return Error{ErrorCode::AccessDenied,
               QStringLiteral("\"%1\" cannot be read: permission denied.").arg(path),
               advice::AskForReadAccess(folder)};
}

}  // namespace

static_assert(DiskBackend::kEvtxChunksPerPart == evtx::EvtxBackend::kChunksPerPart);

DiskBackend::DiskBackend(size_t evtxChunksPerPart, evtx::Descriptions descriptions)
    : m_evtx(std::make_shared<evtx::EvtxBackend>(evtxChunksPerPart, std::move(descriptions))),
      m_journal(std::make_shared<JournalBackend>()) {}

Result<std::unique_ptr<EventService>> DiskBackend::Connect(const Moniker& moniker) {
  const QString path = ExpandHome(moniker.computer);
  if (std::optional<Error> denied = AccessDeniedTo(path)) {
    return *denied;
  }
  const QFileInfo info(path);
  if (info.isDir()) {
    Result<cases::CaseFolder> found = cases::FindComputers(path);
    if (found && !found.value().OneComputerFolder()) {
      return std::unique_ptr<EventService>(
          std::make_unique<cases::CaseService>(std::move(found).value(), m_evtx, m_journal));
    }
  }
  if (IsEvtxComputer(path)) {
    return m_evtx->Connect(moniker);
  }
  if (IsJournalComputer(path)) {
    return m_journal->Connect(moniker);
  }
  if (!info.exists()) {
    return Error{ErrorCode::NotFound,
                 QStringLiteral("The folder or file \"%1\" does not exist.").arg(moniker.computer),
                 advice::PathNotFound()};
  }
  return Error{ErrorCode::NotFound,
               QStringLiteral("\"%1\" holds no Windows event logs (.evtx files) and no journal "
                              "files (.journal).")
                   .arg(moniker.computer),
               QStringLiteral("Open a folder of .evtx files copied from a Windows computer (from "
                              "C:\\Windows\\System32\\winevt\\Logs), one .evtx file, or a "
                              "copy of a journal folder such as /var/log/journal.")};
}

SourceResolver MakeDefaultResolver(size_t evtxChunksPerPart,
                                   std::shared_ptr<wsman::RemoteAccess> remote, int remoteBatch,
                                   evtx::Descriptions descriptions) {
  SourceResolver resolver;
  resolver.SetBackend(ComputerKind::Local, std::make_shared<JournalBackend>());
  resolver.SetBackend(ComputerKind::Path,
                      std::make_shared<DiskBackend>(evtxChunksPerPart, std::move(descriptions)));
  wsman::EnumerationOptions enumeration;
  if (remoteBatch > 0) {
    enumeration.maxElements = qMin(remoteBatch, wsman::EnumerationOptions::kMostElements);
  }
  // Without logins of its own, a remote computer is logged in to with the Kerberos ticket.
  resolver.SetBackend(ComputerKind::Remote,
                      remote ? std::make_shared<wsman::WsmanBackend>(
                                   std::move(remote), wsman::TransportOptions(), enumeration)
                             : std::make_shared<wsman::WsmanBackend>(
                                   wsman::LoginProvider(), wsman::TransportOptions(), enumeration));
  return resolver;
}

}  // namespace corvane
