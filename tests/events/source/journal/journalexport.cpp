// Export-stream writer and the systemd-journal-remote run behind it.
#include "journalexport.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace corvane::testing {
namespace {

// Bytes are taken as unsigned so that 0xFF compares as 255 and not as -1. A tab (0x09) counts as
// binary too, while an empty value returns false and goes out as plain "NAME=".
bool NeedsBinaryForm(const std::string& value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c >= 0x7F) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ExportText(const std::vector<ExportEntry>& entries) {
  std::string out;
  // Restarts at 1 with each call, so two files written separately under the shared boot id hold
  // the same monotonic times.
  std::uint64_t monotonic = 1;
  for (const ExportEntry& entry : entries) {
    out += "__REALTIME_TIMESTAMP=" + std::to_string(entry.realtime) + "\n";
    out += "__MONOTONIC_TIMESTAMP=" + std::to_string(monotonic++) + "\n";
    // A _BOOT_ID given by the caller is written by the field loop below; adding the default as
    // well would give the entry two.
    const bool ownBoot = std::any_of(entry.fields.begin(), entry.fields.end(),
                                     [](const auto& field) { return field.first == "_BOOT_ID"; });
    if (!ownBoot) {
      out += "_BOOT_ID=5a5e0b3d1c6f4e0fa5b1a6f1d2c3e4f5\n";
    }
    for (const auto& [name, value] : entry.fields) {
      if (NeedsBinaryForm(value)) {
        out += name + "\n";
        // The size goes between the name line and the raw bytes: a 4-byte value gives 04 and then
        // seven zero bytes.
        std::uint64_t size = value.size();
        for (int i = 0; i < 8; ++i) {
          out.push_back(static_cast<char>(size >> (8 * i) & 0xFF));  // little-endian
        }
        out += value + "\n";
      } else {
        out += name + "=" + value + "\n";
      }
    }
    out += "\n";
  }
  return out;
}

QString JournalRemoteProgram() {
  for (const char* path :
       {"/lib/systemd/systemd-journal-remote", "/usr/lib/systemd/systemd-journal-remote"}) {
    const QFileInfo info(QString::fromLatin1(path));
    if (info.isFile() && info.isExecutable()) {
      return info.filePath();
    }
  }
  return {};
}

QString WriteJournal(const QString& journalFile, const std::vector<ExportEntry>& entries,
                     const QStringList& environment) {
  QProcess process;
  if (!environment.isEmpty()) {
    // setEnvironment replaces the whole environment, so the inherited one has to be passed along.
    process.setEnvironment(QProcess::systemEnvironment() + environment);
  }
  process.start(JournalRemoteProgram(),
                {QStringLiteral("--output=") + journalFile, QStringLiteral("-")});
  if (!process.waitForStarted()) {
    return QStringLiteral("systemd-journal-remote did not start: ") + process.errorString();
  }
  const std::string text = ExportText(entries);
  process.write(text.data(), static_cast<qint64>(text.size()));
  // The writer reads standard input ("-") until it ends; with the channel left open it would wait
  // and run into the 60-second limit.
  process.closeWriteChannel();
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    return QStringLiteral("systemd-journal-remote failed: ") +
           QString::fromLocal8Bit(process.readAllStandardError());
  }
  return {};
}

}  // namespace corvane::testing
