// The program's backends wired into one resolver: the journal for ".", Windows logs or journal
// files for a path, and a remote Windows computer over WS-Management for host names.
#pragma once

#include "events/source/eventsource.h"
#include "events/source/evtx/evtxbackend.h"

#include <memory>

namespace corvane::wsman {
class RemoteAccess;
}

namespace corvane {

// A path on disk: a folder or file of .evtx logs goes to the EVTX reader, one of journal files
// to the journal reader, a folder of several computers' logs (a case) to both, computer by
// computer. A path that holds none is an error that says so.
class DiskBackend : public Backend {
 public:
  // `evtxChunksPerPart`: the size of the parts an EVTX result is split into (ExecQueryParts).
  // `descriptions`: where the EVTX reader's Message comes from for records without their own.
  explicit DiskBackend(size_t evtxChunksPerPart = kEvtxChunksPerPart,
                       evtx::Descriptions descriptions = {});
  Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) override;

  // What the window's loads use: see EvtxBackend::kChunksPerPart.
  static constexpr size_t kEvtxChunksPerPart = 256;

 private:
  std::shared_ptr<evtx::EvtxBackend> m_evtx;
  std::shared_ptr<Backend> m_journal;
};

// `remote`: the logins and trusted certificates for remote computers; without it, a remote
// computer is logged in to with the Kerberos ticket and trusted as the system trusts it.
// `remoteBatch`, when above 0, is how many events a remote computer is asked for at a time
// (the enumeration's MaxElements; the setting Remote/BatchSize and corvane-query's --batch).
SourceResolver MakeDefaultResolver(size_t evtxChunksPerPart = DiskBackend::kEvtxChunksPerPart,
                                   std::shared_ptr<wsman::RemoteAccess> remote = {},
                                   int remoteBatch = 0, evtx::Descriptions descriptions = {});

}  // namespace corvane
