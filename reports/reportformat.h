// The five report formats, the options each one takes from the dialog's check boxes, and the
// per-format texts of the dialog and of Save As.
#pragma once

#include <QString>

namespace corvane {

// 1 to 5 as the dialog numbers them (the index of its option button plus one); None when no
// option is on.
enum class ReportFormat : qint16 { None = 0, Html = 1, Xml = 2, Csv = 3, Rtf = 4, Text = 5 };

struct ReportOptions {
  ReportFormat format = ReportFormat::None;
  bool tableLayout = true;       // one table row or one line per event
  bool skipBlankFields = false;  // fields whose value is empty are left out
  bool indent = false;           // the fields after an event's first are indented under it
};

// The flags one build uses, from the format and the three check boxes ("One line per event
// (table layout)", "Include blank data", "Indent event information under heading"): each
// format takes only the boxes that mean something for it.
ReportOptions DeriveReportOptions(ReportFormat format, bool oneLineChecked,
                                  bool includeBlankChecked, bool indentChecked);

// The format stored as "ReportFormat" ("0" HTML .. "4" Text); None for any other text.
ReportFormat ReportFormatFromSetting(const QString& value);

struct ReportFormatTexts {
  QString caption;        // "CSV": the option button
  QString description;    // "For viewing in a spreadsheet or database"
  QString extension;      // "csv", without the dot
  QString filterEntry;    // "CSV Files *.csv": the Save As filter's entry; empty for None
  QString filterPattern;  // "*.csv"
  QString proposedName;   // "Event Report.csv"
};
// None has the Text format's extension and proposed name, and no caption or filter.
const ReportFormatTexts& FormatTexts(ReportFormat format);

// The name Save As writes to: a name typed without an extension gets the format's own
// ("report" saved as CSV becomes "report.csv"); a name with one is kept as typed.
QString ReportSaveName(const QString& chosenPath, ReportFormat format);

}  // namespace corvane
