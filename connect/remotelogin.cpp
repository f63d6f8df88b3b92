// Remote logins and trusted certificates.
#include "connect/remotelogin.h"

#include "app/settingsstore.h"

namespace corvane {

QString LoginPrompt::Caption() const {
  return QStringLiteral("Log In to %1").arg(computer);
}

QString LoginPrompt::Text() const {
  return reason + QStringLiteral("\n\nLog in to %1 as (DOMAIN\\user or user@REALM):").arg(computer);
}

bool LoginPrompt::AcceptableUser(QStringView user) {
  const QStringView name = user.trimmed();
  if (name.isEmpty()) {
    return false;
  }
  const qsizetype slash = name.indexOf(u'\\');
  const qsizetype at = name.indexOf(u'@');
  if (at != name.lastIndexOf(u'@')) {
    return false;
  }
  if (slash >= 0) {
    // DOMAIN\user: one backslash, both sides given; an @ belongs to neither form here.
    return slash > 0 && slash < name.size() - 1 && name.indexOf(u'\\', slash + 1) < 0 && at < 0;
  }
  return at != 0 && at != name.size() - 1;
}

void LoadRemoteAccess(const SettingsStore& settings, wsman::RemoteAccess& access) {
  for (const QString& key : settings.Keys(kTrustedCertificatesSection)) {
    access.SetTrustedCertificate(key, settings.GetSetting(kTrustedCertificatesSection, key));
  }
  for (const QString& key : settings.Keys(kRemoteAddressesSection)) {
    access.SetKnownAddress(key, settings.GetSetting(kRemoteAddressesSection, key));
  }
}

void RememberAddress(SettingsStore& settings, wsman::RemoteAccess& access, const QString& computer,
                     bool reached) {
  const QString key = computer.toLower();
  const QString kept = settings.GetSetting(kRemoteAddressesSection, key);
  if (!reached) {
    if (!kept.isEmpty()) {
      settings.DeleteSetting(kRemoteAddressesSection, key);
      access.SetKnownAddress(computer, QString());
    }
    return;
  }
  const QString address = access.KnownAddress(computer);
  if (!address.isEmpty() && address != kept) {
    settings.SaveSetting(kRemoteAddressesSection, key, address);
  }
}

void TrustCertificate(SettingsStore& settings, wsman::RemoteAccess& access, const QString& key,
                      const QString& fingerprint) {
  settings.SaveSetting(kTrustedCertificatesSection, key, fingerprint);
  settings.Sync();
  access.SetTrustedCertificate(key, fingerprint);
}

}  // namespace corvane
