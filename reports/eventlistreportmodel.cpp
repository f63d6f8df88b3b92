// The event list adapted to the report writers.
#include "reports/eventlistreportmodel.h"

namespace corvane {

bool EventListReportModel::IsSelected(qint64 row) const {
  const std::optional<ViewRow> selected = m_list.selectedRow();
  return selected && selected->value == row;
}

QStringList EventListReportModel::captions() const {
  QStringList captions;
  const ColumnSet& columns = m_list.columns();
  for (int position = 0; position < columns.columnCount; ++position) {
    captions.append(FieldCaption(columns.FieldAt(position)));
  }
  return captions;
}

int EventListReportModel::messageColumn() const {
  return m_list.columns().fieldColumn[Field::Message];
}

QString EventListReportModel::Cell(qint64 row, int column) const {
  return m_list.Cell(ViewRow{qint32(row)}, column);
}

RecordNumber EventListReportModel::GetRecordNumber(qint64 row) const {
  return m_list.GetRecordNumber(ViewRow{qint32(row)});
}

QString EventListReportModel::GetRecordMessage(RecordNumber number) const {
  return m_list.GetRecordMessage(number);
}

QString EventListReportModel::RowMessage(qint64 row) const {
  return m_list.store()->Message(m_list.IndexAt(ViewRow{qint32(row)}));
}

}  // namespace corvane
