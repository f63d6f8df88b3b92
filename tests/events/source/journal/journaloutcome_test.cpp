// What security entries record, read back from journals: written by systemd-journal-remote
// for a table of the wordings of sshd, PAM modules, sudo, su, login, the shadow tools and
// polkitd; once by a systemd-journald of the test's own fed by logger and systemd-cat. Also the
// failed units and out-of-memory kills of the system log, and the table of codes as the help
// page and the manual page give it.
#include "events/source/journal/journaloutcome.h"
#include "events/source/journal/journalbackend.h"
#include "journalexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <tuple>

namespace corvane {
namespace {

using testing::ExportEntry;

// Time of the first table entry. SetUp adds 1000 for each later row, so the row at index 3 is
// written at 1700000000003000 and no two rows share a time; the tests rely on reading the rows
// back in table order.
constexpr std::uint64_t kBase = 1700000000000000;
// Syslog facility numbers, which EntryOf writes in decimal as SYSLOG_FACILITY. In the table the
// rows of kAuth and kAuthPriv expect the Security log, those of kDaemon and of the kernel
// (facility 0) the System log.
constexpr int kAuth = 4;
constexpr int kAuthPriv = 10;
constexpr int kDaemon = 3;

// One row of the table. The first four fields are what EntryOf writes to the journal, the rest is
// what must be read back. Rows are filled by position, so a new field goes at the end or every row
// needs changing. QueriesByTypeAndCodeFindExactlyTheirEntries also uses the rows to work out which
// entries a query should find.
struct OutcomeCase {
  const char* program;  // SYSLOG_IDENTIFIER; "kernel" makes a kernel entry
  int facility;
  // Syslog severity, where a lower number is more severe. It decides the expected type only where
  // the wording is not recognised: at 3 "Failed to disconnect from controlling tty." is an audit
  // failure, at 5 the sudo "(command continued)" line is an audit success, and at 4 the systemd
  // "Start request repeated too quickly." is a warning.
  int priority;
  // Written and compared byte for byte, so leading blanks such as those sudo puts before a
  // right-aligned user name are part of the case.
  const char* message;
  const char* log;
  const char* type;
  // Expected for both EventCode and EventIdentifier. It is 0 for Security entries that record no
  // outcome and for the System rows, including those raised to an error.
  qint64 eventCode;
  // The insertion strings of an entry of a family; empty for one that keeps the journal's.
  std::vector<const char*> strings;
};

// The insertion strings of the logon families: user, address, port, service, method, target.
std::vector<OutcomeCase> Cases() {
  // Short names for the values most rows share, to keep the table readable. The System rows spell
  // out their log and type.
  const char* S = "Security";
  const char* fail = "audit failure";
  const char* ok = "audit success";
  // The length and order of the strings depend on the code: six for 4624, 4625, 4634 and 4648,
  // three for password changes (4723, 4724), two for accounts made or deleted (4720, 4726), four
  // for group changes (4732, 4733). An unknown fact stays as "" to hold its place. For example,
  // "FAILED SU (to root) bob on pts/0" expects 4625 with bob first, su fourth and root sixth. The
  // program counts as well as the text: sshd's first message sent by myapp keeps code 0.
  return {
      // sshd, as OpenSSH 9.2 words its authentication log.
      {"sshd",
       kAuth,
       6,
       "Failed password for root from 203.0.113.9 port 50122 ssh2",
       S,
       fail,
       4625,
       {"root", "203.0.113.9", "50122", "sshd", "password", ""}},
      {"sshd",
       kAuth,
       6,
       "Failed password for invalid user admin from 203.0.113.9 port 50124 ssh2",
       S,
       fail,
       4625,
       {"admin", "203.0.113.9", "50124", "sshd", "password", ""}},
      {"sshd",
       kAuth,
       6,
       "Failed none for invalid user a b from 2001:db8::7 port 40000 ssh2",
       S,
       fail,
       4625,
       {"a b", "2001:db8::7", "40000", "sshd", "none", ""}},
      {"sshd",
       kAuth,
       6,
       "Invalid user admin from 203.0.113.9 port 50124",
       S,
       fail,
       4625,
       {"admin", "203.0.113.9", "50124", "sshd", "", ""}},
      {"sshd",
       kAuth,
       6,
       "Accepted publickey for bob from 198.51.100.4 port 41000 ssh2: ED25519 SHA256:Zm9vYmFy",
       S,
       ok,
       4624,
       {"bob", "198.51.100.4", "41000", "sshd", "publickey", ""}},
      {"sshd",
       kAuth,
       6,
       "Accepted keyboard-interactive/pam for bob from 198.51.100.4 port 41002 ssh2",
       S,
       ok,
       4624,
       {"bob", "198.51.100.4", "41002", "sshd", "keyboard-interactive/pam", ""}},
      {"sshd",
       kAuth,
       6,
       "User root from 203.0.113.9 not allowed because not listed in AllowUsers",
       S,
       fail,
       4625,
       {"root", "203.0.113.9", "", "sshd", "", ""}},
      {"sshd",
       kAuth,
       6,
       "User carol not allowed because account is locked",
       S,
       fail,
       4625,
       {"carol", "", "", "sshd", "", ""}},
      {"sshd",
       kAuth,
       3,
       "error: maximum authentication attempts exceeded for root from 203.0.113.9 port 50130 ssh2 "
       "[preauth]",
       S,
       fail,
       4625,
       {"root", "203.0.113.9", "50130", "sshd", "", ""}},
      {"sshd",
       kAuth,
       6,
       "ROOT LOGIN REFUSED FROM 203.0.113.9 port 50132",
       S,
       fail,
       4625,
       {"root", "203.0.113.9", "50132", "sshd", "", ""}},
      {"sshd",
       kAuth,
       6,
       "Disconnected from user bob 198.51.100.4 port 41000",
       S,
       ok,
       4634,
       {"bob", "198.51.100.4", "41000", "sshd", "", ""}},
      {"sshd",
       kAuth,
       3,
       "error: PAM: Authentication failure for illegal user eve from 203.0.113.9",
       S,
       fail,
       4625,
       {"eve", "203.0.113.9", "", "sshd", "", ""}},
      // Wordings that record no outcome keep the rule by priority and the journal's code.
      {"sshd",
       kAuth,
       6,
       "Connection closed by invalid user admin 203.0.113.9 port 50124 [preauth]",
       S,
       ok,
       0,
       {}},
      {"sshd",
       kAuth,
       6,
       "Postponed publickey for bob from 198.51.100.4 port 41000 ssh2 [preauth]",
       S,
       ok,
       0,
       {}},
      {"sshd", kAuth, 3, "Failed to disconnect from controlling tty.", S, fail, 0, {}},
      {"myapp",
       kAuth,
       6,
       "Failed password for root from 203.0.113.9 port 50122 ssh2",
       S,
       ok,
       0,
       {}},

      // PAM modules, through any service.
      {"sshd",
       kAuthPriv,
       5,
       "pam_unix(sshd:auth): authentication failure; logname= uid=0 euid=0 tty=ssh ruser= "
       "rhost=203.0.113.9  user=root",
       S,
       fail,
       4625,
       {"root", "203.0.113.9", "", "sshd", "pam_unix", ""}},
      {"sshd",
       kAuthPriv,
       5,
       "pam_unix(sshd:auth): 2 more authentication failures; logname= uid=0 euid=0 tty=ssh "
       "ruser= rhost=203.0.113.9  user=root",
       S,
       fail,
       4625,
       {"root", "203.0.113.9", "", "sshd", "pam_unix", ""}},
      {"sshd",
       kAuthPriv,
       5,
       "pam_unix(sshd:auth): check pass; user unknown",
       S,
       fail,
       4625,
       {"", "", "", "sshd", "pam_unix", ""}},
      {"sshd",
       kAuthPriv,
       6,
       "pam_unix(sshd:session): session opened for user bob(uid=1000) by (uid=0)",
       S,
       ok,
       4624,
       {"bob", "", "", "sshd", "pam_unix", ""}},
      {"sshd",
       kAuthPriv,
       6,
       "pam_unix(sshd:session): session closed for user bob",
       S,
       ok,
       4634,
       {"bob", "", "", "sshd", "pam_unix", ""}},
      {"sshd",
       kAuthPriv,
       3,
       "pam_unix(sshd:account): account bob has expired (account expired)",
       S,
       fail,
       4625,
       {"bob", "", "", "sshd", "pam_unix", ""}},
      {"sshd",
       kAuthPriv,
       3,
       "pam_access(sshd:account): access denied for user `bob' from `203.0.113.9'",
       S,
       fail,
       4625,
       {"bob", "203.0.113.9", "", "sshd", "pam_access", ""}},
      {"login",
       kAuthPriv,
       5,
       "pam_unix(login:auth): authentication failure; logname=LOGIN uid=0 euid=0 tty=/dev/tty1 "
       "ruser= rhost=  user=bob",
       S,
       fail,
       4625,
       {"bob", "", "", "login", "pam_unix", ""}},
      {"login",
       kAuthPriv,
       6,
       "pam_unix(login:session): session opened for user bob(uid=1000) by LOGIN(uid=0)",
       S,
       ok,
       4624,
       {"bob", "", "", "login", "pam_unix", ""}},
      {"login",
       kAuthPriv,
       3,
       "pam_securetty(login:auth): access denied: tty 'ttyS0' is not secure !",
       S,
       fail,
       4625,
       {"", "", "", "login", "pam_securetty", ""}},
      {"su",
       kAuthPriv,
       6,
       "pam_unix(su-l:session): session opened for user root(uid=0) by bob(uid=1000)",
       S,
       ok,
       4648,
       {"bob", "", "", "su-l", "pam_unix", "root"}},
      {"su",
       kAuthPriv,
       5,
       "pam_unix(su:auth): authentication failure; logname=bob uid=1000 euid=0 tty=/dev/pts/0 "
       "ruser=bob rhost=  user=root",
       S,
       fail,
       4625,
       {"bob", "", "", "su", "pam_unix", "root"}},
      {"su",
       kAuthPriv,
       5,
       "pam_wheel(su:auth): Access denied to 'bob' for 'root'",
       S,
       fail,
       4625,
       {"bob", "", "", "su", "pam_wheel", "root"}},
      {"sudo",
       kAuthPriv,
       5,
       "pam_unix(sudo:auth): authentication failure; logname=bob uid=1000 euid=0 tty=/dev/pts/0 "
       "ruser=bob rhost=  user=bob",
       S,
       fail,
       4625,
       {"bob", "", "", "sudo", "pam_unix", ""}},
      {"sudo",
       kAuthPriv,
       6,
       "pam_unix(sudo:session): session opened for user root(uid=0) by bob(uid=1000)",
       S,
       ok,
       4648,
       {"bob", "", "", "sudo", "pam_unix", "root"}},
      {"gdm-password]",
       kAuthPriv,
       6,
       "pam_unix(gdm-password:session): session opened for user alice(uid=1001) by (uid=0)",
       S,
       ok,
       4624,
       {"alice", "", "", "gdm-password", "pam_unix", ""}},
      {"lightdm",
       kAuthPriv,
       5,
       "pam_unix(lightdm:auth): authentication failure; logname= uid=0 euid=0 tty=:0 ruser= "
       "rhost=  user=alice",
       S,
       fail,
       4625,
       {"alice", "", "", "lightdm", "pam_unix", ""}},
      {"CRON",
       kAuthPriv,
       6,
       "pam_unix(cron:session): session opened for user root(uid=0) by (uid=0)",
       S,
       ok,
       4624,
       {"root", "", "", "cron", "pam_unix", ""}},
      {"polkit-agent-helper-1",
       kAuthPriv,
       5,
       "pam_unix(polkit-1:auth): authentication failure; logname=alice uid=1001 euid=0 tty= "
       "ruser=alice rhost=  user=alice",
       S,
       fail,
       4625,
       {"alice", "", "", "polkit-1", "pam_unix", ""}},
      {"(sd-pam)",
       kAuthPriv,
       6,
       "pam_unix(systemd-user:session): session opened for user alice(uid=1001) by (uid=0)",
       S,
       ok,
       4624,
       {"alice", "", "", "systemd-user", "pam_unix", ""}},
      {"passwd",
       kAuthPriv,
       5,
       "pam_unix(passwd:chauthtok): password changed for bob",
       S,
       ok,
       4723,
       {"bob", "", "passwd"}},
      {"chpasswd",
       kAuthPriv,
       5,
       "pam_unix(chpasswd:chauthtok): password changed for carol",
       S,
       ok,
       4724,
       {"carol", "", "chpasswd"}},
      {"unix_chkpwd",
       kAuthPriv,
       5,
       "password check failed for user (bob)",
       S,
       fail,
       4625,
       {"bob", "", "", "", "pam_unix", ""}},
      {"sshd",
       kAuthPriv,
       3,
       "pam_systemd(sshd:session): Failed to create session: No such file",
       S,
       fail,
       0,
       {}},
      {"sshd", kAuthPriv, 6, "pam_unix(sshd:auth): conversation failed", S, ok, 0, {}},

      // sudo: the user right-aligned, the reason of a refusal, the fields of the command.
      {"sudo",
       kAuthPriv,
       5,
       "     bob : TTY=pts/0 ; PWD=/home/bob ; USER=root ; COMMAND=/usr/bin/apt update",
       S,
       ok,
       4648,
       {"bob", "", "", "sudo", "", "root"}},
      {"sudo",
       kAuthPriv,
       1,
       "bob : 3 incorrect password attempts ; TTY=pts/0 ; PWD=/home/bob ; USER=root ; "
       "COMMAND=/bin/sh",
       S,
       fail,
       4625,
       {"bob", "", "", "sudo", "password", "root"}},
      {"sudo",
       kAuthPriv,
       1,
       "bob : 1 incorrect password attempt ; TTY=pts/0 ; PWD=/home/bob ; USER=postgres ; "
       "COMMAND=/usr/bin/psql",
       S,
       fail,
       4625,
       {"bob", "", "", "sudo", "password", "postgres"}},
      {"sudo",
       kAuthPriv,
       1,
       " mallory : user NOT in sudoers ; TTY=pts/1 ; PWD=/home/mallory ; USER=root ; "
       "COMMAND=/bin/bash",
       S,
       fail,
       4625,
       {"mallory", "", "", "sudo", "", "root"}},
      {"sudo",
       kAuthPriv,
       1,
       "bob : command not allowed ; TTY=pts/0 ; PWD=/home/bob ; USER=root ; COMMAND=/sbin/reboot",
       S,
       fail,
       4625,
       {"bob", "", "", "sudo", "", "root"}},
      {"sudo",
       kAuthPriv,
       1,
       "bob : a password is required ; TTY=unknown ; PWD=/home/bob ; USER=root ; COMMAND=/bin/true",
       S,
       fail,
       4625,
       {"bob", "", "", "sudo", "", "root"}},
      {"sudo",
       kAuthPriv,
       5,
       "alice : TTY=pts/0 ; COMMAND=/bin/ls",
       S,
       ok,
       4648,
       {"alice", "", "", "sudo", "", ""}},
      {"sudo",
       kAuthPriv,
       3,
       "bob : unable to resolve host web1: Name or service not known",
       S,
       fail,
       0,
       {}},
      {"sudo", kAuthPriv, 5, "     bob : (command continued) --verbose", S, ok, 0, {}},

      // su: util-linux's words, and those of the shadow suite's su.
      {"su", kAuth, 5, "(to root) bob on pts/0", S, ok, 4648, {"bob", "", "", "su", "", "root"}},
      {"su",
       kAuth,
       5,
       "FAILED SU (to root) bob on pts/0",
       S,
       fail,
       4625,
       {"bob", "", "", "su", "", "root"}},
      {"su",
       kAuth,
       5,
       "Successful su for root by bob",
       S,
       ok,
       4648,
       {"bob", "", "", "su", "", "root"}},
      {"su",
       kAuth,
       5,
       "FAILED su for postgres by bob",
       S,
       fail,
       4625,
       {"bob", "", "", "su", "", "postgres"}},
      {"su", kAuth, 5, "+ pts/0 bob:root", S, ok, 0, {}},

      // login: the shadow suite's, then util-linux's.
      {"login",
       kAuthPriv,
       5,
       "FAILED LOGIN (1) on '/dev/tty1' FOR 'bob', Authentication failure",
       S,
       fail,
       4625,
       {"bob", "", "", "login", "", ""}},
      {"login",
       kAuthPriv,
       5,
       "FAILED LOGIN (2) on '/dev/pts/1' from 'host.example' FOR 'UNKNOWN', User not known to the "
       "underlying authentication module",
       S,
       fail,
       4625,
       {"UNKNOWN", "host.example", "", "login", "", ""}},
      {"login",
       kAuthPriv,
       5,
       "TOO MANY LOGIN TRIES (3) on '/dev/tty1' FOR 'bob'",
       S,
       fail,
       4625,
       {"bob", "", "", "login", "", ""}},
      {"login",
       kAuthPriv,
       5,
       "ROOT LOGIN  on '/dev/tty1'",
       S,
       ok,
       4624,
       {"root", "", "", "login", "", ""}},
      {"login",
       kAuthPriv,
       5,
       "'bob' logged in  on '/dev/tty2' from 'host.example'",
       S,
       ok,
       4624,
       {"bob", "host.example", "", "login", "", ""}},
      {"login",
       kAuthPriv,
       5,
       "FAILED LOGIN 1 FROM tty1 FOR bob, Authentication failure",
       S,
       fail,
       4625,
       {"bob", "", "", "login", "", ""}},
      {"login",
       kAuthPriv,
       5,
       "LOGIN ON pts/3 BY alice FROM 198.51.100.4",
       S,
       ok,
       4624,
       {"alice", "198.51.100.4", "", "login", "", ""}},

      // The shadow tools: account, (group,) who changed it, program.
      {"useradd",
       kAuth,
       6,
       "new user: name=dave, UID=1002, GID=1002, home=/home/dave, shell=/bin/bash, from=/dev/pts/0",
       S,
       ok,
       4720,
       {"dave", "useradd"}},
      {"useradd",
       kAuth,
       6,
       "new user: name=svc, UID=998, GID=998, home=/nonexistent, shell=/usr/sbin/nologin",
       S,
       ok,
       4720,
       {"svc", "useradd"}},
      {"useradd",
       kAuth,
       4,
       "failed adding user 'dave', exit code: 9",
       S,
       fail,
       4720,
       {"dave", "useradd"}},
      {"useradd",
       kAuth,
       6,
       "add 'dave' to group 'sudo'",
       S,
       ok,
       4732,
       {"dave", "sudo", "", "useradd"}},
      {"useradd", kAuth, 6, "add 'dave' to shadow group 'sudo'", S, ok, 0, {}},
      {"usermod",
       kAuth,
       6,
       "add 'dave' to group 'docker'",
       S,
       ok,
       4732,
       {"dave", "docker", "", "usermod"}},
      {"usermod",
       kAuth,
       6,
       "delete 'dave' from group 'docker'",
       S,
       ok,
       4733,
       {"dave", "docker", "", "usermod"}},
      {"usermod", kAuth, 6, "change user 'dave' password", S, ok, 4724, {"dave", "", "usermod"}},
      {"usermod", kAuth, 6, "change user 'dave' shell from '/bin/sh' to '/bin/bash'", S, ok, 0, {}},
      {"gpasswd",
       kAuth,
       6,
       "user dave added by root to group adm",
       S,
       ok,
       4732,
       {"dave", "adm", "root", "gpasswd"}},
      {"gpasswd",
       kAuth,
       6,
       "user dave removed by root from group adm",
       S,
       ok,
       4733,
       {"dave", "adm", "root", "gpasswd"}},
      {"userdel",
       kAuth,
       6,
       "delete 'dave' from group 'sudo'",
       S,
       ok,
       4733,
       {"dave", "sudo", "", "userdel"}},
      {"userdel", kAuth, 6, "delete user 'dave'", S, ok, 4726, {"dave", "userdel"}},
      {"passwd",
       kAuth,
       5,
       "password for 'bob' changed by 'bob'",
       S,
       ok,
       4723,
       {"bob", "bob", "passwd"}},
      {"passwd",
       kAuth,
       5,
       "password for 'dave' changed by 'root'",
       S,
       ok,
       4724,
       {"dave", "root", "passwd"}},
      {"groupadd", kAuth, 6, "new group: name=devs, GID=1003", S, ok, 0, {}},

      // polkitd's authentication of a user for an action.
      {"polkitd",
       kAuthPriv,
       5,
       "Operator of unix-session:2 successfully authenticated as unix-user:root to gain TEMPORARY "
       "authorization for action org.freedesktop.packagekit.system-update for "
       "system-bus-name::1.80 [/usr/bin/gnome-software --gapplication-service] (owned by "
       "unix-user:alice)",
       S,
       ok,
       4648,
       {"alice", "", "", "polkitd", "", "root"}},
      {"polkitd",
       kAuthPriv,
       5,
       "Operator of unix-session:2 FAILED to authenticate to gain authorization for action "
       "org.freedesktop.login1.reboot for system-bus-name::1.81 [/usr/bin/gnome-shell] (owned by "
       "unix-user:alice)",
       S,
       fail,
       4625,
       {"alice", "", "", "polkitd", "", ""}},
      {"polkitd",
       kAuthPriv,
       6,
       "Registered Authentication Agent for unix-session:2 (system bus name :1.50 "
       "[/usr/bin/gnome-shell], object path /org/freedesktop/PolicyKit1/AuthenticationAgent, "
       "locale en_US.UTF-8)",
       S,
       ok,
       0,
       {}},

      // The system log: failed units and out-of-memory kills are errors whatever the priority.
      {"systemd",
       kDaemon,
       5,
       "nginx.service: Main process exited, code=exited, status=1/FAILURE",
       "System",
       "error",
       0,
       {}},
      {"systemd",
       kDaemon,
       5,
       "backup.service: Main process exited, code=killed, status=9/KILL",
       "System",
       "error",
       0,
       {}},
      {"systemd",
       kDaemon,
       5,
       "db.service: Control process exited, code=exited, status=2/INVALIDARGUMENT",
       "System",
       "error",
       0,
       {}},
      {"systemd",
       kDaemon,
       4,
       "nginx.service: Failed with result 'exit-code'.",
       "System",
       "error",
       0,
       {}},
      {"systemd",
       kDaemon,
       6,
       "Failed to start nginx.service - A high performance web server and a reverse proxy server.",
       "System",
       "error",
       0,
       {}},
      {"systemd",
       kDaemon,
       4,
       "stress.service: A process of this unit has been killed by the OOM "
       "killer.",
       "System",
       "error",
       0,
       {}},
      {"systemd",
       kDaemon,
       4,
       "stress.service: Failed with result 'oom-kill'.",
       "System",
       "error",
       0,
       {}},
      {"systemd",
       kDaemon,
       7,
       "nginx.service: Main process exited, code=exited, status=0/SUCCESS",
       "System",
       "information",
       0,
       {}},
      {"systemd",
       kDaemon,
       6,
       "Started nginx.service - A high performance web server.",
       "System",
       "information",
       0,
       {}},
      {"systemd",
       kDaemon,
       4,
       "nginx.service: Start request repeated too quickly.",
       "System",
       "warning",
       0,
       {}},
      {"kernel",
       0,
       6,
       "Out of memory: Killed process 4242 (stress) total-vm:1048576kB, anon-rss:1000000kB, "
       "file-rss:0kB, shmem-rss:0kB, UID:0 pgtables:2000kB oom_score_adj:0",
       "System",
       "error",
       0,
       {}},
      {"kernel",
       0,
       4,
       "Memory cgroup out of memory: Killed process 4243 (java) total-vm:4194304kB, "
       "anon-rss:2097152kB, file-rss:0kB, shmem-rss:0kB, UID:1000 pgtables:5000kB "
       "oom_score_adj:0",
       "System",
       "error",
       0,
       {}},
      {"kernel",
       0,
       6,
       "oom_reaper: reaped process 4242 (stress), now anon-rss:0kB",
       "System",
       "information",
       0,
       {}},
      {"systemd-oomd",
       kDaemon,
       5,
       "Killed /user.slice/user-1000.slice/user@1000.service/app.slice/app-firefox.scope due to "
       "memory pressure for /user.slice/user-1000.slice/user@1000.service being 82.05% > 50.00% "
       "for > 20s with reclaim activity",
       "System",
       "error",
       0,
       {}},
      {"nginx", kDaemon, 6, "Failed to start worker 3", "System", "information", 0, {}},
  };
}

// Builds the journal entry of one row from its input columns alone; the expected log, type, code
// and strings never reach the journal, so a test cannot pass by reading them back. The caller
// picks the time and an index that differs from row to row.
ExportEntry EntryOf(const OutcomeCase& c, std::uint64_t time, int index) {
  ExportEntry entry{time, {}};
  // A std::string, so that the comparisons with "kernel" and "systemd" below compare text and not
  // pointers.
  const std::string program = c.program;
  // Kernel entries get no _PID and no _UID, as no process sent them. The query on EventData._UID
  // counts on this: its predicate leaves the kernel rows out.
  if (program == "kernel") {
    entry.fields.emplace_back("_TRANSPORT", "kernel");
  } else {
    entry.fields.emplace_back("_TRANSPORT", "syslog");
    // The service manager is process 1; any other program gets a number of its own, 2007 for the
    // row at index 7. The match is exact, so systemd-oomd counts as an ordinary program.
    entry.fields.emplace_back("_PID", program == "systemd" ? "1" : std::to_string(2000 + index));
    // The same user for each entry that is not the kernel's, so the condition _UID = 0 in a query
    // selects by the presence of the field.
    entry.fields.emplace_back("_UID", "0");
  }
  entry.fields.emplace_back("PRIORITY", std::to_string(c.priority));
  entry.fields.emplace_back("SYSLOG_FACILITY", std::to_string(c.facility));
  // Taken over as it stands, stray characters included: the identifier "gdm-password]" keeps its
  // bracket, while the service expected for that row, gdm-password, comes from the PAM text in the
  // message.
  entry.fields.emplace_back("SYSLOG_IDENTIFIER", program);
  entry.fields.emplace_back("MESSAGE", c.message);
  return entry;
}

// The properties of one event, held by value so that they remain after ReadAll has destroyed its
// cursor and backend.
struct Read {
  QString logfile, type, message;
  // Both start at -1 because 0 is a code the table expects; a value that was never filled in could
  // otherwise pass for a correct one.
  qint64 eventCode = -1, eventIdentifier = -1;
  QStringList strings;
};

// Runs a query over the journals in a folder and returns the events in the order the cursor gives
// them. A failure puts its message in *error and returns what was read up to then. Success leaves
// *error alone, so callers pass an empty string and must check that it is still empty before they
// trust the list.
std::vector<Read> ReadAll(const QString& computer, const QString& query,
                          JournalBackend::FileReader reader, QString* error) {
  std::vector<Read> events;
  JournalBackend backend(reader);
  Moniker moniker;
  // The computer of the moniker is a folder path here: the tests pass the temporary folder that
  // holds the journal, not the journal file.
  moniker.computer = computer;
  // The escaped backslash gives root\cimv2, the WMI namespace in which Win32_NTLogEvent lives.
  moniker.nameSpace = QStringLiteral("root\\cimv2");
  auto service = backend.Connect(moniker);
  // A failed connection ends the read with an empty list, since there is no service to run the
  // query on.
  if (!service) {
    *error = service.error().message;
    return events;
  }
  // Declared after the backend and the service, so it is destroyed before them on each way out of
  // the function.
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(query);
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    // Next has three results: a failed Result, which stops the loop with an error; a null pointer,
    // which marks the normal end; and a pointer to the next event. The failure must be tested
    // first, because value() is only meaningful on success.
    if (!next) {
      *error = next.error().message;
      // Leaves the loop rather than trying again; the events already read are still returned
      // beside the message.
      break;
    }
    // The end of the events is not an error, so *error stays empty here.
    if (next.value() == nullptr) {
      break;
    }
    const EventObject& e = *next.value();
    // Type before the rest: the classification must not depend on what was read first.
    Read read;
    read.type = e.Get(Property::Type).text();
    read.logfile = e.Get(Property::Logfile).text();
    read.eventCode = e.Get(Property::EventCode).integer();
    // Read on its own rather than copied from EventCode, so that the tests can see the two
    // properties disagree.
    read.eventIdentifier = e.Get(Property::EventIdentifier).integer();
    read.strings = e.Get(Property::InsertionStrings).textArray();
    read.message = e.Get(Property::Message).text();
    events.push_back(read);
  }
  return events;
}

// Writes the whole table into one journal in a temporary folder. GoogleTest makes a new fixture
// for each test, so each one gets a freshly written journal with the same contents and none
// depends on what another left behind.
class SecurityOutcomes : public ::testing::Test {
 protected:
  // A fatal failure or a skip here keeps the test body from running, so the bodies can take for
  // granted that the journal exists and holds one entry for each row.
  void SetUp() override {
    CORVANE_REQUIRE_JOURNAL_REMOTE();
    ASSERT_TRUE(m_dir.isValid());
    std::vector<ExportEntry> entries;
    int index = 0;
    for (const OutcomeCase& c : Cases()) {
      // The index is widened to 64 bits before it is multiplied, and serves both as the distance
      // from kBase and, in EntryOf, as part of the process number. The row at index 12 is written
      // 12000 after the first with process number 2012, unless it is a kernel or systemd row.
      entries.push_back(EntryOf(c, kBase + std::uint64_t(index) * 1000, index));
      ++index;
    }
    const QString file = m_dir.path() + QStringLiteral("/system.journal");
    // WriteJournal reports by text: an empty string means the journal was written, anything else
    // is shown as the reason of the failure.
    const QString error = testing::WriteJournal(file, entries);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // CORVANE_KEEP_JOURNAL=FOLDER keeps a copy to open in the window as a computer.
    if (const QString keep = qEnvironmentVariable("CORVANE_KEEP_JOURNAL"); !keep.isEmpty()) {
      QDir().mkpath(keep);
      // QFile::copy does not overwrite an existing file. The fixture runs once for each test, so
      // without this the second test would meet the copy the first one left and the copy would
      // fail.
      QFile::remove(keep + QStringLiteral("/system.journal"));
      QFile::copy(file, keep + QStringLiteral("/system.journal"));
    }
  }
  // Removed with its contents when the fixture is destroyed, which is after the test body; the
  // journal therefore lasts as long as the test reads it.
  QTemporaryDir m_dir;
};

// Reads the whole journal without a condition and compares the event at each index with the row at
// the same index, once for each of the two file readers. A failure names the reader, the program
// and the message through the traces.
TEST_F(SecurityOutcomes, EveryWordingGivesItsTypeCodeAndFacts) {
  const std::vector<OutcomeCase> cases = Cases();
  // The direct reader and the one through libsystemd must meet the same expectations, so a field
  // that one of them reads differently shows up here under its own trace.
  for (auto reader : {JournalBackend::FileReader::Direct, JournalBackend::FileReader::Library}) {
    SCOPED_TRACE(reader == JournalBackend::FileReader::Direct ? "direct" : "libsystemd");
    QString error;
    const std::vector<Read> events =
        ReadAll(m_dir.path(), QStringLiteral("SELECT * FROM Win32_NTLogEvent"), reader, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Must be a fatal check: the loop below indexes events by the position of the row, and with
    // one entry missing it would read past the end and compare each later row with the wrong
    // event.
    ASSERT_EQ(events.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const OutcomeCase& c = cases[i];
      const Read& e = events[i];
      SCOPED_TRACE(std::string(c.program) + ": " + c.message);
      EXPECT_EQ(e.logfile, QString::fromUtf8(c.log));
      EXPECT_EQ(e.type, QString::fromUtf8(c.type));
      EXPECT_EQ(e.eventCode, c.eventCode);
      // Journal entries are expected to carry the same number in both properties, whether it is a
      // family's code or 0.
      EXPECT_EQ(e.eventIdentifier, c.eventCode);
      EXPECT_EQ(e.message, QString::fromUtf8(c.message));  // the journal's text, unchanged
      // An empty list in the table means that the entry belongs to no family, not that it has no
      // strings. Such an entry still gives its journal fields as NAME=value, for example
      // SYSLOG_IDENTIFIER=nginx. One field is enough to check, because the full set is not listed
      // in the table.
      if (c.strings.empty()) {
        // The journal's fields, as for any other entry.
        EXPECT_TRUE(
            e.strings.contains(QStringLiteral("SYSLOG_IDENTIFIER=") + QString::fromUtf8(c.program)))
            << e.strings.join(u'|').toStdString();
      } else {
        // Compared as a whole, so a missing place, a surplus one or two swapped facts all fail.
        // For "User carol not allowed because account is locked" the list is carol, two empty
        // strings, sshd, and two more empty strings.
        QStringList expected;
        for (const char* s : c.strings) expected.append(QString::fromUtf8(s));
        EXPECT_EQ(e.strings, expected);
      }
    }
  }
}

// Runs each condition as a query and compares the messages found with those of the rows that a
// predicate in C++ picks from the table. Adding a row to the table thus extends the expected
// results without any change here, provided the predicates still say the same as the conditions.
TEST_F(SecurityOutcomes, QueriesByTypeAndCodeFindExactlyTheirEntries) {
  const std::vector<OutcomeCase> cases = Cases();
  // A condition as it follows WHERE, and the same condition put in terms of the table's columns.
  // The two must be changed together.
  struct QueryCase {
    const char* where;
    std::function<bool(const OutcomeCase&)> wanted;
  };
  // Where a condition also names the log, the predicate tests the type alone: in the table the
  // audit types occur only with Security and "error" only with System. A row that broke this would
  // need the log in the predicate too.
  const std::vector<QueryCase> queries = {
      {"Logfile = 'Security' AND Type = 'audit failure'",
       [](const OutcomeCase& c) { return std::string(c.type) == "audit failure"; }},
      {"EventCode = 4625", [](const OutcomeCase& c) { return c.eventCode == 4625; }},
      {"EventCode = 4648 OR EventCode = 4624",
       [](const OutcomeCase& c) { return c.eventCode == 4648 || c.eventCode == 4624; }},
      {"Logfile = 'System' AND Type = 'error'",
       [](const OutcomeCase& c) { return std::string(c.type) == "error"; }},
      // The facts as named data, under the names the Windows events give them.
      {"EventCode = 4625 AND EventData.IpAddress = '203.0.113.9'",
       [](const OutcomeCase& c) {
         // The size is checked before the second string, the address, is read. The text is
         // compared through std::string, since comparing two const char* would compare addresses.
         return c.eventCode == 4625 && c.strings.size() > 1 &&
                std::string(c.strings[1]) == "203.0.113.9";
       }},
      // The account logged on to: the target user where the entry names one (su, sudo), else
      // the user; the one who asked is then the subject.
      {"(EventCode = 4624 OR EventCode = 4625) AND EventData.TargetUserName = 'root'",
       [](const OutcomeCase& c) {
         // Sorts out other codes and lists without a sixth string, so that the line below can read
         // strings[5]. The 4648 rows are left out here because the condition asks for 4624 and
         // 4625 only.
         if ((c.eventCode != 4624 && c.eventCode != 4625) || c.strings.size() < 6) return false;
         // The first character tells whether the target is empty. "FAILED SU (to root) bob on
         // pts/0" has the target root and matches through it; "Failed password for root" from sshd
         // has none and matches through its user, root; "FAILED su for postgres by bob" has the
         // target postgres and does not match.
         const std::string target = *c.strings[5] ? c.strings[5] : c.strings[0];
         return target == "root";
       }},
      {"EventCode = 4625 AND EventData.SubjectUserName = 'bob'",
       [](const OutcomeCase& c) {
         // Bob is the subject only where a target is named as well. "FAILED su for postgres by
         // bob" matches, while sudo's "pam_unix(sudo:auth): authentication failure" with user=bob
         // has an empty target, which makes bob the account itself and not the one who asked.
         return c.eventCode == 4625 && c.strings.size() == 6 && *c.strings[5] &&
                std::string(c.strings[0]) == "bob";
       }},
      // The journal's own fields, with and without a leading "_".
      {"EventData.syslog_identifier = 'sshd'",
       [](const OutcomeCase& c) { return std::string(c.program) == "sshd"; }},
      {"EventData._UID = 0 AND EventData.PRIORITY < 4",
       [](const OutcomeCase& c) { return std::string(c.program) != "kernel" && c.priority < 4; }},
  };
  for (const QueryCase& q : queries) {
    SCOPED_TRACE(q.where);
    QString error;
    // One reader is enough for the conditions; the test above already holds both readers to the
    // same values.
    const std::vector<Read> events =
        ReadAll(m_dir.path(), QStringLiteral("SELECT * FROM Win32_NTLogEvent WHERE ") + q.where,
                JournalBackend::FileReader::Direct, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QStringList expected;
    for (const OutcomeCase& c : cases) {
      // Collected in table order, which is also the order of the entries in time, so the
      // comparison below checks the order of the results too.
      if (q.wanted(c)) expected.append(QString::fromUtf8(c.message));
    }
    QStringList got;
    for (const Read& e : events) got.append(e.message);
    // Comparing the lists whole catches surplus entries as well as missing ones. The myapp row has
    // the same message as the first sshd row, so if a query on 4625 wrongly found it, the list
    // would be one message too long.
    EXPECT_EQ(got, expected);
  }
}

// The help page and the manual page give the same codes, in the same order, with the same
// insertion strings, as the table in the code.
TEST(SecurityCodeTable, HelpAndManualPageAgreeWithTheCode) {
  // Reads a file of the source tree as UTF-8. The folder is a string literal joined to the path at
  // compile time, so the test needs the sources at the place they were built from.
  const auto read = [](const char* relative) {
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/") + QString::fromUtf8(relative));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // string. A file that cannot be opened gives an empty text, and so no rows in the comparison
    // below.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return QString::fromUtf8(file.readAll());
  };
  const QString help = read("help/main.html");
  const QString manual = read("man/corvane.1");
  // Help: <tr><td>CODE</td><td>WHAT</td><td>...</td><td>FACT, FACT, ...</td></tr>
  const QRegularExpression helpRow(
      QStringLiteral("<tr><td>(\\d{4})</td><td>([^<]*)</td><td>.*?</td><td>([^<]*)</td></tr>"));
  // Manual: a line "CODE\tWHAT\tFACT, FACT" inside the table.
  const QRegularExpression manualRow(QStringLiteral("^(\\d{4})\\t([^\\t]*)\\t([^\\n]*)$"),
                                     QRegularExpression::MultilineOption);
  // Both pages go through the same steps, each with its own pattern. The tuples hold copies of the
  // text and the pattern, which live until the loop ends.
  for (const auto& [text, row, name] :
       {std::tuple{help, helpRow, "help"}, std::tuple{manual, manualRow, "manual"}}) {
    SCOPED_TRACE(name);
    QStringList got;
    // Text that does not fit the pattern is passed over without a message, so a row written
    // another way, such as a help row with markup inside its WHAT cell, appears as missing from
    // the page.
    for (auto it = row.globalMatch(text); it.hasNext();) {
      const auto match = it.next();
      // Both pages and the code are brought to one form, CODE|WHAT|FACT, FACT, so that a mismatch
      // can be read straight from the failure output.
      got.append(match.captured(1) + u'|' + match.captured(2) + u'|' + match.captured(3));
    }
    QStringList expected;
    // The table in the code is the reference: a new family or a renamed fact fails here until both
    // pages have the same row at the same place.
    for (const journal::FamilyRow& family : journal::FamilyTable()) {
      QStringList facts;
      for (journal::Fact fact : family.facts) {
        facts.append(QString::fromUtf8(journal::FactName(fact)));
      }
      // The facts are joined with a comma and one blank, so the pages must separate them in
      // exactly this way.
      expected.append(QString::number(family.eventCode) + u'|' + QString::fromUtf8(family.what) +
                      u'|' + facts.join(QStringLiteral(", ")));
    }
    EXPECT_EQ(got, expected);
  }
}

// The machine id without its line end, or an empty string if the file cannot be read or is blank;
// the caller treats both as having none.
QString MachineId() {
  QFile file(QStringLiteral("/etc/machine-id"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(file.readAll()).trimmed();
}

// A systemd-journald of the test's own, in a mount namespace with empty /run and /var/log,
// writing its runtime journal into the test's folder and its own log to its stderr (not the
// kernel's ring); logger sends to its syslog socket, systemd-cat to its stream socket.
TEST(RealJournald, EntriesSentByLoggerAndSystemdCatGiveTheirOutcomes) {
  // journald is not a command on the PATH, so its usual place is given outright, the same one the
  // script starts; the other tools are looked up, and findExecutable returns an empty string for
  // one that is not there.
  const QString journald = QStringLiteral("/lib/systemd/systemd-journald");
  const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
  const QString logger = QStandardPaths::findExecutable(QStringLiteral("logger"));
  const QString cat = QStandardPaths::findExecutable(QStringLiteral("systemd-cat"));
  if (!QFileInfo(journald).isExecutable() || unshare.isEmpty() || logger.isEmpty() ||
      cat.isEmpty()) {
    GTEST_SKIP() << "needs systemd-journald, unshare, logger and systemd-cat";
  }
  // Making a mount namespace and mounting over /run are privileged operations, so without root the
  // script could not get past its first steps.
  if (geteuid() != 0) {
    GTEST_SKIP() << "starting a journald of its own over /run needs root";
  }
  // journald names the folder of its journal files after the machine id and cannot set up its
  // journal without one.
  if (MachineId().isEmpty()) {
    GTEST_SKIP() << "this computer has no machine id";
  }
  // The script binds this folder over /run/log/journal inside the namespace. The mounts vanish
  // when the last process there ends, but the files journald wrote stay here, where the test reads
  // them afterwards.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // QTemporaryDir makes its folder for the owner alone; this lets other users enter and list it.
  // The bind mount shows the same folder, so the mode also holds for /run/log/journal in the
  // namespace.
  ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  // 97: no namespace could be made; 98: journald did not come up.
  const QString script = QStringLiteral(
      "mount -t tmpfs none /run && mount -t tmpfs none /var/log || exit 97\n"
      "mkdir -p /run/log/journal /run/systemd/journal /run/systemd/journald.conf.d || exit 97\n"
      "mount --bind \"$1\" /run/log/journal || exit 97\n"
      "printf '[Journal]\\nStorage=volatile\\nReadKMsg=no\\nForwardToSyslog=no\\n"
      "ForwardToWall=no\\nForwardToConsole=no\\nRateLimitBurst=0\\n' "
      "> /run/systemd/journald.conf.d/test.conf\n"
      "SYSTEMD_LOG_TARGET=console /lib/systemd/systemd-journald & journald=$!\n"
      "for i in $(seq 100); do [ -S /run/systemd/journal/dev-log ] && "
      "[ -S /run/systemd/journal/stdout ] && break; sleep 0.1; done\n"
      "[ -S /run/systemd/journal/stdout ] || { kill $journald; exit 98; }\n"
      "log() { logger -u /run/systemd/journal/dev-log \"$@\"; }\n"
      "log -p auth.info -t sshd 'Failed password for root from 203.0.113.9 port 50122 ssh2'\n"
      "log -p auth.info -t sshd 'Accepted publickey for bob from 198.51.100.4 port 41000 ssh2: "
      "ED25519 SHA256:Zm9v'\n"
      "log -p authpriv.notice -t sshd 'pam_unix(sshd:auth): authentication failure; logname= "
      "uid=0 euid=0 tty=ssh ruser= rhost=203.0.113.9  user=root'\n"
      "log -p authpriv.alert -t sudo '     bob : 3 incorrect password attempts ; TTY=pts/0 ; "
      "PWD=/home/bob ; USER=root ; COMMAND=/bin/sh'\n"
      "log -p auth.info -t useradd 'new user: name=dave, UID=1002, GID=1002, home=/home/dave, "
      "shell=/bin/bash, from=/dev/pts/0'\n"
      "echo 'nginx.service: Main process exited, code=exited, status=1/FAILURE' | "
      "systemd-cat -t systemd -p notice\n"
      "echo 'stress.service: Failed with result '\\''oom-kill'\\''.' | systemd-cat -t systemd -p "
      "warning\n"
      "journalctl --sync\n"
      "kill $journald; wait $journald\n");
  // The "sh" after the script becomes $0 and the folder $1. Private propagation keeps the tmpfs
  // mounts from spreading to the machine's own /run and /var/log. The script waits up to 100 times
  // 0.1 s for the sockets before it sends anything, and syncs and then stops journald before it
  // ends, so the journal is complete and closed when the test reads it.
  QProcess process;
  process.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                          QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                          script, QStringLiteral("sh"), dir.path()});
  // Allows for the 10 s the script may spend waiting for the sockets, with ample time left for the
  // sending and the shutdown.
  ASSERT_TRUE(process.waitForFinished(60000));
  // Read before the exit code is judged, because each of the outcomes below shows it as the
  // explanation.
  const QString err = QString::fromUtf8(process.readAllStandardError());
  // The codes 97 and 98 are the script's own and mean that the surroundings do not allow the test,
  // so they skip it; they must be handled before the check for 0, which would count them as
  // failures.
  if (process.exitCode() == 97) {
    GTEST_SKIP() << "this system does not let the test make a mount namespace: "
                 << err.toStdString();
  }
  if (process.exitCode() == 98) {
    GTEST_SKIP() << "systemd-journald did not start here: " << err.toStdString();
  }
  // The script's last command waits for journald, so this is also journald's own exit code. A
  // single failed logger or systemd-cat does not change it; the lost entry is noticed by the count
  // of sent entries below.
  ASSERT_EQ(process.exitCode(), 0) << err.toStdString();

  struct Expected {
    // Looked for anywhere in the message, in spite of the name, so the blanks sudo puts before
    // "bob" do not matter. Each text must fit just one of the entries sent, or the filter below
    // would keep an event twice.
    const char* messageStart;
    const char* logfile;
    const char* type;
    qint64 code;
  };
  // In the order in which the script sends the entries, since they are compared by index. An entry
  // added to the script needs its row at the same place here.
  const std::vector<Expected> expected = {
      {"Failed password for root", "Security", "audit failure", 4625},
      {"Accepted publickey for bob", "Security", "audit success", 4624},
      {"pam_unix(sshd:auth): authentication failure", "Security", "audit failure", 4625},
      {"bob : 3 incorrect password attempts", "Security", "audit failure", 4625},
      {"new user: name=dave", "Security", "audit success", 4720},
      {"nginx.service: Main process exited", "System", "error", 0},
      {"stress.service: Failed with result 'oom-kill'.", "System", "error", 0},
  };
  for (auto reader : {JournalBackend::FileReader::Direct, JournalBackend::FileReader::Library}) {
    SCOPED_TRACE(reader == JournalBackend::FileReader::Direct ? "direct" : "libsystemd");
    QString error;
    const std::vector<Read> events =
        ReadAll(dir.path(), QStringLiteral("SELECT * FROM Win32_NTLogEvent"), reader, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // journald writes entries of its own (its start and end): keep those the test sent.
    std::vector<Read> sent;
    // The outer loop goes over the events, so the kept entries stay in journal order and not in
    // the order of the expectations; this is what lets the index comparison below notice a changed
    // order.
    for (const Read& e : events) {
      for (const Expected& x : expected) {
        if (e.message.contains(QString::fromUtf8(x.messageStart))) sent.push_back(e);
      }
    }
    // Fatal, as the loop below reads sent at each index of expected. A lost entry and one kept
    // twice both change the count.
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].messageStart);
      // The filter only showed that each entry fits some expectation; this shows that it fits the
      // one at its own place.
      EXPECT_TRUE(sent[i].message.contains(QString::fromUtf8(expected[i].messageStart)));
      EXPECT_EQ(sent[i].logfile, QString::fromUtf8(expected[i].logfile));
      EXPECT_EQ(sent[i].type, QString::fromUtf8(expected[i].type));
      EXPECT_EQ(sent[i].eventCode, expected[i].code);
    }
    // The full facts are checked for one entry, to show that an entry taken in by a real journald
    // over its syslog socket gives the same six strings as the row of the table with the same
    // message.
    EXPECT_EQ(sent[0].strings,
              QStringList({"root", "203.0.113.9", "50122", "sshd", "password", ""}));
  }
}

}  // namespace
}  // namespace corvane
