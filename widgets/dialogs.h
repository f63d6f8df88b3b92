// Small pieces the windows and dialogs share: the screen resolution twips are converted at, and
// the two-column report-style list with flat headers.
#pragma once

#include <QStringList>

class QDialog;
class QTableWidget;
class QWidget;

namespace corvane {

// The logical resolution of the screen the widget (or, before it is shown, its parent) is on;
// 96 where none is known.
double LogicalDpi(const QWidget* widget);

// A dialog of fixed size with a title and a close button, with its parent's icon.
void MakeFixedDialog(QDialog& dialog, const QWidget* parent);

// About how wide a window must be for its title bar to show its whole title beside the icon
// and the buttons window managers put there: a short dialog is widened to it.
int TitleBarWidth(const QWidget& window);

// A list of `rows` rows under the given column captions: whole rows selected one at a time, the
// headers flat (not push buttons), no grid, no row numbers, one stop of the Tab chain.
QTableWidget* NewFlatList(int rows, const QStringList& captions, QWidget* parent);

}  // namespace corvane
