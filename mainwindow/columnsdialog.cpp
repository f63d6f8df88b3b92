// The column chooser dialog.
#include "mainwindow/columnsdialog.h"

#include "events/fieldcatalogue.h"
#include "widgets/dialogs.h"
#include "widgets/twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace corvane {

ColumnsDialog::ColumnsDialog(ColumnChooser chooser, QWidget* parent)
    : QDialog(parent), m_chooser(std::move(chooser)) {
  setObjectName(QStringLiteral("frmColumns"));
  setWindowTitle(QStringLiteral("Choose Columns Headers"));
  MakeFixedDialog(*this, parent);
  const double dpi = LogicalDpi(this);
  const auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
  const auto place = [&](QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
  };
  setFixedSize(px(6120), px(3360));

  auto* available = new QLabel(QStringLiteral("Available Columns:"), this);
  place(available, 240, 240, 1575, 255);
  m_lstNo = new QListWidget(this);
  m_lstNo->setObjectName(QStringLiteral("lstNo"));
  m_lstNo->setSelectionMode(QAbstractItemView::ExtendedSelection);
  place(m_lstNo, 240, 480, 1695, 2205);
  // The data names of a large log run to hundreds: a search narrows the list.
  m_txtSearch = new QLineEdit(this);
  m_txtSearch->setObjectName(QStringLiteral("txtSearch"));
  m_txtSearch->setPlaceholderText(QStringLiteral("Search columns"));
  m_txtSearch->setClearButtonEnabled(true);
  place(m_txtSearch, 240, 2880, 1695, 375);
  auto* add = new QPushButton(QStringLiteral("Add ->"), this);
  add->setObjectName(QStringLiteral("cmdAdd"));
  place(add, 2040, 960, 975, 375);
  auto* remove = new QPushButton(QStringLiteral("<- Remove"), this);
  remove->setObjectName(QStringLiteral("cmdRemove"));
  place(remove, 2040, 1440, 975, 375);
  auto* current = new QLabel(QStringLiteral("Current Columns:"), this);
  place(current, 3120, 240, 1575, 255);
  m_lstYes = new QListWidget(this);
  m_lstYes->setObjectName(QStringLiteral("lstYes"));
  m_lstYes->setSelectionMode(QAbstractItemView::ExtendedSelection);
  place(m_lstYes, 3120, 480, 1695, 2205);
  m_cmdMoveUp = new QPushButton(QStringLiteral("Move Up"), this);
  m_cmdMoveUp->setObjectName(QStringLiteral("cmdMoveUp"));
  place(m_cmdMoveUp, 4920, 480, 1095, 375);
  m_cmdMoveDown = new QPushButton(QStringLiteral("Move Down"), this);
  m_cmdMoveDown->setObjectName(QStringLiteral("cmdMoveDown"));
  place(m_cmdMoveDown, 4920, 960, 1095, 375);
  m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
  m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
  m_cmdOK->setDefault(true);
  place(m_cmdOK, 3000, 2880, 1455, 375);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  place(cancel, 4560, 2880, 1455, 375);

  // The design's places where the captions fit; wider where a caption or a field name in the
  // lists needs more at the font in use, the columns of controls moved right by the growth.
  {
    int widest = 0;
    for (FieldId field = 1; field <= kFieldCount; ++field) {
      widest = std::max(widest, m_lstNo->fontMetrics().horizontalAdvance(FieldCaption(field)));
    }
    // Data names too, up to a width that keeps the dialog on a screen at twice the scale: a
    // longer one scrolls.
    const auto data = [&](const std::vector<ColumnChooser::Item>& items) {
      for (const ColumnChooser::Item& item : items) {
        widest = std::max(
            widest, std::min(px(2400), m_lstNo->fontMetrics().horizontalAdvance(item.caption)));
      }
    };
    data(m_chooser.available());
    data(m_chooser.current());
    const int listNeed = widest + 2 * m_lstNo->frameWidth() +
                         style()->pixelMetric(QStyle::PM_ScrollBarExtent) + px(180);
    const auto hint = [](QWidget* w) { return w->sizeHint().width(); };
    const int gap = px(105);
    const int a = std::max({px(1695), hint(available), listNeed});
    const int b = std::max({px(975), hint(add), hint(remove)});
    const int c = std::max({px(1695), hint(current), listNeed});
    const int d = std::max({px(1095), hint(m_cmdMoveUp), hint(m_cmdMoveDown)});
    const int aLeft = px(240), bLeft = aLeft + a + gap, cLeft = bLeft + b + gap,
              dLeft = cLeft + c + gap, width = dLeft + d + gap;
    const auto move = [](QWidget* w, int left, int wide) {
      w->setGeometry(left, w->y(), wide, w->height());
    };
    move(available, aLeft, a);
    move(m_lstNo, aLeft, a);
    move(m_txtSearch, aLeft, a);
    move(add, bLeft, b);
    move(remove, bLeft, b);
    move(current, cLeft, c);
    move(m_lstYes, cLeft, c);
    move(m_cmdMoveUp, dLeft, d);
    move(m_cmdMoveDown, dLeft, d);
    const int ok = std::max({px(1455), hint(m_cmdOK), hint(cancel)});
    move(cancel, width - gap - ok, ok);
    move(m_cmdOK, width - gap - ok - gap - ok, ok);
    setFixedSize(std::max({px(6120), width, TitleBarWidth(*this)}), px(3360));
  }

  connect(add, &QPushButton::clicked, this, &ColumnsDialog::Add);
  connect(remove, &QPushButton::clicked, this, &ColumnsDialog::Remove);
  connect(m_lstNo, &QListWidget::itemDoubleClicked, this, &ColumnsDialog::Add);
  connect(m_lstYes, &QListWidget::itemDoubleClicked, this, &ColumnsDialog::Remove);
  connect(m_cmdMoveUp, &QPushButton::clicked, this, &ColumnsDialog::MoveUp);
  connect(m_cmdMoveDown, &QPushButton::clicked, this, &ColumnsDialog::MoveDown);
  connect(m_txtSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
    ReadSelections();
    m_chooser.SetAvailableFilter(text);
    Refresh();
  });
  connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Refresh();
}

