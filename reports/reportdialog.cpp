// The report dialog: formats with their file-type icons, options, Preview, Save, Help.
#include "reports/reportdialog.h"

#include "app/settingsstore.h"
#include "reports/association.h"
#include "reports/reportfile.h"
#include "reports/reportjob.h"
#include "reports/reportwriter.h"
#include "widgets/dialogs.h"
#include "widgets/messagebox.h"
#include "widgets/twips.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

namespace corvane {
namespace {

// Lets the user pick a report format and options, then writes the report in the background. Clicks
// change m_form, and ShowForm copies the chosen format and the usable check boxes back to the
// widgets. Preview and Save each build a ReportJob and pass it to StartWriting, which starts it on
// m_runner and keeps its id in m_writing. The runner's signals lead to OnWritingProgress and
// finally OnWritten, which clears m_writing and shows, opens or reports the outcome. While
// m_writing is set no second report starts, and reject stops the running one instead of closing
// the dialog.
const QString kTitle = QStringLiteral("Corvane");

// The desktop's small icon for files of a type, from the icon theme; empty when it has none.
QPixmap FileTypeIcon(const QString& extension, int size) {
  // The lookup goes by name alone, so no such file need exist. The extension comes with its dot:
  // ".csv" makes the name "x.csv".
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + extension,
                                                         QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  // A theme may lack the icon of the exact type yet have the one for its broader family.
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  return icon.isNull() ? QPixmap() : icon.pixmap(size, size);
}

// The opener the dialog starts with. An empty result means the application was launched; it runs
// detached, so it outlives this dialog, and what it then does with the file is not known here.
std::optional<QString> OpenWithAssociatedApp(const QString& path) {
  const Result<AssociatedApplication> app =
      FindAssociatedApplication(path, XdgFolders::FromEnvironment());
  if (!app) {
    return QStringLiteral("Could not find an application associated with that file.");
  }
  if (!QProcess::startDetached(app.value().program, app.value().arguments)) {
    return QStringLiteral("Could not open application.");
  }
  return std::nullopt;
}

}  // namespace

// Settings and model are kept as references, so both must outlive the dialog.
ReportDialog::ReportDialog(SettingsStore& settings, bool allEvents, const ReportModel& model,
                           QWidget* parent)
    : QDialog(parent),
      m_settings(settings),
      m_form(settings, allEvents),
      m_model(model),
      m_opener(OpenWithAssociatedApp) {
  setObjectName(QStringLiteral("frmReport"));
  connect(&m_runner, &JobRunner::ProgressChanged, this, &ReportDialog::OnWritingProgress);
  connect(&m_runner, &JobRunner::Finished, this, &ReportDialog::OnWritten);
  MakeFixedDialog(*this, parent);
  const double dpi = LogicalDpi(parent ? parent : this);
  // Positions are in twips, 1440 to the inch. At 96 dpi 15 twips make one pixel, so the dialog's
  // 6405 by 5325 becomes 427 by 355.
  const auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
  const auto place = [&](QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
  };
  setFixedSize(px(6405), px(5325));

  // The group boxes are siblings of the controls drawn inside them, not their parents, so
  // positions count from the dialog's corner. Each box is created before its controls because
  // later siblings lie on top; created after them it would cover them and take their clicks.
  auto* types = new QGroupBox(QStringLiteral("Report Type"), this);
  types->setObjectName(QStringLiteral("fraReport"));
  place(types, 120, 120, 6135, 2895);
  static const char* const kIconNames[] = {"pixHTML", "pixXML", "pixCSV", "pixRTF", "pixText"};
  static constexpr int kLabelWidths[] = {2535, 3855, 3255, 3255, 3255};
  for (int k = 0; k < kFormats; ++k) {
    // Row k stands for format k + 1, since 0 is None: row 2 is Csv. Row() in the header is the way
    // back.
    const ReportFormat format = ReportFormat(k + 1);
    const ReportFormatTexts& texts = FormatTexts(format);
    const int top = 600 + 480 * k;
    m_options[k] = new QRadioButton(texts.caption, this);
    m_options[k]->setObjectName(QStringLiteral("optReport%1").arg(k));
    place(m_options[k], 360, top, k == 2 || k == 3 ? 615 : 735, 255);
    // Wide enough for the caption in any font; the icons stand to the right of the widest.
    m_options[k]->resize(std::max(m_options[k]->width(), m_options[k]->sizeHint().width()),
                         m_options[k]->height());
    m_icons[k] = new QLabel(this);
    m_icons[k]->setObjectName(QLatin1String(kIconNames[k]));
    place(m_icons[k], 1200, top, 240, 240);
    m_icons[k]->setPixmap(FileTypeIcon(u'.' + texts.extension, px(240)));
    m_labels[k] = new QLabel(texts.description, this);
    m_labels[k]->setObjectName(QStringLiteral("lblText%1").arg(k));
    place(m_labels[k], 1560, top + 35, kLabelWidths[k], 255);
    m_labels[k]->resize(std::max(m_labels[k]->width(), m_labels[k]->sizeHint().width()),
                        m_labels[k]->height());
    // A QLabel has no clicked signal, so eventFilter catches the presses that choose the format
    // through its icon or description.
    for (QWidget* chooser :
         {static_cast<QWidget*>(m_icons[k]), static_cast<QWidget*>(m_labels[k])}) {
      chooser->installEventFilter(this);
    }
    // Connected to clicked, not toggled: setChecked does not emit clicked, so ShowForm can set the
    // marks without coming back here.
    connect(m_options[k], &QRadioButton::clicked, this, [this, format] {
      m_form.ChooseFormat(format);
      ShowForm();
    });
  }

  auto* options = new QGroupBox(QStringLiteral("Options"), this);
  options->setObjectName(QStringLiteral("fraOptions"));
  place(options, 120, 3120, 6135, 1575);
  m_chkOneLine = new QCheckBox(QStringLiteral("One line per event (table layout)"), this);
  m_chkOneLine->setObjectName(QStringLiteral("chkOneLine"));
  place(m_chkOneLine, 360, 3480, 5175, 255);
  m_chkIndent = new QCheckBox(QStringLiteral("Indent event information under heading"), this);
  m_chkIndent->setObjectName(QStringLiteral("chkIndent"));
  place(m_chkIndent, 360, 3840, 5175, 255);
  // A mark here means blank fields go into the report, the reverse of what the member's name
  // suggests.
  m_chkSkipBlanks = new QCheckBox(QStringLiteral("Include blank data"), this);
  m_chkSkipBlanks->setObjectName(QStringLiteral("chkSkipBlanks"));
  place(m_chkSkipBlanks, 360, 4200, 5175, 255);
  // The table layout affects whether the other two boxes may be used, hence the ShowForm here,
  // which their own handlers do not need.
  connect(m_chkOneLine, &QCheckBox::clicked, this, [this](bool on) {
    m_form.SetOneLine(on);
    ShowForm();
  });
  connect(m_chkIndent, &QCheckBox::clicked, this, [this](bool on) { m_form.SetIndent(on); });
  connect(m_chkSkipBlanks, &QCheckBox::clicked, this,
          [this](bool on) { m_form.SetIncludeBlank(on); });

  m_cmdPreview = new QPushButton(QStringLiteral("Preview"), this);
  m_cmdPreview->setObjectName(QStringLiteral("cmdPreview"));
  place(m_cmdPreview, 600, 4800, 1335, 375);
  m_cmdSave = new QPushButton(QStringLiteral("Save"), this);
  m_cmdSave->setObjectName(QStringLiteral("cmdSave"));
  place(m_cmdSave, 2040, 4800, 1335, 375);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  place(cancel, 3480, 4800, 1335, 375);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("cmdHelp"));
  place(help, 4920, 4800, 1335, 375);
  // No default button: Enter does not make a report.
  for (QPushButton* button : {m_cmdPreview, m_cmdSave, cancel, help}) button->setAutoDefault(false);
  connect(m_cmdPreview, &QPushButton::clicked, this, &ReportDialog::Preview);
  connect(m_cmdSave, &QPushButton::clicked, this, &ReportDialog::Save);
  // reject is virtual, so this runs the override below, which may stop a report instead of
  // closing.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The help opener is set after construction, if at all, so it is tested at the click; calling an
  // empty std::function would throw.
  connect(help, &QPushButton::clicked, this, [this] {
    if (m_openHelp) m_openHelp(QStringLiteral("main.html"));
  });
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  f1->setContext(Qt::WindowShortcut);
  connect(f1, &QShortcut::activated, this, [this] {
    if (m_openHelp) m_openHelp(QStringLiteral("options.html"));
  });

