// evtxbench: builds large .evtx files at run time and times, on each, Corvane's EVTX reader
// mapping every property of every event, corvane-query printing CSV, JSON lines and XML on one
// and two threads, libevtx's evtxexport and python3-evtx's evtx_dump.py (on a slice, scaled),
// and, where ../shared/tools/evtx_dump-0.12.2/evtx_dump is present, that fast reader's XML and
// JSON lines on one and two threads beside ours, with the ratios and whether both outputs hold
// the same number of records. Each program runs in a child process so its peak resident memory
// is its own. Start-up is timed on a file of one record.
//
//   evtxbench [--min-mb MB] [--min-events N] [--dir DIR] [--python-chunks K] [--only real|written]
//   evtxbench --read FILE       (the reader run, used as the child process)
//   evtxbench --checksum        (CRC-32 alone, over one chunk's records in cache)
//
// Two files are built: "real" repeats the healthy chunks of the shared sample logs with record
// ids renumbered and checksums recomputed (real Windows Binary XML, the honest figure);
// "written" comes from the tests' EVTX writer. Without --dir they live in a temporary folder.
#include "events/source/evtx/crc32.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxfile.h"
#include "realchunks.h"
#include "support/evtxwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace corvane;
using corvane::testing::EvtxCrc32;

namespace {

using Built = BuiltFile;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- the reader run (child)

int ReadMode(const QString& path) {
  auto file = evtx::EvtxFile::Open(path);
  if (!file) {
    std::fprintf(stderr, "%s\n", qPrintable(file.error().message));
    return 3;
  }
  evtx::EvtxReader reader(*file.value());
  evtx::EvtxEvent event(QStringLiteral("Security"));
  quint64 events = 0;
  quint64 touched = 0;  // keeps the values in use
  Value scratch;
  while (const evtx::EvtxRecord* record = reader.Next()) {
    event.Reset(record);
    for (Property p : kLogEventProperties) {
      const Value& v = ReadProperty(event, p, scratch);
      touched += quint64(v.integer()) + quint64(v.text().size()) + quint64(v.bytes().size()) +
                 quint64(v.textArray().size());
    }
    ++events;
  }
  std::printf("%llu %llu %d %d\n", static_cast<unsigned long long>(events),
              static_cast<unsigned long long>(touched), reader.damagedChunks(),
              reader.damagedRecords());
  return 0;
}

// ---- children and their figures

struct Run {
  bool ok = false;
  double wall = 0;
  double cpu = 0;
  long maxRssKb = 0;
  std::string output;
};

// Runs argv with stdout to /dev/null, or to `onOutput` block by block when it is given (to
// `run.output` when `capture`), stderr to /dev/null.
Run RunChild(const std::vector<std::string>& argv, bool capture,
             const std::function<void(const char*, size_t)>& onOutput = {}) {
  Run run;
  const bool piped = capture || onOutput;
  int pipeFds[2] = {-1, -1};
  if (piped && pipe(pipeFds) != 0) return run;
  // The program runs under peakrss, which reports its peak resident memory on `report`.
  int report[2] = {-1, -1};
  if (pipe(report) != 0) return run;
  const std::string reportFd = std::to_string(report[1]);
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(piped ? pipeFds[1] : devNull, 1);
    dup2(devNull, 2);
    if (piped) {
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    close(report[0]);
    std::vector<char*> args = {const_cast<char*>(CORVANE_PEAKRSS_PATH),
                               const_cast<char*>(reportFd.c_str())};
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (piped) {
    close(pipeFds[1]);
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = read(pipeFds[0], buf.data(), buf.size())) > 0) {
      if (onOutput) {
        onOutput(buf.data(), size_t(n));
      } else {
        run.output.append(buf.data(), size_t(n));
      }
    }
    close(pipeFds[0]);
  }
  close(report[1]);
  std::string reported;
  char digits[64];
  ssize_t got;
  while ((got = read(report[0], digits, sizeof digits)) > 0) reported.append(digits, size_t(got));
  close(report[0]);
  int status = 0;
  rusage usage{};  // the program's times are peakrss's children's, counted in its usage
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.wall = Now() - start;
  run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.maxRssKb = std::atol(reported.c_str());
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Counts the records of an output as it streams past: event XML by its closing tags, JSON
// lines by their line ends, CSV by the line ends outside quotes (less the header).
class RecordCounter {
 public:
  enum class Kind { Xml, Jsonl, Csv };
  explicit RecordCounter(Kind kind) : m_kind(kind) {}

