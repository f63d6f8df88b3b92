// Finding a log's LocaleMetaData file and the LCID of the user's language.
#include "events/messages/localemetadatafile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace corvane::messages {

namespace {

// An LCID's low 10 bits name the language, the rest its country or script.
constexpr quint32 kPrimaryLanguageMask = 0x3FF;

// The entries of `dir` named `name` without regard to case, the exact spelling first.
QString FindEntry(const QDir& dir, const QString& name, QDir::Filters filters) {
  // The exact spelling is tried first and needs no listing, and it wins when the folder also holds
  // the name in other cases.
  if (QFileInfo(dir.filePath(name)).exists()) return dir.filePath(name);
  // Hidden entries are left out of a listing unless asked for. Sorting by name makes the pick the
  // same every time when two entries differ only in case.
  const QStringList entries = dir.entryList(filters | QDir::Hidden, QDir::Name);
  for (const QString& entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
  }
  // An empty path tells the caller that nothing matched.
  return QString();
}

}  // namespace

// Finds the folder beside the log, collects the files named after the log by their LCID, then
// picks the one whose language ranks best for `preferredLcid`.
QString FindLocaleMetaDataFile(const QString& evtxPath, quint32 preferredLcid) {
  const QFileInfo log(evtxPath);
  const QString folder = FindEntry(log.absoluteDir(), QStringLiteral("LocaleMetaData"), QDir::Dirs);
  if (folder.isEmpty()) return QString();
  // The log's name is everything before its last suffix (a channel's file is named like
  // "Microsoft-Windows-Setup%4Operational.evtx").
  const QString prefix = log.completeBaseName() + QLatin1Char('_');
  // Ordered by LCID, so that files of equal rank are settled by the lowest number.
  std::map<quint32, QString> byLcid;
  const QDir dir(folder);
  for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
    if (!entry.startsWith(prefix, Qt::CaseInsensitive) ||
        !entry.endsWith(QStringLiteral(".MTA"), Qt::CaseInsensitive)) {
      continue;
    }
    // What is left between prefix and suffix: "System_1033.MTA" gives "1033". The two cannot
    // overlap, since the prefix ends in '_', which ".MTA" does not contain, so there are always
    // four characters to chop.
    const QStringView digits = QStringView(entry).sliced(prefix.size()).chopped(4);
    bool ok = false;
    const quint32 lcid = digits.toUInt(&ok);
    // The check of the first character turns away a signed number such as "+1033". A second file
    // with the same LCID, say one with a leading zero, is ignored, because emplace keeps the
    // first.
    if (ok && !digits.isEmpty() && digits.front().isDigit()) byLcid.emplace(lcid, entry);
  }
  // Lower is better. With 3079 (0xC07) preferred and files for 1031 (0x407) and 1033 (0x409), the
  // low 10 bits are 7, 7 and 9: 1031 ranks 1, 1033 ranks 2, and the German file is taken.
  const auto rank = [preferredLcid](quint32 lcid) {
    if (lcid == preferredLcid) return 0;
    if ((lcid & kPrimaryLanguageMask) == (preferredLcid & kPrimaryLanguageMask)) return 1;
    return lcid == kLcidEnglishUnitedStates ? 2 : 3;
  };
  // min_element gives the first of equal ranks, which in this map is the lowest LCID.
  const auto best =
      std::min_element(byLcid.begin(), byLcid.end(),
                       [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  return best == byLcid.end() ? QString() : dir.filePath(best->second);
}

// Walks the table from the top and takes the first row that fits the locale's language and
// territory.
quint32 LcidOfLocale(const QLocale& locale) {
  struct Known {
    QLocale::Language language;
    QLocale::Territory territory;  // AnyTerritory: the language's usual one
    quint32 lcid;
  };
  // The first fit wins, so a language's rows for single territories must stand before its
  // AnyTerritory row, which would otherwise hide them. German in Austria gives 3079, while German
  // in Liechtenstein passes both territory rows and gives 1031.
  static const Known kKnown[] = {
      {QLocale::English, QLocale::UnitedStates, 1033},
      {QLocale::English, QLocale::UnitedKingdom, 2057},
      {QLocale::English, QLocale::AnyTerritory, 1033},
      {QLocale::German, QLocale::Austria, 3079},
      {QLocale::German, QLocale::Switzerland, 2055},
      {QLocale::German, QLocale::AnyTerritory, 1031},
      {QLocale::French, QLocale::Canada, 3084},
      {QLocale::French, QLocale::AnyTerritory, 1036},
      {QLocale::Spanish, QLocale::Mexico, 2058},
      {QLocale::Spanish, QLocale::AnyTerritory, 3082},
      {QLocale::Italian, QLocale::AnyTerritory, 1040},
      {QLocale::Portuguese, QLocale::Brazil, 1046},
      {QLocale::Portuguese, QLocale::AnyTerritory, 2070},
      {QLocale::Dutch, QLocale::AnyTerritory, 1043},
      {QLocale::Danish, QLocale::AnyTerritory, 1030},
      {QLocale::Swedish, QLocale::AnyTerritory, 1053},
      {QLocale::NorwegianBokmal, QLocale::AnyTerritory, 1044},
      {QLocale::Finnish, QLocale::AnyTerritory, 1035},
      {QLocale::Polish, QLocale::AnyTerritory, 1045},
      {QLocale::Czech, QLocale::AnyTerritory, 1029},
      {QLocale::Slovak, QLocale::AnyTerritory, 1051},
      {QLocale::Hungarian, QLocale::AnyTerritory, 1038},
      {QLocale::Romanian, QLocale::AnyTerritory, 1048},
      {QLocale::Bulgarian, QLocale::AnyTerritory, 1026},
      {QLocale::Croatian, QLocale::AnyTerritory, 1050},
      {QLocale::Slovenian, QLocale::AnyTerritory, 1060},
      {QLocale::Serbian, QLocale::AnyTerritory, 9242},
      {QLocale::Greek, QLocale::AnyTerritory, 1032},
      {QLocale::Turkish, QLocale::AnyTerritory, 1055},
      {QLocale::Russian, QLocale::AnyTerritory, 1049},
      {QLocale::Ukrainian, QLocale::AnyTerritory, 1058},
      {QLocale::Estonian, QLocale::AnyTerritory, 1061},
      {QLocale::Latvian, QLocale::AnyTerritory, 1062},
      {QLocale::Lithuanian, QLocale::AnyTerritory, 1063},
      {QLocale::Hebrew, QLocale::AnyTerritory, 1037},
      {QLocale::Arabic, QLocale::AnyTerritory, 1025},
      {QLocale::Thai, QLocale::AnyTerritory, 1054},
      {QLocale::Japanese, QLocale::AnyTerritory, 1041},
      {QLocale::Korean, QLocale::AnyTerritory, 1042},
      {QLocale::Chinese, QLocale::Taiwan, 1028},
      {QLocale::Chinese, QLocale::HongKong, 3076},
      {QLocale::Chinese, QLocale::AnyTerritory, 2052},
  };
  for (const Known& known : kKnown) {
    if (known.language == locale.language() &&
        (known.territory == QLocale::AnyTerritory || known.territory == locale.territory())) {
      return known.lcid;
    }
  }
  return kLcidEnglishUnitedStates;
}

}  // namespace corvane::messages
