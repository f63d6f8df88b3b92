// The main window: the event list, the message pane and the status bar.
#include "mainwindow/mainwindow.h"

namespace corvane {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Corvane"));
  resize(900, 600);
}

}  // namespace corvane
