// The "Event Details" window: the fifteen fields of the main list's selected event and its
// message, buttons that step the list's selection, and a second page with the event as its log
// holds it.
#pragma once

#include "app/jobrunner.h"
#include "details/eventdetails.h"
#include "details/rawevent.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSizeGrip;
class QTableWidget;
class QToolButton;

namespace corvane {

class DetailsWindow : public QDialog {
  Q_OBJECT

 public:
  // The window steps the selection of `list`; `computer` and `resolver` find the shown event
  // again for the second page (`caseOfComputers`: `computer` is a folder of several computers'
  // logs, and the event is asked for of its own computer); `openHelp` opens a help page.
  DetailsWindow(EventList& list, const ColumnSet& columns, SourceResolver resolver,
                QString computer, bool caseOfComputers,
                std::function<void(const QString& page)> openHelp, QWidget* parent = nullptr);

  QTableWidget* fieldList() const { return m_lvEvent; }
  // The event's named data beside the fields; hidden when no event of the list has any.
  QTableWidget* dataList() const { return m_lvData; }
  QPlainTextEdit* detail() const { return m_txtDetail; }
  QPushButton* button(DetailStep step) const { return m_steps[int(step)]; }
  QPushButton* reportButton() const { return m_cmdReport; }
  QToolButton* rawToggle() const { return m_rawToggle; }
  QToolButton* copyButton() const { return m_copy; }
  QPlainTextEdit* rawText() const { return m_raw; }
  // The raw page's text has arrived for the event shown.
  bool rawReady() const { return !m_rawJob; }

 signals:
  // The list's selection moved to `row`; the main window shows it (and, when given, the
  // message in its pane).
  void Stepped(corvane::ViewRow row, std::optional<QString> message);
  // "Report": the report dialog for the event shown (the list's selected row).
  void ReportRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FillEventDetails();
  void Step(DetailStep step);
  void RunLayout();
  void ShowRawPage(bool shown);
  void ReadRawEvent();
  void OnRawRead(JobId id, const std::shared_ptr<Job>& job);

  int m_toggleWidth = 0;
  int m_copyWidth = 0;
  EventList& m_list;
  EventDetails m_details;
  SourceResolver m_resolver;
  QString m_computer;
  bool m_caseOfComputers = false;
  std::function<void(const QString&)> m_openHelp;
  double m_dpi = 96.0;

  QTableWidget* m_lvEvent = nullptr;
  QTableWidget* m_lvData = nullptr;
  bool m_hasData = false;  // some event of the list has named data
  QPlainTextEdit* m_txtDetail = nullptr;
  QLabel* m_lblDescription = nullptr;  // under the message: where its description came from
  QPushButton* m_steps[4] = {};
  QPushButton* m_cmdReport = nullptr;
  QPushButton* m_cmdOK = nullptr;
  QSizeGrip* m_grip = nullptr;
  QToolButton* m_rawToggle = nullptr;
  QToolButton* m_copy = nullptr;
  QPlainTextEdit* m_raw = nullptr;

  JobRunner m_jobs;
  std::optional<JobId> m_rawJob;
};

}  // namespace corvane
