// The user names the login dialog takes, and trusted certificates kept in the settings.
#include "connect/remotelogin.h"

#include "app/settingsstore.h"
#include "events/source/wsman/endpoint.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(RemoteLoginTest, TakesTheThreeFormsOfAUserNameAndNothingHalfWritten) {
  const struct {
    const char* user;
    bool acceptable;
  } cases[] = {
      {"WINDOM\\alice", true},
      {"alice@WINDOM.TEST", true},
      {"alice", true},
      {"WIN1\\Local Admin", true},
      {"", false},
      {"  ", false},
      {"\\alice", false},
      {"WINDOM\\", false},
      {"A\\B\\alice", false},
      {"alice@", false},
      {"@WINDOM", false},
      {"a@b@c", false},
      {"WINDOM\\a@b", false},
      {" alice ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoginPrompt::AcceptableUser(QString::fromUtf8(c.user)), c.acceptable) << c.user;
  }
}

TEST(RemoteLoginTest, TrustedCertificatesAreKeptPerListenerAcrossRuns) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("settings.ini"));
  const QString fingerprint = QStringLiteral("01:AB");
  const auto key = [](const char* computer) {
    return wsman::RemoteAccess::CertificateKey(
        wsman::ParseEndpoint(QString::fromLatin1(computer)).value());
  };
  {
    SettingsStore settings(file);
    wsman::RemoteAccess access;
    TrustCertificate(settings, access, key("WIN1.example.org"), fingerprint);
    TrustCertificate(settings, access, key("[fe80::1]"), fingerprint);
    EXPECT_EQ(access.TrustedCertificate(key("https://win1.EXAMPLE.org:5986/wsman")), fingerprint);
  }
  SettingsStore settings(file);
  wsman::RemoteAccess access;
  LoadRemoteAccess(settings, access);
  EXPECT_EQ(access.TrustedCertificate(QStringLiteral("win1.example.org:5986")), fingerprint);
  EXPECT_EQ(access.TrustedCertificate(QStringLiteral("[fe80::1]:5986")), fingerprint);
  // Another port is another listener, with a certificate of its own.
  EXPECT_TRUE(access.TrustedCertificate(key("win1.example.org:5999")).isEmpty());
}

TEST(RemoteLoginTest, TheListenerThatWorkedIsKeptUntilTheHostCannotBeReached) {
  QTemporaryDir dir;
  SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
  wsman::RemoteAccess access;
  const QString address = QStringLiteral("http://win1:5985/wsman");
  RememberAddress(settings, access, QStringLiteral("Win1"), true);  // nothing worked yet
  EXPECT_TRUE(settings.Keys(kRemoteAddressesSection).isEmpty());

  access.SetKnownAddress(QStringLiteral("win1"), address);
  RememberAddress(settings, access, QStringLiteral("Win1"), true);
  wsman::RemoteAccess nextRun;
  LoadRemoteAccess(settings, nextRun);
  EXPECT_EQ(nextRun.KnownAddress(QStringLiteral("WIN1")), address);

  // Refused or silent: forgotten, so the next load tries HTTPS and HTTP again.
  RememberAddress(settings, nextRun, QStringLiteral("win1"), false);
  EXPECT_TRUE(nextRun.KnownAddress(QStringLiteral("win1")).isEmpty());
  EXPECT_TRUE(settings.Keys(kRemoteAddressesSection).isEmpty());
}

}  // namespace
}  // namespace corvane
