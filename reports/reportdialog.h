// The "Create Report" dialog: the format and its options, Preview in the application the desktop
// associates with the format, and Save.
#pragma once

#include "app/jobrunner.h"
#include "reports/reportform.h"
#include "reports/reportmodel.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressDialog;
class QPushButton;
class QRadioButton;

namespace corvane {

class ReportJob;
class SettingsStore;

inline constexpr int kFormats = 5;

class ReportDialog : public QDialog {
  Q_OBJECT

 public:
  // Opens a finished preview file; returns the message to show when it could not, if any.
  using Opener = std::function<std::optional<QString>(const QString& path)>;
  // Asks where to save (nothing when the user cancels).
  using SaveAsker = std::function<std::optional<QString>(const ReportForm& form)>;

  // The report is written from `model` (the list as it is when Preview or Save is pressed).
  ReportDialog(SettingsStore& settings, bool allEvents, const ReportModel& model,
               QWidget* parent = nullptr);

  // The defaults open the preview through the desktop's associations and ask with the desktop's
  // Save As dialog; tests put their own in.
  void SetOpener(Opener opener) { m_opener = std::move(opener); }
  void SetSaveAsker(SaveAsker asker) { m_askSave = std::move(asker); }
  void SetHelpOpener(std::function<void(const QString& page)> open) {
    m_openHelp = std::move(open);
  }

  const ReportForm& form() const { return m_form; }
  QRadioButton* formatOption(ReportFormat format) const { return m_options[Row(format)]; }
  QLabel* formatLabel(ReportFormat format) const { return m_labels[Row(format)]; }
  QLabel* formatIcon(ReportFormat format) const { return m_icons[Row(format)]; }
  QCheckBox* oneLineBox() const { return m_chkOneLine; }
  QCheckBox* indentBox() const { return m_chkIndent; }
  QCheckBox* blankBox() const { return m_chkSkipBlanks; }
  QPushButton* previewButton() const { return m_cmdPreview; }
  QPushButton* saveButton() const { return m_cmdSave; }

  // The file the last preview wrote, if any.
  const QString& lastPreview() const { return m_lastPreview; }
  // True while a preview or a save is being written (off the window's thread).
  bool IsWriting() const { return m_writing.has_value(); }

  // While a report is written, Esc and Cancel stop it and keep the dialog open.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static size_t Row(ReportFormat format) { return size_t(format) - 1; }
  void ShowForm();
  void Preview();
  void Save();
  void StartWriting(std::shared_ptr<ReportJob> job);
  void OnWritingProgress(JobId id, JobProgress progress);
  void OnWritten(JobId id, const std::shared_ptr<Job>& job);

  SettingsStore& m_settings;
  ReportForm m_form;
  const ReportModel& m_model;
  Opener m_opener;
  SaveAsker m_askSave;
  std::function<void(const QString&)> m_openHelp;
  QString m_lastPreview;
  std::optional<JobId> m_writing;
  QProgressDialog* m_progress = nullptr;
  JobRunner m_runner;  // its end stops a report still being written and waits for it

  std::array<QRadioButton*, kFormats> m_options = {};
  std::array<QLabel*, kFormats> m_icons = {};
  std::array<QLabel*, kFormats> m_labels = {};
  QCheckBox* m_chkOneLine = nullptr;
  QCheckBox* m_chkIndent = nullptr;
  QCheckBox* m_chkSkipBlanks = nullptr;
  QPushButton* m_cmdPreview = nullptr;
  QPushButton* m_cmdSave = nullptr;
};

}  // namespace corvane