  void Feed(const char* data, size_t size) {
    switch (m_kind) {
      case Kind::Jsonl:
        for (size_t i = 0; i < size; ++i) m_count += data[i] == '\n';
        break;
      case Kind::Csv:
        for (size_t i = 0; i < size; ++i) {
          if (data[i] == '"') {
            m_quoted = !m_quoted;
          } else if (data[i] == '\n' && !m_quoted) {
            ++m_count;
          }
        }
        break;
      case Kind::Xml: {
        // The tag may straddle two blocks: the end of the previous block is searched again.
        static constexpr std::string_view kTag = "</Event>";
        m_carry.append(data, size);
        size_t at = 0;
        while ((at = m_carry.find(kTag, at)) != std::string::npos) {
          ++m_count;
          at += kTag.size();
        }
        m_carry.erase(0, m_carry.size() > kTag.size() ? m_carry.size() - kTag.size() + 1 : 0);
        break;
      }
    }
  }
  quint64 records() const { return m_kind == Kind::Csv && m_count > 0 ? m_count - 1 : m_count; }

 private:
  Kind m_kind;
  quint64 m_count = 0;
  bool m_quoted = false;
  std::string m_carry;
};

void PrintRun(const char* name, const Run& run, double bytes, double events, double scale = 1) {
  if (!run.ok) {
    std::printf("  %-34s failed\n", name);
    return;
  }
  const double wall = run.wall * scale;
  const double cpu = run.cpu * scale;
  std::printf(
      "  %-34s %8.2f s  %11.0f events/s  %8.1f MB/s  %8.1f MB/s per CPU-s  peak RSS %7.1f MiB\n",
      name, wall, events / wall, bytes / 1e6 / wall, bytes / 1e6 / cpu, run.maxRssKb / 1024.0);
  std::fflush(stdout);
}

// ---- the written file

std::optional<Built> BuildWrittenFile(const QString& path, qint64 minBytes, qint64 minEvents) {
  using namespace corvane::testing;
  QFile out(path);
  if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate)) return std::nullopt;
  EvtxWriter writer;
  writer.StreamTo(&out);
  const quint64 start = ToFileTime(QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
  const QUuid securityGuid(QStringLiteral("{54849625-5478-4994-a5ba-3e3b0328c30d}"));
  const QStringList users = {QStringLiteral("alice"), QStringLiteral("bob"),
                             QStringLiteral("SYSTEM"), QStringLiteral("svc-backup"),
                             QStringLiteral("carol")};
  quint64 id = 1;
  while (qint64(writer.ChunkCount()) * kChunk < minBytes || writer.EventCount() < minEvents) {
    EvtxEvent e;
    e.recordId = id;
    e.timeCreated = start + id * 13'000'000ULL + (id * 7919) % 10'000'000ULL;
    e.computer = QStringLiteral("DC01.corp.example");
    e.processId = 700 + id % 11;
    e.threadId = 1000 + id % 97;
    const QString& user = users[int(id % quint64(users.size()))];
    switch (id % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        e.providerName = QStringLiteral("Microsoft-Windows-Security-Auditing");
        e.providerGuid = securityGuid;
        e.channel = QStringLiteral("Security");
        e.level = 0;
        e.task = 12544;
        e.eventId = id % 10 == 4 ? 4625 : 4624;
        e.keywords = id % 10 == 4 ? 0x8010000000000000ULL : 0x8020000000000000ULL;
        e.data = {
            {QStringLiteral("SubjectUserSid"), EvtxValue::Sid(QStringLiteral("S-1-5-18"))},
            {QStringLiteral("SubjectUserName"), EvtxValue::String(QStringLiteral("DC01$"))},
            {QStringLiteral("SubjectDomainName"), EvtxValue::String(QStringLiteral("CORP"))},
            {QStringLiteral("SubjectLogonId"), EvtxValue::HexInt64(0x3e7)},
            {QStringLiteral("TargetUserName"), EvtxValue::String(user)},
            {QStringLiteral("TargetDomainName"), EvtxValue::String(QStringLiteral("CORP"))},
            {QStringLiteral("LogonType"), EvtxValue::UInt32(quint32(2 + id % 9))},
            {QStringLiteral("LogonProcessName"), EvtxValue::String(QStringLiteral("User32"))},
            {QStringLiteral("WorkstationName"),
             EvtxValue::String(QStringLiteral("WS-%1").arg(id % 300))},
            {QStringLiteral("LogonGuid"),
             EvtxValue::Guid(QUuid(quint32(id), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10))},
            {QStringLiteral("IpAddress"),
             EvtxValue::String(QStringLiteral("10.0.%1.%2").arg(id % 250).arg(id % 199))},
            {QStringLiteral("IpPort"), EvtxValue::String(QString::number(49152 + id % 16000))}};
        break;
      case 5:
      case 6:
        e.providerName = QStringLiteral("Service Control Manager");
        e.eventSourceName = QStringLiteral("Service Control Manager");
        e.channel = QStringLiteral("System");
        e.eventId = 7036;
        e.qualifiers = 16384;
        e.keywords = 0x8080000000000000ULL;
        e.dataAsStringArray = true;
        e.data = {{QString(), EvtxValue::String(QStringLiteral("Windows Update"))},
                  {QString(), EvtxValue::String(id % 2 ? QStringLiteral("running")
                                                       : QStringLiteral("stopped"))}};
        e.binary = QByteArray::fromHex("770075006100750073007600630000000000");
        break;
      case 7:
        e.providerName = QStringLiteral("Application Error");
        e.channel = QStringLiteral("Application");
        e.eventId = 1000;
        e.level = 2;
        e.task = 100;
        e.keywords = 0x80000000000000ULL;
        e.data = {
            {QString(), EvtxValue::String(QStringLiteral("app%1.exe").arg(id % 40))},
            {QString(), EvtxValue::String(QStringLiteral("10.0.19041.1"))},
            {QString(), EvtxValue::String(QStringLiteral("ntdll.dll"))},
            {QString(), EvtxValue::String(QStringLiteral("0xc0000005"))},
            {QString(), EvtxValue::String(QStringLiteral("0x%1").arg(id * 977 % 0xfffff, 0, 16))}};
        break;
      case 8:
        e.providerName = QStringLiteral("Microsoft-Windows-Eventlog");
        e.channel = QStringLiteral("Security");
        e.eventId = 1102;
        e.task = 104;
        e.userData = EvtxElement{
            QStringLiteral("LogFileCleared"),
            {{QStringLiteral("xmlns"),
              QStringLiteral("http://manifests.microsoft.com/win/2004/08/windows/eventlog")}},
            {},
            {EvtxElement{
                 QStringLiteral("SubjectUserSid"), {}, QStringLiteral("S-1-5-21-1-2-3-500"), {}},
             EvtxElement{QStringLiteral("SubjectUserName"), {}, user, {}},
             EvtxElement{QStringLiteral("SubjectDomainName"), {}, QStringLiteral("CORP"), {}}}};
        break;
      default:
        e.providerName = QStringLiteral("Microsoft-Windows-Kernel-General");
        e.channel = QStringLiteral("System");
        e.eventId = 16;
        e.level = 4;
        e.userSid = SidFromString(QStringLiteral("S-1-5-18"));
        e.data = {{QStringLiteral("HiveNameLength"), EvtxValue::UInt32(31)},
                  {QStringLiteral("HiveName"),
                   EvtxValue::String(QStringLiteral("\\??\\C:\\Users\\%1\\ntuser.dat").arg(user))},
                  {QStringLiteral("KeysUpdated"), EvtxValue::UInt32(quint32(id % 50))},
                  {QStringLiteral("DirtyPages"), EvtxValue::UInt32(quint32(id % 20))}};
        break;
    }
    QString error;
    if (!writer.Add(e, &error)) {
      std::fprintf(stderr, "writer: %s\n", qPrintable(error));
      return std::nullopt;
    }
    ++id;
  }
  writer.Finish();
  Built built{path, out.size(), writer.EventCount(), writer.ChunkCount()};
  std::printf("written: %s: %lld chunks, %lld events, %.1f MB\n", qPrintable(path),
              static_cast<long long>(built.chunks), static_cast<long long>(built.events),
              double(built.bytes) / 1e6);
  return built;
}

