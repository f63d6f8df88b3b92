// The filter dialog: the form's controls, each input selecting its own kind, and OK.
#include "filter/filterdialog.h"

#include "widgets/dialogs.h"
#include "widgets/twips.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace corvane {
namespace {

// Edits a custom row's value: says when an edit begins, and hands each keystroke to the list at
// once, so OK always reads what is typed, an edit still open included.
class ValueDelegate : public QStyledItemDelegate {
 public:
  ValueDelegate(std::function<void()> onEditBegins, std::function<QStringList(int row)> offered,
                QObject* parent)
      : QStyledItemDelegate(parent),
        m_onEditBegins(std::move(onEditBegins)),
        m_offered(std::move(offered)) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    m_onEditBegins();
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setFrame(true);  // the value being typed shows where it is
      auto* self = const_cast<ValueDelegate*>(this);
      connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
      // A data name's row offers the values its events hold most often, all of them at once.
      const QStringList values = m_offered(index.row());
      if (!values.isEmpty()) {
        auto* completer = new QCompleter(new QStringListModel(values, line), line);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setFilterMode(Qt::MatchContains);
        completer->setMaxVisibleItems(12);
        line->setCompleter(completer);
        connect(completer, qOverload<const QString&>(&QCompleter::activated), self,
                [self, line] { emit self->commitData(line); });
        QTimer::singleShot(0, line, [completer, line, values] {
          if (!line->hasFocus()) return;
          // The values are read whole: the list is as wide as the longest asks, within reason.
          int widest = line->width();
          for (const QString& value : values) {
            widest = std::max(widest, line->fontMetrics().horizontalAdvance(value) + 40);
          }
          completer->popup()->setMinimumWidth(std::min(widest, line->width() * 3));
          completer->complete();
        });
      }
    }
    return editor;
  }

 protected:
  // Tab in a value ends the edit and leaves the list for the next control (OK, Cancel), as Tab
  // does from the list itself; the arrow keys move between the rows.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        QWidget* list = editor->parentWidget() ? editor->parentWidget()->parentWidget() : nullptr;
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (list) {
          QCoreApplication::postEvent(
              list, new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers()));
        }
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  std::function<void()> m_onEditBegins;
  std::function<QStringList(int row)> m_offered;
};

// A red that reads on the window's background, light or dark.
QColor ReasonColour(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() >= 128 ? QColor(0xb0, 0x00, 0x20)
                                                            : QColor(0xff, 0x8a, 0x80);
}

}  // namespace

