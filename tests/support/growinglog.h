// A .evtx log that grows as Windows grows one: the same file, written again in place with more
// records after the ones it held, never cut short on the way.
#pragma once

#include <QString>

namespace corvane::testing {

// Writes records 1..count of a System-like log (event code = record number, one second apart
// from 2024-01-01 00:00:00 UTC on; "provider" names the source) over the file at `path`, in
// place; false with a reason on an I/O failure.
bool WriteGrowingLog(const QString& path, int count, QString* error = nullptr,
                     const QString& channel = QStringLiteral("Application"),
                     const QString& provider = QStringLiteral("Service"));

}  // namespace corvane::testing
