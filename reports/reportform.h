// The "Create Report" dialog without its widgets: the five formats and their texts, the options
// and which of them a format takes, the four stored settings, the caption by scope, and what
// Save proposes.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

class SettingsStore;

enum class ReportFormat { Html = 0, Xml, Csv, Rtf, Text };
inline constexpr int kReportFormatCount = 5;

struct ReportFormatInfo {
  const char* caption;      // "HTML"
  const char* description;  // "For viewing in a web browser"
  const char* extension;    // ".html"
  const char* filterName;   // "HTML Pages"
};
const ReportFormatInfo& Describe(ReportFormat format);

class ReportForm {
 public:
  // Reads the four settings; allEvents is the report's scope.
  ReportForm(const SettingsStore& settings, bool allEvents);

  // Nothing when the stored format was not one of the five.
  std::optional<ReportFormat> format() const { return m_format; }
  void ChooseFormat(ReportFormat format) { m_format = format; }

  bool oneLine() const { return m_oneLine; }
  bool indent() const { return m_indent; }
  bool includeBlank() const { return m_blank; }
  void SetOneLine(bool on) { m_oneLine = on; }
  void SetIndent(bool on) { m_indent = on; }
  void SetIncludeBlank(bool on) { m_blank = on; }

  // Which check boxes may be used: what the format takes, and for HTML and Text in the table
  // layout neither indent nor blank data. A disabled box keeps its mark.
  bool oneLineEnabled() const;
  bool indentEnabled() const;
  bool includeBlankEnabled() const;

  bool allEvents() const { return m_allEvents; }
  QString Caption() const;

  // Save As: the title, the filters (the format's own first), and the proposed name.
  static QString SaveTitle() { return QStringLiteral("Save Report As..."); }
  QStringList SaveFilters() const;
  QString ProposedFileName() const;
  // The name the user chose, with the format's extension added when it has none of its own.
  QString WithExtension(const QString& chosen) const;

  // After a preview that produced a report: the four settings, the format the report was built
  // in.
  void SaveOptions(SettingsStore& settings) const;

 private:
  std::optional<ReportFormat> m_format;
  bool m_oneLine = true;
  bool m_indent = false;
  bool m_blank = false;
  bool m_allEvents = false;
};

}  // namespace corvane
