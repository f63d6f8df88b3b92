// The per-user settings store: texts addressed by section and key under the application name
// "Corvane".
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace corvane {

class SettingsStore {
 public:
  // The standard per-user place (~/.config/Corvane/Corvane.ini on Linux).
  SettingsStore();
  // A file of the same form at the given path; tests use a temporary one.
  explicit SettingsStore(const QString& filePath);
  ~SettingsStore();

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The stored text, or defaultValue when the key is missing.
  QString GetSetting(const QString& section, const QString& key,
                     const QString& defaultValue = QString()) const;
  void SaveSetting(const QString& section, const QString& key, const QString& value);
  // The keys a section holds, in no particular order.
  QStringList Keys(const QString& section) const;
  // Removing a key that is not there changes nothing.
  void DeleteSetting(const QString& section, const QString& key);

  // Writes pending changes to disk now (they are also written when the store is destroyed).
  void Sync();

 private:
  static QString KeyPath(const QString& section, const QString& key);

  std::unique_ptr<QSettings> m_settings;
};

}  // namespace corvane
