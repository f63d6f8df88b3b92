// The About box: the program's icon and, in bold beside it, its name and version; OK closes it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace corvane {

struct ProgramVersion;

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  // Takes the owner's icon (the main window's) and is centred on it.
  AboutBox(const ProgramVersion& version, QWidget* owner);

  QLabel* iconLabel() const { return m_picIcon; }
  QLabel* versionLabel() const { return m_lblVersion; }
  QLabel* licenceLabel() const { return m_lblLicence; }
  QPushButton* okButton() const { return m_cmdOK; }

 private:
  QLabel* m_picIcon = nullptr;
  QLabel* m_lblVersion = nullptr;
  QLabel* m_lblLicence = nullptr;
  QPushButton* m_cmdOK = nullptr;
};

}  // namespace corvane
