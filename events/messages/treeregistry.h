// The registry of a Windows tree as descriptions read it, shared by the tree's resolver and the
// making of a catalog so that both follow the same keys and values:
//
//   TreeRegistry registry = TreeRegistry::Open(tree, warn);  // SYSTEM, SOFTWARE, their keys
//   ProviderKeys keys = registry.ClassicKeys(sourceKey);      // EventMessageFile, ...
//   for (const QString& name : FileList(keys.messageFiles)) ... tree.Locate(name) ...
#pragma once

#include "events/messages/registryhive.h"
#include "events/messages/windowstree.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvane::messages {

// What a provider's key names: its files as the registry writes them, and a classic source's
// manifest.
struct ProviderKeys {
  std::optional<QString> messageFiles;
  std::optional<QString> parameterFiles;
  std::optional<QString> categoryFiles;  // a classic source's
  std::optional<QString> resourceFile;   // a manifest provider's
  QUuid guid;                            // a classic source's ProviderGuid
};

struct TreeRegistry {
  std::optional<RegistryHive> system;
  std::optional<RegistryHive> software;
  RegistryHive::Key eventLog = 0;    // SYSTEM's <current control set>\Services\EventLog
  RegistryHive::Key publishers = 0;  // SOFTWARE's ...\WINEVT\Publishers

  // A hive that is missing or damaged is said through `warn` and left out.
  static TreeRegistry Open(const WindowsTree& tree,
                           const std::function<void(const QString&)>& warn);

  // A classic source's key (in `system`) or a publisher's (in `software`).
  ProviderKeys ClassicKeys(RegistryHive::Key source) const;
  ProviderKeys ManifestKeys(RegistryHive::Key publisher) const;
};

// The names of a ';'-separated list of files, trimmed, without empty ones.
QStringList FileList(const std::optional<QString>& list);

// The files every provider's "%%N" parameters fall back on, as Windows paths.
inline const char* const kSystemParameterFiles[] = {"%SystemRoot%\\System32\\msobjs.dll",
                                                    "%SystemRoot%\\System32\\kernel32.dll"};

}  // namespace corvane::messages
