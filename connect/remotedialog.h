// The dialog that names another computer (frmRemote): a host name, or a folder or .evtx file
// on disk, typed or picked with the button beside it.
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;

namespace corvane {

class RemoteDialog : public QDialog {
  Q_OBJECT

 public:
  RemoteDialog(const QStringList& recentNames, QWidget* parent = nullptr);

  // The combo's text, exactly as typed.
  QString computer() const;
  QComboBox* combo() const { return m_cmbComputer; }
  QPushButton* okButton() const { return m_cmdOK; }

 private:
  void UpdateOk();
  void Browse();

  QComboBox* m_cmbComputer = nullptr;
  QPushButton* m_cmdOK = nullptr;
};

}  // namespace corvane
