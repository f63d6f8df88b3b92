// The objects of a query written to standard output in one of the output formats, read on
// one thread or several with the same bytes out.
#pragma once

#include "cli/recordwriter.h"
#include "events/source/evtx/evtxbackend.h"

#include <QString>

namespace corvane::cli {

// Writes every object the query returns from `computer`, with the header the format puts
// first, and gives the exit status (a failed walk's message on standard error).
int WriteQueryRecords(const QString& computer, const QString& queryText, OutputFormat format,
                      const RecordSelection& selection, int threads,
                      const evtx::Descriptions& descriptions = {});

}  // namespace corvane::cli
