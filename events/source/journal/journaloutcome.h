// What a journal entry of the Security log records: a granted or refused logon, logoff, change
// of account or group, told from the wording of the programs that write nearly all of them
// (sshd, PAM modules, sudo, su, login, the shadow tools, polkitd), with the facts it names; and
// whether an entry of the other logs records a failed unit or an out-of-memory kill. Every test
// is a literal prefix or substring of the message: the cost per entry is a few comparisons.
#pragma once

#include "events/source/journal/journalentry.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::journal {

enum class Outcome : std::uint8_t { Unknown, Success, Failure };

// The kinds of security event that take the code of the Windows audit event recording the same.
enum class Family : std::uint8_t {
  None,  // an outcome without a code of its own: the event keeps the journal's code
  Logon,
  LogonFailed,
  Logoff,
  OtherCredentials,
  UserCreated,
  UserDeleted,
  PasswordChanged,
  PasswordReset,
  MemberAdded,
  MemberRemoved,
};

// The facts an entry may name; a family gives a fixed selection of them, in a fixed order, as
// the event's insertion strings.
enum class Fact : std::uint8_t {
  User,        // who logged on or off, or who ran su/sudo
  Address,     // remote address
  Port,        // remote port
  Service,     // the PAM service, else the program
  Method,      // sshd's method (password, publickey, ...) or the PAM module
  TargetUser,  // the account whose rights were taken (su, sudo, polkit)
  Account,     // the account created, deleted, changed or made a member
  ChangedBy,   // who made the change, when the entry says
  Group,       // the group of a membership change
};
inline constexpr int kFactCount = static_cast<int>(Fact::Group) + 1;

// One row of the table of codes: the single place the codes and the order of the facts live.
struct FamilyRow {
  Family family;
  std::uint16_t eventCode;
  std::string_view what;
  std::span<const Fact> facts;
};

// The rows of every family but None, in code order.
std::span<const FamilyRow> FamilyTable();
const FamilyRow* FindFamily(Family family);
std::string_view FactName(Fact fact);
// The name a fact has in the event's data: the name of the item of the Windows audit event
// with the same code that holds the same thing (TargetUserName, IpAddress, IpPort, ...), so that
// one query finds it on both systems. `hasTarget`: the entry names a TargetUser, which makes the
// User its subject.
std::string_view FactDataName(Family family, Fact fact, bool hasTarget);

struct Classification {
  Outcome outcome = Outcome::Unknown;
  Family family = Family::None;
  // Views into the entry's buffer (or static texts), indexed by Fact; empty when not named.
  std::array<std::string_view, kFactCount> facts{};

  std::string_view& operator[](Fact fact) { return facts[static_cast<int>(fact)]; }
  std::string_view operator[](Fact fact) const { return facts[static_cast<int>(fact)]; }
};

// The outcome of an entry of the Security log that is not an audit record; Unknown when its
// program and wording are not among the known ones.
Classification ClassifySecurity(const JournalEntry& entry);

// True when the entry records a unit that failed or a process killed for want of memory.
bool IsFailureOfSystem(const JournalEntry& entry);

}  // namespace corvane::journal
