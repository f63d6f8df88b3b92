// Reading a Windows tree's hives and its providers' keys (see treeregistry.h).
#include "events/messages/treeregistry.h"

namespace corvane::messages {

// Opens the two hives independently and resolves the one key in each from which providers are
// looked up. A hive that could not be opened stays an empty optional and its key stays 0, so test
// the optional before using the matching key.
TreeRegistry TreeRegistry::Open(const WindowsTree& tree,
                                const std::function<void(const QString&)>& warn) {
  // A tree copied without its registry (a collection of logs alone) says so once.
  if (tree.Find(QStringLiteral("Windows/System32/config/SYSTEM")).isEmpty() &&
      tree.Find(QStringLiteral("Windows/System32/config/SOFTWARE")).isEmpty()) {
    warn(QStringLiteral("The Windows tree \"%1\" has no registry hives (SYSTEM and SOFTWARE), "
                        "so it gives no descriptions.")
             .arg(tree.root()));
    return TreeRegistry();
  }
  // Gives nothing after one warning, whether the file is absent or libhivex refuses it, so one bad
  // hive does not keep the other from being used.
  const auto open = [&](const char* name) -> std::optional<RegistryHive> {
    const QString path = tree.Find(QStringLiteral("Windows/System32/config/") + name);
    if (path.isEmpty()) {
      warn(QStringLiteral("The Windows tree \"%1\" has no registry hive %2, so it gives no "
                          "descriptions through it.")
               .arg(tree.root(), QLatin1String(name)));
      return std::nullopt;
    }
    Result<RegistryHive> hive = RegistryHive::Open(path);
    if (!hive) {
      warn(hive.error().message);
      return std::nullopt;
    }
    return std::move(hive).value();
  };
  TreeRegistry registry;
  registry.system = open("SYSTEM");
  registry.software = open("SOFTWARE");
  if (const std::optional<RegistryHive>& system = registry.system) {
    // Select\Current holds the number of the control set in use; this name stands when that value
    // cannot be read.
    QString controlSet = QStringLiteral("ControlSet001");
    if (const std::optional<quint32> current =
            system->Dword(system->Find({QStringLiteral("Select")}), QStringLiteral("Current"))) {
      // The number is padded to at least three digits: 1 gives ControlSet001 and 12 gives
      // ControlSet012.
      controlSet = QStringLiteral("ControlSet%1").arg(*current, 3, 10, QChar(u'0'));
    }
    registry.eventLog =
        system->Find({controlSet, QStringLiteral("Services"), QStringLiteral("EventLog")});
    if (!registry.eventLog) {
      warn(QStringLiteral("The hive \"%1\" has no %2\\Services\\EventLog key.")
               .arg(system->path(), controlSet));
    }
  }
  // Unlike a missing EventLog key, a missing Publishers key raises no warning here; the field just
  // stays 0.
  if (registry.software) {
    registry.publishers = registry.software->Find(
        {QStringLiteral("Microsoft"), QStringLiteral("Windows"), QStringLiteral("CurrentVersion"),
         QStringLiteral("WINEVT"), QStringLiteral("Publishers")});
  }
  return registry;
}

// Dereferences the optional untested, so `system` must hold a hive and `source` must be a key of
// that same hive.
ProviderKeys TreeRegistry::ClassicKeys(RegistryHive::Key source) const {
  ProviderKeys keys;
  keys.messageFiles = system->String(source, QStringLiteral("EventMessageFile"));
  keys.parameterFiles = system->String(source, QStringLiteral("ParameterMessageFile"));
  keys.categoryFiles = system->String(source, QStringLiteral("CategoryMessageFile"));
  if (const std::optional<QString> guid = system->String(source, QStringLiteral("ProviderGuid"))) {
    // Text that is not a GUID gives a null QUuid, the same as an absent value.
    keys.guid = QUuid::fromString(guid->trimmed());
  }
  return keys;
}

ProviderKeys TreeRegistry::ManifestKeys(RegistryHive::Key publisher) const {
  ProviderKeys keys;
  keys.resourceFile = software->String(publisher, QStringLiteral("ResourceFileName"));
  keys.messageFiles = software->String(publisher, QStringLiteral("MessageFileName"));
  // A blank MessageFileName counts as a missing one, and the resource file then stands in for it.
  if (!keys.messageFiles || keys.messageFiles->trimmed().isEmpty()) {
    keys.messageFiles = keys.resourceFile;
  }
  keys.parameterFiles = software->String(publisher, QStringLiteral("ParameterFileName"));
  return keys;
}

// Splitting alone would keep a piece made of spaces, hence the second test: "a.dll; ;b.dll" gives
// a.dll and b.dll. No list gives no names.
QStringList FileList(const std::optional<QString>& list) {
  QStringList names;
  for (const QString& name : list ? list->split(u';', Qt::SkipEmptyParts) : QStringList()) {
    if (!name.trimmed().isEmpty()) {
      names.append(name.trimmed());
    }
  }
  return names;
}

}  // namespace corvane::messages
