// The event details window: fields, message, stepping, the size grip and the raw page.
#include "details/detailswindow.h"

#include "widgets/dialogs.h"
#include "widgets/twips.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSizeGrip>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>

namespace corvane {

DetailsWindow::DetailsWindow(EventList& list, const ColumnSet& columns, SourceResolver resolver,
                             QString computer, bool caseOfComputers,
                             std::function<void(const QString&)> openHelp, QWidget* parent)
    : QDialog(parent),
      m_list(list),
      m_details(columns),
      m_resolver(std::move(resolver)),
      m_computer(std::move(computer)),
      m_caseOfComputers(caseOfComputers),
      m_openHelp(std::move(openHelp)) {
  setObjectName(QStringLiteral("frmEvent"));
  setWindowTitle(QStringLiteral("Event Details"));
  // Resizable, with maximize and close but no minimize button.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  if (parent) {
    setWindowIcon(parent->windowIcon());
  }
  m_dpi = LogicalDpi(parent ? parent : this);
  const QScreen* shown = parent ? parent->screen() : screen();
  const auto px = [this](int twips) { return TwipsToPixels(twips, m_dpi); };

  m_lvEvent = NewFlatList(int(m_details.rows().size()),
                          {QStringLiteral("Field"), QStringLiteral("Value")}, this);
  m_lvEvent->setObjectName(QStringLiteral("lvEvent"));
  m_lvEvent->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int row = 0; row < int(m_details.rows().size()); ++row) {
    m_lvEvent->setItem(row, 0, new QTableWidgetItem(m_details.rows()[size_t(row)].caption));
    m_lvEvent->setItem(row, 1, new QTableWidgetItem());
  }
  m_lvEvent->resizeColumnToContents(0);
  m_lvData = NewFlatList(0, {QStringLiteral("Name"), QStringLiteral("Value")}, this);
  m_lvData->setObjectName(QStringLiteral("lvData"));
  m_lvData->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_hasData = m_list.store() && !m_list.store()->DataNames().empty();
  m_lvData->setVisible(m_hasData);

  m_txtDetail = new QPlainTextEdit(this);
  m_txtDetail->setObjectName(QStringLiteral("txtDetail"));
  m_txtDetail->setReadOnly(true);
  m_txtDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_lblDescription = new QLabel(this);
  m_lblDescription->setObjectName(QStringLiteral("lblDescription"));
  m_lblDescription->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_lblDescription->hide();

  static const char* const kNames[] = {"cmdFirst", "cmdPrev", "cmdNext", "cmdLast"};
  static const char* const kCaptions[] = {"|<", "<", ">", ">|"};
  static const char* const kTips[] = {"First Event", "Previous Event", "Next Event", "Last Event"};
  for (int i = 0; i < 4; ++i) {
    m_steps[i] = new QPushButton(QString::fromLatin1(kCaptions[i]), this);
    m_steps[i]->setObjectName(QString::fromLatin1(kNames[i]));
    m_steps[i]->setToolTip(QString::fromLatin1(kTips[i]));
    m_steps[i]->setAutoDefault(false);
    connect(m_steps[i], &QPushButton::clicked, this, [this, i] { Step(DetailStep(i)); });
  }
  m_cmdReport = new QPushButton(QStringLiteral("Report"), this);
  m_cmdReport->setObjectName(QStringLiteral("cmdReport"));
  m_cmdReport->setAutoDefault(false);
  connect(m_cmdReport, &QPushButton::clicked, this, &DetailsWindow::ReportRequested);
  m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
  m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
  m_cmdOK->setDefault(true);
  connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  m_grip = new QSizeGrip(this);
  m_grip->setObjectName(QStringLiteral("lblGripper"));

  // The second page: the event as its log holds it, over the fields and the message.
  m_raw = new QPlainTextEdit(this);
  m_raw->setObjectName(QStringLiteral("txtRawEvent"));
  m_raw->setReadOnly(true);
  m_raw->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_raw->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_raw->hide();
  m_rawToggle = new QToolButton(this);
  m_rawToggle->setObjectName(QStringLiteral("cmdRawEvent"));
  m_rawToggle->setText(QStringLiteral("Raw Event"));
  m_rawToggle->setToolTip(QStringLiteral("The event as its log holds it"));
  m_rawToggle->setCheckable(true);
  connect(m_rawToggle, &QToolButton::toggled, this, &DetailsWindow::ShowRawPage);
  m_copy = new QToolButton(this);
  m_copy->setObjectName(QStringLiteral("cmdCopy"));
  m_copy->setText(QStringLiteral("Copy"));
  m_copy->hide();
  connect(m_copy, &QToolButton::clicked, this,
          [this] { QApplication::clipboard()->setText(m_raw->toPlainText()); });
  connect(&m_jobs, &JobRunner::Finished, this, &DetailsWindow::OnRawRead);
  // Tab follows the button row from left to right.
  setTabOrder(m_cmdReport, m_rawToggle);
  setTabOrder(m_rawToggle, m_copy);
  setTabOrder(m_copy, m_cmdOK);

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  help->setContext(Qt::WindowShortcut);
  connect(help, &QShortcut::activated, this, [this] {
    if (m_openHelp) m_openHelp(QStringLiteral("main.html"));
  });

  // The toggle and Copy sit in the button row after Report; the window is as wide as they
  // need at the font in use, and as tall as every field row needs.
  const auto twips = [this](int pixels) { return PixelsToTwips(pixels, m_dpi); };
  m_toggleWidth = m_rawToggle->sizeHint().width();
  m_copyWidth = m_copy->sizeHint().width();
  const int buttonsRight =
      EventDetails::kAfterReportLeft + twips(m_toggleWidth + px(60) + m_copyWidth);
  const int leastWidth = EventDetails::LeastInnerWidth(buttonsRight);
  const int fieldRows =
      int(m_details.rows().size()) * m_lvEvent->verticalHeader()->defaultSectionSize();
  const int fieldList =
      m_lvEvent->horizontalHeader()->sizeHint().height() + fieldRows + 2 * m_lvEvent->frameWidth();
  const int openHeight = EventDetails::OpenInnerHeight(twips(fieldList));
  setMinimumSize(px(leastWidth), px(EventDetails::kMinHeight));
  // With the named data beside the fields, the window opens wider by the data's share.
  QSize open(std::max(px(5745), px(leastWidth)) * (m_hasData ? 9 : 5) / 5, px(openHeight));
  if (shown) {
    setMaximumSize(shown->availableGeometry().size());
    // Room is left for the title bar the window manager adds.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    open = open.boundedTo(shown->availableGeometry().size() - QSize(8, titleBar + 4));
  }
  resize(open);
  FillEventDetails();
}

