// Locates the shared sample files beside the repository.
#include "support/samples.h"

#include <QDir>
#include <QFileInfo>

namespace corvane::testing {

QString EvtxSamplesDir() {
  QString dir = qEnvironmentVariable("CORVANE_SAMPLES_EVTX");
  if (dir.isEmpty()) {
    dir = QStringLiteral(CORVANE_SHARED_DIR "/samples/evtx");
  }
  return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

QString MtaSamplesDir() {
  QString dir = qEnvironmentVariable("CORVANE_SAMPLES_MTA");
  if (dir.isEmpty()) {
    dir = QStringLiteral(CORVANE_SHARED_DIR "/samples/mta");
  }
  return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

}  // namespace corvane::testing