FilterDialog::FilterDialog(FilterForm form, const Globals& current, QWidget* parent)
    : QDialog(parent), m_form(std::move(form)), m_current(current) {
  setObjectName(QStringLiteral("frmFilter"));
  setWindowTitle(QStringLiteral("Filter"));
  MakeFixedDialog(*this, parent);
  const double dpi = LogicalDpi(parent ? parent : this);
  const auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
  constexpr int kOptionLeft = 120;
  constexpr int kOptionWidth = 2235;
  constexpr int kInputLeft = 2400;
  constexpr int kInputWidth = 2025;
  constexpr int kRow = 315;
  static const char* const kCaptions[] = {
      "Filter by free text:", "Filter by recent events:", "Filter by date range",
      "Custom Filter:",       "Filter by event type:",    "Filter by event source:"};
  static constexpr int kTops[] = {240, 1680, 2160, 3360, 1200, 720};
  auto* group = new QButtonGroup(this);
  int widest = 0;
  for (int i = 0; i < 6; ++i) {
    m_options[i] = new QRadioButton(QString::fromLatin1(kCaptions[i]), this);
    m_options[i]->setObjectName(QStringLiteral("optFilter%1").arg(i));
    group->addButton(m_options[i], i);
    widest = std::max(widest, m_options[i]->sizeHint().width());
  }
  // Where the font needs more room for the captions than the design gives them, everything to
  // their right moves over and the dialog grows by as much, so no caption is cut.
  const int extra = std::max(0, widest - px(kOptionWidth));
  const auto place = [&](QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left) + (left >= kInputLeft ? extra : 0), px(top), px(width), px(height));
  };
  setFixedSize(px(4545) + extra, px(5745));
  for (int i = 0; i < 6; ++i) {
    place(m_options[i], kOptionLeft, kTops[i], kOptionWidth, kRow);
    m_options[i]->resize(px(kOptionWidth) + extra, m_options[i]->height());
  }
  connect(group, &QButtonGroup::idClicked, this, [this](int id) {
    m_form.SelectKind(FilterKind(id));
    ShowReason();
  });

  m_txtFreeSearch = new QLineEdit(this);
  m_txtFreeSearch->setObjectName(QStringLiteral("txtFreeSearch"));
  place(m_txtFreeSearch, kInputLeft, 240, kInputWidth, kRow);

  m_cmbSource = new QComboBox(this);
  m_cmbSource->setObjectName(QStringLiteral("cmbSource"));
  m_cmbSource->addItems(m_form.sources());
  // Source names are long; the open list shows them whole.
  m_cmbSource->view()->setMinimumWidth(m_cmbSource->view()->sizeHintForColumn(0) + 24);
  place(m_cmbSource, kInputLeft, 720, kInputWidth, kRow);

  m_cmbType = new QComboBox(this);
  m_cmbType->setObjectName(QStringLiteral("cmbType"));
  m_cmbType->addItems(FilterForm::TypeItems());
  place(m_cmbType, kInputLeft, 1200, kInputWidth, kRow);

  m_cmbRecent = new QComboBox(this);
  m_cmbRecent->setObjectName(QStringLiteral("cmbRecent"));
  m_cmbRecent->addItems(FilterForm::RecentItems());
  place(m_cmbRecent, kInputLeft, 1680, kInputWidth, kRow);

  auto* from = new QLabel(QStringLiteral("From:"), this);
  place(from, 480, 2520, 735, kRow);
  m_txtStart = new QLineEdit(this);
  m_txtStart->setObjectName(QStringLiteral("txtStart"));
  place(m_txtStart, kInputLeft, 2520, kInputWidth, kRow);
  auto* to = new QLabel(QStringLiteral("To:"), this);
  place(to, 480, 2880, 735, kRow);
  m_txtEnd = new QLineEdit(this);
  m_txtEnd->setObjectName(QStringLiteral("txtEnd"));
  place(m_txtEnd, kInputLeft, 2880, kInputWidth, kRow);
  from->setBuddy(m_txtStart);
  to->setBuddy(m_txtEnd);

  m_lvFilter = NewFlatList(int(m_form.customRows().size()),
                           {QStringLiteral("Filter Value"), QStringLiteral("Field")}, this);
  m_lvFilter->setObjectName(QStringLiteral("lvFilter"));
  {
    const QLineEdit framed;  // rows as tall as the framed editor of a value
    m_lvFilter->verticalHeader()->setDefaultSectionSize(
        std::max(m_lvFilter->verticalHeader()->defaultSectionSize(), framed.sizeHint().height()));
  }
  m_lvFilter->setEditTriggers(QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  m_lvFilter->setItemDelegateForColumn(
      0, new ValueDelegate(
             [this] {
               m_options[size_t(FilterKind::Custom)]->setChecked(true);
               m_form.BeginCustomEdit();
               ShowReason();
             },
             [this](int row) { return m_form.OfferedValues(row); }, m_lvFilter));
  for (int row = 0; row < int(m_form.customRows().size()); ++row) {
    m_lvFilter->setItem(row, 0, new QTableWidgetItem());
    auto* field = new QTableWidgetItem(m_form.customRows()[size_t(row)].caption);
    field->setFlags(field->flags() & ~Qt::ItemIsEditable);
    field->setToolTip(field->text());  // a long data name is cut short in its column
    m_lvFilter->setItem(row, 1, field);
  }
  place(m_lvFilter, 240, 3720, 4095, 1455);
  m_lvFilter->resize(m_lvFilter->width() + extra, m_lvFilter->height());
  m_lvFilter->setColumnWidth(0, px(1935));
  // A click starts editing the value of the row clicked, whichever column it falls in.
  connect(m_lvFilter, &QTableWidget::cellClicked, this,
          [this](int row, int) { m_lvFilter->editItem(m_lvFilter->item(row, 0)); });
  connect(m_lvFilter, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() != 0) return;
    m_form.SetCustomValue(item->row(), item->text());
    ShowReason();
  });

  m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
  m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
  m_cmdOK->setDefault(true);
  place(m_cmdOK, 1920, 5280, 1215, 375);
  m_cmdOK->move(m_cmdOK->x() + extra, m_cmdOK->y());
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  place(cancel, 3240, 5280, 1215, 375);
  connect(m_cmdOK, &QPushButton::clicked, this, &FilterDialog::PressOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  m_lblReason = new QLabel(this);
  m_lblReason->setObjectName(QStringLiteral("lblReason"));
  m_lblReason->setWordWrap(true);
  QPalette palette = m_lblReason->palette();
  palette.setColor(QPalette::WindowText, ReasonColour(palette));
  m_lblReason->setPalette(palette);
  m_lblReason->hide();

  // The opening: the first item of each list, then the free-text kind, last, because choosing a
  // list's item selects that list's kind. Inputs select their kinds from here on.
  m_cmbRecent->setCurrentIndex(0);
  m_cmbType->setCurrentIndex(0);
  if (m_cmbSource->count() > 0) m_cmbSource->setCurrentIndex(0);
  connect(m_txtFreeSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_form.SetFreeText(text);
    ShowKind();
  });
  connect(m_cmbRecent, &QComboBox::activated, this, [this](int item) {
    m_form.ChooseRecent(item);
    ShowKind();
  });
  connect(m_txtStart, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_form.SetStartText(text);
    ShowKind();
  });
  connect(m_txtEnd, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_form.SetEndText(text);
    ShowKind();
  });
  connect(m_cmbType, &QComboBox::activated, this, [this](int item) {
    m_form.ChooseType(item);
    ShowKind();
  });
  connect(m_cmbSource, &QComboBox::activated, this, [this](int item) {
    m_form.ChooseSource(item);
    ShowKind();
  });
  m_form.SelectKind(FilterKind::FreeText);
  ShowKind();
  m_txtFreeSearch->setFocus();
}

