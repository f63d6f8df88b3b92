// The report dialog's rules.
#include "reports/reportform.h"

#include "app/settingsstore.h"

namespace corvane {
namespace {

// Holds the dialog's choices and decides which of them apply to the chosen format. The constructor
// reads them from the settings, the dialog changes them, and options() passes the raw marks to
// DeriveReportOptions, which drops those the format does not use. SaveOptions writes the raw marks
// back, so a choice that is disabled for now is not lost.
const QString kSection = QStringLiteral("Options");

// Only "1", with or without spaces around it, counts as on; "true" or "yes" reads as off.
bool ReadFlag(const SettingsStore& settings, const char* key, const char* fallback) {
  return settings.GetSetting(kSection, QLatin1String(key), QLatin1String(fallback)).trimmed() ==
         u"1";
}

}  // namespace

ReportForm::ReportForm(const SettingsStore& settings, bool allEvents)
    : m_format(ReportFormatFromSetting(
          settings.GetSetting(kSection, QStringLiteral("ReportFormat"), QStringLiteral("0")))),
      m_oneLine(ReadFlag(settings, "ReportOneLine", "1")),
      m_indent(ReadFlag(settings, "ReportIndent", "0")),
      m_blank(ReadFlag(settings, "ReportBlank", "0")),
      m_allEvents(allEvents) {}

bool ReportForm::oneLineEnabled() const {
  return m_format == ReportFormat::Html || m_format == ReportFormat::Text;
}

// RTF always offers the indent. HTML and Text offer it only outside the table layout, and XML and
// CSV not at all.
bool ReportForm::indentEnabled() const {
  if (m_format == ReportFormat::Rtf) return true;
  return oneLineEnabled() && !m_oneLine;
}

bool ReportForm::includeBlankEnabled() const {
  return indentEnabled();
}

ReportOptions ReportForm::options() const {
  return DeriveReportOptions(m_format, m_oneLine, m_blank, m_indent);
}

QString ReportForm::Caption() const {
  return m_allEvents ? QStringLiteral("Create Report - All Events")
                     : QStringLiteral("Create Report - Selected Event");
}

// Format None has no filter entry and offers only "All Files (*)".
QStringList ReportForm::SaveFilters() const {
  QStringList filters;
  const ReportFormatTexts& texts = FormatTexts(m_format);
  if (!texts.filterEntry.isEmpty()) {
    // "CSV Files *.csv" as the desktop's dialog writes a filter: "CSV Files (*.csv)".
    const QString name = texts.filterEntry.chopped(texts.filterPattern.size()).trimmed();
    filters.append(QStringLiteral("%1 (%2)").arg(name, texts.filterPattern));
  }
  filters.append(QStringLiteral("All Files (*)"));
  return filters;
}

void ReportForm::SaveOptions(SettingsStore& settings) const {
  if (m_format != ReportFormat::None) {
    // Stored counting from 0, the inverse of ReportFormatFromSetting: CSV is 3, is saved as "2"
    // and is read back as 3.
    settings.SaveSetting(kSection, QStringLiteral("ReportFormat"),
                         QString::number(int(m_format) - 1));
  }
  settings.SaveSetting(kSection, QStringLiteral("ReportOneLine"), m_oneLine ? "1" : "0");
  settings.SaveSetting(kSection, QStringLiteral("ReportIndent"), m_indent ? "1" : "0");
  settings.SaveSetting(kSection, QStringLiteral("ReportBlank"), m_blank ? "1" : "0");
}

}  // namespace corvane
