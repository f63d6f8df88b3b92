// The systemd journal as a computer: "." is this machine's own journal, a path names journal
// files copied from elsewhere (a folder such as /var/log/journal, or one .journal file). Its
// entries are delivered as the events of the Application, Security and System logs.
#pragma once

#include "events/source/eventsource.h"

#include <QString>

namespace corvane {

class JournalBackend : public Backend {
 public:
  // How the journal files of a path are read: directly by Corvane's own reader, or through
  // libsystemd as this machine's journal is (kept for comparing the two).
  enum class FileReader { Direct, Library };
  explicit JournalBackend(FileReader fileReader = FileReader::Direct) : m_fileReader(fileReader) {}

  // Checks that the journal exists and that this user may read some of it; the journal itself
  // is opened by each query's walk, on the thread that walks it (see journalcursor.h).
  Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) override;

 private:
  FileReader m_fileReader;
};

// True for a .journal file, or a folder holding .journal files directly or one level down (as
// /var/log/journal holds them in a folder per machine). A leading "~" is expanded.
bool IsJournalComputer(const QString& path);

}  // namespace corvane