void DetailsWindow::RunLayout() {
  const auto px = [this](int twips) { return TwipsToPixels(twips, m_dpi); };
  const DetailsLayout layout =
      EventDetails::Layout(PixelsToTwips(width(), m_dpi), PixelsToTwips(height(), m_dpi));
  if (m_hasData) {
    // The fields at the left, the named data at the right, sharing the list's place.
    const int fields = (layout.listWidth - 60) * 9 / 20;
    m_lvEvent->setGeometry(px(120), px(120), px(fields), px(layout.listHeight));
    m_lvData->setGeometry(px(120 + fields + 60), px(120), px(layout.listWidth - fields - 60),
                          px(layout.listHeight));
  } else {
    m_lvEvent->setGeometry(px(120), px(120), px(layout.listWidth), px(layout.listHeight));
  }
  {
    // The description's line takes the message's last line when there is one to show.
    const bool shown = !m_lblDescription->text().isEmpty() && !m_txtDetail->isHidden();
    const int line = shown ? std::min(m_lblDescription->sizeHint().height(), px(1215) / 2) : 0;
    m_txtDetail->setGeometry(px(120), px(layout.detailTop), px(layout.detailWidth),
                             px(1215) - line);
    m_lblDescription->setGeometry(px(120), px(layout.detailTop) + px(1215) - line,
                                  px(layout.detailWidth), line);
    m_lblDescription->setVisible(shown);
  }
  static constexpr int kLefts[] = {120, 480, 840, 1200};
  for (int i = 0; i < 4; ++i) {
    m_steps[i]->setGeometry(px(kLefts[i]), px(layout.buttonTop), px(375), px(375));
  }
  m_cmdReport->setGeometry(px(1680), px(layout.buttonTop), px(1335), px(375));
  m_cmdOK->setGeometry(px(layout.okLeft), px(layout.buttonTop), px(1335), px(375));
  m_grip->setGeometry(width() - px(255), height() - px(255), px(255), px(255));
  // The raw page covers the fields and the message; its toggle and Copy follow Report.
  const QRect area(px(120), px(120), px(layout.listWidth), px(layout.detailTop + 1215) - px(120));
  m_raw->setGeometry(area);
  const int left = px(EventDetails::kAfterReportLeft);
  m_rawToggle->setGeometry(left, px(layout.buttonTop), m_toggleWidth, px(375));
  m_copy->setGeometry(left + m_toggleWidth + px(60), px(layout.buttonTop), m_copyWidth, px(375));
}

void DetailsWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!isMinimized()) {
    RunLayout();
  }
}

void DetailsWindow::FillEventDetails() {
  const DetailValues values = m_details.Fill(m_list);
  for (int row = 0; row < int(values.values.size()); ++row) {
    m_lvEvent->item(row, 1)->setText(values.values[size_t(row)]);
  }
  if (values.message) {
    m_txtDetail->setPlainText(*values.message);
  }
  if (values.messageOrigin != m_lblDescription->text()) {
    m_lblDescription->setText(values.messageOrigin);
    RunLayout();
  }
  m_lvData->setRowCount(int(values.data.size()));
  for (int row = 0; row < int(values.data.size()); ++row) {
    m_lvData->setItem(row, 0, new QTableWidgetItem(values.data[size_t(row)].first));
    m_lvData->setItem(row, 1, new QTableWidgetItem(values.data[size_t(row)].second));
  }
  m_lvData->resizeColumnToContents(0);
  if (m_rawToggle->isChecked()) {
    ReadRawEvent();
  }
}

void DetailsWindow::Step(DetailStep step) {
  const ViewRow row = EventDetails::StepFrom(step, m_list.selectedRow(), m_list.rowCount());
  if (m_list.rowCount() == 0) {
    return;
  }
  m_list.Select(row);
  FillEventDetails();
  emit Stepped(row, m_details.Fill(m_list).message);
}

void DetailsWindow::ShowRawPage(bool shown) {
  m_lvEvent->setVisible(!shown);
  m_lvData->setVisible(!shown && m_hasData);
  m_txtDetail->setVisible(!shown);
  m_raw->setVisible(shown);
  m_copy->setVisible(shown);
  m_rawToggle->setText(shown ? QStringLiteral("Fields") : QStringLiteral("Raw Event"));
  RunLayout();
  if (shown) {
    ReadRawEvent();
  }
}

void DetailsWindow::ReadRawEvent() {
  if (m_rawJob) {
    m_jobs.Drop(*m_rawJob);  // a step while the last event was being read
    m_rawJob.reset();
  }
  const std::optional<ViewRow> row = m_list.selectedRow();
  if (!row || !m_list.store()) {
    m_raw->setPlainText(QString());
    return;
  }
  m_raw->setPlainText(QStringLiteral("Reading the event from its log..."));
  m_copy->setEnabled(false);
  m_rawJob = m_jobs.Start(std::make_shared<RawEventJob>(
      m_resolver, KeyOf(*m_list.store(), m_list.IndexAt(*row), m_computer, m_caseOfComputers)));
}

void DetailsWindow::OnRawRead(JobId id, const std::shared_ptr<Job>& job) {
  if (!m_rawJob || *m_rawJob != id) {
    return;
  }
  m_rawJob.reset();
  const std::optional<Result<QString>>& result = static_cast<RawEventJob&>(*job).result();
  if (result && result->ok()) {
    m_raw->setPlainText(result->value());
    m_copy->setEnabled(true);
  } else {
    m_raw->setPlainText(result ? result->error().message : QString());
    m_copy->setEnabled(false);
  }
}

}  // namespace corvane
