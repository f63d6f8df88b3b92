// The Qt model of the event list: a virtual table over EventList that builds each cell's text
// when the view asks for it.
#pragma once

#include "mainwindow/eventlist.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>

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

  // Wrap changes of the list so views follow them.
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void BeginReorder() { emit layoutAboutToBeChanged(); }
  void EndReorder();

  // The icon of a type, found by its key without regard to letter case.
  QIcon TypeIcon(const QString& type) const;

 private:
  EventList& m_list;
  QHash<QString, QIcon> m_icons;
};

}  // namespace corvane
