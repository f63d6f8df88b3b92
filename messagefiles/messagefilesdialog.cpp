// The Message Files dialog's widgets.
#include "messagefiles/messagefilesdialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {
namespace {

// Shows the choice of description source as four radio buttons with their inputs, and passes edits
// on to m_form, which holds the state and the rules. For the catalogs the form is changed first
// and FillCatalogs then rebuilds the list from it, while Draw sets what is enabled. OK goes
// through TryAccept: a usable choice is kept in m_change and closes the dialog, a refusal is shown
// and leaves it open.
constexpr MessageFileChoice::Kind kKinds[] = {
    MessageFileChoice::Kind::Automatic, MessageFileChoice::Kind::Tree,
    MessageFileChoice::Kind::Catalogs, MessageFileChoice::Kind::None};

// A QPushButton in a dialog is auto-default unless told otherwise, and would take Enter from OK
// while it has the focus.
QPushButton* NewButton(const char* caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// Builds the widgets, fills them from the form and only then connects the signals, so that filling
// them is not taken for an edit.
MessageFilesDialog::MessageFilesDialog(MessageFilesForm form, QWidget* parent)
    : QDialog(parent), m_form(std::move(form)) {
  setObjectName(QStringLiteral("frmMessageFiles"));
  setWindowTitle(QString::fromLatin1(MessageFilesForm::kTitle));
  if (parent) {
    setWindowIcon(parent->windowIcon());
  }
  auto* intro = new QLabel(QString::fromLatin1(MessageFilesForm::kIntro), this);
  intro->setObjectName(QStringLiteral("lblIntro"));
  intro->setWordWrap(true);

  const char* const captions[] = {
      MessageFilesForm::kAutomaticCaption, MessageFilesForm::kTreeCaption,
      MessageFilesForm::kCatalogsCaption, MessageFilesForm::kNoneCaption};
  const char* const names[] = {"optAutomatic", "optTree", "optCatalogs", "optNone"};
  auto* group = new QButtonGroup(this);
  // The index i is at once the place in m_options, the button's id in the group and the place in
  // kKinds, and option() uses the Kind's own value for it. Captions, names, kKinds and the
  // enumeration must therefore stay in the same order.
  for (int i = 0; i < 4; ++i) {
    m_options[i] = new QRadioButton(QString::fromLatin1(captions[i]), this);
    m_options[i]->setObjectName(QString::fromLatin1(names[i]));
    group->addButton(m_options[i], i);
  }
  // The catalogs' caption is long: it wraps in a label of its own beside a bare button.
  m_txtTree = new QLineEdit(this);
  m_txtTree->setObjectName(QStringLiteral("txtTree"));
  m_txtTree->setPlaceholderText(QStringLiteral("/mnt/image or .../Windows/System32/winevt/Logs"));
  m_cmdBrowse = NewButton("&Browse...", "cmdBrowse", this);
  m_lstCatalogs = new QListWidget(this);
  m_lstCatalogs->setObjectName(QStringLiteral("lstCatalogs"));
  m_lstCatalogs->setSelectionMode(QAbstractItemView::SingleSelection);
  m_cmdAdd = NewButton("A&dd...", "cmdAdd", this);
  m_cmdRemove = NewButton("&Remove", "cmdRemove", this);
  m_cmdUp = NewButton("Move &Up", "cmdUp", this);
  m_cmdDown = NewButton("Move Do&wn", "cmdDown", this);
  m_lblRefusal = new QLabel(this);
  m_lblRefusal->setObjectName(QStringLiteral("lblRefusal"));
  m_lblRefusal->setWordWrap(true);
  // Lets the text be selected, so that a path or message in it can be copied.
  m_lblRefusal->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Room for a refusal of a few lines is kept from the start, so that none moves a control.
  m_lblRefusal->setMinimumHeight(4 * fontMetrics().lineSpacing());
  m_lblRefusal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette warning = m_lblRefusal->palette();
  warning.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
  m_lblRefusal->setPalette(warning);

  auto* buttons = new QDialogButtonBox(this);
  m_cmdOK = buttons->addButton(QDialogButtonBox::Ok);
  m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
  m_cmdOK->setDefault(true);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("cmdCancel"));

  // The inputs of a kind sit under its button, indented as far as the button's text.
  const int indent = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                     style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addSpacing(fontMetrics().lineSpacing() / 2);
  layout->addWidget(m_options[0]);
  layout->addWidget(m_options[1]);
  // Made without a parent: addLayout hands it to the outer layout, which then owns it.
  auto* treeRow = new QHBoxLayout;
  treeRow->setContentsMargins(indent, 0, 0, 0);
  treeRow->addWidget(m_txtTree, 1);
  treeRow->addWidget(m_cmdBrowse);
  layout->addLayout(treeRow);
  layout->addWidget(m_options[2]);
  auto* catalogRow = new QHBoxLayout;
  catalogRow->setContentsMargins(indent, 0, 0, 0);
  catalogRow->addWidget(m_lstCatalogs, 1);
  auto* catalogButtons = new QVBoxLayout;
  for (QPushButton* button : {m_cmdAdd, m_cmdRemove, m_cmdUp, m_cmdDown}) {
    catalogButtons->addWidget(button);
  }
  catalogButtons->addStretch(1);
  catalogRow->addLayout(catalogButtons);
  // The only row with a stretch factor, so extra height goes to the catalog list.
  layout->addLayout(catalogRow, 1);
  layout->addWidget(m_options[3]);
  layout->addWidget(m_lblRefusal);
  layout->addWidget(buttons);
  m_lstCatalogs->setMinimumHeight(5 * fontMetrics().lineSpacing());
  const int em = fontMetrics().averageCharWidth();
  // A label that wraps can be squeezed narrow; this floor of 70 average characters also sets the
  // least width of the dialog.
  intro->setMinimumWidth(70 * em);
  setTabOrder(m_txtTree, m_cmdBrowse);

  m_options[int(m_form.choice().kind)]->setChecked(true);
  m_txtTree->setText(m_form.choice().tree);
  // Selects the first catalog, or no row (-1) when there is none.
  FillCatalogs(m_form.choice().catalogs.isEmpty() ? -1 : 0);

  // A switch toggles two buttons, the one left and the one chosen; only the chosen one sets the
  // kind.
  connect(group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) {
      m_form.SetKind(kKinds[id]);
      m_lblRefusal->clear();
      Draw();
    }
  });
  // textEdited fires for typing but not for setText, so code that fills the field has to call
  // SetTree itself, as BrowseTree does.
  connect(m_txtTree, &QLineEdit::textEdited, this, [this](const QString& text) {
    m_form.SetTree(text);
    m_lblRefusal->clear();
  });
  connect(m_cmdBrowse, &QPushButton::clicked, this, &MessageFilesDialog::BrowseTree);
  connect(m_cmdAdd, &QPushButton::clicked, this, &MessageFilesDialog::AddCatalogs);
  connect(m_cmdRemove, &QPushButton::clicked, this, [this] {
    const int row = m_lstCatalogs->currentRow();
    m_form.RemoveCatalog(row);
    // The selection stays at the same row, or moves to the new last one: removing row 2 of three
    // selects row 1, and removing the only catalog gives -1.
    FillCatalogs(std::min(row, int(m_form.choice().catalogs.size()) - 1));
  });
  connect(m_cmdUp, &QPushButton::clicked, this,
          [this] { FillCatalogs(m_form.MoveCatalog(m_lstCatalogs->currentRow(), -1)); });
  connect(m_cmdDown, &QPushButton::clicked, this,
          [this] { FillCatalogs(m_form.MoveCatalog(m_lstCatalogs->currentRow(), +1)); });
  connect(m_lstCatalogs, &QListWidget::currentRowChanged, this, &MessageFilesDialog::Draw);
  // OK is connected to TryAccept and not to accept(), so a choice that cannot be used keeps the
  // dialog open.
  connect(m_cmdOK, &QPushButton::clicked, this, &MessageFilesDialog::TryAccept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Draw();
}

