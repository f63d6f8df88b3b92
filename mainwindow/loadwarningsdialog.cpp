// The Load Warnings window over the rows its core half makes.
#include "mainwindow/loadwarningsdialog.h"

#include "widgets/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvane {

LoadWarningsDialog::LoadWarningsDialog(const std::vector<LoadWarningRow>& rows, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmLoadWarnings"));
  setWindowTitle(QStringLiteral("Load Warnings"));
  if (parent) {
    setWindowIcon(parent->windowIcon());
  }
  auto* intro = new QLabel(
      QStringLiteral("These parts of the logs could not be read and were skipped. Every other "
                     "event was read; reports list only the events read."),
      this);
  intro->setWordWrap(true);
  m_list = NewFlatList(int(rows.size()), kLoadWarningCaptions, this);
  m_list->setObjectName(QStringLiteral("lvLoadWarnings"));
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setWordWrap(false);
  for (int r = 0; r < int(rows.size()); ++r) {
    const LoadWarningRow& row = rows[size_t(r)];
    const QString cells[] = {row.file, row.chunk, row.offset, row.skipped, row.recordsLost};
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setToolTip(cells[c]);
      if (c == 1 || c == 2 || c == 4) {
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      }
      m_list->setItem(r, c, item);
    }
  }
  m_list->resizeColumnsToContents();
  // A long path must not take the room of what was skipped: it is cut, its tool tip whole.
  const int em = fontMetrics().averageCharWidth();
  m_list->setColumnWidth(0, std::min(m_list->columnWidth(0), 30 * em));
  m_list->horizontalHeader()->setStretchLastSection(false);
  m_list->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("cmdCopy"));
  connect(copy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(Text()); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(m_list, 1);
  layout->addWidget(buttons);
  QSize size(std::max(sizeHint().width(), 150 * em), 24 * fontMetrics().height());
  // Never wider or taller than the screen it opens on (a large scale factor on a small screen):
  // the list scrolls and the intro wraps instead of leaving the buttons off the screen.
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QSize room = screen->availableGeometry().size();
    size = size.boundedTo(QSize(room.width() * 9 / 10, room.height() * 9 / 10));
  }
  resize(size);
}

QString LoadWarningsDialog::Text() const {
  QString text = kLoadWarningCaptions.join(u'\t') + u'\n';
  for (int r = 0; r < m_list->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < m_list->columnCount(); ++c) {
      cells.append(m_list->item(r, c)->text());
    }
    text += cells.join(u'\t') + u'\n';
  }
  return text;
}

}  // namespace corvane