// The first `chunks` chunks of a file as a file of their own, for the slow peer.
std::optional<Built> Slice(const Built& whole, const QString& path, qint64 chunks) {
  QFile in(whole.path);
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray header = in.read(kHeader);
  chunks = std::min(chunks, whole.chunks);
  QByteArray body = in.read(chunks * kChunk);
  const quint64 nextId = U64(body.constData() + (chunks - 1) * kChunk + 32) + 1;
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::nullopt;
  out.write(FileHeader(quint64(chunks), nextId));
  out.write(body);
  Built slice{path, out.size(), 0, chunks};
  for (qint64 c = 0; c < chunks; ++c) {
    const char* p = body.constData() + c * kChunk;
    slice.events += qint64(U64(p + 32) - U64(p + 24) + 1);
  }
  return slice;
}

// Our own runs take under a second, and on a shared machine one run in three may land beside
// other work: each program runs `rounds` times and its fastest run is kept. The programs take
// turns, round by round, so that a change in the machine's load falls on every side alike, and
// every run's time is kept for the ratio of each round. The slow peers, which take minutes, run
// once.
struct Turns {
  Run fastest;
  std::vector<double> walls;  // per round; 0 for a failed run
};

std::vector<Turns> FastestInTurns(const std::vector<std::vector<std::string>>& argvs, int rounds) {
  std::vector<Turns> turns(argvs.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < argvs.size(); ++i) {
      Run next = RunChild(argvs[i], false);
      turns[i].walls.push_back(next.ok ? next.wall : 0);
      Run& best = turns[i].fastest;
      if (round == 0 || (next.ok && (!best.ok || next.wall < best.wall))) {
        best = std::move(next);
      }
    }
  }
  return turns;
}

