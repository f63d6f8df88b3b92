// The Qt model of the event list: a virtual table over EventList that builds each cell's text
// when the view asks for it.
#pragma once

#include "mainwindow/eventlist.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>

#include <limits>

namespace corvane {

class EventListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit EventListModel(EventList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Wrap changes of the list so views follow them. A reset may show only the first rows: a
  // view's header keeps a record for each row, and ShowMoreRows then adds the others in steps
  // the window paints between.
  void BeginReset() { beginResetModel(); }
  void EndReset(qint32 shownRows = std::numeric_limits<qint32>::max()) {
    m_shown = shownRows;
    endResetModel();
  }
  // Shows up to `count` more of the list's rows; false once every row is shown.
  bool ShowMoreRows(qint32 count);
  // The list has gained rows: `runs` are the places of the new rows in its order, as runs of
  // neighbouring rows (first, count), top to bottom. The views hear of each run in turn.
  void RowsAdded(const std::vector<EventList::RowRun>& runs);
  void BeginReorder() { emit layoutAboutToBeChanged(); }
  void EndReorder();

  // The icon of a type, found by its key without regard to letter case.
  QIcon TypeIcon(const QString& type) const;

 private:
  EventList& m_list;
  qint32 m_shown = std::numeric_limits<qint32>::max();
  QHash<QString, QIcon> m_icons;
};

}  // namespace corvane
