// The dialog that asks for a user name and password when a remote computer refused the login.
#pragma once

#include "connect/remotelogin.h"
#include "events/source/wsman/secret.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace corvane {

class LoginDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LoginDialog(const LoginPrompt& prompt, QWidget* parent = nullptr);

  // The user name typed, without the spaces around it.
  QString user() const;
  // The password typed; the field is emptied, so the dialog keeps no copy.
  wsman::Secret TakePassword();

  QLineEdit* userField() const { return m_txtUser; }
  QLineEdit* passwordField() const { return m_txtPassword; }
  QPushButton* okButton() const { return m_cmdOK; }

 private:
  void UpdateOk();

  QLineEdit* m_txtUser = nullptr;
  QLineEdit* m_txtPassword = nullptr;
  QPushButton* m_cmdOK = nullptr;
};

}  // namespace corvane
