// A self-signed certificate for localhost made by the openssl program, for loopback listeners
// in tests and benchmarks.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace corvane::testing {

// Writes the certificate and its key (PEM); false when openssl is missing or fails.
inline bool MakeSelfSignedCertificate(const QString& certificate, const QString& key) {
  QProcess openssl;
  openssl.setStandardOutputFile(QProcess::nullDevice());
  openssl.setStandardErrorFile(QProcess::nullDevice());
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
                 QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost")});
  return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
         openssl.exitCode() == 0;
}

}  // namespace corvane::testing
