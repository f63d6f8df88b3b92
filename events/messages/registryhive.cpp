// Reading a hive through libhivex (see registryhive.h).
#include "events/messages/registryhive.h"

#include <hivex.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::messages {

// Owns the open hive and closes it when destroyed. RegistryHive holds it by unique_ptr, so a move
// hands the hive over and it is closed once.
struct RegistryHive::Handle {
  hive_h* hive = nullptr;
  ~Handle() {
    if (hive) {
      hivex_close(hive);
    }
  }
};

RegistryHive::RegistryHive(RegistryHive&&) noexcept = default;
RegistryHive& RegistryHive::operator=(RegistryHive&&) noexcept = default;
RegistryHive::~RegistryHive() = default;

Result<RegistryHive> RegistryHive::Open(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) {
    return Error{ErrorCode::NotFound, QStringLiteral("The hive \"%1\" does not exist.").arg(path)};
  }
  if (info.size() > kMaxFileSize) {
    return Error{ErrorCode::DamagedData,
                 QStringLiteral("The hive \"%1\" is larger than any registry hive (%2 bytes).")
                     .arg(path)
                     .arg(info.size())};
  }
  // Asked before the first hivex call in this method, so a missing library gives an error of its
  // own instead of being taken for a damaged hive.
  if (!LibraryAvailable()) {
    return Error{
        ErrorCode::NotAvailable,
        QStringLiteral("The hive \"%1\" cannot be read: libhivex is not installed.").arg(path),
        QStringLiteral("Install the Debian package libhivex0.")};
  }
  // Cleared so that an EACCES left by an earlier call cannot be mistaken for the reason this open
  // failed.
  errno = 0;
  hive_h* hive = hivex_open(QFile::encodeName(path).constData(), 0);
  if (!hive) {
    // Saved at once, because building the message may itself change errno.
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      return Error{ErrorCode::AccessDenied,
                   QStringLiteral("The hive \"%1\" cannot be read: permission denied.").arg(path)};
    }
    return Error{ErrorCode::DamagedData,
                 QStringLiteral("The hive \"%1\" cannot be read: libhivex finds it damaged or no "
                                "registry hive (%2).")
                     .arg(path, QString::fromLocal8Bit(std::strerror(error)))};
  }
  RegistryHive opened;
  opened.m_handle = std::make_unique<Handle>();
  opened.m_handle->hive = hive;
  opened.m_path = path;
  return opened;
}

RegistryHive::Key RegistryHive::root() const {
  return hivex_root(m_handle->hive);
}

// A `from` of 0 starts at the root, and an empty path returns the starting key. A missing child
// makes the key 0, which ends the walk at the next name and is also the result for "not found".
RegistryHive::Key RegistryHive::Find(const QStringList& path, Key from) const {
  Key key = from ? from : root();
  for (const QString& name : path) {
    if (!key) {
      return 0;
    }
    key = hivex_node_get_child(m_handle->hive, key, name.toUtf8().constData());
  }
  return key;
}

QStringList RegistryHive::SubkeyNames(Key key) const {
  QStringList names;
  hive_node_h* children = key ? hivex_node_children(m_handle->hive, key) : nullptr;
  if (!children) {
    return names;
  }
  // The array ends with a 0 handle; kMaxSubkeys also bounds the loop. A subkey whose name cannot
  // be read is left out, so the list may be shorter than the number of subkeys.
  for (qsizetype i = 0; children[i] && i < kMaxSubkeys; ++i) {
    if (char* name = hivex_node_name(m_handle->hive, children[i])) {
      names.append(QString::fromUtf8(name));
      // hivex allocates each name and the array itself with malloc, and the caller must free them.
      std::free(name);
    }
  }
  std::free(children);
  return names;
}

namespace {

// The value's type and bytes; nothing when the key has no such value.
std::optional<QByteArray> ValueBytes(hive_h* hive, size_t key, const QString& name,
                                     hive_type* type) {
  if (!key) {
    return std::nullopt;
  }
  const hive_value_h value = hivex_node_get_value(hive, key, name.toUtf8().constData());
  if (!value) {
    return std::nullopt;
  }
  size_t length = 0;
  char* data = hivex_value_value(hive, value, type, &length);
  if (!data) {
    return std::nullopt;
  }
  // The bytes are copied so that the buffer from hivex can be freed before returning.
  QByteArray bytes(data, qsizetype(length));
  std::free(data);
  return bytes;
}

}  // namespace

// Text ends at the first NUL, so a REG_MULTI_SZ value gives only its first string: "a", NUL, "b",
// NUL, NUL yields "a". REG_EXPAND_SZ text is returned with its %variables% unexpanded.
std::optional<QString> RegistryHive::String(Key key, const QString& name) const {
  hive_type type = hive_t_REG_NONE;
  const std::optional<QByteArray> bytes = ValueBytes(m_handle->hive, key, name, &type);
  if (!bytes ||
      (type != hive_t_REG_SZ && type != hive_t_REG_EXPAND_SZ && type != hive_t_REG_MULTI_SZ)) {
    return std::nullopt;
  }
  // Two bytes make one UTF-16 unit; an odd last byte is ignored, and an empty value gives an empty
  // text, not nullopt.
  QString text(bytes->size() / 2, Qt::Uninitialized);
  std::memcpy(text.data(), bytes->constData(), size_t(text.size()) * 2);
  const qsizetype end = text.indexOf(QChar(0));
  if (end >= 0) {
    text.truncate(end);
  }
  return text;
}

std::optional<quint32> RegistryHive::Dword(Key key, const QString& name) const {
  hive_type type = hive_t_REG_NONE;
  const std::optional<QByteArray> bytes = ValueBytes(m_handle->hive, key, name, &type);
  // The type alone does not guarantee the length, so a value shorter than the 4 bytes copied below
  // is refused; of a longer one, only the first 4 count.
  if (!bytes || type != hive_t_REG_DWORD || bytes->size() < 4) {
    return std::nullopt;
  }
  quint32 value = 0;
  std::memcpy(&value, bytes->constData(), 4);
  return value;
}

}  // namespace corvane::messages
