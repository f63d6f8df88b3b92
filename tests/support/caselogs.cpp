// Small cases of several computers for tests.
#include "support/caselogs.h"

#include "support/evtxwriter.h"

#include <QDir>
#include <QFileInfo>

namespace corvane::testing {

// Makes a log of consecutively numbered events and writes it through an EvtxWriter. The overload
// that takes one computer name wraps it in a function and hands over to the other, which builds
// and adds the events and then writes the file. The name made here becomes each event's
// TargetUserName, so a test can build the same text: "PC1" and 7 give "PC1-7".
QString CaseUser(const QString& computer, quint64 number) {
  return QStringLiteral("%1-%2").arg(computer).arg(number);
}

bool WriteCaseLog(const QString& path, const QString& computer, const QString& channel,
                  quint64 first, quint64 last) {
  return WriteCaseLog(
      path, [&](quint64) { return computer; }, channel, first, last);
}

bool WriteCaseLog(const QString& path, const std::function<QString(quint64)>& computerOf,
                  const QString& channel, quint64 first, quint64 last, int recordsPerChunk) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    return false;
  }
  EvtxWriterOptions options;
  options.maxRecordsPerChunk = recordsPerChunk;
  EvtxWriter writer(options);
  for (quint64 id = first; id <= last; ++id) {
    EvtxEvent event;
    event.recordId = id;
    // FILETIME ticks are 100 ns, so 10000000 make a second: event 3 lies 3 s after the base.
    event.timeCreated = kCaseTicks2026 + id * 10000000ULL;
    event.providerName = QStringLiteral("Microsoft-Windows-Security-Auditing");
    event.eventId = id % 2 ? 4625 : 4624;
    event.channel = channel;
    event.computer = computerOf(id);
    event.data.append(
        {QStringLiteral("TargetUserName"), EvtxValue::String(CaseUser(event.computer, id))});
    if (!writer.Add(event)) {
      return false;
    }
  }
  return bool(writer.WriteFile(path));
}

}  // namespace corvane::testing
