// The program's icon.
#include "app/programicon.h"

namespace corvane {

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/corvane-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace corvane
