// corvane-query's exit statuses and what it says on standard error: failures, damaged data that
// was skipped, and logs that could not be read while the others were.
#pragma once

#include "events/source/eventsource.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace corvane::cli {

constexpr int kExitArguments = 1;
constexpr int kExitQuery = 2;
constexpr int kExitSource = 3;
constexpr int kExitOutput = 4;
constexpr int kExitSomeLogs = 5;

// The message on standard error; an error's help, or the query with a caret under the place
// it names, follows on lines of their own.
int Fail(int code, const QString& message);

// The end of a walk: the error that ended it, as the exit status and its message.
int EndWith(const Error& error, const QString& queryText);

void ReportWarnings(const QStringList& warnings);
// What the source did that is no damage, one line each.
void ReportNotes(const QStringList& notes);

// Names each log on standard error, and remembers for WithSkippedLogs that some were skipped.
void ReportSkippedLogs(const std::vector<SkippedLog>& logs);

// A walk that ended well, but without some of its logs, ends with its own status.
int WithSkippedLogs(int status);

}  // namespace corvane::cli
