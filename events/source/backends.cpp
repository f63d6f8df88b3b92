// Wiring of the built backends, and the choice between the two readers of a path.
#include "events/source/backends.h"

#include "events/source/advice.h"
#include "events/source/evtx/evtxbackend.h"
#include "events/source/journal/journalbackend.h"
#include "events/source/wsman/wsmanbackend.h"

#include <QFileInfo>

namespace corvane {

static_assert(DiskBackend::kEvtxChunksPerPart == evtx::EvtxBackend::kChunksPerPart);

DiskBackend::DiskBackend(size_t evtxChunksPerPart)
    : m_evtx(std::make_shared<evtx::EvtxBackend>(evtxChunksPerPart)),
      m_journal(std::make_shared<JournalBackend>()) {}

Result<std::unique_ptr<EventService>> DiskBackend::Connect(const Moniker& moniker) {
  const QString path = ExpandHome(moniker.computer);
  if (IsEvtxComputer(path)) {
    return m_evtx->Connect(moniker);
  }
  if (IsJournalComputer(path)) {
    return m_journal->Connect(moniker);
  }
  const QFileInfo info(path);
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
                                   std::shared_ptr<wsman::RemoteAccess> remote, int remoteBatch) {
  SourceResolver resolver;
  resolver.SetBackend(ComputerKind::Local, std::make_shared<JournalBackend>());
  resolver.SetBackend(ComputerKind::Path, std::make_shared<DiskBackend>(evtxChunksPerPart));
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
