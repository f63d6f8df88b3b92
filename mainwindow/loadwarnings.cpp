// The Load Warnings rows, from the sentences the readers word.
#include "mainwindow/loadwarnings.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace corvane {
namespace {

// An EVTX file's chunks follow its 4,096-byte header, 65,536 bytes each.
constexpr qint64 kFirstChunk = 0x1000;
constexpr qint64 kChunkBytes = 0x10000;

QString Hex(qint64 value) {
  return QStringLiteral("0x") + QString::number(value, 16);
}

// The patterns go from the narrowest to the widest. kFile also matches the sentences meant for the
// first two, so tried earlier it would leave chunk and offset empty. In each pattern the closing
// full stop stays outside the last group and so does not reach the row.
LoadWarningRow RowOf(const QString& sentence) {
  static const QRegularExpression kChunk(
      QStringLiteral(R"(^(.+?\.evtx): chunk (\d+) \(at offset (0x[0-9a-f]+)\) (.*?)\.?$)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kRecord(
      QStringLiteral(R"(^(.+?\.evtx): chunk (\d+): (.*?chunk offset (0x[0-9a-f]+).*?)\.?$)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kFile(QStringLiteral(R"(^(.+?\.evtx): (.*?)\.?$)"),
                                        QRegularExpression::CaseInsensitiveOption);
  LoadWarningRow row;
  if (const QRegularExpressionMatch m = kChunk.match(sentence); m.hasMatch()) {
    row.file = m.captured(1);
    row.chunk = m.captured(2);
    row.offset = m.captured(3);
    row.skipped = m.captured(4);
    return row;
  }
  if (const QRegularExpressionMatch m = kRecord.match(sentence); m.hasMatch()) {
    row.file = m.captured(1);
    row.chunk = m.captured(2);
    row.skipped = m.captured(3);
    bool ok = false;
    // The pattern has already matched the two characters of "0x", so slicing them off cannot run
    // past the end of the capture.
    const qint64 inChunk = m.captured(4).sliced(2).toLongLong(&ok, 16);
    if (ok) {
      // Turns the place inside the chunk into a place in the file: chunk 6 at chunk offset 0x200
      // gives 0x1000 + 0x60000 + 0x200 = 0x61200.
      row.offset = Hex(kFirstChunk + m.captured(2).toLongLong() * kChunkBytes + inChunk);
    }
    // A record whose body is damaged is stepped over alone; a broken header loses what lies
    // before the next record found, which nobody can count.
    if (row.skipped.endsWith(QLatin1String("; skipped"))) {
      row.recordsLost = QStringLiteral("1");
    }
    return row;
  }
  if (const QRegularExpressionMatch m = kFile.match(sentence); m.hasMatch()) {
    row.file = m.captured(1);
    row.skipped = m.captured(2);
    return row;
  }
  row.skipped = sentence;
  return row;
}

}  // namespace

std::vector<LoadWarningRow> LoadWarningRows(const QStringList& warnings,
                                            const std::vector<SkippedLog>& skippedLogs) {
  std::vector<LoadWarningRow> rows;
  // Logs that could not be read come before the damaged places; their chunk, offset and count stay
  // empty.
  for (const SkippedLog& log : skippedLogs) {
    LoadWarningRow row;
    row.file = log.log;
    row.skipped = QStringLiteral("the whole log: ") + log.error.message;
    rows.push_back(row);
  }
  for (const QString& warning : warnings) {
    rows.push_back(RowOf(warning));
  }
  return rows;
}

std::vector<LoadWarningRow> MissingRecordRows(const EventStore& store, bool byComputer) {
  // By the interned log name, and the computer's where each counts apart.
  using LogKey = std::pair<quint32, quint32>;
  QHash<LogKey, std::vector<qint32>> numbersByLog;
  // QHash keeps no order, so the keys are noted as they first appear and the rows follow the order
  // of the store.
  std::vector<LogKey> logOrder;
  for (quint32 i = 0; i < store.size(); ++i) {
    const StoreIndex index{i};
    const EventProfile& profile = store.profile(store.record(index));
    // A fixed 0 in the second place folds the same log of several computers into one key when they
    // are not counted apart.
    const LogKey log{profile.logfile, byComputer ? profile.computerName : 0u};
    auto it = numbersByLog.find(log);
    if (it == numbersByLog.end()) {
      it = numbersByLog.insert(log, {});
      logOrder.push_back(log);
    }
    it->push_back(store.RecordNumberOf(index).value);
  }
  std::vector<LoadWarningRow> rows;
  for (const LogKey& log : logOrder) {
    std::vector<qint32>& numbers = numbersByLog[log];
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // A key enters logOrder together with its first number, so front and back exist. The widening
    // to qint64 keeps the subtraction from overflowing. Numbers 5, 6, 9 and 9 become 5, 6, 9: a
    // span of 5 less 3 present leaves 2 missing.
    const qint64 span = qint64(numbers.back()) - numbers.front() + 1;
    const qint64 missing = span - qint64(numbers.size());
    if (missing <= 0) {
      continue;
    }
    LoadWarningRow row;
    // The two names go in with a single arg call, so a percent sign inside a log's name is not
    // taken for the next placeholder.
    row.file = byComputer ? QStringLiteral("%1 of %2")
                                .arg(store.pool().At(log.first), store.pool().At(log.second))
                          : store.pool().At(log.first);
    row.skipped = QStringLiteral("in all, the record numbers absent between %1 and %2")
                      .arg(numbers.front())
                      .arg(numbers.back());
    row.recordsLost = QString::number(missing);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace corvane