  // The default asker; SetSaveAsker replaces it. An empty result means no file was chosen, and
  // Save then does nothing.
  m_askSave = [this](const ReportForm& form) -> std::optional<QString> {
    QFileDialog dialog(this, ReportForm::SaveTitle());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(form.SaveFilters());
    dialog.selectFile(form.ProposedFileName());
    // The extension a name typed without one gets is added before the dialog asks whether to
    // replace a file, so the question is about the file that will be written.
    dialog.setDefaultSuffix(FormatTexts(form.format()).extension);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      return std::nullopt;
    }
    return dialog.selectedFiles().front();
  };

  setWindowTitle(m_form.Caption());
  m_chkOneLine->setChecked(m_form.oneLine());
  m_chkIndent->setChecked(m_form.indent());
  m_chkSkipBlanks->setChecked(m_form.includeBlank());
  ShowForm();
  // The focus starts on the chosen format (the first when none is), with its focus mark shown
  // as after a Tab, so the arrow keys change the format at once.
  const int chosen = int(m_form.format()) - 1;
  // Csv (3) gives row 2; None gives -1 and falls back to row 0.
  m_options[chosen >= 0 && chosen < kFormats ? chosen : 0]->setFocus(Qt::TabFocusReason);
  setAttribute(Qt::WA_KeyboardFocusChange);
}

