// The systemd journal as a computer: "." is this machine's own journal, a path names journal
// files copied from elsewhere (a folder such as /var/log/journal, or one .journal file). Its
// entries are delivered as the events of the Application, Security and System logs.
#pragma once

#include "events/source/eventsource.h"

#include <QString>
#include <QStringList>

namespace corvane {

class JournalBackend : public Backend {
 public:
  // How the journal files of a path are read: directly by Corvane's own reader, or through
  // libsystemd as this machine's journal is (kept for comparing the two).
  enum class FileReader { Direct, Library };
  // localFolders: where "." looks for this machine's journal in place of journald's own
  // folders (SystemJournalFolders()), which tests need to put a journal there or take it away.
  // The system's folders are read through sd_journal_open, which follows journald as it rotates
  // and vacuums them; given folders are read as the journal files found in them, through
  // libsystemd too.
  explicit JournalBackend(FileReader fileReader = FileReader::Direct, QStringList localFolders = {})
      : m_fileReader(fileReader), m_localFolders(std::move(localFolders)) {}

  // Checks that the journal exists and that this user may read some of it; the journal itself
  // is opened by each query's walk, on the thread that walks it (see journalcursor.h).
  Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) override;

  // The folders journald keeps this machine's journal in: the persistent one, then the one
  // that lasts until the next start.
  static QStringList SystemJournalFolders();

 private:
  FileReader m_fileReader;
  QStringList m_localFolders;  // empty: SystemJournalFolders()
};

// True for a .journal file, or a folder holding .journal files directly or one level down (as
// /var/log/journal holds them in a folder per machine). A leading "~" is expanded.
bool IsJournalComputer(const QString& path);

}  // namespace corvane
