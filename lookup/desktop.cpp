// Opening addresses and help pages with the desktop.
#include "lookup/desktop.h"

#include "lookup/helppages.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace corvane {
namespace {
DesktopOpener& Opener() {
  static DesktopOpener opener;
  return opener;
}
}  // namespace

void OpenWithDesktop(const QUrl& url) {
  if (Opener()) {
    Opener()(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

void SetDesktopOpener(DesktopOpener opener) {
  Opener() = std::move(opener);
}

void OpenLookupUrl(const QString& url) {
  const QUrl address = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
  if (address.isValid()) {
    OpenWithDesktop(address);
  }
}

void OpenHelpPage(const QString& page) {
  const QString path = HelpPagePath(QCoreApplication::applicationDirPath(), page);
  if (!path.isEmpty()) {
    OpenWithDesktop(QUrl::fromLocalFile(path));
  }
}

}  // namespace corvane
