// Where reports are written: the preview file of each format in a folder of this user's own,
// and a file the user chose in Save As.
#pragma once

#include "events/source/result.h"
#include "reports/reportformat.h"
#include "reports/reportmodel.h"
#include "reports/reportwriter.h"

#include <QDir>
#include <QString>

#include <functional>

namespace corvane {

// The folder of this user's previews below the temporary folder ("corvane-events-" and the
// user's number), made with owner-only rights when it is missing. A shared temporary folder
// lets anyone make that name first, so it is refused when it is a link or not a folder,
// belongs to another user, or is open to other users.
Result<QString> PreviewReportFolder(const QString& tempFolder = QDir::tempPath());
// The preview file of a format in that folder: "eventreport." and the format's extension.
Result<QString> PreviewReportPath(ReportFormat format,
                                  const QString& tempFolder = QDir::tempPath());

// Writes the report as the preview of its format and returns the file's path. The report goes
// into a new owner-only file of the preview folder that then replaces the last preview, so no
// earlier file, and no link anybody left there, is ever written through; a viewer still
// showing the last preview keeps it.
Result<QString> WritePreviewReport(const ReportModel& model, const ReportOptions& options,
                                   bool reportAllEvents,
                                   const QString& tempFolder = QDir::tempPath(),
                                   const ReportControl& control = {});

// Makes the file or empties the one there and lets `write` fill it. A file that could not be
// written whole (a write failed, the report was cancelled) is removed rather than left half
// written.
Status WriteReportFile(const QString& path, const std::function<Status(QIODevice&)>& write);
// Save: the report written into a file by WriteReportFile.
Status SaveReportFile(const QString& path, const ReportModel& model, const ReportOptions& options,
                      bool reportAllEvents, const ReportControl& control = {});

}  // namespace corvane
