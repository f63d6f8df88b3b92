// Shared widget helpers.
#include "widgets/dialogs.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>

namespace corvane {

// Gives windows and dialogs their shared measures and set-up: a resolution for twips conversion,
// fixed dialog flags, an estimated title bar width and a plain list. The helpers keep no state.
// The resolution falls back to 96 for a null widget, a missing screen or a reported value of zero,
// so callers can divide by it.
double LogicalDpi(const QWidget* widget) {
  const QScreen* screen = widget ? widget->screen() : nullptr;
  const double dpi = screen ? screen->logicalDotsPerInchY() : 0;
  return dpi > 0 ? dpi : 96.0;
}

void MakeFixedDialog(QDialog& dialog, const QWidget* parent) {
  // Replaces all earlier flags, and Qt hides a visible window when they change, so call this
  // before showing the dialog.
  dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  if (parent) {
    dialog.setWindowIcon(parent->windowIcon());
  }
}

int TitleBarWidth(const QWidget& window) {
  QFont font = window.font();
  font.setBold(true);  // title bars commonly draw the title in bold
  const QFontMetrics metrics(font);
  // An estimate from the font: at a height of 16 a button counts 24, so the title gets 4 * 24 + 2
  // * 16 = 128 extra pixels.
  const int button = metrics.height() + 8;
  return metrics.horizontalAdvance(window.windowTitle()) + 4 * button + 2 * metrics.height();
}

QTableWidget* NewFlatList(int rows, const QStringList& captions, QWidget* parent) {
  auto* list = new QTableWidget(rows, int(captions.size()), parent);
  list->setHorizontalHeaderLabels(captions);
  list->horizontalHeader()->setSectionsClickable(false);
  list->horizontalHeader()->setHighlightSections(false);
  list->horizontalHeader()->setStretchLastSection(true);
  list->verticalHeader()->hide();
  list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
  list->setShowGrid(false);
  list->setWordWrap(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // One stop of the Tab chain: the arrow keys move inside, Tab goes on to the next control.
  list->setTabKeyNavigation(false);
  return list;
}

}  // namespace corvane
