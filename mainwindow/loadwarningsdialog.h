// The Load Warnings window: the list of what the last load stepped over, with a button that
// copies it as text.
#pragma once

#include "mainwindow/loadwarnings.h"

#include <QDialog>

class QTableWidget;

namespace corvane {

class LoadWarningsDialog : public QDialog {
  Q_OBJECT

 public:
  LoadWarningsDialog(const std::vector<LoadWarningRow>& rows, QWidget* parent = nullptr);

  QTableWidget* list() const { return m_list; }
  // The rows as tab-separated lines under the captions, what Copy puts on the clipboard.
  QString Text() const;

 private:
  QTableWidget* m_list = nullptr;
};

}  // namespace corvane