// The median over the rounds of one side's time over the other's, taken in the same round: on
// a machine whose speed drifts, steadier than the ratio of the two fastest runs.
double MedianRatio(const std::vector<double>& theirs, const std::vector<double>& ours) {
  std::vector<double> ratios;
  for (size_t r = 0; r < theirs.size() && r < ours.size(); ++r) {
    if (theirs[r] > 0 && ours[r] > 0) ratios.push_back(theirs[r] / ours[r]);
  }
  if (ratios.empty()) return 0;
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  return n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

// The load average, printed with the figures: on a shared machine it says how far to trust them.
void PrintLoad() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  }
}

// Start-up: the fastest of a hundred runs of each program over a file of one record, taking
// turns; a run takes a few milliseconds, so many rounds cost little and steady the medians.
constexpr int kStartUpRounds = 100;

void MeasureStartUp(const QString& query, const QString& dir) {
  using namespace corvane::testing;
  const QString path = dir + QStringLiteral("/one.evtx");
  EvtxWriter writer;
  EvtxEvent e;
  e.recordId = 1;
  e.timeCreated = ToFileTime(QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
  e.providerName = QStringLiteral("Microsoft-Windows-Kernel-General");
  e.channel = QStringLiteral("System");
  e.computer = QStringLiteral("pc");
  e.eventId = 16;
  e.data = {{QStringLiteral("HiveName"), EvtxValue::String(QStringLiteral("ntuser.dat"))}};
  QString error;
  if (!writer.Add(e, &error) || !writer.WriteFile(path, &error)) {
    std::printf("start-up: the one-record file could not be written: %s\n", qPrintable(error));
    return;
  }
  std::printf("\nstart-up on a file of one record (the fastest of %d runs, taking turns):\n",
              kStartUpRounds);
  PrintLoad();
  const QString peer = QStringLiteral(CORVANE_SHARED_DIR "/tools/evtx_dump-0.12.2/evtx_dump");
  std::vector<std::pair<std::string, std::vector<std::string>>> programs;
  if (!query.isEmpty()) {
    programs.push_back({"corvane-query --format xml",
                        {query.toStdString(), "--computer", path.toStdString(), "--format", "xml",
                         "Select * from Win32_NTLogEvent"}});
    programs.push_back({"corvane-query --threads 1 --format xml",
                        {query.toStdString(), "--threads", "1", "--computer", path.toStdString(),
                         "--format", "xml", "Select * from Win32_NTLogEvent"}});
  }
  if (QFileInfo(peer).isExecutable()) {
    programs.push_back({"evtx_dump -o xml", {peer.toStdString(), "-o", "xml", path.toStdString()}});
    programs.push_back({"evtx_dump -t 1 -o xml",
                        {peer.toStdString(), "-t", "1", "-o", "xml", path.toStdString()}});
  }
  std::vector<std::vector<std::string>> argvs;
  for (const auto& program : programs) argvs.push_back(program.second);
  const std::vector<Turns> turns = FastestInTurns(argvs, kStartUpRounds);
  for (size_t i = 0; i < programs.size(); ++i) {
    const Run& run = turns[i].fastest;
    if (run.ok) {
      std::printf("  %-38s %8.2f ms  peak RSS %5.1f MiB\n", programs[i].first.c_str(),
                  run.wall * 1e3, run.maxRssKb / 1024.0);
    } else {
      std::printf("  %-38s failed\n", programs[i].first.c_str());
    }
  }
  if (programs.size() == 4 && turns[0].fastest.ok && turns[2].fastest.ok) {
    std::printf(
        "  ratios (peer's time / ours): default %.2fx (median %.2fx), one thread %.2fx "
        "(median %.2fx)\n",
        turns[2].fastest.wall / turns[0].fastest.wall, MedianRatio(turns[2].walls, turns[0].walls),
        turns[3].fastest.wall / turns[1].fastest.wall, MedianRatio(turns[3].walls, turns[1].walls));
  }
  QFile::remove(path);
}

struct Options {
  qint64 minBytes = 200'000'000;
  qint64 minEvents = 400'000;
  QString dir;
  qint64 pythonChunks = 16;
  QString only;
};

void Measure(const Built& file, const Options& options, const QString& self, const QString& query,
             const QString& tmp) {
  const double bytes = double(file.bytes);
  const double events = double(file.events);
  std::printf("\n%s (%.1f MB, %lld events):\n", qPrintable(QFileInfo(file.path).fileName()),
              bytes / 1e6, static_cast<long long>(file.events));
  PrintLoad();

  // One run for the counts; its time is the fastest of the rounds below.
  Run reader = RunChild({self.toStdString(), "--read", file.path.toStdString()}, true);
  if (reader.ok) {
    unsigned long long read = 0, touched = 0;
    int damagedChunks = 0, damagedRecords = 0;
    std::sscanf(reader.output.c_str(), "%llu %llu %d %d", &read, &touched, &damagedChunks,
                &damagedRecords);
    std::printf("  reader gave %llu events (%d damaged chunks, %d damaged records)\n", read,
                damagedChunks, damagedRecords);
  }

  // corvane-query in its three formats and the fast peer in its two, on one and two threads:
  // the peer's XML against ours, its JSON lines against our JSON lines and our CSV.
  const QString peer = QStringLiteral(CORVANE_SHARED_DIR "/tools/evtx_dump-0.12.2/evtx_dump");
  const bool havePeer = QFileInfo(peer).isExecutable();
  if (!havePeer) {
    std::printf("  %s not present: corvane-query alone\n", qPrintable(peer));
  }
  if (query.isEmpty()) {
    std::printf("  corvane-query not found beside evtxbench\n");
  }
  struct Side {
    Run run;
    std::vector<double> walls;  // every round's
    quint64 records = 0;
  };
  // The fastest of nine runs into /dev/null, taking turns, and the records of one more run,
  // counted. Nine rounds: on a machine whose speed drifts from minute to minute, five left the
  // median ratio swinging by a tenth from one run of the benchmark to the next.
  auto measureAll = [&](const std::vector<std::vector<std::string>>& argvs,
                        const std::vector<std::optional<RecordCounter::Kind>>& kinds) {
    std::vector<Side> sides(argvs.size());
    const std::vector<Turns> turns = FastestInTurns(argvs, 9);
    for (size_t i = 0; i < argvs.size(); ++i) {
      sides[i].run = turns[i].fastest;
      sides[i].walls = turns[i].walls;
    }
    for (size_t i = 0; i < argvs.size(); ++i) {
      if (!kinds[i]) {
        continue;
      }
      RecordCounter counter(*kinds[i]);
      const Run counted = RunChild(
          argvs[i], false, [&](const char* data, size_t size) { counter.Feed(data, size); });
      sides[i].records = counted.ok ? counter.records() : 0;
    }
    return sides;
  };
  const std::string path = file.path.toStdString();
  const char* queryText = "Select * from Win32_NTLogEvent";
  Run csv;
  std::vector<double> readerWalls;
  for (int threads : {1, 2}) {
    const std::string t = std::to_string(threads);
    const char* formats[3] = {"xml", "jsonl", "csv"};
    const RecordCounter::Kind kinds[3] = {RecordCounter::Kind::Xml, RecordCounter::Kind::Jsonl,
                                          RecordCounter::Kind::Csv};
    std::vector<std::vector<std::string>> argvs;
    std::vector<std::optional<RecordCounter::Kind>> argvKinds;
    if (threads == 1) {  // the reader, timed in the same rounds; its count is read above
      argvs.push_back({self.toStdString(), "--read", path});
      argvKinds.push_back(std::nullopt);
    }
    if (havePeer) {
      argvs.push_back({peer.toStdString(), "-t", t, "-o", "xml", path});
      argvKinds.push_back(RecordCounter::Kind::Xml);
      argvs.push_back({peer.toStdString(), "-t", t, "-o", "jsonl", path});
      argvKinds.push_back(RecordCounter::Kind::Jsonl);
    }
    for (int f = 0; f < 3 && !query.isEmpty(); ++f) {
      argvs.push_back({query.toStdString(), "--threads", t, "--computer", path, "--format",
                       formats[f], queryText});
      argvKinds.push_back(kinds[f]);
    }
    const std::vector<Side> sides = measureAll(argvs, argvKinds);
    Side peerXml, peerJsonl, ours[3];
    size_t next = 0;
    if (threads == 1) {
      readerWalls = sides[next].walls;
      if (sides[next].run.ok) {
        reader.wall = sides[next].run.wall;
        reader.cpu = sides[next].run.cpu;
        reader.maxRssKb = sides[next].run.maxRssKb;
      }
      ++next;
      PrintRun("Corvane reader, every property", reader, bytes, events);
    }
    if (havePeer) {
      peerXml = sides[next++];
      peerJsonl = sides[next++];
      PrintRun(("evtx_dump -t " + t + " -o xml").c_str(), peerXml.run, bytes, events);
      PrintRun(("evtx_dump -t " + t + " -o jsonl").c_str(), peerJsonl.run, bytes, events);
    }
    for (int f = 0; f < 3 && !query.isEmpty(); ++f) {
      ours[f] = sides[next++];
      PrintRun(("corvane-query --threads " + t + " --format " + formats[f]).c_str(), ours[f].run,
               bytes, events);
    }
    if (threads == 1) csv = ours[2].run;
    if (!havePeer) continue;
    std::printf(
        "  ratios, %d thread%s (peer's time / ours; above 1 Corvane is faster; of the fastest "
        "runs, and the median of the rounds'):\n",
        threads, threads == 1 ? "" : "s");
    const Side* theirs[3] = {&peerXml, &peerJsonl, &peerJsonl};
    const char* against[3] = {"xml", "jsonl", "jsonl"};
    for (int f = 0; f < 3; ++f) {
      if (!ours[f].run.ok || !theirs[f]->run.ok) continue;
      std::printf(
          "    corvane-query %-5s vs evtx_dump %-5s %6.2fx  median %5.2fx   records %llu / "
          "%llu%s\n",
          formats[f], against[f], theirs[f]->run.wall / ours[f].run.wall,
          MedianRatio(theirs[f]->walls, ours[f].walls),
          static_cast<unsigned long long>(ours[f].records),
          static_cast<unsigned long long>(theirs[f]->records),
          ours[f].records == theirs[f]->records ? " (the same)" : " (DIFFERENT)");
    }
    if (threads == 1 && reader.ok && peerJsonl.run.ok) {
      std::printf("    reader, every property vs evtx_dump jsonl %6.2fx  median %5.2fx\n",
                  peerJsonl.run.wall / reader.wall, MedianRatio(peerJsonl.walls, readerWalls));
    }
  }
  std::fflush(stdout);

  Run exported;
  const QString evtxexport = QStandardPaths::findExecutable(QStringLiteral("evtxexport"));
  if (!evtxexport.isEmpty()) {
    exported = RunChild({evtxexport.toStdString(), file.path.toStdString()}, false);
    PrintRun("evtxexport (text)", exported, bytes, events);
  } else {
    std::printf("  evtxexport not installed (Debian package libevtx-utils)\n");
  }

  Run python;
  double pythonScale = 1;
  const QString dump = QStandardPaths::findExecutable(QStringLiteral("evtx_dump.py"));
  if (!dump.isEmpty()) {
    if (auto slice = Slice(file, tmp + QStringLiteral("/slice.evtx"), options.pythonChunks)) {
      python = RunChild({dump.toStdString(), slice->path.toStdString()}, false);
      pythonScale = bytes / double(slice->bytes);
      char label[64];
      std::snprintf(label, sizeof label, "evtx_dump.py (%lld chunks, scaled)",
                    static_cast<long long>(slice->chunks));
      PrintRun(label, python, bytes, events, pythonScale);
      QFile::remove(slice->path);
    }
  } else {
    std::printf("  evtx_dump.py not installed (Debian package python3-evtx)\n");
  }

  std::printf("  ratios:\n");
  if (reader.ok && exported.ok) {
    std::printf("    reader vs evtxexport:          %6.1fx wall, %6.1fx per CPU-s\n",
                exported.wall / reader.wall, exported.cpu / reader.cpu);
  }
  if (csv.ok && exported.ok) {
    std::printf("    corvane-query vs evtxexport:   %6.1fx wall, %6.1fx per CPU-s\n",
                exported.wall / csv.wall, exported.cpu / csv.cpu);
  }
  if (reader.ok && python.ok) {
    std::printf("    reader vs evtx_dump.py:        %6.0fx wall\n",
                python.wall * pythonScale / reader.wall);
  }
  if (csv.ok && python.ok) {
    std::printf("    corvane-query vs evtx_dump.py: %6.0fx wall\n",
                python.wall * pythonScale / csv.wall);
  }
  std::fflush(stdout);
}

}  // namespace

