// A report written off the window's thread: the preview of its format, or a file the user chose
// in Save As. The window stays live while a report of a million events is written, shows how far
// it has got, and can stop it; a stopped report leaves no file behind.
#pragma once

#include "app/jobrunner.h"
#include "events/source/result.h"
#include "reports/reportformat.h"
#include "reports/reportmodel.h"

#include <QString>

#include <atomic>

namespace corvane {

class ReportJob : public Job {
 public:
  // A preview into the preview folder below `tempFolder`.
  static std::shared_ptr<ReportJob> Preview(const ReportModel& model, const ReportOptions& options,
                                            bool reportAllEvents, QString tempFolder);
  // The report saved as `path`.
  static std::shared_ptr<ReportJob> Save(const ReportModel& model, const ReportOptions& options,
                                         bool reportAllEvents, QString path);

  // The model must stay unchanged until Run has returned.
  void Run() override;
  void Cancel() override { m_cancel.store(true, std::memory_order_relaxed); }
  // Rows looked at so far, and the share of the list that is.
  JobProgress Progress() const override;

  bool isPreview() const { return m_preview; }
  bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
  // Once Run has returned: the file written (the preview's path, or the saved file), or why
  // there is none.
  const Result<QString>& result() const { return m_result; }

 private:
  ReportJob(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
            bool preview, QString place);

  const ReportModel& m_model;
  const ReportOptions m_options;
  const bool m_reportAllEvents;
  const bool m_preview;
  const QString m_place;  // the temporary folder of a preview, the path of a saved file
  const qint64 m_rows;
  std::atomic<bool> m_cancel{false};
  std::atomic<quint64> m_rowsDone{0};
  Result<QString> m_result = Error{ErrorCode::Io, QStringLiteral("The report was not written.")};
};

}  // namespace corvane
