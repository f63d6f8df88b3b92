// The column chooser dialog (frmColumns): the widgets over ColumnChooser.
#pragma once

#include "mainwindow/columnset.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvane {

class ColumnsDialog : public QDialog {
  Q_OBJECT

 public:
  ColumnsDialog(ColumnChooser chooser, QWidget* parent = nullptr);

  const ColumnChooser& chooser() const { return m_chooser; }
  QListWidget* availableList() const { return m_lstNo; }
  QListWidget* currentList() const { return m_lstYes; }
  QLineEdit* searchBox() const { return m_txtSearch; }

  void Add();
  void Remove();
  void MoveUp();
  void MoveDown();

 private:
  void ReadSelections();
  void Refresh();

  ColumnChooser m_chooser;
  QListWidget* m_lstNo = nullptr;
  QListWidget* m_lstYes = nullptr;
  QLineEdit* m_txtSearch = nullptr;  // narrows "Available Columns:"
  QPushButton* m_cmdOK = nullptr;
  QPushButton* m_cmdMoveUp = nullptr;
  QPushButton* m_cmdMoveDown = nullptr;
};

}  // namespace corvane
