// What the events of one journal walk share: the reader's entry, and caches of the texts that
// repeat from entry to entry (account names, catalogue texts, host and source names). It lives
// on the walk's thread, as the journal does.
#pragma once

#include "events/source/journal/journalentrysource.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane::journal {

class JournalEntry;

class JournalContext {
 public:
  // source: the reader, asked for what the entry view does not hold (may be null).
  // localAccounts: _UID values name accounts of this machine's user database.
  JournalContext(EntrySource* source, bool localAccounts);

  // The account name of a uid when the journal is this machine's and the account is known,
  // else the number as text.
  QString UserName(std::uint32_t uid);

  // The catalogue's text for the entry's MESSAGE_ID with the entry's fields put in for the
  // @FIELD@ places, or an empty text when there is none.
  QString CatalogueText(const JournalEntry& entry);

  // The decoded text of a value that repeats often (host names, source names); decoded once.
  QString Intern(std::string_view bytes);

  // The sequence number of the entry the reader is at.
  std::optional<std::uint64_t> SequenceNumber() {
    return m_source != nullptr ? m_source->SequenceNumber() : std::nullopt;
  }

 private:
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using TextCache = std::unordered_map<std::string, QString, StringHash, std::equal_to<>>;

  std::string Substitute(const std::string& pattern, const JournalEntry& entry) const;

  EntrySource* m_source;
  bool m_localAccounts;
  std::unordered_map<std::uint32_t, QString> m_users;
  // Keyed by the id's 32 lower-case hex digits; an absent text is cached as nullopt.
  std::unordered_map<std::string, std::optional<std::string>, StringHash, std::equal_to<>>
      m_catalogue;
  TextCache m_interned;
};

}  // namespace corvane::journal
