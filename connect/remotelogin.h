// Logging in to remote computers from the window: the user name a person may type, the texts
// of the login dialog, and what the settings keep of remote computers: the certificates trusted
// for them and the listener that worked for a host named alone.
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
  // neither part empty; spaces around it are not part of it.
  static bool AcceptableUser(QStringView user);
};

// The settings section of trusted certificates: one key per listener ("win1:5986"), its value
// the certificate's SHA-256 fingerprint.
inline const QString kTrustedCertificatesSection = QStringLiteral("TrustedCertificates");

// The settings section of the listeners that worked for hosts named alone: one key per host
// name in lower case, its value the listener's address ("http://win1:5985/wsman").
inline const QString kRemoteAddressesSection = QStringLiteral("RemoteAddresses");

// Gives `access` every certificate trusted in the settings and every address kept there.
void LoadRemoteAccess(const SettingsStore& settings, wsman::RemoteAccess& access);
// After a load of `computer`: the address that worked is kept for the next runs, or, when the
// computer could not be reached (`reached` false), the kept one is forgotten, so the next load
// tries every listener again.
void RememberAddress(SettingsStore& settings, wsman::RemoteAccess& access, const QString& computer,
                     bool reached);
// Trusts `fingerprint` for the listener `key` from now on, in this run and the next ones.
void TrustCertificate(SettingsStore& settings, wsman::RemoteAccess& access, const QString& key,
                      const QString& fingerprint);

}  // namespace corvane
