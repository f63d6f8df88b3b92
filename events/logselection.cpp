// Query texts and names of the logs.
#include "events/logselection.h"

#include <algorithm>

namespace corvane {

// Maps a log number to its query text and display name, and tells the three standard logs from the
// rest. Numbers 1 to 4 are fixed; from 5 on they index the list of other logs, so both lookups
// need that list in the same order. A number outside it gives an empty text, which CurrentLogQuery
// returns without appending its clauses.
QString LogQuery(qint16 currentLog, const QStringList& otherLogs) {
  switch (currentLog) {
    case 1:
      return QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Application'");
    case 2:
      return QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'");
    case 3:
      return QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='System'");
    case 4:
      // The parentheses keep the three alternatives together when CurrentLogQuery appends " and
      // ...", since And binds tighter than Or.
      return QStringLiteral(
          "Select * from Win32_NTLogEvent Where (Logfile='System' Or Logfile='Application' Or "
          "Logfile='Security')");
    default:
      break;
  }
  // With 5 as the first, 6 gives index 1; 0 and negative numbers fall below zero and name no log.
  const int other = currentLog - kFirstOtherLog;
  if (other >= 0 && other < otherLogs.size()) {
    return QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='%1'")
        .arg(EscapeWqlValue(otherLogs[other]));
  }
  return QString();
}

QString CurrentLogQuery(qint16 currentLog, const QString& filterClause,
                        const QStringList& otherLogs, const QString& caseComputer) {
  const QString query = LogQuery(currentLog, otherLogs);
  return query.isEmpty() ? QString() : query + ComputerClause(caseComputer) + filterClause;
}

QString ComputerClause(const QString& computer) {
  return computer.isEmpty()
             ? QString()
             : QStringLiteral(" and ComputerName='%1'").arg(EscapeWqlValue(computer));
}

QString LogDisplayName(qint16 currentLog, const QStringList& otherLogs) {
  switch (currentLog) {
    case 1:
      return QStringLiteral("Application Log");
    case 2:
      return QStringLiteral("Security Log");
    case 3:
      return QStringLiteral("System Log");
    case 4:
      return QStringLiteral("All Logs");
    default:
      break;
  }
  const int other = currentLog - kFirstOtherLog;
  return other >= 0 && other < otherLogs.size() ? otherLogs[other] : QString();
}

QString EscapeWqlValue(const QString& value) {
  QString out;
  out.reserve(value.size() + 4);
  for (QChar c : value) {
    // The value O'Neil becomes O\'Neil, so the quote does not end the text early; a backslash is
    // doubled for the same reason.
    if (c == u'\\' || c == u'\'') {
      out += u'\\';
    }
    out += c;
  }
  return out;
}

qint16 StandardLogNumber(const QString& logName) {
  if (logName.compare(u"Application", Qt::CaseInsensitive) == 0) return 1;
  if (logName.compare(u"Security", Qt::CaseInsensitive) == 0) return 2;
  if (logName.compare(u"System", Qt::CaseInsensitive) == 0) return 3;
  return 0;
}

bool IsStandardLog(const QString& logName) {
  return StandardLogNumber(logName) != 0;
}

QStringList OtherLogNames(const QStringList& allLogs) {
  QStringList out;
  for (const QString& name : allLogs) {
    if (!name.isEmpty() && !IsStandardLog(name) && !out.contains(name)) {
      out.append(name);
    }
  }
  // Stable, so names that differ in letter case alone keep the order they came in.
  std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return out;
}

}  // namespace corvane
