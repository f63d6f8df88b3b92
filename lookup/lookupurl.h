// The web addresses that look the selected event up: a search for its source, code and first
// words, and the vendor's event-information page; and the two base addresses they start from.
#pragma once

#include <QString>
#include <QStringView>

namespace corvane {

class SettingsStore;

struct LookupEndpoints {
  QString searchBase;  // ends with "/search?q="
  QString vendorBase;  // the page "/fwlink/events.asp", without a query of its own
};

// The base addresses from the settings (section "Lookup", keys "SearchBase" and "VendorBase").
// A value that is missing, or is not an http or https address with a host, gives the default:
// only a web page is ever handed to the desktop.
LookupEndpoints ReadLookupEndpoints(const SettingsStore& settings);

// The search: the source, "+" and the code, then "+%22", the message's first ten pieces split at
// single spaces joined by "+", and "%22". Each value is percent-encoded (a space inside a source
// name as %20), so no character of the event can end the query or add a key; the "+" separators
// are the search's own spaces. An empty source or code adds nothing; no message, no quotes.
QString BuildSearchLookupUrl(const QString& searchBase, QStringView recordText,
                             const QString& message);

// The vendor page: EvtSrc, EvtCat, EvtID and EvtType from the record text, each percent-encoded
// and present also when empty, then the three fixed pairs CoName, ProdName and ProdVer.
QString BuildVendorLookupUrl(const QString& vendorBase, QStringView recordText);

}  // namespace corvane
