// The settings store, kept in an INI file through QSettings.
#include "app/settingsstore.h"

#include <QSettings>

namespace corvane {

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("Corvane"),
                                             QStringLiteral("Corvane"))) {}

SettingsStore::SettingsStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::KeyPath(const QString& section, const QString& key) {
  return section + u'/' + key;
}

QString SettingsStore::GetSetting(const QString& section, const QString& key,
                                  const QString& defaultValue) const {
  const QVariant value = m_settings->value(KeyPath(section, key));
  return value.isValid() ? value.toString() : defaultValue;
}

void SettingsStore::SaveSetting(const QString& section, const QString& key, const QString& value) {
  m_settings->setValue(KeyPath(section, key), value);
}

QStringList SettingsStore::Keys(const QString& section) const {
  m_settings->beginGroup(section);
  QStringList keys = m_settings->childKeys();
  m_settings->endGroup();
  return keys;
}

void SettingsStore::DeleteSetting(const QString& section, const QString& key) {
  m_settings->remove(KeyPath(section, key));
}

void SettingsStore::Sync() {
  m_settings->sync();
}

}  // namespace corvane
