// Program entry: one instance per user, the optional PATH to open, and the main window.
//
// The first start listens on a local socket in the user's runtime folder, named from the
// program's base name in upper case followed by "2". A later start connects to it, hands over
// its PATH (or nothing) and ends without showing anything; the running window then opens that
// PATH as a change of computer does and comes to the front.
#include "app/programicon.h"
#include "app/settingsstore.h"
#include "events/source/backends.h"
#include "lookup/programversion.h"
#include "mainwindow/mainwindow.h"
#include "messagefiles/messagefilechoice.h"
#include "widgets/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

QString InstanceSocketPath(const char* argv0) {
  const QString name = QFileInfo(QString::fromLocal8Bit(argv0)).baseName().toUpper() + u'2';
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) {
    folder = QDir::tempPath();
    return folder + u'/' + name + u'-' + QString::number(getuid());
  }
  return folder + u'/' + name;
}

// Hands the path to a running instance; false when none answers.
bool HandToRunningInstance(const QString& socketPath, const QString& path) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(1000)) {
    return false;
  }
  socket.write(path.toUtf8() + '\n');
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  QApplication::setApplicationVersion(corvane::VersionText(corvane::CorvaneVersion()));
  // The desktop entry's id, so that a desktop matches the window to its entry and icon.
  QApplication::setDesktopFileName(QStringLiteral("io.github.corvane.Corvane"));
  // Every window and dialog without an icon of its own shows the program's.
  QApplication::setWindowIcon(corvane::ProgramIcon());

  QString path;
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1 && !arguments[1].isEmpty()) {
    // A path from the home folder ("~/case7/Logs", quoted so the shell kept it) stays as
    // written: the window shows it so, and the reader expands it.
    const QString& given = arguments[1];
    path = given == u"~" || given.startsWith(u"~/") ? given : QFileInfo(given).absoluteFilePath();
  }

  const QString socketPath = InstanceSocketPath(argv[0]);
  if (HandToRunningInstance(socketPath, path)) {
    return 0;
  }
  QLocalServer server;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server.listen(socketPath)) {
    // A socket left behind by an instance that did not end cleanly.
    QLocalServer::removeServer(socketPath);
    server.listen(socketPath);
  }

  corvane::SettingsStore settings;
  // [Remote] BatchSize: how many events a remote computer is asked for at a time.
  const QString batchText =
      settings.GetSetting(QStringLiteral("Remote"), QStringLiteral("BatchSize"));
  bool batchValid = false;
  const int batch = batchText.toInt(&batchValid);
  if (!batchText.isEmpty() && (!batchValid || batch < 1)) {
    std::fprintf(stderr,
                 "corvane: the setting Remote/BatchSize is \"%s\", not a number of events; the "
                 "default is used.\n",
                 qPrintable(batchText));
  }
  // Logins typed in the window live in this process's memory only.
  auto remote = std::make_shared<corvane::wsman::RemoteAccess>();
  // [Descriptions]: File > "Message Files..." keeps where descriptions come from.
  corvane::StartDescriptions descriptions =
      corvane::DescriptionsAtStart(settings, QLocale().name());
  corvane::MainWindow window(
      corvane::MakeDefaultResolver(corvane::DiskBackend::kEvtxChunksPerPart, remote,
                                   batchValid && batch > 0 ? batch : 0,
                                   std::move(descriptions.descriptions)),
      settings);
  window.SetRemoteAccess(remote);
  if (descriptions.notice) {
    // Once the window is up, so the box has a window to belong to.
    QTimer::singleShot(0, &window, [&window, text = *descriptions.notice] {
      corvane::ShowMessage(&window, {text, {}, QMessageBox::Warning});
    });
  }
  QObject::connect(&server, &QLocalServer::newConnection, &window, [&server, &window] {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, &window, [socket, &window] {
        if (!socket->canReadLine()) {
          return;
        }
        const QString handed = QString::fromUtf8(socket->readLine()).trimmed();
        if (!handed.isEmpty()) {
          window.OpenComputerFromOutside(handed);
        }
      });
    }
  });
  window.Start(path);
  return app.exec();
}
