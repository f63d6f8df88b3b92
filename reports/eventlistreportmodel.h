// The event list as the report writers read it: its rows in their shown order, its selected
// row, its column set's captions and cells, and the record store's messages.
#pragma once

#include "mainwindow/eventlist.h"
#include "reports/reportmodel.h"

namespace corvane {

class EventListReportModel : public ReportModel {
 public:
  // The list must outlive the model and stay unchanged while a report is written. A model is
  // read by one thread at a time.
  explicit EventListReportModel(const EventList& list);

  qint64 rowCount() const override { return m_list.rowCount(); }
  bool IsSelected(qint64 row) const override;
  QStringList captions() const override;
  int messageColumn() const override;
  QString Cell(qint64 row, int column) const override;
  RecordNumber GetRecordNumber(qint64 row) const override;
  QString GetRecordMessage(RecordNumber number) const override;
  // The message of the row's own event, wherever its record number appears first.
  QString RowMessage(qint64 row) const override;
  void AppendCell(qint64 row, int column, QString& out) const override;
  void AppendRowMessage(qint64 row, QString& out) const override;

 private:
  const EventList& m_list;
  std::vector<FieldId> m_fields;  // the field at each column position, 0 for none
  // Its own date and time texts: a report is written on a thread of its own while the window
  // draws the same list with the list's.
  mutable TimeTexts m_times;
};

}  // namespace corvane
