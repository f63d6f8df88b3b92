// Every message box of the program goes through ShowMessage, and every modal dialog through
// RunModal, so tests can answer them without a modal loop.
#pragma once

#include "widgets/notice.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <functional>

namespace corvane {

struct MessageRequest {
  QString text;
  QString title;  // "Corvane" unless a box says otherwise
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

using MessageHandler = std::function<QMessageBox::StandardButton(const MessageRequest&)>;

// Shows the box modally, or hands it to the installed handler.
QMessageBox::StandardButton ShowMessage(QWidget* parent, const MessageRequest& request);

// Shows a box the core decided on; an empty title becomes the application's name.
QMessageBox::StandardButton ShowNotice(QWidget* parent, const Notice& notice);

// Installs a handler for every later box (tests); an empty handler restores the real boxes.
void SetMessageHandler(MessageHandler handler);

// Every modal dialog runs through RunModal, which a test can answer the same way: the handler
// gets the dialog, may work its controls, and returns the dialog's result.
using DialogHandler = std::function<int(QDialog&)>;
int RunModal(QDialog& dialog);
void SetDialogHandler(DialogHandler handler);

}  // namespace corvane
