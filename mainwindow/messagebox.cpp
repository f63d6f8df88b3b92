// The one way the program shows a message box or a modal dialog.
#include "mainwindow/messagebox.h"

namespace corvane {
namespace {
MessageHandler& Handler() {
  static MessageHandler handler;
  return handler;
}
}  // namespace

QMessageBox::StandardButton ShowMessage(QWidget* parent, const MessageRequest& request) {
  if (Handler()) {
    return Handler()(request);
  }
  QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetMessageHandler(MessageHandler handler) { Handler() = std::move(handler); }

namespace {
DialogHandler& Dialogs() {
  static DialogHandler handler;
  return handler;
}
}  // namespace

int RunModal(QDialog& dialog) {
  if (Dialogs()) {
    return Dialogs()(dialog);
  }
  return dialog.exec();
}

void SetDialogHandler(DialogHandler handler) { Dialogs() = std::move(handler); }

}  // namespace corvane
