// The lookup addresses.
#include "lookup/lookupurl.h"

#include "app/settingsstore.h"
#include "events/recordtext.h"

#include <QStringList>
#include <QUrl>

namespace corvane {
namespace {

const QString kDefaultSearchBase = QStringLiteral("https://www.google.com/search?q=");
const QString kDefaultVendorBase = QStringLiteral("https://go.microsoft.com/fwlink/events.asp");

constexpr qsizetype kSearchPieces = 10;

QString SettingOrDefault(const SettingsStore& settings, const QString& key,
                         const QString& defaultValue) {
  const QString text = settings.GetSetting(QStringLiteral("Lookup"), key, defaultValue).trimmed();
  const QUrl url(text, QUrl::StrictMode);
  const bool web = url.isValid() && !url.host().isEmpty() &&
                   (url.scheme() == u"https" || url.scheme() == u"http");
  return web ? text : defaultValue;
}

// Every character but the unreserved ones of RFC 3986 (letters, digits, "-._~") as %XX of its
// UTF-8 bytes.
QString Encoded(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace

LookupEndpoints ReadLookupEndpoints(const SettingsStore& settings) {
  return {SettingOrDefault(settings, QStringLiteral("SearchBase"), kDefaultSearchBase),
          SettingOrDefault(settings, QStringLiteral("VendorBase"), kDefaultVendorBase)};
}

QString BuildSearchLookupUrl(const QString& searchBase, QStringView recordText,
                             const QString& message) {
  QString url = searchBase;
  const QString source = GetRecordField(recordText, Field::SourceName);
  if (!source.isEmpty()) {
    url += Encoded(source);
  }
  const QString code = GetRecordField(recordText, Field::EventCode);
  if (!code.isEmpty()) {
    url += u'+' + Encoded(code);
  }
  if (!message.isEmpty()) {
    url += QStringLiteral("+%22");
    // Only single spaces separate: two in a row give an empty piece, line ends stay inside one.
    const QStringList pieces = message.split(u' ');
    for (qsizetype i = 0; i < std::min(pieces.size(), kSearchPieces); ++i) {
      url += Encoded(pieces[i]) + u'+';
    }
    url.chop(1);
    url += QStringLiteral("%22");
  }
  return url;
}

QString BuildVendorLookupUrl(const QString& vendorBase, QStringView recordText) {
  return vendorBase + QStringLiteral("?EvtSrc=") +
         Encoded(GetRecordField(recordText, Field::SourceName)) + QStringLiteral("&EvtCat=") +
         Encoded(GetRecordField(recordText, Field::Category)) + QStringLiteral("&EvtID=") +
         Encoded(GetRecordField(recordText, Field::EventCode)) + QStringLiteral("&EvtType=") +
         Encoded(GetRecordField(recordText, Field::Type)) +
         QStringLiteral(
             "&CoName=Microsoft%20Corporation"
             "&ProdName=Microsoft%c2%ae%20Windows%c2%ae%20Operating%20System"
             "&ProdVer=5.131.2600.1152");
}

}  // namespace corvane
