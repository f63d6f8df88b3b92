// The report writers: the rows of a report model in one of five formats (HTML, XML, CSV, RTF,
// plain text), written piece by piece into a sink (reportsink.h) so that a report of any
// length is never built as one text.
#pragma once

#include "reports/reportformat.h"
#include "reports/reportmodel.h"
#include "reports/reportsink.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace corvane {

// The encoding of each format's file.
ReportEncoding EncodingOf(ReportFormat format);

// Writes the report of every row (reportAllEvents) or of the selected rows into the sink; the
// caller finishes the sink. A list without rows, and format None, write nothing. A field's
// value is its cell text, or for the Message column the row's stored message, line ends
// included.
void WriteReport(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
                 ReportSink& sink);
// The same through a sink of its own at the device's position, finished.
Status WriteReport(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
                   QIODevice& device);
// The whole report as bytes in memory: for small lists and for tests.
QByteArray BuildReport(const ReportModel& model, const ReportOptions& options,
                       bool reportAllEvents);
// Whether the report would be empty (no rows, no format, or a text report of no row), which
// the dialog's Preview takes as nothing to show. Stops at the first row in scope.
bool ReportIsEmpty(const ReportModel& model, const ReportOptions& options, bool reportAllEvents);

// The escapes of the formats, text to text.
// "&", "<", ">" as entities; line ends stay.
QString EscapeXml(const QString& text);
// EscapeXml, then each CRLF as "<br>", then up to five trailing "<br>" dropped while more is
// left than the "<br>" itself.
QString EscapeHtml(const QString& text);
// A CSV field (RFC 4180): in double quotes with its inner quotes doubled when it holds a comma
// or a double quote; line ends (CRLF, LF, CR) each become one space. A value a spreadsheet
// would take for a formula (starting with "=", "+", "-", "@", a tab or a CR) gets a leading
// apostrophe, which spreadsheets show as text, unless it is a plain number or a lone "-".
QString QuoteCsv(const QString& text);
// "\", "{", "}" escaped with a backslash; each CRLF as "\par ".
QString EscapeRtf(const QString& text);
// Each CRLF as a space, then the leading and trailing spaces removed.
QString FlattenText(const QString& text);
// Up to five trailing CRLFs removed.
QString TrimTrailingLineEnds(const QString& text);

}  // namespace corvane
