// The report dialog's rules.
#include "reports/reportform.h"

#include "app/settingsstore.h"

#include <QFileInfo>

#include <array>

namespace corvane {
namespace {

constexpr std::array<ReportFormatInfo, kReportFormatCount> kFormats = {{
    {"HTML", "For viewing in a web browser", ".html", "HTML Pages"},
    {"XML", "For import into a database or for online viewing", ".xml", "XML Files"},
    {"CSV", "For viewing in a spreadsheet or database", ".csv", "CSV Files"},
    {"RTF", "For viewing in a word processor", ".rtf", "RTF Documents"},
    {"Text", "For viewing in a text editor", ".txt", "Text Documents"},
}};

const QString kSection = QStringLiteral("Options");

bool ReadFlag(const SettingsStore& settings, const char* key, const char* fallback) {
  return settings.GetSetting(kSection, QLatin1String(key), QLatin1String(fallback)).trimmed() ==
         u"1";
}

}  // namespace

const ReportFormatInfo& Describe(ReportFormat format) { return kFormats[size_t(format)]; }

ReportForm::ReportForm(const SettingsStore& settings, bool allEvents) : m_allEvents(allEvents) {
  bool ok = false;
  const int stored =
      settings.GetSetting(kSection, QStringLiteral("ReportFormat"), QStringLiteral("0"))
          .trimmed()
          .toInt(&ok);
  if (ok && stored >= 0 && stored < kReportFormatCount) {
    m_format = ReportFormat(stored);
  }
  m_oneLine = ReadFlag(settings, "ReportOneLine", "1");
  m_indent = ReadFlag(settings, "ReportIndent", "0");
  m_blank = ReadFlag(settings, "ReportBlank", "0");
}

bool ReportForm::oneLineEnabled() const {
  return m_format == ReportFormat::Html || m_format == ReportFormat::Text;
}

bool ReportForm::indentEnabled() const {
  if (m_format == ReportFormat::Rtf) return true;
  return oneLineEnabled() && !m_oneLine;
}

bool ReportForm::includeBlankEnabled() const { return indentEnabled(); }

QString ReportForm::Caption() const {
  return m_allEvents ? QStringLiteral("Create Report - All Events")
                     : QStringLiteral("Create Report - Selected Event");
}

QStringList ReportForm::SaveFilters() const {
  QStringList filters;
  if (m_format) {
    const ReportFormatInfo& info = Describe(*m_format);
    filters.append(QStringLiteral("%1 (*%2)").arg(QLatin1String(info.filterName),
                                                  QLatin1String(info.extension)));
  }
  filters.append(QStringLiteral("All Files (*)"));
  return filters;
}

QString ReportForm::ProposedFileName() const {
  const char* extension = m_format ? Describe(*m_format).extension : ".txt";
  return QStringLiteral("Event Report") + QLatin1String(extension);
}

QString ReportForm::WithExtension(const QString& chosen) const {
  if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty()) {
    return chosen;
  }
  return chosen + QLatin1String(m_format ? Describe(*m_format).extension : ".txt");
}

void ReportForm::SaveOptions(SettingsStore& settings) const {
  if (m_format) {
    settings.SaveSetting(kSection, QStringLiteral("ReportFormat"), QString::number(int(*m_format)));
  }
  settings.SaveSetting(kSection, QStringLiteral("ReportOneLine"), m_oneLine ? "1" : "0");
  settings.SaveSetting(kSection, QStringLiteral("ReportIndent"), m_indent ? "1" : "0");
  settings.SaveSetting(kSection, QStringLiteral("ReportBlank"), m_blank ? "1" : "0");
}

}  // namespace corvane
