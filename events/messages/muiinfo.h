// MuiInfo: the MUI resource (the resource configuration data Windows' resource loader reads)
// of a language-neutral file or of one of its .mui language files: which kind of file it is,
// its language, and the language to fall back to.
//
//   if (const ResourceItem* item = pe.Find(ResourceName(kMuiType), 0)) {
//     Result<MuiInfo> mui = MuiInfo::Parse(item->data, fileName);
//   }
//
// And the order in which a DLL's language folders (`<dir>/<language>/<name>.mui`) are tried.
#pragma once

#include "events/source/result.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace corvane::messages {

struct MuiInfo {
  static constexpr quint32 kSignature = 0xfecdfecd;

  // The file type as stored: 0x11 for a language-neutral main file, 0x12 for a language file
  // (the low bits; the high bits are kept as read).
  quint32 fileType = 0;
  QString language;                      // "de-DE"; empty in a language-neutral main file
  QString ultimateFallbackLanguage;      // "en-US"; empty when the file names none
  quint32 ultimateFallbackLocation = 0;  // 1: in the main file, 2: in a language file

  bool isLanguageNeutralMain() const { return (fileType & 0xf) == 0x1; }
  bool isLanguageFile() const { return (fileType & 0xf) == 0x2; }

  // DamagedData when the bytes are no MUI resource; a string outside them is left empty
  // rather than failing the whole, as the loader reads what it can.
  static Result<MuiInfo> Parse(QByteArrayView data, const QString& fileName);
};

// `available` language folder names ("de-DE", "en-US", ...) in the order a description is
// looked for: `userLanguage`, then another of its primary language, then `fallback` (the
// file's ultimate fallback, en-US when it names none), then English, then the rest as given.
// Names compare without regard to case.
QStringList PreferredLanguageNames(QStringList available, const QString& userLanguage,
                                   const QString& fallback = QString());

}  // namespace corvane::messages
