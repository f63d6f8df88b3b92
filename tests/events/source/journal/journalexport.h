// Builds journal files for tests: entries written in the Journal Export Format and turned into
// a .journal file by systemd-journal-remote, so the tests read what the real reader reads.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

struct ExportEntry {
  std::uint64_t realtime = 0;  // __REALTIME_TIMESTAMP; must grow from entry to entry
  std::vector<std::pair<std::string, std::string>> fields;  // in order; values may be binary
};

// The export stream of the entries. Values holding a line end or bytes outside printable
// ASCII are written in the length-prefixed binary form.
std::string ExportText(const std::vector<ExportEntry>& entries);

// The path of systemd-journal-remote, or an empty text when it is not installed.
QString JournalRemoteProgram();

// Writes the entries into journalFile (which must end in ".journal"); an empty text on
// success, else what went wrong.
QString WriteJournal(const QString& journalFile, const std::vector<ExportEntry>& entries);

}  // namespace corvane::testing

#define CORVANE_REQUIRE_JOURNAL_REMOTE()                                            \
  if (::corvane::testing::JournalRemoteProgram().isEmpty())                         \
  GTEST_SKIP() << "systemd-journal-remote is not installed"
