// The program's version.
#include "lookup/programversion.h"

#include "app/buildinfo.h"

namespace corvane {

ProgramVersion CorvaneVersion() {
  return {build::kVersionMajor, build::kVersionMinor, build::kVersionRevision};
}

QString VersionText(const ProgramVersion& version) {
  QString text = QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
  if (version.revision > 0) {
    text += QStringLiteral(".%1").arg(version.revision);
  }
  return text;
}

QString AboutLine(const ProgramVersion& version) {
  return QStringLiteral("Corvane ") + VersionText(version);
}

}  // namespace corvane
