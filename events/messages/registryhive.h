// RegistryHive: a Windows registry hive file (SYSTEM, SOFTWARE of Windows/System32/config) read
// through libhivex, for the few keys and string values the descriptions need:
//
//   Result<RegistryHive> hive = RegistryHive::Open(path);
//   RegistryHive::Key key = hive.value().Find({"Select"});
//   std::optional<quint32> current = hive.value().Dword(key, "Current");
//   std::optional<QString> files = hive.value().String(sourceKey, "EventMessageFile");
//
// Key and value names match without regard to case, as on Windows. libhivex checks the hive's
// structure as it walks it; a walk here only goes down named paths or over one key's subkeys
// (at most kMaxSubkeys), so a damaged or cyclic hive ends every call. The file is opened
// read-only; one object is used by one thread at a time.
#pragma once

#include "events/source/result.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane::messages {

class RegistryHive {
 public:
  using Key = size_t;  // 0: none
  static constexpr qint64 kMaxFileSize = qint64(2) << 30;
  static constexpr qsizetype kMaxSubkeys = 65536;

  // NotFound when absent, NotAvailable when libhivex is not installed, DamagedData when
  // libhivex refuses the file (with its reason).
  static Result<RegistryHive> Open(const QString& path);
  // Whether libhivex can be loaded.
  static bool LibraryAvailable();

  RegistryHive(RegistryHive&&) noexcept;
  RegistryHive& operator=(RegistryHive&&) noexcept;
  ~RegistryHive();

  Key root() const;
  // The key at `path` (key names) below `from` (the root when 0); 0 when one is missing.
  Key Find(const QStringList& path, Key from = 0) const;
  QStringList SubkeyNames(Key key) const;
  // A REG_SZ, REG_EXPAND_SZ (unexpanded) or the first string of a REG_MULTI_SZ value.
  std::optional<QString> String(Key key, const QString& name) const;
  std::optional<quint32> Dword(Key key, const QString& name) const;
  const QString& path() const { return m_path; }

 private:
  RegistryHive() = default;
  struct Handle;
  std::unique_ptr<Handle> m_handle;
  QString m_path;
};

}  // namespace corvane::messages
