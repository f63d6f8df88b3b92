// What the events of one journal walk share: the open journal, and caches of the texts that
// repeat from entry to entry (account names, catalogue texts, host and source names). It lives
// on the walk's thread, as the journal does.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sd_journal;

namespace corvane::journal {

class JournalEntry;

class JournalContext {
 public:
  // localAccounts: _UID values name accounts of this machine's user database.
  JournalContext(sd_journal* journal, bool localAccounts);

  sd_journal* journal() const { return m_journal; }

  // The account name of a uid when the journal is this machine's and the account is known,
  // else the number as text.
  QString UserName(std::uint32_t uid);

  // The catalogue's text for the entry's MESSAGE_ID with the entry's fields put in for the
  // @FIELD@ places, or an empty text when there is none.
  QString CatalogueText(const JournalEntry& entry);

  // The decoded text of a value that repeats often (host names, source names); decoded once.
  QString Intern(std::string_view bytes);

  // The sequence number of the entry the journal is at.
  std::optional<std::uint64_t> SequenceNumber();

 private:
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using TextCache = std::unordered_map<std::string, QString, StringHash, std::equal_to<>>;

  std::string Substitute(const std::string& pattern, const JournalEntry& entry) const;

  sd_journal* m_journal;
  bool m_localAccounts;
  std::unordered_map<std::uint32_t, QString> m_users;
  // Keyed by the id's 32 lower-case hex digits; an absent text is cached as nullopt.
  std::unordered_map<std::string, std::optional<std::string>, StringHash, std::equal_to<>>
      m_catalogue;
  TextCache m_interned;
};

}  // namespace corvane::journal
