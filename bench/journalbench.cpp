// journalbench: reads a generated journal of a million entries through the journal backend,
// building every property of every event, with the direct file reader and with libsystemd's
// reader of the same files, and compares the rates with journalctl's export of the same files
// in the same run.
//
//   journalbench [--entries N] [--dir DIR]
//
// Without --dir the journal is generated in a temporary folder and removed afterwards; with it
// the journal in DIR is reused when present (generated there when DIR holds none).
#include "events/source/journal/journalbackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace corvane;

namespace {

// Tries the two usual install paths in order and returns the first that is executable, or nullptr
// when neither is. The result points at a string literal, so the caller never frees it.
const char* JournalRemote() {
  for (const char* path :
       {"/lib/systemd/systemd-journal-remote", "/usr/lib/systemd/systemd-journal-remote"}) {
    if (QFileInfo(QString::fromLatin1(path)).isExecutable()) {
      return path;
    }
  }
  return nullptr;
}

// Counts the processor time of all threads of this process, but not of child processes, which is
// why RunJournalctl takes its figure from getrusage instead.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The steady clock has no meaningful zero, so only differences between two calls count; in return,
// a change of the system time during a pass cannot distort them.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A cheap deterministic generator, so every run builds the same journal.
struct Random {
  // The state must not be zero: shifts and exclusive-ors of zero give zero, and Next would then
  // return 0 forever.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint32_t Next() {
    // A xorshift step on 64 bits, of which Next returns the low 32. Changing a shift or the seed
    // changes every journal generated from then on.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state);
  }
  // Gives 0 to n - 1; n must not be zero, since the remainder would be undefined.
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

// Writes the text form of a field in the journal export format, where the newline ends the value.
// A value holding a newline would need the format's binary form, so callers pass single-line text
// only.
void Field(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += '=';
  out += value;
  out += '\n';
}

// One entry shaped like those journald writes: the trusted fields of the writing process, the
// syslog fields, and a message that differs from entry to entry.
void AppendEntry(std::string& out, std::uint64_t index, std::uint64_t realtime, Random& random) {
  static const char* kServices[] = {"cron",           "sshd",       "NetworkManager", "dbus-daemon",
                                    "systemd-logind", "containerd", "nginx",          "postgres",
                                    "polkitd",        "udisksd"};
  static const char* kApps[] = {"firefox", "gnome-shell", "code", "pipewire", "tracker-miner-f"};
  static const char* kMessageIds[] = {
      "39f53479d3a045ac8e11786248231fbf",  // unit started (catalogued)
      "7d4958e842da4a758f6c1cdc7b36dcc5",  // unit starting (catalogued)
      "8d45620c1a4348dbb17410da57c60c66",  // new session (catalogued)
      "f77379a8490b408bbe5f6940505a777b",  // journal started
  };
  out += "__REALTIME_TIMESTAMP=" + std::to_string(realtime) + "\n";
  // Grows by 1000 per entry and starts at 1, so entry 5 gets 5001. It does not follow the random
  // steps of the realtime stamp.
  out += "__MONOTONIC_TIMESTAMP=" + std::to_string(index * 1000 + 1) + "\n";
  // One boot and one machine for all entries, so the whole journal reads as a single boot of one
  // host.
  Field(out, "_BOOT_ID", "5a5e0b3d1c6f4e0fa5b1a6f1d2c3e4f5");
  Field(out, "_MACHINE_ID", "0123456789abcdef0123456789abcdef");
  Field(out, "_HOSTNAME", "bench-host");

  // One draw from 0 to 99 sets the mix: 0-14 kernel, 15-19 audit, 20-29 authentication, 30-84
  // services and 85-99 user applications, that is about 15, 5, 10, 55 and 15 percent.
  const std::uint32_t kind = random.Below(100);
  // Built ahead of the branches, so its two draws happen for authentication entries too, although
  // they use another text. Moving it would shift the random sequence and alter all that follows.
  const std::string message = " event " + std::to_string(index) +
                              " value=" + std::to_string(random.Next()) + " took " +
                              std::to_string(random.Below(5000)) + "ms";
  if (kind < 15) {  // kernel
    Field(out, "_TRANSPORT", "kernel");
    // Gives 3 to 7, so kernel entries never carry the three most severe priorities.
    Field(out, "PRIORITY", std::to_string(3 + random.Below(5)));
    Field(out, "SYSLOG_FACILITY", "0");
    Field(out, "SYSLOG_IDENTIFIER", "kernel");
    Field(out, "_KERNEL_SUBSYSTEM", "usb");
    Field(out, "MESSAGE", "usb 1-1:" + message);
    // The empty line is what ends an entry in the export format. Each branch that returns early
    // has to write its own, or its fields would run into the next entry.
    out += '\n';
    return;
  }
  if (kind < 20) {  // audit
    Field(out, "_TRANSPORT", "audit");
    Field(out, "SYSLOG_FACILITY", "4");
    Field(out, "SYSLOG_IDENTIFIER", "audit");
    Field(out, "_AUDIT_TYPE", random.Below(2) ? "1100" : "1105");
    Field(out, "_AUDIT_TYPE_NAME", "USER_AUTH");
    Field(out, "_AUDIT_ID", std::to_string(index));
    Field(out, "_PID", std::to_string(1000 + random.Below(30000)));
    Field(out, "_UID", "0");
    // Only a draw of 0 counts as failed, so about one audit entry in four fails.
    Field(out, "AUDIT_FIELD_RES", random.Below(4) ? "success" : "failed");
    Field(out, "AUDIT_FIELD_HOSTNAME", "?");
    Field(out, "MESSAGE",
          "USER_AUTH pid=4242 uid=0 auid=1000 msg='op=PAM:authentication'" + message);
    out += '\n';
    return;
  }
  const bool user = kind >= 85;
  const bool auth = kind >= 20 && kind < 30;
  // The bounds 5 and 10 must equal the lengths of kApps and kServices: a larger one would read
  // past the array, a smaller one would leave names unused.
  const char* comm = user   ? kApps[random.Below(5)]
                     : auth ? (random.Below(2) ? "sshd" : "sudo")
                            : kServices[random.Below(10)];
  const std::string pid = std::to_string(100 + random.Below(60000));
  Field(out, "_TRANSPORT", random.Below(3) == 0 ? "stdout" : "journal");
  Field(out, "_PID", pid);
  // For non-user entries, draws 1 and 2 give root and 0 gives 101, so about two thirds run as
  // root. User entries make no draw here, so the number of draws per entry depends on its kind.
  Field(out, "_UID", user ? "1000" : random.Below(3) ? "0" : "101");
  Field(out, "_GID", user ? "1000" : "0");
  Field(out, "_COMM", comm);
  Field(out, "_EXE", std::string("/usr/bin/") + comm);
  Field(out, "_CMDLINE", std::string("/usr/bin/") + comm + " --foreground");
  Field(out, "_CAP_EFFECTIVE", user ? "0" : "1ffffffffff");
  Field(out, "_SYSTEMD_CGROUP", std::string("/system.slice/") + comm + ".service");
  Field(out, "_SYSTEMD_UNIT", std::string(comm) + ".service");
  Field(out, "_SYSTEMD_SLICE", user ? "user-1000.slice" : "system.slice");
  // The literal has 31 hexadecimal digits and the last digit of the index completes the 32 of an
  // id, which yields ten distinct invocations across the journal.
  Field(out, "_SYSTEMD_INVOCATION_ID",
        "8c2e0f3a9b4d4c1e8f7a6b5c4d3e2f1" + std::to_string(index % 10));
  Field(out, "PRIORITY", std::to_string(random.Below(8)));
  Field(out, "SYSLOG_FACILITY", auth ? (random.Below(2) ? "4" : "10") : user ? "1" : "3");
  Field(out, "SYSLOG_IDENTIFIER", comm);
  if (random.Below(2) == 0) {
    // The source time lies 0 to 499 microseconds before the entry's own time, as a message is sent
    // before it is received.
    Field(out, "_SOURCE_REALTIME_TIMESTAMP", std::to_string(realtime - random.Below(500)));
    Field(out, "CODE_FILE", "src/core/main.c");
    Field(out, "CODE_LINE", std::to_string(random.Below(3000)));
    Field(out, "CODE_FUNC", "dispatch_event");
  }
  // About one entry in ten carries a message id; the bound 4 below must match the length of
  // kMessageIds.
  if (random.Below(10) == 0) {
    Field(out, "MESSAGE_ID", kMessageIds[random.Below(4)]);
    Field(out, "UNIT", std::string(comm) + ".service");
    Field(out, "JOB_RESULT", "done");
  }
  if (auth) {
    // Authentication wordings as sshd, PAM and sudo write them, so the Security log's
    // classification does its real work; one in eight matches no known wording.
    const std::string n = std::to_string(random.Below(60000));
    // The prefix belongs to a block reserved for documentation, so no real host appears in the
    // journal.
    const std::string host = "203.0.113." + std::to_string(random.Below(250));
    // All eight texts are built for each authentication entry and one is then picked; the bound of
    // that pick must follow the number of texts here.
    const std::string texts[] = {
        "Failed password for root from " + host + " port " + n + " ssh2",
        "Accepted publickey for bob from " + host + " port " + n + " ssh2: ED25519 SHA256:x" + n,
        "Invalid user admin" + n + " from " + host + " port " + n,
        "pam_unix(sshd:auth): authentication failure; logname= uid=0 euid=0 tty=ssh ruser= "
        "rhost=" +
            host + "  user=root",
        "pam_unix(sshd:session): session opened for user bob(uid=1000) by (uid=0)",
        "pam_unix(sudo:session): session closed for user root",
        "     bob : TTY=pts/" + n + " ; PWD=/home/bob ; USER=root ; COMMAND=/usr/bin/apt update",
        "Connection closed by " + host + " port " + n + " [preauth]",
    };
    Field(out, "MESSAGE", texts[random.Below(8)]);
  } else {
    Field(out, "MESSAGE", std::string(comm) + ":" + message);
  }
  out += '\n';
}

// Streams the entries as export text into systemd-journal-remote, which writes the journal file.
// True means that the tool ended with status 0.
bool Generate(const QString& dir, std::uint64_t count) {
  const char* remote = JournalRemote();
  if (remote == nullptr) {
    std::fprintf(stderr,
                 "systemd-journal-remote is not installed (package systemd-journal-remote)\n");
    return false;
  }
  // The lone dash makes the tool read its standard input, the other end of this pipe. Its messages
  // are discarded, so a failure shows only in the exit status that pclose returns.
  const std::string command = std::string(remote) +
                              " --output=" + QFile::encodeName(dir).toStdString() +
                              "/bench.journal - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe == nullptr) {
    return false;
  }
  Random random;
  std::string buffer;
  buffer.reserve(1 << 20);
  // Microseconds since the Unix epoch, the unit of the journal's realtime stamps.
  std::uint64_t realtime = 1700000000000000ULL;
  for (std::uint64_t i = 0; i < count; ++i) {
    // The step is 1 to 20000 microseconds, so stamps strictly increase and no two entries share
    // one. At about 10 ms on average, a million entries span a little under three hours.
    realtime += 1 + random.Below(20000);
    AppendEntry(buffer, i, realtime, random);
    // Flushes once fewer than 4096 bytes of the reserved megabyte remain, so an entry shorter than
    // that never makes the buffer grow. clear() keeps the capacity for the next batch.
    if (buffer.size() > (1 << 20) - 4096) {
      std::fwrite(buffer.data(), 1, buffer.size(), pipe);
      buffer.clear();
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), pipe);
  // Closing the pipe ends the tool's input and waits for it to exit, so the journal must not be
  // read before this returns.
  return pclose(pipe) == 0;
}

