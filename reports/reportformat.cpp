// The report formats' option rules and texts.
#include "reports/reportformat.h"

#include <QFileInfo>

#include <array>

namespace corvane {

// Keeps the rules and texts that differ by report format. DeriveReportOptions turns the check box
// marks into what the writer uses, so marks a format has no use for have no effect: HTML with one
// line and indent both checked gives a table without indent. The other functions translate between
// a format and its stored number, its texts and the name of the file to save. The ReportFormat
// values are also positions in the text table, so the two must change together.
ReportOptions DeriveReportOptions(ReportFormat format, bool oneLineChecked,
                                  bool includeBlankChecked, bool indentChecked) {
  ReportOptions options;
  options.format = format;
  switch (format) {
    case ReportFormat::Html:
    case ReportFormat::Text:
      // A table has a cell for every field and no headings to indent under.
      options.tableLayout = oneLineChecked;
      options.skipBlankFields = !oneLineChecked && !includeBlankChecked;
      options.indent = !oneLineChecked && indentChecked;
      break;
    case ReportFormat::Rtf:
      options.tableLayout = oneLineChecked;  // RTF is written in blocks whatever it holds
      options.skipBlankFields = !includeBlankChecked;
      options.indent = indentChecked;
      break;
    // These formats ignore the boxes and keep the defaults of ReportOptions.
    case ReportFormat::Xml:
    case ReportFormat::Csv:
    case ReportFormat::None:
      break;
  }
  return options;
}

// Takes the stored numbers 0 to 4, so "0" gives HTML and "4" gives Text. Text that is not a
// number, or one out of range such as "5", gives None.
ReportFormat ReportFormatFromSetting(const QString& value) {
  bool ok = false;
  const int index = value.toInt(&ok);
  return ok && index >= 0 && index <= 4 ? ReportFormat(index + 1) : ReportFormat::None;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Row 0 serves None and has an extension and a proposed name but no caption or filter.
const ReportFormatTexts& FormatTexts(ReportFormat format) {
  static const std::array<ReportFormatTexts, 6> kTexts = {{
      {QString(), QString(), QStringLiteral("txt"), QString(), QString(),
       QStringLiteral("Event Report.txt")},
      {QStringLiteral("HTML"), QStringLiteral("For viewing in a web browser"),
       QStringLiteral("html"), QStringLiteral("HTML Pages *.html"), QStringLiteral("*.html"),
       QStringLiteral("Event Report.html")},
      {QStringLiteral("XML"), QStringLiteral("For import into a database or for online viewing"),
       QStringLiteral("xml"), QStringLiteral("XML Files *.xml"), QStringLiteral("*.xml"),
       QStringLiteral("Event Report.xml")},
      {QStringLiteral("CSV"), QStringLiteral("For viewing in a spreadsheet or database"),
       QStringLiteral("csv"), QStringLiteral("CSV Files *.csv"), QStringLiteral("*.csv"),
       QStringLiteral("Event Report.csv")},
      {QStringLiteral("RTF"), QStringLiteral("For viewing in a word processor"),
       QStringLiteral("rtf"), QStringLiteral("RTF Documents *.rtf"), QStringLiteral("*.rtf"),
       QStringLiteral("Event Report.rtf")},
      {QStringLiteral("Text"), QStringLiteral("For viewing in a text editor"),
       QStringLiteral("txt"), QStringLiteral("Text Documents *.txt"), QStringLiteral("*.txt"),
       QStringLiteral("Event Report.txt")},
  }};
  const int index = int(format);
  // A value outside 1 to 5 falls back to row 0 instead of reading past the table.
  return kTexts[index >= 1 && index <= 5 ? index : 0];
}

QString ReportSaveName(const QString& chosenPath, ReportFormat format) {
  const QString fileName = QFileInfo(chosenPath).fileName();
  // Only the last part of the path is examined, so a dot in a folder name does not count. A path
  // without a file name, or a name with any extension, stays as it is: "report.v2" keeps "v2".
  if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) {
    return chosenPath;
  }
  const QString& extension = FormatTexts(format).extension;
  // For HTML, "report" and "report." both become "report.html"; the check avoids a double dot.
  return chosenPath.endsWith(u'.') ? chosenPath + extension : chosenPath + u'.' + extension;
}

}  // namespace corvane
