// wqlbench: how fast the WQL engine evaluates the free-text filter the program builds with every
// column shown, over a million in-memory Application events, on one thread.
#include "events/source/memorysource.h"
#include "events/source/wql/query.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

using namespace corvane;

namespace {

constexpr int kEventCount = 1'000'000;
// The slowest passes do not count: the summary line reports the best rate of these passes, which
// leaves out a first pass over cold caches.
constexpr int kPasses = 3;

const char* const kSources[] = {
    "Service Control Manager",
    "Microsoft-Windows-Security-Auditing",
    "Application Error",
    "MsiInstaller",
    "Microsoft-Windows-Winlogon",
    "VSS",
    "ESENT",
    "Microsoft-Windows-RestartManager",
    "SecurityCenter",
    "Microsoft-Windows-User Profiles Service",
    "Desktop Window Manager",
    "Windows Error Reporting",
    "gupdate",
    "MSSQL$SQLEXPRESS",
    "Outlook",
    "Wlclntfy",
};
const char* const kTypes[] = {"Information", "Warning", "Error", "Audit Success", "Audit Failure"};
const char* const kCategories[] = {
    "None", "Logon", "Special Logon", "Devices", "Disk", "Logging/Recovery", "Task Category"};
const char* const kUsers[] = {"NT AUTHORITY\\SYSTEM", "CORP\\alice.smith", "CORP\\bob.jones",
                              "NT AUTHORITY\\NETWORK SERVICE", "WS-0042\\Administrator"};
// %1 takes a word from kWords and %2 a number from 0 to 99,999. None of these templates, nor the
// other lists, holds "zz9", so a hit in Message comes from the needle that BuildEvents inserts.
const char* const kMessages[] = {
    "The %1 service entered the running state. The service was started by the Service Control "
    "Manager at the request of process %2 while the computer was applying policy changes.",
    "Faulting application name: %1, version: 10.0.%2.1, time stamp: 0x5c7b1e33 Faulting module "
    "name: ntdll.dll, version: 10.0.17763.592, exception code: 0xc0000005, fault offset: 0x%2.",
    "Windows successfully diagnosed a low virtual memory condition. The following programs "
    "consumed the most virtual memory: %1 (%2) consumed 2147483648 bytes of memory in total.",
    "An account was successfully logged on. Subject: Security ID: SYSTEM Account Name: %1 Logon "
    "Type: 5 New Logon: Process ID: 0x%2 Workstation Name: - Source Network Address: -",
    "Product: %1 -- Installation completed successfully. The installation used the package at "
    "C:\\Windows\\Installer\\%2.msi and finished with status 0 after restarting no services.",
};
const char* const kWords[] = {"spooler",     "wuauserv",     "BITS",
                              "Dnscache",    "LanmanServer", "outlook.exe",
                              "svchost.exe", "explorer.exe", "Office 16"};

// Texts with few distinct values are shared between events, as a backend that interns its
// strings hands them out.
std::vector<QString> Interned(const char* const* texts, size_t count) {
  // Copies of a QString share one buffer until one is changed, so a million events can point at a
  // handful of texts.
  std::vector<QString> interned;
  for (size_t i = 0; i < count; ++i) {
    interned.push_back(QString::fromLatin1(texts[i]));
  }
  return interned;
}

// Takes a real array only; with a pointer the sizeof division would give a wrong count.
#define INTERNED(array) Interned(array, sizeof(array) / sizeof(array[0]))

// The fixed seed and plain modulo draws give the same events on each run, so runs can be compared.
// The draws share one generator, so adding, removing or moving one changes the data that follows
// it. needleEvery must not be 0.
std::vector<MemoryEvent> BuildEvents(int needleEvery) {
  std::mt19937 random(20240611);
  // Returns a reference into the list, so the list must outlive its use and must not be empty.
  auto pick = [&](const std::vector<QString>& texts) -> const QString& {
    return texts[random() % texts.size()];
  };
  const std::vector<QString> sources = INTERNED(kSources);
  const std::vector<QString> types = INTERNED(kTypes);
  const std::vector<QString> categories = INTERNED(kCategories);
  const std::vector<QString> users = INTERNED(kUsers);
  const std::vector<QString> messages = INTERNED(kMessages);
  const std::vector<QString> words = INTERNED(kWords);
  std::vector<QString> computers;
  for (int i = 0; i < 500; ++i) {
    // Padded to four digits: WS-0000 to WS-0499.
    computers.push_back(QStringLiteral("WS-%1.corp.example.com").arg(i, 4, 10, QChar(u'0')));
  }
  const QString application = QStringLiteral("Application");
  const QString time = QStringLiteral("20240611093015.000000-000");

  std::vector<MemoryEvent> events;
  events.reserve(kEventCount);
  for (int i = 0; i < kEventCount; ++i) {
    const QString& word = pick(words);
    const QString number = QString::number(random() % 100000);
    // The two-argument arg() fills both places in one step and yields a new string, so the
    // insertion below leaves the shared template alone.
    QString message = pick(messages).arg(word, number);
    // Puts the needle in the middle of each block. With needleEvery 50,000 it lands at i = 25,000,
    // 75,000 and so on up to 975,000, which is 20 events in a million. It is upper case while the
    // query asks for lower case, so these count only if LIKE ignores case.
    if (i % needleEvery == needleEvery / 2) {
      message.insert(int(random() % message.size()), QStringLiteral(" ZZ9 "));
    }
    QByteArray data;
    // About one event in four gets 0 to 47 bytes of data. The length is drawn only when the first
    // draw hits.
    const int dataLength = int(random() % 4) == 0 ? int(random() % 48) : 0;
    for (int b = 0; b < dataLength; ++b) {
      data.append(char(random() & 0xff));
    }
    const qint64 code = qint64(random() % 8000);
    MemoryEvent event;
    // EventCode stays below 8,000, so the OR only adds a high bit to it: 4624 (0x1210) becomes
    // 0x40001210. The insertion strings are the same word and number that went into the message.
    event.Set(Property::Logfile, application)
        .Set(Property::RecordNumber, qint64(i + 1))
        .Set(Property::SourceName, pick(sources))
        .Set(Property::EventCode, code)
        .Set(Property::EventIdentifier, code | 0x40000000LL)
        .Set(Property::Category, qint64(random() % 16))
        .Set(Property::CategoryString, pick(categories))
        .Set(Property::ComputerName, pick(computers))
        .Set(Property::User, pick(users))
        .Set(Property::Type, pick(types))
        .Set(Property::Message, message)
        .Set(Property::InsertionStrings, QStringList{word, number})
        .Set(Property::TimeGenerated, time)
        .Set(Property::TimeWritten, time);
    // Without bytes the property stays unset instead of being set to an empty array.
    if (dataLength > 0) {
      event.Set(Property::Data, data);
    }
    events.push_back(std::move(event));
  }
  return events;
}

// CPU time of this thread, so that other work on a shared machine does not count.
double ThreadSeconds() {
  // Only the difference between two calls on the same thread means anything.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  const auto buildStart = Clock::now();
  const std::vector<MemoryEvent> events = BuildEvents(50'000);
  const double buildSeconds = std::chrono::duration<double>(Clock::now() - buildStart).count();
  std::printf("built %d events in %.2f s\n", kEventCount, buildSeconds);

  // The free-text clause for "zz9" with the full column set: every free-text field that is not
  // numeric gets a LIKE term (Data twice, as Data Hex and Data Text).
  const QString queryText = QStringLiteral(
      "Select * from Win32_NTLogEvent Where Logfile='Application'"
      " and ((Category LIKE '%zz9%') OR (CategoryString LIKE '%zz9%') OR"
      " (ComputerName LIKE '%zz9%') OR (Data LIKE '%zz9%') OR (Logfile LIKE '%zz9%') OR"
      " (Message LIKE '%zz9%') OR (SourceName LIKE '%zz9%') OR (Type LIKE '%zz9%') OR"
      " (User LIKE '%zz9%') OR (Data LIKE '%zz9%'))");
  Result<wql::Query> parsed = wql::Query::Parse(queryText);
  if (!parsed) {
    std::fprintf(stderr, "query rejected: %s\n", qPrintable(parsed.error().message));
    return 1;
  }
  // Refers into parsed, which therefore has to live through the passes.
  const wql::Query& query = parsed.value();

  double bestWall = 0;
  double bestCpu = 0;
  long matches = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    const auto start = Clock::now();
    const double cpuStart = ThreadSeconds();
    long count = 0;
    // The count is printed, which keeps the compiler from dropping the calls and shows whether the
    // filter still finds the same events.
    for (const MemoryEvent& event : events) {
      count += query.Matches(event) ? 1 : 0;
    }
    const double cpu = ThreadSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "pass %d: %.3f s wall, %.3f s CPU, %.0f events/s wall, %.0f events/s CPU, %ld matches\n",
        pass + 1, wall, cpu, kEventCount / wall, kEventCount / cpu, count);
    // The two bests are kept apart and may come from different passes. A pass of 0.5 s gives
    // 1,000,000 / 0.5 = 2,000,000 events/s.
    bestWall = std::max(bestWall, kEventCount / wall);
    bestCpu = std::max(bestCpu, kEventCount / cpu);
    matches = count;
  }
  std::printf(
      "free-text filter, 10 terms, 1 thread, best of %d: %.0f events/s (wall), %.0f events/s "
      "(thread CPU time), %ld matches of %d\n",
      kPasses, bestWall, bestCpu, matches, kEventCount);
  return 0;
}
