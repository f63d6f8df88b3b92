// The event list adapted to the report writers.
#include "reports/eventlistreportmodel.h"

namespace corvane {

EventListReportModel::EventListReportModel(const EventList& list) : m_list(list) {
  for (int position = 0; position < list.columnCount(); ++position) {
    m_fields.push_back(list.columns().FieldAt(position));
  }
}

bool EventListReportModel::IsSelected(qint64 row) const {
  return m_list.IsRowSelected(ViewRow{qint32(row)});
}

QStringList EventListReportModel::captions() const {
  QStringList captions;
  for (size_t position = 0; position < m_fields.size(); ++position) {
    captions.append(m_list.columns().CaptionAt(int(position)));
  }
  return captions;
}

int EventListReportModel::messageColumn() const {
  return m_list.columns().fieldColumn[Field::Message];
}

// The list's Cell, without finding the column's field again for every cell.
QString EventListReportModel::Cell(qint64 row, int column) const {
  QString text;
  AppendCell(row, column, text);
  return text;
}

void EventListReportModel::AppendCell(qint64 row, int column, QString& out) const {
  const FieldId field = column >= 0 && size_t(column) < m_fields.size() ? m_fields[column] : 0;
  if (field != 0) {
    m_list.AppendFieldText(ViewRow{qint32(row)}, field, out, m_times);
  } else if (const DataColumn* data = m_list.DataColumnAt(column)) {
    data->AppendText(m_list.IndexAt(ViewRow{qint32(row)}), out);
  }
}

void EventListReportModel::AppendRowMessage(qint64 row, QString& out) const {
  m_list.store()->AppendMessage(m_list.IndexAt(ViewRow{qint32(row)}), out, false);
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
