// Program entry: creates the application object and shows the main window.
#include "mainwindow/mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  corvane::MainWindow window;
  window.show();
  return app.exec();
}
