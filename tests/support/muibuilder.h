// BuildMuiResource: the bytes of a MUI resource (the resource configuration data that ties a
// language-neutral file to its .mui language files), which windres embeds as a named resource.
#pragma once

#include <QByteArray>
#include <QString>

namespace corvane::testing {

// `fileType` 0x11 for the language-neutral main file, 0x12 for a language file.
QByteArray BuildMuiResource(quint32 fileType, const QString& language,
                            const QString& ultimateFallbackLanguage);

}  // namespace corvane::testing