void ColumnsDialog::ReadSelections() {
  for (int i = 0; i < m_lstNo->count(); ++i) {
    m_chooser.SelectAvailable(i, m_lstNo->item(i)->isSelected());
  }
  for (int i = 0; i < m_lstYes->count(); ++i) {
    m_chooser.SelectCurrent(i, m_lstYes->item(i)->isSelected());
  }
}

void ColumnsDialog::Refresh() {
  const auto fill = [](QListWidget* list, const std::vector<ColumnChooser::Item>& items) {
    list->clear();
    for (const ColumnChooser::Item& item : items) {
      auto* row = new QListWidgetItem(item.caption, list);
      row->setSelected(item.selected);
    }
  };
  fill(m_lstNo, m_chooser.available());
  for (int i = 0; i < m_lstNo->count(); ++i) {
    m_lstNo->item(i)->setHidden(!m_chooser.IsAvailableShown(i));
  }
  fill(m_lstYes, m_chooser.current());
  m_cmdOK->setEnabled(m_chooser.buttonsEnabled());
  m_cmdMoveUp->setEnabled(m_chooser.buttonsEnabled());
  m_cmdMoveDown->setEnabled(m_chooser.buttonsEnabled());
}

void ColumnsDialog::Add() {
  ReadSelections();
  m_chooser.Add();
  Refresh();
}

void ColumnsDialog::Remove() {
  ReadSelections();
  m_chooser.Remove();
  Refresh();
}

void ColumnsDialog::MoveUp() {
  ReadSelections();
  m_chooser.MoveUp();
  Refresh();
}

void ColumnsDialog::MoveDown() {
  ReadSelections();
  m_chooser.MoveDown();
  Refresh();
}

}  // namespace corvane
