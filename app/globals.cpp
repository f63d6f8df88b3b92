// Start-up values of the shared state.
#include "app/globals.h"

namespace corvane {

void SetGlobalDefaults(Globals& globals) {
  globals.targetComputer = QStringLiteral(".");
  globals.dateFilterOn = false;
  globals.filterClause.clear();
  globals.messagePaneHeight = 1600;
  globals.splitterDragY = kNoSplitterDrag;
}

}  // namespace corvane
