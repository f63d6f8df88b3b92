// Hands web addresses and help pages to the desktop, which opens them in the default browser or
// viewer as a program of their own; nothing waits for it and no result is read. Tests install
// an opener that records what would have been opened.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace corvane {

// Opens the address with the desktop's default program, or hands it to the installed opener.
void OpenWithDesktop(const QUrl& url);

// Installs an opener for every later address (tests); an empty one restores the desktop's.
using DesktopOpener = std::function<void(const QUrl&)>;
void SetDesktopOpener(DesktopOpener opener);

// Opens a lookup address built by BuildSearchLookupUrl or BuildVendorLookupUrl: already
// percent-encoded, so it is taken as it stands.
void OpenLookupUrl(const QString& url);

// Opens a page of the program's help folder; a page that is missing opens nothing and shows
// no message.
void OpenHelpPage(const QString& page);

}  // namespace corvane
