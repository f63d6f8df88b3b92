// A .evtx log that grows in place.
#include "support/growinglog.h"

#include "support/evtxwriter.h"

#include <QFile>
#include <QTimeZone>

namespace corvane::testing {

bool WriteGrowingLog(const QString& path, int count, QString* error, const QString& channel,
                     const QString& provider) {
  EvtxWriter writer;
  const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
  for (int i = 1; i <= count; ++i) {
    EvtxEvent e;
    e.recordId = quint64(i);
    e.timeCreated = ToFileTime(start.addSecs(i));
    e.providerName = provider;
    e.channel = channel;
    e.computer = QStringLiteral("pc");
    e.eventId = quint16(i);
    e.level = i % 5 == 0 ? 2 : 4;
    e.data = {{QStringLiteral("Item"), EvtxValue::String(QStringLiteral("value %1").arg(i))}};
    if (!writer.Add(e, error)) {
      return false;
    }
  }
  const QByteArray bytes = writer.Finish();
  QFile file(path);
  // No truncation: a reader that looks while it is written sees the file grow, never shrink.
  if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size() || !file.flush()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace corvane::testing
