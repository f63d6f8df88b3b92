// The outcome, code and facts of security entries from the wording of the programs that write
// them, and the failures of units and out-of-memory kills of the system log.
#include "events/source/journal/journaloutcome.h"

#include <algorithm>

namespace corvane::journal {
namespace {

using std::string_view;
constexpr size_t kNone = string_view::npos;

constexpr Fact kLogonFacts[] = {Fact::User,    Fact::Address, Fact::Port,
                                Fact::Service, Fact::Method,  Fact::TargetUser};
constexpr Fact kAccountFacts[] = {Fact::Account, Fact::Service};
constexpr Fact kPasswordFacts[] = {Fact::Account, Fact::ChangedBy, Fact::Service};
constexpr Fact kMemberFacts[] = {Fact::Account, Fact::Group, Fact::ChangedBy, Fact::Service};

constexpr FamilyRow kFamilies[] = {
    {Family::Logon, 4624, "logon succeeded", kLogonFacts},
    {Family::LogonFailed, 4625, "logon failed", kLogonFacts},
    {Family::Logoff, 4634, "logoff or session closed", kLogonFacts},
    {Family::OtherCredentials, 4648, "logon with other credentials", kLogonFacts},
    {Family::UserCreated, 4720, "user account created", kAccountFacts},
    {Family::PasswordChanged, 4723, "password changed by its owner", kPasswordFacts},
    {Family::PasswordReset, 4724, "password reset by another", kPasswordFacts},
    {Family::UserDeleted, 4726, "user account deleted", kAccountFacts},
    {Family::MemberAdded, 4732, "member added to a group", kMemberFacts},
    {Family::MemberRemoved, 4733, "member removed from a group", kMemberFacts},
};

constexpr string_view kFactNames[kFactCount] = {"user",    "address",    "port",
                                                "service", "method",     "target user",
                                                "account", "changed by", "group"};

bool Eat(string_view& text, string_view prefix) {
  if (!text.starts_with(prefix)) {
    return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

// Moves text past the first sep and gives what was before it; false, and text unchanged,
// without sep.
bool Split(string_view& text, string_view sep, string_view& before) {
  const size_t at = text.find(sep);
  if (at == kNone) {
    return false;
  }
  before = text.substr(0, at);
  text.remove_prefix(at + sep.size());
  return true;
}

string_view UpTo(string_view text, string_view end) {
  return text.substr(0, text.find(end));
}

string_view Digits(string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    ++n;
  }
  return text.substr(0, n);
}

// The text that follows marker, up to close; empty without marker.
string_view After(string_view text, string_view marker, string_view close) {
  const size_t at = text.find(marker);
  return at == kNone ? string_view() : UpTo(text.substr(at + marker.size()), close);
}

Classification Decided(Outcome outcome, Family family, Classification c) {
  c.outcome = outcome;
  c.family = family;
  return c;
}

// "ADDR port PORT ..." or "ADDR".
void AddressAndPort(string_view text, Classification& c) {
  const size_t at = text.find(" port ");
  if (at == kNone) {
    c[Fact::Address] = UpTo(text, " ");
    return;
  }
  c[Fact::Address] = text.substr(0, at);
  c[Fact::Port] = Digits(text.substr(at + 6));
}

// "[invalid user ]USER from ADDR port PORT ...": a user name sshd was sent may hold spaces,
// the address never does, so the last " from " ends the name.
void UserFrom(string_view text, Classification& c) {
  Eat(text, "invalid user ") || Eat(text, "illegal user ");
  const size_t from = text.rfind(" from ");
  if (from == kNone) {
    c[Fact::User] = text;
    return;
  }
  c[Fact::User] = text.substr(0, from);
  AddressAndPort(text.substr(from + 6), c);
}

Classification Sshd(string_view m, string_view program) {
  Classification c;
  c[Fact::Service] = program;
  Eat(m, "error: ");
  const bool accepted = Eat(m, "Accepted ");
  if (accepted || Eat(m, "Failed ")) {
    // "<Accepted|Failed> METHOD for ...": the method is one word ("Failed to ..." is not one).
    string_view method;
    if (!Split(m, " for ", method) || method.empty() || method.find(' ') != kNone) {
      return {};
    }
    c[Fact::Method] = method;
    UserFrom(m, c);
    return accepted ? Decided(Outcome::Success, Family::Logon, c)
                    : Decided(Outcome::Failure, Family::LogonFailed, c);
  }
  if (Eat(m, "Invalid user ") || Eat(m, "maximum authentication attempts exceeded for ")) {
    UserFrom(m, c);
    return Decided(Outcome::Failure, Family::LogonFailed, c);
  }
  if (Eat(m, "User ")) {
    string_view who;
    if (!Split(m, " not allowed because ", who)) {
      return {};
    }
    UserFrom(who, c);
    return Decided(Outcome::Failure, Family::LogonFailed, c);
  }
  if (Eat(m, "ROOT LOGIN REFUSED FROM ")) {
    c[Fact::User] = "root";
    AddressAndPort(m, c);
    return Decided(Outcome::Failure, Family::LogonFailed, c);
  }
  if (Eat(m, "Disconnected from user ")) {
    // "USER ADDR port PORT": a user that logged on has a name without spaces.
    const size_t port = m.find(" port ");
    const size_t space = m.substr(0, port).rfind(' ');
    if (port == kNone || space == kNone) {
      return {};
    }
    c[Fact::User] = m.substr(0, space);
    AddressAndPort(m.substr(space + 1), c);
    return Decided(Outcome::Success, Family::Logoff, c);
  }
  if (Eat(m, "PAM: ")) {
    // "PAM: REASON for [illegal user ]USER from ADDR", logged when keyboard-interactive fails.
    string_view reason;
    if (!Split(m, " for ", reason)) {
      return {};
    }
    for (string_view refused :
         {"Authentication failure", "User not known to the underlying authentication module",
          "Maximum number of tries exceeded", "User account has expired"}) {
      if (reason == refused) {
        UserFrom(m, c);
        return Decided(Outcome::Failure, Family::LogonFailed, c);
      }
    }
  }
  return {};
}

// The services whose sessions are another user's rights taken by one already logged on.
bool TakesOtherCredentials(string_view service) {
  for (string_view s : {"su", "su-l", "sudo", "sudo-i", "runuser", "runuser-l"}) {
    if (service == s) {
      return true;
    }
  }
  return false;
}

// The value of "NAME=" in PAM's "logname=X uid=0 ... rhost=Y  user=Z": the text up to the
// next space.
string_view PamItem(string_view text, string_view name) {
  size_t at = 0;
  while ((at = text.find(name, at)) != kNone) {
    if (at == 0 || text[at - 1] == ' ' || text[at - 1] == ';') {
      return UpTo(text.substr(at + name.size()), " ");
    }
    at += name.size();
  }
  return {};
}

// "MODULE(SERVICE:TYPE): TEXT", as every PAM module's syslog line starts.
Classification Pam(string_view m) {
  string_view module;
  string_view head;
  if (!Split(m, "(", module) || !Split(m, "): ", head)) {
    return {};
  }
  const size_t colon = head.rfind(':');
  if (colon == kNone) {
    return {};
  }
  Classification c;
  const string_view service = head.substr(0, colon);
  c[Fact::Service] = service;
  c[Fact::Method] = module;
  const bool other = TakesOtherCredentials(service);
  const auto failed = [&c] { return Decided(Outcome::Failure, Family::LogonFailed, c); };

  // su asks for the password of the user it becomes; sudo for that of the one who runs it.
  const bool asksTarget = other && !service.starts_with("sudo");
  if (m.starts_with("authentication failure;") ||
      (!Digits(m).empty() && m.find(" more authentication failure") == Digits(m).size())) {
    c[Fact::User] = PamItem(m, "user=");
    if (c[Fact::User].empty()) {
      c[Fact::User] = PamItem(m, "logname=");
    } else if (asksTarget) {
      c[Fact::TargetUser] = c[Fact::User];
      c[Fact::User] = PamItem(m, "ruser=");
    }
    c[Fact::Address] = PamItem(m, "rhost=");
    return failed();
  }
  if (m.starts_with("authentication success;")) {
    c[Fact::User] = PamItem(m, "user=");
    c[Fact::Address] = PamItem(m, "rhost=");
    if (asksTarget) {
      c[Fact::TargetUser] = c[Fact::User];
      c[Fact::User] = PamItem(m, "ruser=");
    }
    return Decided(Outcome::Success, other ? Family::OtherCredentials : Family::Logon, c);
  }
  if (Eat(m, "session opened for user ")) {
    // "USER(uid=N) by BY(uid=M)"; older modules write "USER by BY(uid=M)" or "USER by (uid=M)".
    string_view user = UpTo(UpTo(m, " by "), "(");
    string_view by = UpTo(After(m, " by ", "("), " ");
    if (other) {
      c[Fact::User] = by;
      c[Fact::TargetUser] = user;
    } else {
      c[Fact::User] = user;
    }
    return Decided(Outcome::Success, other ? Family::OtherCredentials : Family::Logon, c);
  }
  if (Eat(m, "session closed for user ")) {
    c[Fact::User] = UpTo(m, " ");
    return Decided(Outcome::Success, Family::Logoff, c);
  }
  if (Eat(m, "password changed for ")) {
    Classification change;
    change[Fact::Account] = UpTo(m, " ");
    change[Fact::Service] = service;
    // Batch tools set other users' passwords; passwd itself says who changed it.
    const bool reset = service == "chpasswd" || service == "newusers";
    return Decided(Outcome::Success, reset ? Family::PasswordReset : Family::PasswordChanged,
                   change);
  }
  if (m.starts_with("check pass; user unknown")) {
    return failed();
  }
  if (Eat(m, "auth could not identify password for [")) {
    c[Fact::User] = UpTo(m, "]");
    return failed();
  }
  if (Eat(m, "account ")) {
    string_view user;
    if (Split(m, " has expired", user)) {
      c[Fact::User] = user;
      return failed();
    }
    return {};
  }
  if (m.starts_with("access denied: tty '")) {  // pam_securetty
    return failed();
  }
  if (Eat(m, "access denied for user `")) {  // pam_access
    c[Fact::User] = UpTo(m, "'");
    c[Fact::Address] = After(m, "from `", "'");
    return failed();
  }
  if (Eat(m, "Refused user ")) {  // pam_listfile
    c[Fact::User] = UpTo(m, " ");
    return failed();
  }
  if (m.starts_with("requirement \"")) {  // pam_succeed_if
    c[Fact::User] = After(m, "not met by user \"", "\"");
    return c[Fact::User].empty() ? Classification{} : failed();
  }
  const bool denied =
      Eat(m, "Access denied to '");  // pam_wheel: "Access denied to 'BY' for 'USER'"
  if (denied || Eat(m, "Access granted to '")) {
    c[Fact::User] = UpTo(m, "'");
    c[Fact::TargetUser] = After(m, "for '", "'");
    return denied ? failed() : Decided(Outcome::Success, Family::None, c);
  }
  return {};
}

Classification Sudo(string_view m) {
  // "%8s : REASON ; TTY=... ; PWD=... ; USER=root ; COMMAND=..." (the user right-aligned);
  // a command that ran has no reason.
  Classification c;
  c[Fact::Service] = "sudo";
  m.remove_prefix(std::min(m.find_first_not_of(' '), m.size()));
  string_view user;
  if (!Split(m, " : ", user) || m.starts_with("(command continued)")) {
    return {};
  }
  c[Fact::User] = user;
  if (m.starts_with("USER=")) {
    c[Fact::TargetUser] = UpTo(m.substr(5), " ;");
  } else {
    c[Fact::TargetUser] = After(m, " ; USER=", " ;");
  }
  for (string_view field : {"TTY=", "HOST=", "CHROOT=", "CWD=", "PWD=", "USER=", "GROUP=", "ENV=",
                            "TSID=", "COMMAND="}) {
    if (m.starts_with(field)) {
      return Decided(Outcome::Success, Family::OtherCredentials, c);
    }
  }
  const string_view reason = UpTo(m, " ; ");
  bool refused = reason.ends_with(" incorrect password attempts") ||
                 reason.ends_with(" incorrect password attempt");
  if (refused) {
    c[Fact::Method] = "password";
  }
  for (string_view r : {"user NOT in sudoers", "user NOT authorized on host", "command not allowed",
                        "a password is required", "authentication failure"}) {
    refused = refused || reason == r;
  }
  refused = refused || reason.starts_with("user not allowed to ");
  return refused ? Decided(Outcome::Failure, Family::LogonFailed, c) : Classification{};
}

Classification Su(string_view m, string_view program) {
  Classification c;
  c[Fact::Service] = program;
  // "(to TARGET) USER on TTY", after "FAILED SU " when refused.
  const bool failed = Eat(m, "FAILED SU ") || Eat(m, "FAILED RUNUSER ");
  if (Eat(m, "(to ")) {
    string_view target;
    if (!Split(m, ") ", target)) {
      return {};
    }
    c[Fact::TargetUser] = target;
    c[Fact::User] = UpTo(m, " on ");
    return failed ? Decided(Outcome::Failure, Family::LogonFailed, c)
                  : Decided(Outcome::Success, Family::OtherCredentials, c);
  }
  // The other su's "Successful su for TARGET by USER" and "FAILED su for TARGET by USER".
  const bool success = Eat(m, "Successful su for ");
  if (success || Eat(m, "FAILED su for ")) {
    string_view target;
    if (!Split(m, " by ", target)) {
      return {};
    }
    c[Fact::TargetUser] = target;
    c[Fact::User] = UpTo(m, " ");
    return success ? Decided(Outcome::Success, Family::OtherCredentials, c)
                   : Decided(Outcome::Failure, Family::LogonFailed, c);
  }
  return {};
}

Classification Login(string_view m) {
  Classification c;
  c[Fact::Service] = "login";
  // " on 'TTY' from 'HOST'" in the shadow suite's login; "... BY USER FROM HOST" in the other.
  const auto user = [&c](string_view text) {
    const string_view name = After(text, " FOR ", ", ");
    c[Fact::User] = name.starts_with('\'') ? UpTo(name.substr(1), "'") : name;
    c[Fact::Address] = After(text, " from '", "'");
  };
  if (m.starts_with("FAILED LOGIN ") || m.starts_with("TOO MANY LOGIN TRIES ")) {
    user(m);
    return Decided(Outcome::Failure, Family::LogonFailed, c);
  }
  if (Eat(m, "exceeded failure limit for `")) {
    c[Fact::User] = UpTo(m, "'");
    c[Fact::Address] = After(m, " from '", "'");
    return Decided(Outcome::Failure, Family::LogonFailed, c);
  }
  if (Eat(m, "ROOT LOGIN ")) {
    c[Fact::User] = "root";
    c[Fact::Address] =
        m.find(" from '") != kNone ? After(m, " from '", "'") : After(m, " FROM ", " ");
    return Decided(Outcome::Success, Family::Logon, c);
  }
  if (Eat(m, "LOGIN ON ")) {
    c[Fact::User] = After(m, " BY ", " ");
    c[Fact::Address] = After(m, " FROM ", " ");
    return Decided(Outcome::Success, Family::Logon, c);
  }
  if (Eat(m, "'")) {
    string_view name;
    if (Split(m, "' logged in", name)) {
      c[Fact::User] = name;
      c[Fact::Address] = After(m, " from '", "'");
      return Decided(Outcome::Success, Family::Logon, c);
    }
  }
  return {};
}

// The shadow tools' lines (useradd, userdel, usermod, gpasswd, passwd, ...). The lines about
// the shadow group file repeat those about the group file and keep the journal's code.
Classification Shadow(string_view m, string_view program) {
  Classification c;
  c[Fact::Service] = program;
  const auto done = [&c](Family family) { return Decided(Outcome::Success, family, c); };
  if (Eat(m, "new user: name=")) {
    c[Fact::Account] = UpTo(m, ",");
    return done(Family::UserCreated);
  }
  if (Eat(m, "failed adding user '")) {
    c[Fact::Account] = UpTo(m, "'");
    return Decided(Outcome::Failure, Family::UserCreated, c);
  }
  if (Eat(m, "delete user '")) {
    c[Fact::Account] = UpTo(m, "'");
    return done(Family::UserDeleted);
  }
  const bool add = Eat(m, "add '");
  if (add || Eat(m, "delete '")) {
    string_view account;
    if (!Split(m, add ? "' to group '" : "' from group '", account)) {
      return {};
    }
    c[Fact::Account] = account;
    c[Fact::Group] = UpTo(m, "'");
    return done(add ? Family::MemberAdded : Family::MemberRemoved);
  }
  if (Eat(m, "user ")) {
    // gpasswd: "user USER added by BY to group GROUP" and "... removed by BY from group GROUP".
    string_view account;
    string_view by;
    const bool added = Split(m, " added by ", account) && Split(m, " to group ", by);
    if (!added && !(Split(m, " removed by ", account) && Split(m, " from group ", by))) {
      return {};
    }
    c[Fact::Account] = account;
    c[Fact::ChangedBy] = by;
    c[Fact::Group] = UpTo(m, " ");
    return done(added ? Family::MemberAdded : Family::MemberRemoved);
  }
  if (Eat(m, "password for '")) {
    string_view account;
    if (!Split(m, "' changed by '", account)) {
      return {};
    }
    c[Fact::Account] = account;
    c[Fact::ChangedBy] = UpTo(m, "'");
    return done(c[Fact::ChangedBy] == account ? Family::PasswordChanged : Family::PasswordReset);
  }
  if (Eat(m, "change user '")) {
    string_view account;
    if (Split(m, "' password", account) && m.empty()) {
      c[Fact::Account] = account;
      return done(Family::PasswordReset);
    }
  }
  return {};
}

Classification Polkit(string_view m) {
  // "Operator of SUBJECT successfully authenticated as unix-user:X to gain ... (owned by
  // unix-user:Y)" and "Operator of SUBJECT FAILED to authenticate to gain ...".
  if (!Eat(m, "Operator of ")) {
    return {};
  }
  Classification c;
  c[Fact::Service] = "polkitd";
  const auto account = [](string_view identity) {
    Eat(identity, "unix-user:");
    return identity;
  };
  c[Fact::User] = account(After(m, "(owned by ", ")"));
  if (m.find(" successfully authenticated as ") != kNone) {
    c[Fact::TargetUser] = account(After(m, " successfully authenticated as ", " "));
    return Decided(Outcome::Success, Family::OtherCredentials, c);
  }
  if (m.find(" FAILED to authenticate ") != kNone) {
    return Decided(Outcome::Failure, Family::LogonFailed, c);
  }
  return {};
}

bool IsShadowTool(string_view program) {
  for (string_view tool : {"useradd", "userdel", "usermod", "groupadd", "groupdel", "groupmod",
                           "gpasswd", "passwd", "chpasswd", "newusers", "chgpasswd"}) {
    if (program == tool) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::span<const FamilyRow> FamilyTable() {
  return kFamilies;
}

const FamilyRow* FindFamily(Family family) {
  for (const FamilyRow& row : kFamilies) {
    if (row.family == family) {
      return &row;
    }
  }
  return nullptr;
}

std::string_view FactName(Fact fact) {
  return kFactNames[static_cast<int>(fact)];
}

std::string_view FactDataName(Family family, Fact fact, bool hasTarget) {
  const bool membership = family == Family::MemberAdded || family == Family::MemberRemoved;
  switch (fact) {
    case Fact::User:
      // Who ran su or sudo is the subject; who logged on or off, the target.
      return family == Family::OtherCredentials || hasTarget ? "SubjectUserName" : "TargetUserName";
    case Fact::Address:
      return "IpAddress";
    case Fact::Port:
      return "IpPort";
    case Fact::Service:
      return "ProcessName";
    case Fact::Method:
      return "AuthenticationPackageName";
    case Fact::TargetUser:
      return "TargetUserName";
    case Fact::Account:
      // A group change names the group as its target and the account as the member.
      return membership ? "MemberName" : "TargetUserName";
    case Fact::ChangedBy:
      return "SubjectUserName";
    case Fact::Group:
      return "TargetUserName";
  }
  return {};
}

Classification ClassifySecurity(const JournalEntry& entry) {
  const std::optional<string_view> message = entry.field(Field::Message);
  if (!message || entry.isAudit() || entry.isKernel()) {
    return {};
  }
  string_view program;
  if (const auto identifier = entry.field(Field::SyslogIdentifier)) {
    program = *identifier;
  } else if (const auto comm = entry.field(Field::Comm)) {
    program = *comm;
  }
  const string_view m = *message;
  if (m.starts_with("pam_")) {
    return Pam(m);
  }
  if (program == "sshd" || program == "sshd-session") {
    return Sshd(m, program);
  }
  if (program == "sudo") {
    return Sudo(m);
  }
  if (program == "su" || program == "runuser") {
    return Su(m, program);
  }
  if (program == "login") {
    return Login(m);
  }
  if (program == "polkitd") {
    return Polkit(m);
  }
  if (program == "unix_chkpwd") {
    string_view rest = m;
    if (Eat(rest, "password check failed for user (")) {
      Classification c;
      c[Fact::User] = UpTo(rest, ")");
      c[Fact::Method] = "pam_unix";
      return Decided(Outcome::Failure, Family::LogonFailed, c);
    }
    return {};
  }
  if (IsShadowTool(program)) {
    return Shadow(m, program);
  }
  return {};
}

bool IsFailureOfSystem(const JournalEntry& entry) {
  const std::optional<string_view> message = entry.field(Field::Message);
  if (!message) {
    return false;
  }
  const string_view m = *message;
  if (entry.isKernel()) {
    // "Out of memory: Killed process ...", "Memory cgroup out of memory: Killed process ...".
    return (m.starts_with("Out of memory") || m.starts_with("Memory cgroup out of memory")) &&
           m.find(": Killed process ") != kNone;
  }
  const std::optional<string_view> program = entry.field(Field::SyslogIdentifier);
  if (!program) {
    return false;
  }
  if (*program == "systemd") {
    if (m.starts_with("Failed to start ") || m.starts_with("Dependency failed for ")) {
      return true;
    }
    // "UNIT: Main process exited, code=exited, status=1/FAILURE", also for control processes.
    const size_t colon = m.find(": ");
    if (colon == kNone) {
      return false;
    }
    const string_view rest = m.substr(colon + 2);
    if (rest.starts_with("Main process exited, code=") ||
        rest.starts_with("Control process exited, code=")) {
      return !rest.ends_with("status=0/SUCCESS");
    }
    return rest.starts_with("Failed with result '") ||
           rest.starts_with("A process of this unit has been killed by the OOM killer");
  }
  if (*program == "systemd-oomd") {
    return m.starts_with("Killed ") && m.find(" due to ") != kNone;
  }
  return false;
}

}  // namespace corvane::journal
