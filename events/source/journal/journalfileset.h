// The journal files of a path read directly and merged into one stream of entries, in the
// order libsystemd gives for the same files: entries of files sharing a sequence-number source
// by sequence number, others by boot and monotonic time, then by wall-clock time.
#pragma once

#include "events/source/journal/journalentrysource.h"
#include "events/source/journal/journalfile.h"
#include "events/source/result.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::journal {

class JournalEntry;

class JournalFileSet final : public EntrySource {
 public:
  enum class Step { Entry, Skipped, End };

  // Opens the files; one that does not open is left out with a warning. Fails only when
  // files were given and none of them opens. displayName names the journal in messages.
  Status Open(const std::vector<std::string>& files, const QString& displayName);

  // One field condition of a narrowed walk: entries holding field `name` with a value that
  // `accept` takes.
  struct FieldFilter {
    std::string_view name;
    bool (*accept)(std::string_view value);
  };
  // Before the first Next(): walk only the entries that meet at least one of the conditions,
  // found through each file's field index. A file whose index cannot be read is walked whole,
  // so this only ever leaves out entries that meet none; the caller still checks the rest.
  void NarrowTo(const std::vector<FieldFilter>& filters);

  // Fills entry with the next entry's fields and time. Skipped: an entry that could not be
  // read was passed over; *problem says why.
  Step Next(JournalEntry& entry, QString* problem);

  // The share of the entries walked so far, or nullopt when the files hold none.
  std::optional<double> Progress() const;
  // The files' size on disk, as the journal's usage counts it.
  std::uint64_t DiskUsage() const;
  QStringList TakeWarnings() { return std::exchange(m_warnings, {}); }

  std::optional<std::uint64_t> SequenceNumber() override;
  std::optional<std::string> FieldValue(std::string_view name) override;

 private:
  struct Head {
    JournalFile* file = nullptr;
    bool live = false;  // file->current() is an entry not yet delivered
  };

  JournalFile::Step Advance(Head& head, QString* problem);
  void Finish(Head& head);
  int Choose();
  bool IsLastDelivered(const JournalFile& file) const;
  void DamagedField(const JournalFile& file);

  std::vector<std::unique_ptr<JournalFile>> m_files;
  std::vector<Head> m_heads;         // in the order the files were given
  std::vector<size_t> m_toAdvance;   // heads whose entry was delivered or not yet read
  int m_winner = -1;                 // the head delivered last
  int m_runnerUp = -1;               // the head that came second when the winner was chosen
  JournalFile* m_current = nullptr;  // the file of the entry delivered last

  // Where the last delivered entry stands, so that the same entry held by two files (a copy
  // beside its original) is delivered once.
  bool m_haveLast = false;
  Id128 m_lastSeqnumId{};
  JournalFile::Entry m_last;

  QString m_displayName;
  QStringList m_warnings;
  int m_damagedFields = 0;
};

}  // namespace corvane::journal