// The time and entry count of one pass. The rates are 0 when no time was measured, which spares
// the callers a division by zero.
struct Figures {
  std::uint64_t entries = 0;
  double wall = 0;
  double cpu = 0;
  double rate() const { return wall > 0 ? double(entries) / wall : 0; }
  // Per second of processor time: on a shared machine, the figure that waiting does not blur.
  double cpuRate() const { return cpu > 0 ? double(entries) / cpu : 0; }
};

// Reads every event of the query and builds every property of each.
Figures ReadAll(const QString& dir, const QString& query, std::uint64_t& checksum,
                bool readProperties = true,
                JournalBackend::FileReader reader = JournalBackend::FileReader::Direct) {
  Figures figures;
  JournalBackend backend(reader);
  Moniker moniker;
  moniker.computer = dir;
  // The clocks start before Connect, so opening the files and preparing the query count towards
  // the pass, not just the reading.
  const double wall0 = WallSeconds();
  const double cpu0 = CpuSeconds();
  auto service = backend.Connect(moniker);
  if (!service) {
    std::fprintf(stderr, "connect failed: %s\n", qPrintable(service.error().message));
    std::exit(1);
  }
  auto cursor = service.value()->ExecQuery(query);
  for (;;) {
    auto next = cursor->Next();
    // A failed result and the end of the events are distinct: an error ends the whole process, so
    // no figure comes from a partial read, while a successful null pointer means that no event is
    // left.
    if (!next) {
      std::fprintf(stderr, "read failed: %s\n", qPrintable(next.error().message));
      std::exit(1);
    }
    const EventObject* event = next.value();
    if (event == nullptr) {
      break;
    }
    for (Property property : kLogEventProperties) {
      // Leaves at the first property when only the walk is measured, so such a pass adds nothing
      // to the checksum.
      if (!readProperties) break;
      const Value value = event->Get(property);
      // Adds up lengths and integer values, not contents. The sum carries on from the caller's
      // value, and using each result keeps the property reads from being optimized away.
      checksum += static_cast<std::uint64_t>(value.text().size() + value.integer() +
                                             value.textArray().size() + value.bytes().size());
    }
    ++figures.entries;
  }
  figures.wall = WallSeconds() - wall0;
  figures.cpu = CpuSeconds() - cpu0;
  return figures;
}

