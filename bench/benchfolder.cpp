// The benchmarks' generated folder: three .evtx logs written by the tests' EVTX writer.
#include "benchfolder.h"

#include "support/evtxwriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>

using namespace corvane;

namespace {

bool WriteLog(const QString& path, const QString& channel, qint64 events) {
  using namespace corvane::testing;
  QFile out(path);
  if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate)) return false;
  EvtxWriter writer;
  writer.StreamTo(&out);
  const quint64 start = ToFileTime(QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
  const QStringList users = {"alice", "bob", "SYSTEM", "svc-backup", "carol"};
  for (quint64 id = 1; id <= quint64(events); ++id) {
    EvtxEvent e;
    e.recordId = id;
    e.timeCreated = start + id * 13'000'000ULL + (id * 7919) % 10'000'000ULL;
    e.computer = QStringLiteral("DC01.corp.example");
    e.channel = channel;
    e.processId = 700 + id % 11;
    e.threadId = 1000 + id % 97;
    const QString& user = users[int(id % quint64(users.size()))];
    if (channel == u"Security") {
      e.providerName = QStringLiteral("Microsoft-Windows-Security-Auditing");
      e.level = 0;
      e.task = 12544;
      e.eventId = id % 5 == 4 ? 4625 : 4624;
      e.keywords = id % 5 == 4 ? 0x8010000000000000ULL : 0x8020000000000000ULL;
      e.data = {{"SubjectUserName", EvtxValue::String("DC01$")},
                {"TargetUserName", EvtxValue::String(user)},
                {"LogonType", EvtxValue::UInt32(quint32(2 + id % 9))},
                {"WorkstationName", EvtxValue::String(QStringLiteral("WS-%1").arg(id % 300))},
                {"IpAddress",
                 EvtxValue::String(QStringLiteral("10.0.%1.%2").arg(id % 250).arg(id % 199))}};
    } else if (channel == u"System") {
      e.providerName = QStringLiteral("Service Control Manager");
      e.eventSourceName = QStringLiteral("Service Control Manager");
      e.eventId = 7036;
      e.qualifiers = 16384;
      e.dataAsStringArray = true;
      e.data = {{QString(), EvtxValue::String(QStringLiteral("Service %1").arg(id % 60))},
                {QString(), EvtxValue::String(id % 2 ? "running" : "stopped")}};
      e.binary = QByteArray::fromHex("770075006100750073007600630000000000");
    } else {
      e.providerName = QStringLiteral("Application Error");
      e.eventId = 1000 + id % 3;
      e.level = id % 7 == 0 ? 3 : 2;
      e.data = {
          {QString(), EvtxValue::String(QStringLiteral("app%1.exe").arg(id % 40))},
          {QString(), EvtxValue::String("10.0.19041.1")},
          {QString(), EvtxValue::String("ntdll.dll")},
          {QString(), EvtxValue::String(QStringLiteral("0x%1").arg(id * 977 % 0xfffff, 0, 16))}};
    }
    QString error;
    if (!writer.Add(e, &error)) {
      std::fprintf(stderr, "writer: %s\n", qPrintable(error));
      return false;
    }
  }
  writer.Finish();
  return true;
}

}  // namespace

bool EnsureBenchFolder(const QString& folder, qint64 events) {
  const QString marker = folder + QStringLiteral("/.events-%1").arg(events);
  if (QFile::exists(marker)) return true;
  QDir().mkpath(folder);
  const auto start = std::chrono::steady_clock::now();
  const qint64 each = (events + 2) / 3;
  for (const char* log : {"Application", "Security", "System"}) {
    if (!WriteLog(folder + u'/' + QLatin1String(log) + QStringLiteral(".evtx"), QLatin1String(log),
                  each)) {
      return false;
    }
  }
  QFile(marker).open(QIODevice::WriteOnly);
  std::printf("generated %lld events in %s (%.1f s)\n", static_cast<long long>(each * 3),
              qPrintable(folder),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return true;
}