// The checksum alone: CRC-32 over the records of a chunk (64 KiB less its header) held in
// cache, as the reader runs it on every chunk it reads.
int ChecksumMode() {
  std::vector<uchar> chunk(65536);
  quint32 seed = 12345;
  for (uchar& c : chunk) {
    seed = seed * 1103515245u + 12345u;
    c = uchar(seed >> 16);
  }
  constexpr int kTimes = 20000;
  const size_t bytes = chunk.size() - 512;
  quint32 sum = 0;
  const double start = Now();
  for (int i = 0; i < kTimes; ++i) {
    sum += evtx::Crc32(chunk.data() + 512, bytes, quint32(i));
  }
  const double seconds = Now() - start;
  std::printf("CRC-32 over %zu bytes, %d times: %.1f GB/s (%08x)\n", bytes, kTimes,
              double(bytes) * kTimes / seconds / 1e9, sum);
  return 0;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QLatin1String("--read")) return ReadMode(args[2]);
  if (args.size() == 2 && args[1] == QLatin1String("--checksum")) return ChecksumMode();

  Options options;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == QLatin1String("--min-mb") && hasValue) {
      options.minBytes = args[++i].toLongLong() * 1'000'000;
    } else if (a == QLatin1String("--min-events") && hasValue) {
      options.minEvents = args[++i].toLongLong();
    } else if (a == QLatin1String("--dir") && hasValue) {
      options.dir = args[++i];
    } else if (a == QLatin1String("--python-chunks") && hasValue) {
      options.pythonChunks = std::max(1LL, args[++i].toLongLong());
    } else if (a == QLatin1String("--only") && hasValue) {
      options.only = args[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: evtxbench [--min-mb MB] [--min-events N] [--dir DIR] [--python-chunks K] "
          "[--only real|written]\n");
      return 2;
    }
  }

  QTemporaryDir tempDir;
  const QString dir = options.dir.isEmpty() ? tempDir.path() : options.dir;
  QDir().mkpath(dir);
  const QString self = QCoreApplication::applicationFilePath();
  QString query = QStringLiteral(CORVANE_QUERY_PATH);
  if (!QFileInfo(query).isExecutable()) query.clear();
  QString samples = qEnvironmentVariable("CORVANE_SAMPLES_EVTX");
  if (samples.isEmpty()) samples = QStringLiteral(CORVANE_SHARED_DIR "/samples/evtx");

  std::printf(
      "evtxbench: at least %.0f MB and %lld events per file; figures are wall time on this "
      "machine (Corvane's and evtx_dump's: the fastest of nine runs, taking turns; the slow "
      "peers': one run), "
      "each program "
      "in its own process\n",
      double(options.minBytes) / 1e6, static_cast<long long>(options.minEvents));
  std::vector<Built> files;
  if (options.only != QLatin1String("written")) {
    const double t = Now();
    // Sample logs whose chunks evtxexport reads through: Security, System, Group Policy,
    // Shell-Core.
    const QStringList logs = {
        "security.evtx",
        "Security_with_size_t.evtx",
        "system.evtx",
        "2-vss_7-System.evtx",
        "sample-with-irregular-bool-values.evtx",
        "E_Windows_system32_winevt_logs_Microsoft-Windows-Shell-Core%4Operational.evtx"};
    if (auto real = BuildRealFile(samples, logs, dir + QStringLiteral("/real.evtx"),
                                  options.minBytes, options.minEvents)) {
      files.push_back(*real);
      std::printf("         built in %.1f s\n", Now() - t);
    } else {
      std::printf("real:    skipped, no sample logs in %s\n", qPrintable(samples));
    }
  }
  if (options.only != QLatin1String("real")) {
    const double t = Now();
    if (auto written = BuildWrittenFile(dir + QStringLiteral("/written.evtx"), options.minBytes,
                                        options.minEvents)) {
      files.push_back(*written);
      std::printf("         built in %.1f s\n", Now() - t);
    }
  }
  MeasureStartUp(query, dir);
  for (const Built& file : files) Measure(file, options, self, query, dir);
  if (options.dir.isEmpty()) {
    for (const Built& file : files) QFile::remove(file.path);
  }
  return 0;
}
