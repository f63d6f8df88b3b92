// Builds journal files for tests: entries written in the Journal Export Format and turned into
// a .journal file by systemd-journal-remote, so the tests read what the real reader reads.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

struct ExportEntry {
  std::uint64_t realtime = 0;  // __REALTIME_TIMESTAMP; must grow from entry to entry
  // In order; values may be binary. Without a _BOOT_ID field, one boot id shared by all.
  std::vector<std::pair<std::string, std::string>> fields;
};

// The export stream of the entries. Values holding a line end or bytes outside printable
// ASCII are written in the length-prefixed binary form.
std::string ExportText(const std::vector<ExportEntry>& entries);

// The path of systemd-journal-remote, or an empty text when it is not installed.
QString JournalRemoteProgram();

// Writes the entries into journalFile (which must end in ".journal"); an empty text on
// success, else what went wrong. environment: "NAME=value" settings added for the writer
// (SYSTEMD_JOURNAL_COMPACT=0 asks for the older, non-compact layout).
QString WriteJournal(const QString& journalFile, const std::vector<ExportEntry>& entries,
                     const QStringList& environment = {});

}  // namespace corvane::testing

#define CORVANE_REQUIRE_JOURNAL_REMOTE()                    \
  if (::corvane::testing::JournalRemoteProgram().isEmpty()) \
  GTEST_SKIP() << "systemd-journal-remote is not installed"
