// The choice of a log's LocaleMetaData file: `LocaleMetaData/<name>_<LCID>.MTA` beside
// `<name>.evtx`, in the user's language if there is one, else in a language like it, else in
// US English (1033), else in any. Names match without regard to case, as they did on the
// Windows computer the files were copied from.
#pragma once

#include <QLocale>
#include <QString>

namespace corvane::messages {

inline constexpr quint32 kLcidEnglishUnitedStates = 1033;

// The path of the LocaleMetaData file to read for the log at `evtxPath`, preferring
// `preferredLcid`; empty when the log has none beside it.
QString FindLocaleMetaDataFile(const QString& evtxPath, quint32 preferredLcid);

// The Windows language identifier (LCID) of a locale, for the languages Windows ships; 1033
// for one it does not know.
quint32 LcidOfLocale(const QLocale& locale);

}  // namespace corvane::messages
