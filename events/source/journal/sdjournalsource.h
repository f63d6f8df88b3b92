// The entry libsystemd's reader is at, as the walk's lookups ask for it.
#pragma once

#include "events/source/journal/journalentrysource.h"

struct sd_journal;

namespace corvane::journal {

class SdJournalSource final : public EntrySource {
 public:
  explicit SdJournalSource(sd_journal* journal) : m_journal(journal) {}

  std::optional<std::uint64_t> SequenceNumber() override;
  std::optional<std::string> FieldValue(std::string_view name) override;

 private:
  sd_journal* m_journal;
};

}  // namespace corvane::journal
