// The Qt model of the event list.
#include "mainwindow/eventlistmodel.h"

#include "mainwindow/rowcopy.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

namespace corvane {

EventListModel::EventListModel(EventList& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list) {
  QStyle* style = QApplication::style();
  m_icons.insert(QStringLiteral("error"), style->standardIcon(QStyle::SP_MessageBoxCritical));
  m_icons.insert(QStringLiteral("warning"), style->standardIcon(QStyle::SP_MessageBoxWarning));
  m_icons.insert(QStringLiteral("information"),
                 style->standardIcon(QStyle::SP_MessageBoxInformation));
  m_icons.insert(QStringLiteral("audit success"),
                 style->standardIcon(QStyle::SP_DialogApplyButton));
  m_icons.insert(QStringLiteral("audit failure"),
                 style->standardIcon(QStyle::SP_DialogCancelButton));
}

int EventListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::min(m_list.rowCount(), m_shown);
}

bool EventListModel::ShowMoreRows(qint32 count) {
  const qint32 shown = rowCount(), all = m_list.rowCount();
  if (shown < all) {
    const qint32 end = qint32(std::min<qint64>(all, qint64(shown) + count));
    beginInsertRows(QModelIndex(), shown, end - 1);
    m_shown = end;
    endInsertRows();
  }
  if (m_shown < all) {
    return true;
  }
  m_shown = std::numeric_limits<qint32>::max();
  return false;
}

void EventListModel::RowsAdded(const std::vector<EventList::RowRun>& runs) {
  qint32 shown = m_list.rowCount();
  for (const EventList::RowRun& run : runs) shown -= run.last.value - run.first.value + 1;
  m_shown = shown;
  for (const EventList::RowRun& run : runs) {
    beginInsertRows(QModelIndex(), run.first.value, run.last.value);
    m_shown += run.last.value - run.first.value + 1;
    endInsertRows();
  }
  m_shown = std::numeric_limits<qint32>::max();
}

int EventListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_list.columnCount();
}

QIcon EventListModel::TypeIcon(const QString& type) const {
  return m_icons.value(type.toLower());
}

static bool RightAligned(const ColumnSet& columns, int column) {
  return column >= 1 && IsNumericField(columns.FieldAt(column));
}

QVariant EventListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_list.rowCount() ||
      index.column() >= m_list.columnCount()) {
    return QVariant();
  }
  const ViewRow row{index.row()};
  switch (role) {
    case Qt::DisplayRole:
      // The stored message's lines on one line, with a mark where each line ended (the cell
      // text that find and reports read has its line ends taken out).
      if (index.column() == m_list.columns().fieldColumn[Field::Message]) {
        return OneLineMessage(m_list.RowMessage(row));
      }
      return m_list.Cell(row, index.column());
    case Qt::ToolTipRole:
      return m_list.Cell(row, index.column());
    case Qt::DecorationRole:
      if (index.column() == 0) {
        const QIcon icon = TypeIcon(m_list.TypeText(row));
        return icon.isNull() ? QVariant() : QVariant(icon);
      }
      return QVariant();
    case Qt::TextAlignmentRole:
      return RightAligned(m_list.columns(), index.column())
                 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                 : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return QVariant();
  }
}

QVariant EventListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_list.columnCount()) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) {
    return m_list.columns().CaptionAt(section);
  }
  if (role == Qt::ToolTipRole) {
    const FieldId field = m_list.columns().FieldAt(section);
    if (field == Field::TimeGenerated || field == Field::TimeWritten) {
      return QStringLiteral("Times in ") + m_list.ShownZoneName();
    }
    return QVariant();
  }
  if (role == Qt::TextAlignmentRole) {
    return RightAligned(m_list.columns(), section) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return QVariant();
}

void EventListModel::EndReorder() {
  // Persistent indexes follow their rows through a sort; the list keeps the selection itself,
  // so the view's indexes are only renewed.
  const QModelIndexList before = persistentIndexList();
  const QModelIndexList after(before.size());
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

}  // namespace corvane
