// Logging in to remote computers from the window: the user name a person may type, the texts
// of the login dialog, and the certificates trusted for remote computers, kept in the settings.
#pragma once

#include "events/source/wsman/remoteaccess.h"

#include <QString>
#include <QStringView>

namespace corvane {

class SettingsStore;

// The login dialog's state: which computer, why it asks.
struct LoginPrompt {
  QString computer;
  QString reason;  // what the computer said of the last login
  QString user;    // the user name last given for it, to start from

  QString Caption() const;
  QString Text() const;
  // "DOMAIN\user", "user@REALM" or "user": one name, with at most one domain or realm, and
  // neither part empty.
  static bool AcceptableUser(QStringView user);
};

// The settings section of trusted certificates: one key per listener ("win1:5986"), its value
// the certificate's SHA-256 fingerprint.
inline const QString kTrustedCertificatesSection = QStringLiteral("TrustedCertificates");

// Gives `access` every certificate trusted in the settings.
void LoadTrustedCertificates(const SettingsStore& settings, wsman::RemoteAccess& access);
// Trusts `fingerprint` for the listener `key` from now on, in this run and the next ones.
void TrustCertificate(SettingsStore& settings, wsman::RemoteAccess& access, const QString& key,
                      const QString& fingerprint);

}  // namespace corvane