// Radio buttons with one parent exclude each other, and the one that is on ignores
// setChecked(false). Going from row 0 to row 2, the call for row 0 changes nothing; the call with
// true for row 2 moves the mark.
void ReportDialog::ShowForm() {
  for (int k = 0; k < kFormats; ++k) {
    m_options[k]->setChecked(m_form.format() == ReportFormat(k + 1));
  }
  m_chkOneLine->setEnabled(m_form.oneLineEnabled());
  m_chkIndent->setEnabled(m_form.indentEnabled());
  m_chkSkipBlanks->setEnabled(m_form.includeBlankEnabled());
}

// Takes a press of any mouse button on an icon or description and does the same two steps as a
// click on the option button. Returning true ends the event there; other events go on to QDialog.
bool ReportDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    for (int k = 0; k < kFormats; ++k) {
      if (watched == m_icons[k] || watched == m_labels[k]) {
        m_form.ChooseFormat(ReportFormat(k + 1));
        ShowForm();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ReportDialog::Preview() {
  const ReportOptions options = m_form.options();
  if (IsWriting() || options.format == ReportFormat::None ||
      ReportIsEmpty(m_model, options, m_form.allEvents())) {
    return;  // nothing to show: no file is written or opened, and no setting is stored
  }
  StartWriting(ReportJob::Preview(m_model, options, m_form.allEvents(), QDir::tempPath()));
}

void ReportDialog::Save() {
  if (IsWriting()) {
    return;
  }
  // The asker returns once the user has decided; the format and options are read from the form
  // after that.
  const std::optional<QString> chosen = m_askSave(m_form);
  if (!chosen) {
    return;
  }
  // A name typed without an extension gets the format's own.
  const QString path = ReportSaveName(*chosen, m_form.format());
  StartWriting(ReportJob::Save(m_model, m_form.options(), m_form.allEvents(), path));
}

// Puts the dialog into its writing state: m_writing set, both buttons off, busy cursor, m_progress
// alive. OnWritten undoes each of these, so anything added here needs its counterpart there.
void ReportDialog::StartWriting(std::shared_ptr<ReportJob> job) {
  m_writing = m_runner.Start(std::move(job));
  m_cmdPreview->setEnabled(false);
  m_cmdSave->setEnabled(false);
  setCursor(Qt::BusyCursor);
  // Shown only when the report takes a while: a short one comes and goes without a flash.
  m_progress = new QProgressDialog(QStringLiteral("Writing the report..."),
                                   QStringLiteral("Cancel"), 0, 1000, this);
  m_progress->setWindowTitle(kTitle);
  m_progress->setWindowModality(Qt::WindowModal);
  m_progress->setMinimumDuration(400);
  // Otherwise reaching 1000 would reset and hide the progress window while the job may still be
  // finishing. OnWritten removes it instead.
  m_progress->setAutoClose(false);
  m_progress->setAutoReset(false);
  m_progress->setValue(0);
  // This merely asks the job to stop. The dialog stays in its writing state until OnWritten
  // arrives.
  connect(m_progress, &QProgressDialog::canceled, this, [this] {
    if (m_writing) m_runner.Cancel(*m_writing);
  });
}

void ReportDialog::OnWritingProgress(JobId id, JobProgress progress) {
  // An empty m_writing equals no id, so progress arriving after the end is dropped. The bar runs
  // to 1000, so 250 per mille fills a quarter; a negative value leaves it where it stands.
  if (m_writing == id && m_progress && progress.permille >= 0) {
    m_progress->setValue(progress.permille);
  }
}

void ReportDialog::OnWritten(JobId id, const std::shared_ptr<Job>& finished) {
  if (m_writing != id) {
    return;
  }
  // Cleared before any notice or accept: were it still set, reject would try to cancel a finished
  // job rather than close the dialog.
  m_writing.reset();
  delete m_progress;
  m_progress = nullptr;
  unsetCursor();
  m_cmdPreview->setEnabled(true);
  m_cmdSave->setEnabled(true);
  // The cast holds because StartWriting, the one place that starts jobs on m_runner, takes a
  // ReportJob.
  const auto& job = static_cast<const ReportJob&>(*finished);
  // Tested before the result, so a report the user stopped brings up no error notice.
  if (job.cancelled()) {
    return;  // the user stopped it; the half-written file is gone
  }
  const Result<QString>& written = job.result();
  // A successful save closes the dialog; a failed one leaves it open for another try. Neither
  // stores the options.
  if (!job.isPreview()) {
    if (!written) {
      ShowNotice(this, {QStringLiteral("Could not save file"), kTitle, Notice::Icon::Warning});
      return;
    }
    accept();
    return;
  }
  if (!written) {
    ShowNotice(this, {written.error().Describe(), kTitle, Notice::Icon::Warning});
    return;
  }
  // Recorded before the opener runs, so the path is known even when no application could be
  // started.
  m_lastPreview = written.value();
  if (const std::optional<QString> failure = m_opener(written.value())) {
    ShowNotice(this, {*failure, kTitle, Notice::Icon::Warning});
  }
  // Also reached when the opener failed, as the preview itself was written. A cancelled or failed
  // preview returns earlier and leaves the settings alone.
  m_form.SaveOptions(m_settings);
}

// QDialog sends a close of the window through here as well. Cancel does not wait, so repeated
// calls just ask again until OnWritten has cleared m_writing; the next one closes the dialog.
void ReportDialog::reject() {
  if (m_writing) {
    m_runner.Cancel(*m_writing);  // Esc and Cancel stop the report first; the dialog stays
    return;
  }
  QDialog::reject();
}

}  // namespace corvane
