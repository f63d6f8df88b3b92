// The table of Windows language ids and names: the display languages of Windows releases.
#include "languageids.h"

namespace corvane::messages {

namespace {

// One table row; both lookups scan the rows linearly from the top, so row order decides which
// region stands for a whole language.
struct Language {
  const char* name;
  // A LANGID keeps the language in its low 10 bits and the region above: 0x0407 and 0x0807 are
  // both language 0x07, with regions 1 and 2.
  quint16 id;
};

// The first entry of each language is its main region.
constexpr Language kLanguages[] = {
    {"ar-SA", 0x0401}, {"bg-BG", 0x0402}, {"ca-ES", 0x0403}, {"zh-TW", 0x0404},
    {"zh-CN", 0x0804}, {"zh-HK", 0x0c04}, {"cs-CZ", 0x0405}, {"da-DK", 0x0406},
    {"de-DE", 0x0407}, {"de-CH", 0x0807}, {"de-AT", 0x0c07}, {"el-GR", 0x0408},
    {"en-US", 0x0409}, {"en-GB", 0x0809}, {"en-AU", 0x0c09}, {"en-CA", 0x1009},
    {"en-IN", 0x4009}, {"es-ES", 0x0c0a}, {"es-MX", 0x080a}, {"fi-FI", 0x040b},
    {"fr-FR", 0x040c}, {"fr-BE", 0x080c}, {"fr-CA", 0x0c0c}, {"fr-CH", 0x100c},
    {"he-IL", 0x040d}, {"hu-HU", 0x040e}, {"is-IS", 0x040f}, {"it-IT", 0x0410},
    {"ja-JP", 0x0411}, {"ko-KR", 0x0412}, {"nl-NL", 0x0413}, {"nl-BE", 0x0813},
    {"nb-NO", 0x0414}, {"pl-PL", 0x0415}, {"pt-BR", 0x0416}, {"pt-PT", 0x0816},
    {"ro-RO", 0x0418}, {"ru-RU", 0x0419}, {"hr-HR", 0x041a}, {"sr-Latn-RS", 0x241a},
    {"sk-SK", 0x041b}, {"sq-AL", 0x041c}, {"sv-SE", 0x041d}, {"th-TH", 0x041e},
    {"tr-TR", 0x041f}, {"id-ID", 0x0421}, {"uk-UA", 0x0422}, {"sl-SI", 0x0424},
    {"et-EE", 0x0425}, {"lv-LV", 0x0426}, {"lt-LT", 0x0427}, {"vi-VN", 0x042a},
    {"eu-ES", 0x042d}, {"hi-IN", 0x0439}, {"ms-MY", 0x043e}, {"kk-KZ", 0x043f},
    {"gl-ES", 0x0456},
};

}  // namespace

quint16 WindowsLanguageId(QStringView name) {
  QString wanted = name.toString();
  wanted.replace(u'_', u'-');
  const qsizetype dash = wanted.indexOf(u'-');
  // A view into `wanted`, which must therefore stay unchanged from here on.
  const QStringView primary = dash < 0 ? QStringView(wanted) : QStringView(wanted).left(dash);
  quint16 sameLanguage = 0;
  for (const Language& language : kLanguages) {
    const QLatin1StringView known(language.name);
    // An exact match wins even after a fallback was noted: "de_AT" passes de-DE first but still
    // returns 0x0c07.
    if (wanted.compare(known, Qt::CaseInsensitive) == 0) {
      return language.id;
    }
    // Only the first row of the language is kept, so "zh-SG" gives zh-TW's 0x0404. The size test
    // keeps at() in range, and the dash test stops "f" from matching "fi-FI".
    if (sameLanguage == 0 && !primary.isEmpty() && known.size() > primary.size() &&
        known.at(primary.size()) == QLatin1Char('-') &&
        known.startsWith(primary, Qt::CaseInsensitive)) {
      sameLanguage = language.id;
    }
  }
  return sameLanguage;
}

// Compares the whole id, with no fallback to another region; 0 is in no row, so an unknown
// language's id gives a null string.
QString WindowsLanguageName(quint16 id) {
  for (const Language& language : kLanguages) {
    if (language.id == id) {
      return QString::fromLatin1(language.name);
    }
  }
  return QString();
}

}  // namespace corvane::messages
