// The help pages' folder.
#include "lookup/helppages.h"

#include "app/buildinfo.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

QStringList HelpFolders(const QString& programFolder) {
  const QDir program(programFolder);
  return {program.filePath(QStringLiteral("help")),
          QDir::cleanPath(program.filePath(QString::fromUtf8(build::kHelpFromProgram)))};
}

QString HelpPagePath(const QString& programFolder, const QString& page) {
  for (const QString& folder : HelpFolders(programFolder)) {
    const QFileInfo file(QDir(folder).filePath(page));
    if (file.isFile()) {
      return file.filePath();
    }
  }
  return QString();
}

}  // namespace corvane
