// The login dialog: the computer's refusal, then the user name and the password.
#include "connect/logindialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

LoginDialog::LoginDialog(const LoginPrompt& prompt, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmLogin"));
  setWindowTitle(prompt.Caption());
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* text = new QLabel(prompt.Text(), this);
  text->setObjectName(QStringLiteral("lblPrompt"));
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);

  m_txtUser = new QLineEdit(prompt.user, this);
  m_txtUser->setObjectName(QStringLiteral("txtUser"));
  m_txtUser->setPlaceholderText(QStringLiteral("DOMAIN\\user"));
  m_txtPassword = new QLineEdit(this);
  m_txtPassword->setObjectName(QStringLiteral("txtPassword"));
  m_txtPassword->setEchoMode(QLineEdit::Password);
  m_txtPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                     Qt::ImhNoPredictiveText);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&User name:"), m_txtUser);
  form->addRow(QStringLiteral("&Password:"), m_txtPassword);

  auto* buttons = new QDialogButtonBox(this);
  m_cmdOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
  m_cmdOK->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cmdCancel"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 60);

  connect(m_txtUser, &QLineEdit::textChanged, this, &LoginDialog::UpdateOk);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  UpdateOk();
  // A known user name leaves only the password to type.
  (prompt.user.isEmpty() ? m_txtUser : m_txtPassword)->setFocus();
}

QString LoginDialog::user() const {
  return m_txtUser->text().trimmed();
}

wsman::Secret LoginDialog::TakePassword() {
  QString text = m_txtPassword->text();
  m_txtPassword->clear();
  return wsman::Secret::FromText(text);
}

void LoginDialog::UpdateOk() {
  m_cmdOK->setEnabled(LoginPrompt::AcceptableUser(m_txtUser->text()));
}

}  // namespace corvane