// The entry count comes from the caller, since the export goes to /dev/null and is not counted
// here.
Figures RunJournalctl(const QString& dir, std::uint64_t entries) {
  Figures figures;
  figures.entries = entries;
  const std::string command = "journalctl --no-pager --directory '" +
                              QFile::encodeName(dir).toStdString() + "' -o export > /dev/null";
  rusage before{};
  // The children's usage accumulates over the process's life and may already include the
  // generator, so only the difference between two readings belongs to journalctl. It covers
  // children that were waited for, which std::system does.
  getrusage(RUSAGE_CHILDREN, &before);
  const double wall0 = WallSeconds();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "journalctl failed\n");
    // With zero entries both rates become 0, and the ratio in main prints as 0.00.
    figures.entries = 0;
  }
  figures.wall = WallSeconds() - wall0;
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  figures.cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                seconds(before.ru_stime);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::uint64_t count = 1000000;
  QString dir;
  for (int i = 1; i < argc; ++i) {
    // An option given last without its value fails the bound check and falls through to the usage
    // message.
    if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
      count = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      dir = QString::fromLocal8Bit(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: journalbench [--entries N] [--dir DIR]\n");
      return 2;
    }
  }
  // Its destructor removes the folder, so it has to live in main until the last pass has read the
  // journal.
  QTemporaryDir temporary;
  if (dir.isEmpty()) {
    if (!temporary.isValid()) {
      std::fprintf(stderr, "no temporary folder\n");
      return 1;
    }
    dir = temporary.path();
  }
  QDir().mkpath(dir);
  // A journal already in DIR is used as it is, and --entries then has no effect; the figures
  // printed later use the number of entries actually read.
  if (!IsJournalComputer(dir)) {
    std::printf("generating %llu entries in %s ...\n", static_cast<unsigned long long>(count),
                qPrintable(dir));
    std::fflush(stdout);
    const double t0 = WallSeconds();
    if (!Generate(dir, count)) {
      std::fprintf(stderr, "generating the journal failed\n");
      return 1;
    }
    std::printf("generated in %.1f s\n", WallSeconds() - t0);
  }
  qint64 bytes = 0;
  for (const QFileInfo& file : QDir(dir).entryInfoList({"*.journal"}, QDir::Files)) {
    bytes += file.size();
  }
  std::printf("journal: %.1f MiB in %s\n", double(bytes) / 1048576.0, qPrintable(dir));

  // One untimed pass puts the files in the page cache for every reader. Its checksum covers
  // every property of every event; the library's reader of the same files must give the same.
  std::uint64_t checksum = 0;
  const QString all = QStringLiteral("SELECT * FROM Win32_NTLogEvent");
  ReadAll(dir, all, checksum);
  // Saved at once, because later passes go on adding to the same variable.
  const std::uint64_t directChecksum = checksum;
  std::uint64_t libraryChecksum = 0;
  constexpr auto kLibrary = JournalBackend::FileReader::Library;

  // Best of three: the machine may be shared, and the best pass is the one least disturbed.
  Figures ours = ReadAll(dir, all, checksum);
  for (int pass = 0; pass < 2; ++pass) {
    const Figures again = ReadAll(dir, all, checksum);
    // The whole record is replaced, so the processor time printed belongs to the same pass as the
    // wall time.
    if (again.wall < ours.wall) ours = again;
  }
  const Figures walkOnly = ReadAll(dir, all, checksum, false);
  const QString securityQuery =
      QStringLiteral("SELECT * FROM Win32_NTLogEvent WHERE Logfile = 'Security'");
  const Figures security = ReadAll(dir, securityQuery, checksum);
  // The peak reported by getrusage never falls, so this reading has to come before the first pass
  // with the library's reader.
  rusage directUsage{};
  getrusage(RUSAGE_SELF, &directUsage);  // the peak so far is the direct reader's
  // Uses its own checksum starting from zero, so that one full pass is compared with one full
  // pass.
  const Figures library = ReadAll(dir, all, libraryChecksum, true, kLibrary);
  const Figures libraryWalk = ReadAll(dir, all, checksum, false, kLibrary);
  const Figures librarySecurity = ReadAll(dir, securityQuery, checksum, true, kLibrary);
  Figures peer = RunJournalctl(dir, ours.entries);
  const Figures peerAgain = RunJournalctl(dir, ours.entries);
  if (peerAgain.wall < peer.wall) peer = peerAgain;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // This checksum sums the four full direct passes and both Security passes, so it differs from
  // the single-pass values printed further down.
  std::printf("entries: %llu (checksum %llu)\n", static_cast<unsigned long long>(ours.entries),
              static_cast<unsigned long long>(checksum % 1000000007ULL));
  std::printf(
      "journal backend, every property: %.0f entries/s, %.0f per cpu-second "
      "(%.2f s wall, %.2f s cpu, one thread)\n",
      ours.rate(), ours.cpuRate(), ours.wall, ours.cpu);
  std::printf(
      "journal backend, walk without reading properties: %.0f entries/s, %.0f per "
      "cpu-second\n",
      walkOnly.rate(), walkOnly.cpuRate());
  std::printf("journal backend, Security log only: %llu entries in %.2f s\n",
              static_cast<unsigned long long>(security.entries), security.wall);
  std::printf(
      "through libsystemd (sd-journal), every property: %.0f entries/s, %.0f per "
      "cpu-second; walk only: %.0f entries/s; Security only: %.2f s\n",
      library.rate(), library.cpuRate(), libraryWalk.rate(), librarySecurity.wall);
  // The full sums are compared; only the printed values are shortened by the remainder.
  std::printf("properties identical to libsystemd's reader: %s (checksums %llu, %llu)\n",
              directChecksum == libraryChecksum ? "yes" : "NO",
              static_cast<unsigned long long>(directChecksum % 1000000007ULL),
              static_cast<unsigned long long>(libraryChecksum % 1000000007ULL));
  std::printf("ratio (direct / libsystemd): %.2f\n",
              library.rate() > 0 ? ours.rate() / library.rate() : 0.0);
  std::printf(
      "journalctl --directory DIR -o export: %.0f entries/s, %.0f per cpu-second "
      "(%.2f s wall, %.2f s cpu)\n",
      peer.rate(), peer.cpuRate(), peer.wall, peer.cpu);
  // Both rates use the same entry count, so this is the inverse ratio of the wall times: 2 s for
  // journalctl against 1 s here prints 2.00.
  std::printf("ratio (backend / journalctl): %.2f\n",
              peer.rate() > 0 ? ours.rate() / peer.rate() : 0.0);
  // Linux reports ru_maxrss in KiB, hence the division by 1024 to get MiB.
  std::printf(
      "peak resident memory: %.1f MiB with the direct reader, %.1f MiB for the whole "
      "run (with libsystemd's reader)\n",
      double(directUsage.ru_maxrss) / 1024.0, double(usage.ru_maxrss) / 1024.0);
  return 0;
}
