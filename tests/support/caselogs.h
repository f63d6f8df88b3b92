// Small cases of several computers for tests: one computer's log written as an .evtx file in
// a folder of the case, its events numbered as that computer numbered them.
#pragma once

#include <QString>

#include <functional>

namespace corvane::testing {

// 2026-01-01 in FILETIME: the events of a log written here are a second apart from it on.
inline constexpr quint64 kCaseTicks2026 = 134116992000000000ULL;

// Writes `path` (its folders made) with the events first..last of `computer`'s log `channel`:
// an odd number is a failed logon (4625), an even one a logon (4624), at the same time on
// every computer, and each names as TargetUserName "<computer>-<number>", so an event taken
// for another computer's with the same number shows. False when the file cannot be written.
bool WriteCaseLog(const QString& path, const QString& computer, const QString& channel,
                  quint64 first, quint64 last);
// The same with each event's computer given by `computerOf` from its number (a log that names
// several), in chunks of at most `recordsPerChunk` records (0: as many as fit).
bool WriteCaseLog(const QString& path, const std::function<QString(quint64)>& computerOf,
                  const QString& channel, quint64 first, quint64 last, int recordsPerChunk = 0);

// The TargetUserName of that event.
QString CaseUser(const QString& computer, quint64 number);

}  // namespace corvane::testing
