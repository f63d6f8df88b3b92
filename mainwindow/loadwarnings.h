// The Load Warnings list without its widgets: what the last load stepped over, one row for each
// damaged place the reader reported and each log that could not be read, in the columns a
// person compares with a hex viewer or another reader.
#pragma once

#include "events/eventstore.h"
#include "events/source/eventsource.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace corvane {

struct LoadWarningRow {
  QString file;         // the log file's name, or the log's where no file is named
  QString chunk;        // "6"; empty where the damage is not in one chunk
  QString offset;       // in the file, "0x61000"; empty where not known
  QString skipped;      // what was stepped over and why, as the reader words it
  QString recordsLost;  // "1"; empty where not known
};

// The reader's sentences ("Security.evtx: chunk 6 (at offset 0x61000) has no chunk signature;
// its records were skipped.") taken apart; a sentence of another form is kept whole.
std::vector<LoadWarningRow> LoadWarningRows(const QStringList& warnings,
                                            const std::vector<SkippedLog>& skippedLogs);

// For each log of an unfiltered load with gaps in its record numbers, a row that counts the
// numbers absent between the first and the last read: a log numbers its records one after the
// other, so these are the records the damage cost, in all. Logs without gaps give no row.
// `byComputer` (a case of several computers): each computer's log counts apart, named
// "Security of WS01", as every computer numbers its own records.
std::vector<LoadWarningRow> MissingRecordRows(const EventStore& store, bool byComputer = false);

inline const QStringList kLoadWarningCaptions = {
    QStringLiteral("File"), QStringLiteral("Chunk"), QStringLiteral("Offset"),
    QStringLiteral("Skipped"), QStringLiteral("Records lost")};

}  // namespace corvane
