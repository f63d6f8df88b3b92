// The one way the program shows a message box or a modal dialog.
#include "widgets/messagebox.h"

#include <QCoreApplication>

namespace corvane {
namespace {
// Routes message boxes and modal dialogs through two replaceable handlers, one for each kind.
// ShowNotice turns a Notice into a MessageRequest and passes it to ShowMessage, which asks the
// handler if one is set and otherwise runs a real box. Each handler lives in a function's static,
// so it is constructed on first use and stays set until replaced.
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

QMessageBox::StandardButton ShowNotice(QWidget* parent, const Notice& notice) {
  // Indexed by Notice::Icon, so the order must follow that enum: Warning is 2 and picks the third
  // entry.
  static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                                 QMessageBox::Warning, QMessageBox::Question};
  MessageRequest request;
  request.text = notice.text;
  request.title = notice.title;
  if (request.title.isEmpty()) {
    request.title = QCoreApplication::applicationName().isEmpty()
                        ? QStringLiteral("Corvane")
                        : QCoreApplication::applicationName();
  }
  request.icon = kIcons[int(notice.icon)];
  request.buttons = notice.okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
  return ShowMessage(parent, request);
}

void SetMessageHandler(MessageHandler handler) {
  Handler() = std::move(handler);
}

namespace {
DialogHandler& Dialogs() {
  static DialogHandler handler;
  return handler;
}
}  // namespace

// The dialog stays the caller's, so its controls can still be read after this returns.
int RunModal(QDialog& dialog) {
  if (Dialogs()) {
    return Dialogs()(dialog);
  }
  return dialog.exec();
}

void SetDialogHandler(DialogHandler handler) {
  Dialogs() = std::move(handler);
}

}  // namespace corvane
