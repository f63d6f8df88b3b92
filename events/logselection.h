// Which log the list shows: the query text of each log, its name for the menu and status bar,
// the logs a computer has besides the three standard ones, and the computer of a case whose
// events are shown.
#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// The first value of CurrentLog that names one of a computer's other logs: 5 is the first
// name of the "Other Logs" list, 6 the second, and so on.
inline constexpr qint16 kFirstOtherLog = 5;

// The query listing the logs of a computer.
inline constexpr char kLogListQuery[] = "Select * from Win32_NTEventlogFile";

// The query text of a log before the filter clause; empty for a value that names no log.
QString LogQuery(qint16 currentLog, const QStringList& otherLogs);

// The query DrawCurrentListView runs: the log's text, the condition on the chosen computer of
// a case (none for all its computers, or a computer that is no case), then the filter clause;
// the empty text for a value that names no log.
QString CurrentLogQuery(qint16 currentLog, const QString& filterClause,
                        const QStringList& otherLogs, const QString& caseComputer = QString());

// " and ComputerName='WS01'": the events of one computer of a case; empty for no computer.
QString ComputerClause(const QString& computer);

// "Application Log" .. "All Logs", or the other log's own name; empty for no log.
QString LogDisplayName(qint16 currentLog, const QStringList& otherLogs);

// A text for a WQL quoted value: each backslash and single quote preceded by a backslash.
QString EscapeWqlValue(const QString& value);

// True for Application, Security and System (any letter case).
bool IsStandardLog(const QString& logName);
// 1, 2 or 3 for Application, Security and System (any letter case); 0 for any other name.
qint16 StandardLogNumber(const QString& logName);

// The names that are not one of the three standard logs, sorted without regard to letter
// case, each once.
QStringList OtherLogNames(const QStringList& allLogs);

}  // namespace corvane
