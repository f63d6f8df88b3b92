// The remote computer dialog.
#include "connect/remotedialog.h"

#include "widgets/dialogs.h"
#include "widgets/twips.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace corvane {

RemoteDialog::RemoteDialog(const QStringList& recentNames, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmRemote"));
  setWindowTitle(QStringLiteral("Select Remote Computer"));
  MakeFixedDialog(*this, parent);
  const double dpi = LogicalDpi(this);
  const auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
  // Wider than its design where the title would not fit the title bar; the extra width goes to
  // the combo box and moves the controls right of it.
  const int extra = std::max(0, TitleBarWidth(*this) - px(3885));
  setFixedSize(px(3885) + extra, px(1605));

  auto* frame = new QGroupBox(QStringLiteral("Computer Name"), this);
  frame->setObjectName(QStringLiteral("fraComputer"));
  frame->setGeometry(px(120), px(120), px(3615) + extra, px(855));
  m_cmbComputer = new QComboBox(frame);
  m_cmbComputer->setObjectName(QStringLiteral("cmbComputer"));
  m_cmbComputer->setEditable(true);
  m_cmbComputer->setInsertPolicy(QComboBox::NoInsert);
  // The combo is narrowed to leave room for the folder picker beside it.
  m_cmbComputer->setGeometry(px(240), px(360), px(2535) + extra, px(315));
  m_cmbComputer->addItems(recentNames);
  m_cmbComputer->setCurrentIndex(-1);
  m_cmbComputer->setEditText(QString());
  // The room beside the combo holds an ellipsis, not the word: "Browse..." is its tip and its
  // accessible name.
  auto* browse = new QPushButton(QStringLiteral("..."), frame);
  browse->setObjectName(QStringLiteral("cmdBrowse"));
  browse->setToolTip(QStringLiteral("Browse for a folder or file of logs"));
  browse->setAccessibleName(QStringLiteral("Browse..."));
  browse->setGeometry(px(2835) + extra, px(360), px(660), px(315));

  m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
  m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
  m_cmdOK->setDefault(true);
  m_cmdOK->setGeometry(px(960) + extra, px(1080), px(1335), px(375));
  m_cmdOK->setEnabled(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  cancel->setGeometry(px(2400) + extra, px(1080), px(1335), px(375));

  connect(m_cmbComputer, &QComboBox::editTextChanged, this, &RemoteDialog::UpdateOk);
  connect(m_cmbComputer, &QComboBox::activated, this, &RemoteDialog::UpdateOk);
  connect(browse, &QPushButton::clicked, this, &RemoteDialog::Browse);
  connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString RemoteDialog::computer() const {
  return m_cmbComputer->currentText();
}

void RemoteDialog::UpdateOk() {
  m_cmdOK->setEnabled(!m_cmbComputer->currentText().isEmpty());
}

void RemoteDialog::Browse() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a Folder of Event Logs"));
  if (!folder.isEmpty()) {
    m_cmbComputer->setEditText(folder);
  }
}

}  // namespace corvane
