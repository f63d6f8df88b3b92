// The "Create Report" dialog without its widgets: the chosen format and the options, which
// check boxes the format lets the user set, the four stored settings, the caption by scope, and
// what Save As offers.
#pragma once

#include "reports/reportformat.h"

#include <QString>
#include <QStringList>

namespace corvane {

class SettingsStore;

class ReportForm {
 public:
  // Reads the four settings; allEvents is the report's scope.
  ReportForm(const SettingsStore& settings, bool allEvents);

  // None when the stored format was not one of the five.
  ReportFormat format() const { return m_format; }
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

  // What a build uses of the boxes.
  ReportOptions options() const;

  bool allEvents() const { return m_allEvents; }
  QString Caption() const;

  // Save As: the title, the filters (the format's own first), and the proposed name.
  static QString SaveTitle() { return QStringLiteral("Save Report As..."); }
  QStringList SaveFilters() const;
  QString ProposedFileName() const { return FormatTexts(m_format).proposedName; }

  // After a preview that produced a report: the four settings, the format the report was built
  // in.
  void SaveOptions(SettingsStore& settings) const;

 private:
  ReportFormat m_format = ReportFormat::None;
  bool m_oneLine = true;
  bool m_indent = false;
  bool m_blank = false;
  bool m_allEvents = false;
};

}  // namespace corvane
