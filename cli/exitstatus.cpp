// corvane-query's messages on standard error and the exit statuses they go with.
#include "cli/exitstatus.h"

#include <atomic>
#include <cstdio>

namespace corvane::cli {

namespace {

// Whether a log of the result could not be read while the others were: the exit status says so.
std::atomic<bool>& AnyLogSkipped() {
  static std::atomic<bool> skipped{false};
  return skipped;
}

}  // namespace

int Fail(int code, const QString& message) {
  std::fprintf(stderr, "corvane-query: %s\n", qPrintable(message));
  return code;
}

int EndWith(const Error& error, const QString& queryText) {
  return Fail(error.code == ErrorCode::InvalidQuery ? kExitQuery : kExitSource,
              error.Describe(queryText));
}

void ReportWarnings(const QStringList& warnings) {
  for (const QString& warning : warnings) {
    std::fprintf(stderr, "corvane-query: damaged data skipped: %s\n", qPrintable(warning));
  }
}

void ReportNotes(const QStringList& notes) {
  for (const QString& note : notes) {
    std::fprintf(stderr, "corvane-query: %s\n", qPrintable(note));
  }
}

void ReportSkippedLogs(const std::vector<SkippedLog>& logs) {
  for (const SkippedLog& log : logs) {
    AnyLogSkipped() = true;
    std::fprintf(stderr, "corvane-query: the log \"%s\" could not be read: %s\n",
                 qPrintable(log.log), qPrintable(log.error.Describe()));
  }
}

int WithSkippedLogs(int status) {
  return status == 0 && AnyLogSkipped() ? kExitSomeLogs : status;
}

}  // namespace corvane::cli
