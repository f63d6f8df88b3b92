// Windows language ids (LANGID/LCID numbers such as 0x0407) and the names Windows gives the
// same languages ("de-DE", the names of the language folders beside a DLL), for the languages
// Windows ships in: what PeResources::Find is given for the user's language, and what names
// the .mui folders to try.
//
//   const quint16 user = WindowsLanguageId(QLocale().name());   // "de_DE" -> 0x0407
//   const QString folder = WindowsLanguageName(user);           // "de-DE"
#pragma once

#include <QString>
#include <QStringView>

namespace corvane::messages {

// The id of a language name ("de-DE" or "de_DE", without regard to case); for a region the
// table lacks, the id of the same language's main region ("de-LU" -> 0x0407); 0 when the
// language is unknown.
quint16 WindowsLanguageId(QStringView name);

// The name of a language id; empty when unknown.
QString WindowsLanguageName(quint16 id);

}  // namespace corvane::messages
