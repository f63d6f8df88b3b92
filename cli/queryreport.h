// corvane-query --report: the report the window writes, of every event a query returns.
#pragma once

#include "events/source/evtx/evtxbackend.h"
#include "mainwindow/columnset.h"
#include "reports/reportformat.h"

#include <QString>

namespace corvane::cli {

struct ReportRequest {
  ReportFormat format = ReportFormat::None;
  ColumnSet columns = NormalColumnSet();
  bool table = true;
  bool indent = false;
  bool skipBlank = false;
  QString output;           // standard output when empty
  bool localTimes = false;  // cells in this machine's time zone, not UTC
};

// Writes the report of every event the query returns from `computer` as the window's writers
// write the list's (listed with the column set's cells, in the order read), each event as it
// is read, and gives the exit status (a failure's message on standard error).
int WriteQueryReport(const QString& computer, const QString& queryText,
                     const ReportRequest& request, const evtx::Descriptions& descriptions = {});

}  // namespace corvane::cli
