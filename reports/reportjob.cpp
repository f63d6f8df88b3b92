// The report job: the writers run on the job's thread, watched through their control.
#include "reports/reportjob.h"

#include "reports/reportfile.h"
#include "reports/reportwriter.h"

namespace corvane {

// Runs one report on the job's thread and keeps the path it wrote or the error. Preview and Save
// fix the options and the place, and Run then picks the writer by the preview flag. Run shares two
// atomics with the writers, one counting rows and one asking them to stop, so Progress and Cancel
// need no lock.
ReportJob::ReportJob(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
                     bool preview, QString place)
    : m_model(model),
      m_options(options),
      m_reportAllEvents(reportAllEvents),
      m_preview(preview),
      m_place(std::move(place)),
      m_rows(model.rowCount()) {}

std::shared_ptr<ReportJob> ReportJob::Preview(const ReportModel& model,
                                              const ReportOptions& options, bool reportAllEvents,
                                              QString tempFolder) {
  // The constructor is private, so make_shared could not reach it.
  return std::shared_ptr<ReportJob>(
      new ReportJob(model, options, reportAllEvents, true, std::move(tempFolder)));
}

std::shared_ptr<ReportJob> ReportJob::Save(const ReportModel& model, const ReportOptions& options,
                                           bool reportAllEvents, QString path) {
  return std::shared_ptr<ReportJob>(
      new ReportJob(model, options, reportAllEvents, false, std::move(path)));
}

void ReportJob::Run() {
  const ReportControl control{&m_rowsDone, &m_cancel};
  if (m_preview) {
    m_result = WritePreviewReport(m_model, m_options, m_reportAllEvents, m_place, control);
    return;
  }
  const Status saved = SaveReportFile(m_place, m_model, m_options, m_reportAllEvents, control);
  if (saved) {
    m_result = m_place;
  } else {
    m_result = saved.error();
  }
}

JobProgress ReportJob::Progress() const {
  const quint64 done = m_rowsDone.load(std::memory_order_relaxed);
  // In thousandths, rounded down: 2048 of 5000 rows give 409. An empty list gives -1, which also
  // avoids dividing by zero.
  return {done, m_rows > 0 ? int(qMin<quint64>(1000, done * 1000 / quint64(m_rows))) : -1};
}

}  // namespace corvane