void FilterDialog::ShowKind() {
  m_options[size_t(m_form.kind())]->setChecked(true);
  ShowReason();
}

// The design leaves a band free beside the options of the date range and the custom list,
// between the rows above and below: the reason fits there without moving a control. The free
// text has none beside it; its reason goes left of the buttons, under everything else.
QRect FilterDialog::ReasonBand(FilterInput input) const {
  const int gap = std::max(2, m_cmdOK->height() / 8);
  const auto besideOption = [&](FilterKind kind, const QWidget* above, const QWidget* below) {
    const QRadioButton* option = m_options[size_t(kind)];
    const int left = std::min(m_txtStart->x(), option->x() + option->sizeHint().width() + gap);
    const int top = above->geometry().bottom() + 1 + gap;
    return QRect(left, top, width() - m_options[0]->x() - left, below->y() - gap - top);
  };
  switch (input) {
    case FilterInput::Start:
    case FilterInput::End:
      return besideOption(FilterKind::DateRange, m_cmbRecent, m_txtStart);
    case FilterInput::CustomValue:
      return besideOption(FilterKind::Custom, m_txtEnd, m_lvFilter);
    case FilterInput::FreeText:
      break;
  }
  const int left = m_options[0]->x();
  const int top = m_lvFilter->geometry().bottom() + 1 + gap;
  return QRect(left, top, m_cmdOK->x() - gap - left, height() - gap - top);
}

void FilterDialog::ShowReason() {
  const std::optional<FilterRefusal>& refusal = m_form.refusal();
  if (!refusal) {
    m_lblReason->hide();
    return;
  }
  const QRect band = ReasonBand(refusal->input);
  // A smaller font where a large one would need more lines than the band holds, so the reason
  // is never cut.
  QFont font = this->font();
  const qreal fullSize = font.pointSizeF();
  for (;;) {
    const QRect needed = QFontMetrics(font).boundingRect(
        QRect(0, 0, band.width(), 10 * band.height()), Qt::TextWordWrap, refusal->reason);
    if (needed.height() <= band.height() || font.pointSizeF() <= 0.7 * fullSize) break;
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  m_lblReason->setFont(font);
  m_lblReason->setText(refusal->reason);
  m_lblReason->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_lblReason->setGeometry(band);
  m_lblReason->show();
  m_lblReason->raise();
}

void FilterDialog::FocusRefusedInput() {
  const std::optional<FilterRefusal>& refusal = m_form.refusal();
  if (!refusal) return;
  QLineEdit* box = nullptr;
  switch (refusal->input) {
    case FilterInput::FreeText:
      box = m_txtFreeSearch;
      break;
    case FilterInput::Start:
      box = m_txtStart;
      break;
    case FilterInput::End:
      box = m_txtEnd;
      break;
    case FilterInput::CustomValue:
      m_lvFilter->setFocus();
      if (refusal->customRow >= 0) {
        m_lvFilter->setCurrentCell(refusal->customRow, 0);
        m_lvFilter->editItem(m_lvFilter->item(refusal->customRow, 0));
      }
      return;
  }
  box->setFocus();
  box->selectAll();
}

void FilterDialog::PressOK() {
  std::optional<FilterChange> change = m_form.Apply(m_current);
  if (!change) {
    // Nothing changes and the dialog stays open, saying what to mend.
    ShowReason();
    FocusRefusedInput();
    return;
  }
  // A date range given the later date first shows its texts exchanged.
  m_txtStart->blockSignals(true);
  m_txtEnd->blockSignals(true);
  m_txtStart->setText(m_form.startText());
  m_txtEnd->setText(m_form.endText());
  m_txtStart->blockSignals(false);
  m_txtEnd->blockSignals(false);
  m_change = std::move(change);
  accept();
}

}  // namespace corvane
