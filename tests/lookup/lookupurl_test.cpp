// The lookup addresses: the texts they are built of, and that what a browser receives carries
// exactly the event's words and values whatever characters they hold.
#include "lookup/lookupurl.h"

#include "app/settingsstore.h"
#include "events/recordtext.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvane {
namespace {

const QString kSearch = QStringLiteral("https://search.example.org/search?q=");
const QString kVendor = QStringLiteral("https://vendor.example.org/fwlink/events.asp");

struct Event {
  QString source;
  QString code;
  QString category = {};
  QString type = {};
};

QString RecordTextOf(const Event& event) {
  FieldTexts texts;
  texts[Field::SourceName] = event.source;
  texts[Field::EventCode] = event.code;
  texts[Field::Category] = event.category;
  texts[Field::Type] = event.type;
  texts[Field::ComputerName] = QStringLiteral("PC1");
  return BuildRecordText(texts);
}

QString Decoded(const QString& encoded) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toLatin1()));
}

TEST(BuildSearchLookupUrl, QueryTexts) {
  const QString twelve =
      QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
  const struct {
    const char* name;
    Event event;
    QString message;
    QString query;
  } cases[] = {
      {"words joined by plus, a space inside the source encoded",
       {"Disk Watch", "7"},
       "Drive C: is low",
       "Disk%20Watch+7+%22Drive+C%3A+is+low%22"},
      {"the first ten words only",
       {"Src", "1"},
       twelve,
       "Src+1+%22one+two+three+four+five+six+seven+eight+nine+ten%22"},
      {"no source", {"", "7"}, "Low", "+7+%22Low%22"},
      {"no code", {"Src", ""}, "Low", "Src+%22Low%22"},
      {"no message: no quotes", {"Src", "7"}, "", "Src+7"},
      {"a leading space gives an empty first piece",
       {"Src", "7"},
       " Low disk",
       "Src+7+%22+Low+disk%22"},
      {"two spaces give an empty piece", {"Src", "7"}, "a  b", "Src+7+%22a++b%22"},
      {"line ends stay inside their piece", {"Src", "7"}, "a\r\nb c", "Src+7+%22a%0D%0Ab+c%22"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildSearchLookupUrl(kSearch, RecordTextOf(c.event), c.message), kSearch + c.query)
        << c.name;
  }
}

TEST(BuildVendorLookupUrl, SevenKeysInOrderEmptyValuesKept) {
  EXPECT_EQ(BuildVendorLookupUrl(kVendor, RecordTextOf({"Disk Watch", "7", "None", "Warning"})),
            kVendor +
                "?EvtSrc=Disk%20Watch&EvtCat=None&EvtID=7&EvtType=Warning"
                "&CoName=Microsoft%20Corporation"
                "&ProdName=Microsoft%c2%ae%20Windows%c2%ae%20Operating%20System"
                "&ProdVer=5.131.2600.1152");
  EXPECT_EQ(BuildVendorLookupUrl(kVendor, QString()),
            kVendor +
                "?EvtSrc=&EvtCat=&EvtID=&EvtType="
                "&CoName=Microsoft%20Corporation"
                "&ProdName=Microsoft%c2%ae%20Windows%c2%ae%20Operating%20System"
                "&ProdVer=5.131.2600.1152");
}

// Characters that end a query, start a fragment, add a key, stand for a space or begin an
// escape, and text beyond ASCII. (A comma ends a value in the record text itself.)
const Event kHostile{QStringLiteral("R&D #2?x=1+y%41"), QStringLiteral("7"),
                     QStringLiteral("Disk=1;a/b"), QStringLiteral("Error & more")};
const QString kHostileMessage =
    QStringLiteral("50% of C: used? see #3 & retry, \"now\" C++ Größe\tdone");

TEST(BuildSearchLookupUrl, TheBrowserGetsTheEventsWordsWhateverTheyHold) {
  const QString text = BuildSearchLookupUrl(kSearch, RecordTextOf(kHostile), kHostileMessage);
  const QUrl url = QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
  ASSERT_TRUE(url.isValid()) << text.toStdString();
  EXPECT_EQ(url.host(), QStringLiteral("search.example.org"));
  EXPECT_FALSE(url.hasFragment());
  const QList<QPair<QString, QString>> items =
      QUrlQuery(url.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyEncoded);
  ASSERT_EQ(items.size(), 1) << text.toStdString();
  EXPECT_EQ(items[0].first, QStringLiteral("q"));
  // A search engine reads "+" as a space and then decodes each %XX.
  QStringList words = items[0].second.split(u'+');
  for (QString& word : words) word = Decoded(word);
  QStringList expected{kHostile.source, kHostile.code};
  QStringList messageWords = kHostileMessage.split(u' ').mid(0, 10);
  messageWords.first().prepend(u'"');
  messageWords.last().append(u'"');
  expected += messageWords;
  EXPECT_EQ(words, expected);
}

TEST(BuildVendorLookupUrl, TheBrowserGetsTheEventsValuesWhateverTheyHold) {
  const QString text = BuildVendorLookupUrl(kVendor, RecordTextOf(kHostile));
  const QUrl url = QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
  ASSERT_TRUE(url.isValid()) << text.toStdString();
  EXPECT_EQ(url.path(), QStringLiteral("/fwlink/events.asp"));
  EXPECT_FALSE(url.hasFragment());
  const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  const QList<QPair<QString, QString>> expected{
      {"EvtSrc", kHostile.source},
      {"EvtCat", kHostile.category},
      {"EvtID", kHostile.code},
      {"EvtType", kHostile.type},
      {"CoName", "Microsoft Corporation"},
      {"ProdName", QStringLiteral("Microsoft® Windows® Operating System")},
      {"ProdVer", "5.131.2600.1152"},
  };
  EXPECT_EQ(items, expected);
}

TEST(ReadLookupEndpoints, DefaultsAndWebAddressesOnly) {
  QTemporaryDir dir;
  SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
  const LookupEndpoints defaults = ReadLookupEndpoints(settings);
  const QUrl search(defaults.searchBase);
  const QUrl vendor(defaults.vendorBase);
  EXPECT_EQ(search.scheme(), QStringLiteral("https"));
  EXPECT_TRUE(defaults.searchBase.endsWith(QStringLiteral("/search?q=")));
  EXPECT_EQ(vendor.scheme(), QStringLiteral("https"));
  EXPECT_EQ(vendor.path(), QStringLiteral("/fwlink/events.asp"));
  EXPECT_FALSE(vendor.hasQuery());

  const struct {
    QString stored;
    QString used;  // empty: the default
  } cases[] = {
      {"https://search.example.org/search?q=", "https://search.example.org/search?q="},
      {"  http://search.example.org/search?q=\t", "http://search.example.org/search?q="},
      {"", ""},
      {"search.example.org/search?q=", ""},
      {"file:///etc/search?q=", ""},
      {"javascript:alert(1)//search?q=", ""},
      {"https:///search?q=", ""},
  };
  for (const auto& c : cases) {
    settings.SaveSetting(QStringLiteral("Lookup"), QStringLiteral("SearchBase"), c.stored);
    settings.SaveSetting(QStringLiteral("Lookup"), QStringLiteral("VendorBase"), c.stored);
    const LookupEndpoints read = ReadLookupEndpoints(settings);
    EXPECT_EQ(read.searchBase, c.used.isEmpty() ? defaults.searchBase : c.used)
        << c.stored.toStdString();
    EXPECT_EQ(read.vendorBase, c.used.isEmpty() ? defaults.vendorBase : c.used)
        << c.stored.toStdString();
  }
}

}  // namespace
}  // namespace corvane