// Sets the enabled states from the form and the list's current row. It changes neither, so it can
// be called after any change.
void MessageFilesDialog::Draw() {
  m_txtTree->setEnabled(m_form.TreeInputsEnabled());
  m_cmdBrowse->setEnabled(m_form.TreeInputsEnabled());
  m_lstCatalogs->setEnabled(m_form.CatalogInputsEnabled());
  m_cmdAdd->setEnabled(m_form.CatalogInputsEnabled());
  const MessageFilesForm::CatalogButtons states =
      m_form.CatalogButtonsFor(m_lstCatalogs->currentRow());
  m_cmdRemove->setEnabled(states.remove);
  m_cmdUp->setEnabled(states.up);
  m_cmdDown->setEnabled(states.down);
}

// Call it after the form has changed: clearing and selecting can signal a row change, which runs
// Draw in the middle of the refill, and Draw asks the form about that row.
void MessageFilesDialog::FillCatalogs(int selected) {
  m_lstCatalogs->clear();
  m_lstCatalogs->addItems(m_form.choice().catalogs);
  for (int i = 0; i < m_lstCatalogs->count(); ++i) {
    m_lstCatalogs->item(i)->setToolTip(m_lstCatalogs->item(i)->text());
  }
  m_lstCatalogs->setCurrentRow(selected);
  m_lblRefusal->clear();
  // Called outright because the row signal need not come, as when no row is current before or
  // after.
  Draw();
}

void MessageFilesDialog::BrowseTree() {
  const QString folder = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Choose a Windows Installation"), m_txtTree->text());
  // An empty name means the person cancelled; the tree typed before is then kept.
  if (!folder.isEmpty()) {
    m_txtTree->setText(folder);
    m_form.SetTree(folder);
    m_lblRefusal->clear();
  }
}

void MessageFilesDialog::AddCatalogs() {
  const QStringList files = QFileDialog::getOpenFileNames(
      this, QStringLiteral("Add Message Catalogs"), QString(),
      QStringLiteral("Message catalogs (*.catalog *.sqlite *.db);;All files (*)"));
  if (!files.isEmpty()) {
    // Selects the first of the files picked, even when it was in the list already.
    FillCatalogs(m_form.AddCatalogs(files));
  }
}

void MessageFilesDialog::TryAccept() {
  auto outcome = m_form.Accept();
  if (auto* refusal = std::get_if<MessageFilesRefusal>(&outcome)) {
    m_lblRefusal->setText(refusal->text);
    // The focus goes to the input at fault; a tree's path is selected as well, so that typing
    // replaces it.
    if (refusal->input == MessageFilesRefusal::Input::Catalogs) {
      m_lstCatalogs->setFocus();
    } else {
      m_txtTree->setFocus();
      m_txtTree->selectAll();
    }
    return;
  }
  // Set before accept(), so that change() already holds the outcome when the dialog reports that
  // it has finished.
  m_change = std::get<MessageFilesChange>(std::move(outcome));
  accept();
}

}  // namespace corvane
