// databench: what the events' named data cost the store, in bytes per event, for a million
// in-memory events of each of two forms: Security-like events whose message is their items as
// "Name: value" lines (kept as the message's shape, so the items cost nothing more), and
// journal-like entries with a message of their own and twelve fields (kept as a list of names
// once, and each value's pooled id). Each form is stored with its items and without them.
//
// Usage: databench [--events N]
#include "events/eventstore.h"
#include "events/source/memorysource.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string>

using namespace corvane;

namespace {

MemoryEvent Base(qint64 n) {
  MemoryEvent e;
  e.Set(Property::RecordNumber, n)
      .Set(Property::EventCode, qint64(4624 + n % 3))
      .Set(Property::Logfile, QStringLiteral("Security"))
      .Set(Property::SourceName, QStringLiteral("Microsoft-Windows-Security-Auditing"))
      .Set(Property::Type, QStringLiteral("audit success"))
      .Set(Property::ComputerName, QStringLiteral("DC01"))
      .Set(Property::TimeGenerated, QStringLiteral("20240105093015.000000-000"));
  return e;
}

MemoryEvent Shaped(qint64 n, bool items) {
  MemoryEvent e = Base(n);
  const std::pair<QString, QString> data[] = {
      {"SubjectUserName", "DC01$"},
      {"TargetUserName", QStringLiteral("user%1").arg(n % 500)},
      {"LogonType", QString::number(2 + n % 9)},
      {"WorkstationName", QStringLiteral("WS-%1").arg(n % 300)},
      {"IpAddress", QStringLiteral("10.0.%1.%2").arg(n % 250).arg(n % 199)}};
  QStringList strings, lines;
  for (const auto& [name, value] : data) {
    strings << value;
    lines << name + QStringLiteral(": ") + value;
    if (items) e.AddData(name, value);
  }
  e.Set(Property::InsertionStrings, strings)
      .Set(Property::Message, lines.join(QStringLiteral("\r\n")));
  return e;
}

MemoryEvent Journal(qint64 n, bool items) {
  MemoryEvent e = Base(n);
  e.Set(Property::Message, QStringLiteral("Started session %1 of user root.").arg(n % 1000));
  if (!items) return e;
  e.AddData("MESSAGE", QStringLiteral("Started session %1 of user root.").arg(n % 1000))
      .AddData("PRIORITY", "6")
      .AddData("SYSLOG_FACILITY", "3")
      .AddData("SYSLOG_IDENTIFIER", "systemd")
      .AddData("_PID", QString::number(1 + n % 40))
      .AddData("_UID", "0")
      .AddData("_GID", "0")
      .AddData("_COMM", "systemd")
      .AddData("_EXE", "/usr/lib/systemd/systemd")
      .AddData("_SYSTEMD_UNIT", QStringLiteral("session-%1.scope").arg(n % 1000))
      .AddData("_HOSTNAME", "host")
      .AddData("_TRANSPORT", "journal");
  return e;
}

double BytesPerEvent(qint64 events, MemoryEvent (*make)(qint64, bool), bool items) {
  EventStore store;
  for (qint64 n = 1; n <= events; ++n) store.Append(make(n, items));
  store.FinishAppending();
  const EventStore::Memory m = store.MemoryUsed();
  return double(m.records + m.texts + m.values + m.index + m.shapes) / double(events);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  qint64 events = 1'000'000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--events") events = std::atoll(argv[i + 1]);
  }
  const double shapedWithout = BytesPerEvent(events, Shaped, false);
  const double shapedWith = BytesPerEvent(events, Shaped, true);
  const double journalWithout = BytesPerEvent(events, Journal, false);
  const double journalWith = BytesPerEvent(events, Journal, true);
  std::printf("%lld events, store bytes per event:\n", static_cast<long long>(events));
  std::printf("  message made of its five items: %.1f without the items, %.1f with them (+%.1f)\n",
              shapedWithout, shapedWith, shapedWith - shapedWithout);
  std::printf(
      "  message of its own, twelve fields: %.1f without the items, %.1f with them "
      "(+%.1f)\n",
      journalWithout, journalWith, journalWith - journalWithout);
  return 0;
}
