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
#include <QStringList>

#include <atomic>
#include <memory>

namespace corvane {

// The encoding of each format's file.
ReportEncoding EncodingOf(ReportFormat format);

// What a caller may watch and stop while a long report is written: rows looked at so far, and
// a flag that ends the writing at the next thousand rows.
struct ReportControl {
  std::atomic<quint64>* rowsDone = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// Writes a report row by row as the rows come, for rows that are not all at hand at once (the
// command line writes each event as it is read): the document's head goes before the first row,
// and Finish writes its tail. No row, or format None, writes nothing at all.
class ReportStream {
 public:
  // The captions in column-position order and the Message column's position (-1 for none).
  ReportStream(const QStringList& captions, int messageColumn, const ReportOptions& options,
               ReportSink& sink);
  ~ReportStream();
  ReportStream(const ReportStream&) = delete;
  ReportStream& operator=(const ReportStream&) = delete;

  // Writes the head now, as a report of rows of which none is in scope has it.
  void Start();
  // The model gives the row's cells and message; its captions are not read again.
  void WriteRow(const ReportModel& model, qint64 row);
  void Finish();

 private:
  class Writer;
  std::unique_ptr<Writer> m_writer;
};

// Writes the report of every row (reportAllEvents) or of the selected rows into the sink; the
// caller finishes the sink. A list without rows, and format None, write nothing. A field's
// value is its cell text, or for the Message column the row's stored message, line ends
// included. Returns false when the control's flag stopped it before the end.
bool WriteReport(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
                 ReportSink& sink, const ReportControl& control = {});
// The same through a sink of its own at the device's position, finished; a report the control
// stopped is an error.
Status WriteReport(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
                   QIODevice& device, const ReportControl& control = {});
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
