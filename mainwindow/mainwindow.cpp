// The main window: controls, menus, layout, the load on a worker thread and the commands of the
// View, Log, Filter and Connect menus.
#include "mainwindow/mainwindow.h"

#include "app/settingsstore.h"
#include "connect/recentcomputers.h"
#include "connect/remotedialog.h"
#include "events/administrator.h"
#include "events/logselection.h"
#include "mainwindow/columnsdialog.h"
#include "mainwindow/eventlistmodel.h"
#include "mainwindow/messagebox.h"
#include "mainwindow/splitterbar.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace corvane {
namespace {

const QString kTitle = QStringLiteral("Corvane");
const QString kLocalComputer = QStringLiteral("Local Computer");

// Items that belong to later parts of the program: shown, never enabled.
const QStringList kUnbuiltActions = {
    QStringLiteral("mnuEventDetail"),        QStringLiteral("mnuViewLookupMicrosoft"),
    QStringLiteral("mnuViewLookupGoogle"),   QStringLiteral("mnuViewFilteredEvents"),
    QStringLiteral("mnuReportAllEvents"),    QStringLiteral("mnuReportSelectedEvent"),
    QStringLiteral("mnuHelpPages"),          QStringLiteral("mnuHelpAbout")};

}  // namespace

MainWindow::MainWindow(SourceResolver resolver, SettingsStore& settings, QWidget* parent)
    : QMainWindow(parent),
      m_resolver(std::move(resolver)),
      m_settings(settings),
      m_isAdministrator([] { return IsAdministrator(); }),
      m_openPage([](const QString& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
      }) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(kTitle);
  m_model = new EventListModel(m_list, this);
  BuildControls();
  BuildMenus();
  m_progressTimer = new QTimer(this);
  m_progressTimer->setInterval(50);
  connect(m_progressTimer, &QTimer::timeout, this, &MainWindow::ShowProgress);
  m_cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  m_cancelShortcut->setContext(Qt::WindowShortcut);
  m_cancelShortcut->setEnabled(false);
  connect(m_cancelShortcut, &QShortcut::activated, this, &MainWindow::CancelLoad);
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  help->setContext(Qt::WindowShortcut);
  connect(help, &QShortcut::activated, this, [this] { OpenHelpPage(QStringLiteral("main.html")); });
  // The design client size, 7950 x 6315 twips, centred by the window system.
  resize(Px(7950), Px(6315) + menuBar()->sizeHint().height());
}

MainWindow::~MainWindow() {
  if (m_job) {
    m_job->Cancel();
  }
  if (m_loadThread) {
    m_loadThread->wait();
  }
}

// Controls ---------------------------------------------------------------------------------

void MainWindow::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  // The layout runs when the client area has its new size, which the main window's own
  // layout settles after the window's resize.
  client->installEventFilter(this);
  setCentralWidget(client);

  m_fraFind = new QWidget(client);
  m_fraFind->setObjectName(QStringLiteral("fraFind"));
  m_fraFind->setGeometry(Px(80), Px(80), Px(6855), Px(375));
  m_txtFind = new QLineEdit(m_fraFind);
  m_txtFind->setObjectName(QStringLiteral("txtFind"));
  m_txtFind->setGeometry(0, Px(15), Px(2175), Px(285));
  m_picFind = new QWidget(m_fraFind);
  m_picFind->setObjectName(QStringLiteral("picFind"));
  m_picFind->setGeometry(Px(2230), 0, Px(1215), Px(375));
  m_cmdFind = new QPushButton(QStringLiteral("Find"), m_picFind);
  m_cmdFind->setObjectName(QStringLiteral("cmdFind"));
  m_cmdFind->setGeometry(0, 0, Px(855), Px(305));
  connect(m_cmdFind, &QPushButton::clicked, this, &MainWindow::RunFind);
  connect(m_txtFind, &QLineEdit::returnPressed, this, &MainWindow::RunFind);

  m_lvList = new QTableView(client);
  m_lvList->setObjectName(QStringLiteral("lvList"));
  m_lvList->setModel(m_model);
  m_lvList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_lvList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_lvList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_lvList->setShowGrid(false);
  m_lvList->setWordWrap(false);
  m_lvList->setSortingEnabled(false);
  m_lvList->verticalHeader()->hide();
  m_lvList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_lvList->verticalHeader()->setDefaultSectionSize(m_lvList->fontMetrics().height() + 4);
  m_lvList->horizontalHeader()->setSectionsMovable(true);
  m_lvList->horizontalHeader()->setSectionsClickable(true);
  m_lvList->horizontalHeader()->setHighlightSections(false);
  m_lvList->horizontalHeader()->setStretchLastSection(false);
  m_lvList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  connect(m_lvList->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &MainWindow::OnHeaderClicked);
  connect(m_lvList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) OnCurrentRowChanged(current.row());
          });

  m_picSplitter = new SplitterBar(client);
  m_picSplitter->setObjectName(QStringLiteral("picSplitter"));
  connect(m_picSplitter, &SplitterBar::Pressed, this, &MainWindow::OnSplitterPressed);
  connect(m_picSplitter, &SplitterBar::Moved, this, &MainWindow::OnSplitterMoved);
  connect(m_picSplitter, &SplitterBar::Released, this, &MainWindow::OnSplitterReleased);

  m_txtMessage = new QPlainTextEdit(client);
  m_txtMessage->setObjectName(QStringLiteral("txtMessage"));
  m_txtMessage->setReadOnly(true);
  m_txtMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_txtMessage->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                        Qt::TextSelectableByKeyboard);
  // The selection stays visible when the focus is elsewhere (the find bar highlights in it).
  QPalette palette = m_txtMessage->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  m_txtMessage->setPalette(palette);

  QStatusBar* status = statusBar();
  status->setObjectName(QStringLiteral("ctlStatus"));
  // The status bar's height is part of the client area the layout shares out.
  status->installEventFilter(this);
  status->setSizeGripEnabled(true);
  for (int i = 0; i < 3; ++i) {
    m_panels[i] = new QLabel(status);
    m_panels[i]->setObjectName(QStringLiteral("ctlStatusPanel%1").arg(i + 1));
    m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panels[i]->installEventFilter(this);
    status->addWidget(m_panels[i], i == 0 ? 3 : 1);
  }
}

QAction* MainWindow::action(const QString& name) const {
  return findChild<QAction*>(name);
}

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  // Each command sees the check state from before the click: Qt flips a checkable item before
  // it reports the click, so the flip is undone here and the command decides.
  const auto add = [this](QMenu* menu, const QString& name, const QString& text, bool checkable,
                          std::function<void(bool)> command) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    a->setCheckable(checkable);
    if (command) {
      connect(a, &QAction::triggered, this, [a, command](bool checked) {
        const bool was = a->isCheckable() ? !checked : false;
        if (a->isCheckable()) a->setChecked(was);
        command(was);
      });
    }
    return a;
  };
  const auto separator = [](QMenu* menu, const QString& name) {
    QAction* a = menu->addSeparator();
    a->setObjectName(name);
    return a;
  };

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  add(file, "mnuFileOpenFolder", "Open Log &Folder...", false, [this](bool) { ChooseOpenFolder(); });
  add(file, "mnuFileOpenFile", "Open Log Fi&le...", false, [this](bool) { ChooseOpenFile(); });
  add(file, "mnuFileExit", "E&xit", false, [this](bool) { close(); });

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("mnuView"));
  add(view, "mnuViewNewNormalHeaders", "&Normal Headers", true,
      [this](bool) { ChooseHeaders(ColumnMode::Normal); });
  add(view, "mnuViewNewFullHeaders", "&Full Headers", true,
      [this](bool) { ChooseHeaders(ColumnMode::Full); });
  add(view, "mnuViewNewCustomHeaders", "&Custom Headers...", true,
      [this](bool) { ChooseCustomHeaders(); });
  // One exclusive group, so the menu shows a bullet, not a tick, on the column set in use.
  // The group moves the mark itself on a click; each command puts it back first and moves it
  // only when the new set has been loaded.
  auto* columnSets = new QActionGroup(view);
  columnSets->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const char* name :
       {"mnuViewNewNormalHeaders", "mnuViewNewFullHeaders", "mnuViewNewCustomHeaders"}) {
    columnSets->addAction(action(QString::fromLatin1(name)));
  }
  separator(view, "mnuViewSeparator");
  add(view, "mnuViewNewToolbar", "F&ind Bar", true, [this](bool) { ToggleFindBar(); });
  add(view, "mnuViewNewMessage", "&Message Text", true, [this](bool) { ToggleMessage(); });
  add(view, "mnuViewNewStatusBar", "&Status Bar", true, [this](bool) { ToggleStatusBar(); });

  QMenu* event = bar->addMenu(QStringLiteral("&Event"));
  event->setObjectName(QStringLiteral("mnuEvent"));
  add(event, "mnuEventDetail", "&Detail...", false, nullptr);
  separator(event, "mnuEventSeparator");
  add(event, "mnuViewLookupMicrosoft", "Lookup at &Microsoft", false, nullptr);
  add(event, "mnuViewLookupGoogle", "Lookup at &Google", false, nullptr);

  m_mnuLog = bar->addMenu(QStringLiteral("&Log"));
  m_mnuLog->setObjectName(QStringLiteral("mnuLog"));
  add(m_mnuLog, "mnuViewApplicationLog", "&Application Log", true,
      [this](bool) { ChooseLog(Log::Application); });
  add(m_mnuLog, "mnuViewSecurityLog", "&Security Log", true, [this](bool) { ChooseLog(Log::Security); });
  add(m_mnuLog, "mnuViewSystemLog", "S&ystem Log", true, [this](bool) { ChooseLog(Log::System); });
  add(m_mnuLog, "mnuViewAllLogs", "A&ll Logs", true, [this](bool) { ChooseAllLogs(); });
  m_otherLogsSeparator = separator(m_mnuLog, "mnuViewOtherLogsSeparator");
  m_mnuOtherLogs = m_mnuLog->addMenu(QStringLiteral("&Other Logs"));
  m_mnuOtherLogs->setObjectName(QStringLiteral("mnuViewOtherLogs"));
  m_otherLogsSeparator->setVisible(false);
  m_mnuOtherLogs->menuAction()->setVisible(false);

  QMenu* filter = bar->addMenu(QStringLiteral("F&ilter"));
  filter->setObjectName(QStringLiteral("mnuFilter"));
  add(filter, "mnuViewAllEvents", "&All Events", true, [this](bool) { ChooseAllEvents(); });
  add(filter, "mnuViewFilteredEvents", "&Filter Events...", true, nullptr);

  QMenu* connectMenu = bar->addMenu(QStringLiteral("&Connect"));
  connectMenu->setObjectName(QStringLiteral("mnuConnect"));
  add(connectMenu, "mnuConnectLocalComputer", "&Local Computer", true,
      [this](bool) { ChooseLocalComputer(); });
  add(connectMenu, "mnuConnectRemoteComputer", "&Remote Computer...", false,
      [this](bool) { ChooseRemoteComputer(); });
  separator(connectMenu, "mnuConnectVoid")->setVisible(false);
  for (int n = 1; n <= 4; ++n) {
    m_recentItems[n - 1] = add(connectMenu, QStringLiteral("mnuConnectRemote%1").arg(n),
                               QString(), true, [this, n](bool) { ChooseRecentComputer(n); });
    m_recentItems[n - 1]->setVisible(false);
  }
  separator(connectMenu, "mnuRemoteVoidClearList")->setVisible(false);
  add(connectMenu, "mnuReportClearList", "&Clear List", false, [this](bool) { ChooseClearList(); })
      ->setVisible(false);

  QMenu* report = bar->addMenu(QStringLiteral("&Report"));
  report->setObjectName(QStringLiteral("mnuReport"));
  add(report, "mnuReportAllEvents", "&All Listed Events...", false, nullptr);
  add(report, "mnuReportSelectedEvent", "&Selected Event...", false, nullptr);

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  add(help, "mnuHelpPages", "&Help Pages", false, nullptr);
  separator(help, "mnuHelpSeparator");
  add(help, "mnuHelpAbout", "&About...", false, nullptr);

  for (const QString& name : kUnbuiltActions) {
    action(name)->setEnabled(false);
  }
}

// Start-up ---------------------------------------------------------------------------------

void MainWindow::Start(const QString& initialComputer) {
  setWindowTitle(kTitle);
  SetGlobalDefaults(m_globals);
  LoadColumnSet();
  m_lvList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_lvList->horizontalHeader()->setSectionsMovable(true);
  m_paneHeight = m_globals.messagePaneHeight;
  RunLayout();
  show();
  if (!initialComputer.isEmpty()) {
    m_globals.targetComputer = initialComputer;
  }
  DrawListView(QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Application'"));
  bool ok = false;
  const int logView =
      m_settings.GetSetting(QStringLiteral("Options"), QStringLiteral("LogView"), QStringLiteral("1"))
          .trimmed()
          .toInt(&ok);
  m_globals.currentLog = ok && logView >= -32768 && logView <= 32767 ? qint16(logView) : Log::None;
  MarkCurrentLog();
  SetStatusText(3, kLocalComputer);
  action("mnuConnectLocalComputer")->setChecked(true);
  action("mnuViewAllEvents")->setChecked(true);
  action("mnuViewNewToolbar")->setChecked(true);
  action("mnuViewNewStatusBar")->setChecked(true);
  action("mnuViewNewMessage")->setChecked(true);
  RedrawConnectMenu();
}

// Layout -----------------------------------------------------------------------------------

// The screen's logical resolution: a widget that has no window yet reports a default one.
double MainWindow::Dpi() const {
  const QScreen* shown = screen();
  const double dpi = shown ? shown->logicalDotsPerInchY() : 0;
  return dpi > 0 ? dpi : 96.0;
}

int MainWindow::Px(int twips) const { return std::max(0, TwipsToPixels(twips, Dpi())); }
int MainWindow::Twips(int pixels) const { return PixelsToTwips(pixels, Dpi()); }

void MainWindow::RunLayout() {
  if (!centralWidget()) {
    return;
  }
  LayoutInput in;
  in.minimized = isMinimized();
  in.clientWidth = Twips(centralWidget()->width());
  in.clientHeight = Twips(centralWidget()->height() +
                          (statusBar()->isHidden() ? 0 : statusBar()->height()));
  in.findBarShown = !m_fraFind->isHidden();
  in.messageShown = !m_txtMessage->isHidden();
  in.statusBarShown = !statusBar()->isHidden();
  in.paneHeight = m_paneHeight;
  const std::optional<LayoutResult> result = ComputeLayout(in);
  if (!result) {
    return;
  }
  m_layout = *result;
  if (result->shrunkPaneHeight) {
    m_globals.messagePaneHeight = *result->shrunkPaneHeight;
    m_paneHeight = *result->shrunkPaneHeight;
  }
  m_lvList->setGeometry(Px(75), Px(m_layout.listTop), Px(m_layout.listWidth), Px(m_layout.listHeight));
  m_picSplitter->setGeometry(0, Px(m_layout.splitterTop), Px(m_layout.splitterWidth), Px(65));
  m_txtMessage->setGeometry(Px(80), Px(m_layout.paneTop), Px(m_layout.paneWidth),
                            Px(m_layout.paneHeight));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RunLayout();
}

void MainWindow::ToggleFindBar() {
  QAction* a = action("mnuViewNewToolbar");
  m_fraFind->setVisible(!a->isChecked());
  a->setChecked(!a->isChecked());
  RunLayout();
}

void MainWindow::ToggleMessage() {
  QAction* a = action("mnuViewNewMessage");
  m_txtMessage->setVisible(!a->isChecked());
  m_picSplitter->setVisible(!a->isChecked());
  a->setChecked(!a->isChecked());
  RunLayout();
}

void MainWindow::ToggleStatusBar() {
  QAction* a = action("mnuViewNewStatusBar");
  statusBar()->setVisible(!a->isChecked());
  a->setChecked(!a->isChecked());
  RunLayout();
}

void MainWindow::OnSplitterPressed(Qt::MouseButton button, Qt::MouseButtons buttons, int y) {
  if (button == Qt::LeftButton && buttons == Qt::LeftButton) {
    m_barTop = m_layout.splitterTop;
    m_drag.Press(m_barTop, Twips(y));
    m_picSplitter->SetDragging(true);
  } else if (m_drag.active()) {
    OnSplitterReleased(Qt::LeftButton, y);
  }
  m_globals.splitterDragY = m_drag.dragY();
}

void MainWindow::OnSplitterMoved(Qt::MouseButtons buttons, int y) {
  if (buttons != Qt::LeftButton || !m_drag.active()) {
    return;
  }
  if (const std::optional<int> top = m_drag.Move(m_barTop, Twips(y))) {
    m_barTop = *top;
    m_picSplitter->move(m_picSplitter->x(), Px(m_barTop));
  }
  m_globals.splitterDragY = m_drag.dragY();
}

void MainWindow::OnSplitterReleased(Qt::MouseButton, int y) {
  if (!m_drag.active()) {
    return;
  }
  const std::optional<qint16> height =
      m_drag.Release(m_barTop, Twips(y), m_layout.listTop, m_layout.paneTop,
                     m_layout.paneHeight);
  m_globals.splitterDragY = kNoSplitterDrag;
  m_picSplitter->SetDragging(false);
  if (height) {
    m_globals.messagePaneHeight = *height;
    m_paneHeight = *height;
  }
  RunLayout();
}

void MainWindow::OpenHelpPage(const QString& page) {
  const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/help/") + page;
  if (QFileInfo::exists(path) && m_openPage) {
    m_openPage(path);
  }
}

// Status bar -------------------------------------------------------------------------------

QString MainWindow::StatusText(int panel) const {
  return panel >= 1 && panel <= 3 ? m_panels[panel - 1]->text() : QString();
}

void MainWindow::SetStatusText(int panel, const QString& text) {
  if (panel >= 1 && panel <= 3) {
    m_panels[panel - 1]->setText(text);
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == centralWidget() || watched == statusBar()) && event->type() == QEvent::Resize) {
    RunLayout();
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (int i = 0; i < 3; ++i) {
      if (watched == m_panels[i]) {
        StatusPanelDoubleClicked(i + 1);
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::StatusPanelDoubleClicked(int panel) {
  static const QString kBreak = QStringLiteral("\r\n\r\n");
  QString text = StatusText(3) == kLocalComputer
                     ? kLocalComputer + kBreak
                     : QStringLiteral("Computer: ") + StatusText(3) + kBreak;
  text += StatusText(2) + kBreak + QStringLiteral("Filtered by ") + m_globals.filterDescription +
          kBreak + QString::number(m_list.rowCount()) + QStringLiteral(" event(s) shown");
  if (panel != 1 || !action("mnuViewFilteredEvents")->isChecked()) {
    return;
  }
  ShowMessage(this, {text, kTitle, QMessageBox::Information, QMessageBox::Ok});
}

// Loading ----------------------------------------------------------------------------------

void MainWindow::RedrawListViewColumns() {
  m_model->BeginReset();
  ColumnSet columns;
  columns.fieldColumn = m_globals.fieldColumn;
  columns.columnCount = m_globals.columnCount;
  m_list.RedrawColumns(columns);
  m_model->EndReset();
  QHeaderView* header = m_lvList->horizontalHeader();
  // A column order the user dragged lasts until the next load.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (logical != visual) {
      header->moveSection(header->visualIndex(visual), visual);
    }
  }
  for (int c = 0; c < m_list.columnCount(); ++c) {
    const FieldId field = columns.FieldAt(c);
    m_lvList->setColumnWidth(c, field != 0 ? Px(FieldDefaultWidth(field)) : Px(1440));
  }
}

void MainWindow::SetLocked(bool locked) {
  menuBar()->setEnabled(!locked);
  m_fraFind->setEnabled(!locked);
  m_lvList->setEnabled(!locked);
  m_picSplitter->setEnabled(!locked);
  m_cancelShortcut->setEnabled(locked);
  if (locked) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

void MainWindow::DrawListView(const QString& queryText) {
  if (IsLoading()) {
    CancelLoad();
  }
  m_txtMessage->clear();
  m_loadFiltered = !m_globals.filterClause.isEmpty() || m_globals.dateFilterOn;
  if (m_loadFiltered) {
    SetStatusText(1, QStringLiteral("Filtering Event Log..."));
  } else {
    SetStatusText(1, QStringLiteral("Retrieving Event Log..."));
    SetStatusText(2, QString());
  }
  RedrawListViewColumns();
  SetLocked(true);

  const QString& computer = m_globals.targetComputer;
  const bool privileged = m_globals.currentLog == Log::Security ||
                          (m_globals.currentLog == Log::All && m_isAdministrator());
  LoadRequest request;
  request.monikerText = privileged ? SecurityMoniker(computer) : PlainMoniker(computer);
  request.queryText = queryText;
  request.dateFilterOn = m_globals.dateFilterOn;
  request.dateFilterStart = m_globals.dateFilterStart;
  request.dateFilterEnd = m_globals.dateFilterEnd;
  request.listLogs = m_listLogsNext;
  request.preferSingleLog =
      m_listLogsNext && ClassifyComputer(computer) == ComputerKind::Path &&
      QFileInfo(ExpandHome(computer)).isFile() && !m_loadFiltered;
  m_listLogsNext = false;

  m_job = std::make_unique<LoadJob>(m_resolver, std::move(request));
  // The rows are put in their first order on the worker, by a copy of the emptied list that
  // carries its columns and sort state; the window takes it over when the load ends.
  m_nextList = std::make_shared<EventList>(m_list);
  m_job->SetAfterLoad([next = m_nextList](LoadOutcome& outcome) {
    next->SetStore(outcome.store);
    if (next->columnCount() > 0) {
      next->HeaderClick(0);
      next->HeaderClick(0);
    }
  });
  LoadJob* job = m_job.get();
  m_loadThread = QThread::create([job] { job->Run(); });
  connect(m_loadThread, &QThread::finished, this, &MainWindow::FinishLoad, Qt::QueuedConnection);
  m_loadThread->start();
  m_progressTimer->start();
}

void MainWindow::ShowProgress() {
  if (!m_job) {
    return;
  }
  QString text = m_loadFiltered ? QStringLiteral("Filtering Event Log...")
                                : QStringLiteral("Retrieving Event Log...");
  text += QStringLiteral(" %1 events read").arg(m_job->eventsRead());
  if (m_job->permille() >= 0) {
    text += QStringLiteral(" (%1%)").arg(m_job->permille() / 10);
  }
  text += QStringLiteral(" - Esc cancels");
  SetStatusText(1, text);
}

void MainWindow::CancelLoad() {
  if (!m_job || !m_loadThread) {
    return;
  }
  m_job->Cancel();
  m_loadThread->wait();
  FinishLoad();
}

void MainWindow::FinishLoad() {
  if (!m_loadThread) {
    return;  // already finished by a cancel
  }
  m_loadThread->wait();
  m_loadThread->deleteLater();
  m_loadThread = nullptr;
  m_progressTimer->stop();
  std::unique_ptr<LoadJob> job = std::move(m_job);
  LoadOutcome& outcome = job->outcome();

  m_model->BeginReset();
  m_list = std::move(*m_nextList);
  m_nextList.reset();
  m_model->EndReset();
  SetLocked(false);

  // Sources in the order they first appear, each once for the whole run.
  for (const QString& name : outcome.store->sourcesInOrder()) {
    if (!m_sourcesSeen.contains(name)) {
      m_sourcesSeen.insert(name);
      m_globals.sourceList += kSourceSeparator.toString() + name;
    }
  }
  if (outcome.logs) {
    m_otherLogs = OtherLogNames(*outcome.logs);
    RebuildOtherLogsMenu();
  }
  if (!outcome.startedOnLog.isEmpty()) {
    const qsizetype at = m_otherLogs.indexOf(outcome.startedOnLog);
    if (const qint16 standard = StandardLogNumber(outcome.startedOnLog)) {
      m_globals.currentLog = standard;
    } else if (at >= 0) {
      m_globals.currentLog = static_cast<qint16>(kFirstOtherLog + at);
    }
  }

  const qint32 n = m_list.rowCount();
  const QString& computer = m_globals.targetComputer;
  const bool local = computer == u".";
  const bool failed = n == 0 && !m_loadFiltered && (outcome.error || outcome.cancelled);
  const QString cancelled =
      outcome.cancelled ? QStringLiteral(" (loading cancelled, the rest was not read)") : QString();
  if (m_loadFiltered) {
    SetStatusText(1, QStringLiteral("Filtered: %1 events shown (%2)")
                         .arg(n)
                         .arg(m_globals.filterDescription) +
                         cancelled);
    MarkCurrentLog();
  } else if (n > 0 || (!outcome.error && !outcome.cancelled)) {
    SetStatusText(1, QStringLiteral("%1 Events").arg(n) + cancelled);
    MarkCurrentLog();
  } else if (outcome.cancelled) {
    SetStatusText(1, QStringLiteral("Loading cancelled"));
    MarkCurrentLog();
  } else if (local) {
    SetStatusText(1, outcome.error->code == ErrorCode::AccessDenied
                         ? QStringLiteral("Permission Denied")
                         : outcome.error->message);
  } else {
    SetStatusText(1, QStringLiteral("Connection to ") + computer +
                         QStringLiteral(" event log failed"));
    if (ClassifyComputer(computer) == ComputerKind::Path) {
      ShowMessage(this, {outcome.error->message, kTitle, QMessageBox::Warning, QMessageBox::Ok});
    } else if (m_isAdministrator()) {
      ShowMessage(this, {QStringLiteral("Check the computer is on the network and that the WMI "
                                        "service on that computer has been set to allow remote "
                                        "querying."),
                         kTitle, QMessageBox::Warning, QMessageBox::Ok});
    } else {
      ShowMessage(this, {QStringLiteral("Try running as administrator."),
                         QApplication::applicationName().isEmpty() ? kTitle
                                                                   : QApplication::applicationName(),
                         QMessageBox::NoIcon, QMessageBox::Ok});
    }
  }

  if (local) {
    SetStatusText(3, kLocalComputer);
  } else if (n > 0) {
    MenuAddRemoteComputer();
    RedrawConnectMenu();
    SetStatusText(3, computer);
  } else if (failed) {
    SetStatusText(3, QString());
    action("mnuConnectLocalComputer")->setChecked(false);
  } else {
    SetStatusText(3, computer);
  }

  const auto enable = [this](const char* name, bool on) {
    if (!kUnbuiltActions.contains(QLatin1String(name))) {
      action(QLatin1String(name))->setEnabled(on);
    }
  };
  if (n > 0) {
    m_txtMessage->setPlainText(GetRecordMessage(GetSelectedRecordNumber()));
  }
  for (const char* name : {"mnuEventDetail", "mnuViewLookupGoogle", "mnuViewLookupMicrosoft",
                           "mnuReportAllEvents", "mnuReportSelectedEvent"}) {
    enable(name, n > 0);
  }
  enable("mnuViewFilteredEvents", n > 0 || m_loadFiltered);

  // The two clicks on the first header that order a fresh list ran on the worker.
  ApplySortToView();
  emit LoadFinished();
}

// Selection and the message pane ----------------------------------------------------------

void MainWindow::SelectViewRow(int row, bool scroll) {
  const QModelIndex index = m_model->index(row, 0);
  QSignalBlocker block(m_lvList->selectionModel());
  m_lvList->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (scroll) {
    m_lvList->scrollTo(index);
  }
  m_lvList->viewport()->update();
}

void MainWindow::ApplySortToView() {
  if (const std::optional<ViewRow> row = m_list.selectedRow()) {
    SelectViewRow(row->value, false);
  }
}

void MainWindow::OnCurrentRowChanged(int row) {
  m_list.Select(ViewRow{row});
  if (m_globals.fieldColumn[Field::Message] == -1) {
    return;
  }
  ShowSelectedMessage();
}

void MainWindow::ShowSelectedMessage() {
  m_txtMessage->setPlainText(GetRecordMessage(GetSelectedRecordNumber()));
}

RecordNumber MainWindow::GetSelectedRecordNumber() const { return m_list.GetSelectedRecordNumber(); }

RecordNumber MainWindow::GetRecordNumber(qint32 rowIndex) const {
  return m_list.GetRecordNumber(ViewRow{rowIndex - 1});
}

QString MainWindow::GetRecordMessage(RecordNumber number) const {
  return m_list.GetRecordMessage(number);
}

void MainWindow::OnHeaderClicked(int section) {
  if (IsLoading()) {
    return;
  }
  m_model->BeginReorder();
  m_list.HeaderClick(section);
  m_model->EndReorder();
  ApplySortToView();
}

// Find -------------------------------------------------------------------------------------

void MainWindow::RunFind() {
  const QString text = m_txtFind->text();
  if (text.isEmpty() || m_list.rowCount() == 0) {
    return;
  }
  const std::optional<ViewRow> found = m_list.FindNext(text);
  if (!found) {
    ShowMessage(this, {QStringLiteral("Search text is not found"), kTitle, QMessageBox::Warning,
                       QMessageBox::Ok});
    return;
  }
  m_list.Select(*found);
  SelectViewRow(found->value, true);
  const QString message = GetRecordMessage(GetSelectedRecordNumber());
  m_txtMessage->setPlainText(message);
  QTextCursor cursor(m_txtMessage->document());
  // The pane shows line ends as the document's own; positions are counted in its text.
  const QString shown = m_txtMessage->toPlainText();
  const qsizetype at = shown.indexOf(text, 0, Qt::CaseInsensitive);
  if (at >= 0) {
    cursor.setPosition(static_cast<int>(at));
    cursor.setPosition(static_cast<int>(at + text.size()), QTextCursor::KeepAnchor);
  } else {
    cursor.setPosition(0);
  }
  m_txtMessage->setTextCursor(cursor);
}

// Log selection ----------------------------------------------------------------------------

void MainWindow::DrawCurrentListView() {
  DrawListView(CurrentLogQuery(m_globals.currentLog, m_globals.filterClause, m_otherLogs));
}

void MainWindow::MarkCurrentLog() {
  const qint16 log = m_globals.currentLog;
  const QString name = LogDisplayName(log, m_otherLogs);
  if (name.isEmpty()) {
    return;
  }
  const char* items[] = {"mnuViewApplicationLog", "mnuViewSecurityLog", "mnuViewSystemLog",
                         "mnuViewAllLogs"};
  for (int i = 0; i < 4; ++i) {
    action(QLatin1String(items[i]))->setChecked(log == i + 1);
  }
  const QList<QAction*> others = m_mnuOtherLogs->actions();
  for (int i = 0; i < others.size(); ++i) {
    others[i]->setChecked(log == kFirstOtherLog + i);
  }
  SetStatusText(2, name);
}

void MainWindow::ChooseLog(qint16 log) {
  if (m_globals.currentLog == log) {
    return;
  }
  SetStatusText(2, QString());
  m_globals.currentLog = log;
  DrawCurrentListView();
  MarkCurrentLog();
}

void MainWindow::ChooseAllLogs() {
  SetStatusText(2, QString());
  m_globals.currentLog = Log::All;
  DrawCurrentListView();
  MarkCurrentLog();
}

void MainWindow::RebuildOtherLogsMenu() {
  m_mnuOtherLogs->clear();
  for (int i = 0; i < m_otherLogs.size(); ++i) {
    QAction* a = m_mnuOtherLogs->addAction(m_otherLogs[i]);
    a->setObjectName(QStringLiteral("mnuViewOtherLog%1").arg(i + 1));
    a->setCheckable(true);
    const qint16 log = static_cast<qint16>(kFirstOtherLog + i);
    connect(a, &QAction::triggered, this, [this, a, log](bool checked) {
      a->setChecked(!checked);
      ChooseLog(log);
    });
  }
  const bool any = !m_otherLogs.isEmpty();
  m_otherLogsSeparator->setVisible(any);
  m_mnuOtherLogs->menuAction()->setVisible(any);
}

// Column sets ------------------------------------------------------------------------------

void MainWindow::LoadColumnSet() {
  ColumnSet set;
  set.fieldColumn = m_globals.fieldColumn;
  set.columnCount = m_globals.columnCount;
  const std::optional<ColumnMode> mode = corvane::LoadColumnSet(m_settings, set);
  if (!mode) {
    return;
  }
  m_globals.fieldColumn = set.fieldColumn;
  m_globals.columnCount = set.columnCount;
  m_columnMode = mode;
  MarkColumnMode();
}

void MainWindow::MarkColumnMode() {
  action("mnuViewNewNormalHeaders")->setChecked(m_columnMode == ColumnMode::Normal);
  action("mnuViewNewFullHeaders")->setChecked(m_columnMode == ColumnMode::Full);
  action("mnuViewNewCustomHeaders")->setChecked(m_columnMode == ColumnMode::Custom);
}

void MainWindow::ChooseHeaders(ColumnMode mode) {
  MarkColumnMode();
  SaveColumnMode(m_settings, mode);
  LoadColumnSet();
  DrawCurrentListView();
}

void MainWindow::ChooseCustomHeaders() {
  MarkColumnMode();
  QHeaderView* header = m_lvList->horizontalHeader();
  std::vector<int> order;
  for (int slot = 0; slot < header->count(); ++slot) {
    order.push_back(header->logicalIndex(slot));
  }
  ColumnsDialog dialog(ColumnChooser(m_list.columns(), order), this);
  dialog.setWindowIcon(windowIcon());
  if (RunModal(dialog) != QDialog::Accepted) {
    return;
  }
  dialog.chooser().PressOK(m_settings);
  SaveColumnMode(m_settings, ColumnMode::Custom);
  LoadColumnSet();
  DrawCurrentListView();
}

// Filter -----------------------------------------------------------------------------------

void MainWindow::ResetFilter() {
  m_globals.filterClause.clear();
  m_globals.dateFilterOn = false;
  action("mnuViewAllEvents")->setChecked(true);
  action("mnuViewFilteredEvents")->setChecked(false);
}

void MainWindow::ChooseAllEvents() {
  if (action("mnuViewAllEvents")->isChecked()) {
    return;
  }
  action("mnuViewAllEvents")->setChecked(true);
  action("mnuViewFilteredEvents")->setChecked(false);
  m_panels[0]->setToolTip(QString());
  ResetFilter();
  DrawCurrentListView();
}

// Computers --------------------------------------------------------------------------------

void MainWindow::RedrawConnectMenu() {
  const auto recent = ReadRecentComputers(m_settings);
  bool any = false;
  for (int n = 0; n < kRecentSlots; ++n) {
    QAction* item = m_recentItems[n];
    if (!recent[n].inUse) {
      item->setVisible(false);
      continue;
    }
    any = true;
    item->setVisible(true);
    item->setText(recent[n].name);
    item->setChecked(recent[n].name == m_globals.targetComputer);
  }
  action("mnuConnectVoid")->setVisible(any);
  action("mnuRemoteVoidClearList")->setVisible(any);
  action("mnuReportClearList")->setVisible(any);
  action("mnuConnectLocalComputer")->setChecked(m_globals.targetComputer == u".");
}

void MainWindow::MenuAddRemoteComputer() {
  corvane::MenuAddRemoteComputer(m_settings, m_globals.targetComputer);
}

void MainWindow::SwitchComputer(const QString& computer) {
  m_globals.targetComputer = computer;
  m_listLogsNext = true;
  if (m_globals.currentLog >= kFirstOtherLog) {
    m_globals.currentLog = Log::Application;
  }
  m_otherLogs.clear();
  RebuildOtherLogsMenu();
  SetStatusText(3, QString());
}

void MainWindow::ChooseLocalComputer() {
  if (action("mnuConnectLocalComputer")->isChecked()) {
    return;
  }
  SwitchComputer(QStringLiteral("."));
  RedrawConnectMenu();
  ResetFilter();
  DrawCurrentListView();
}

void MainWindow::ChooseRecentComputer(int slot) {
  QAction* item = m_recentItems[slot - 1];
  if (item->isChecked()) {
    return;
  }
  SwitchComputer(item->text());
  ResetFilter();
  DrawCurrentListView();
}

void MainWindow::ChooseRemoteComputer() {
  QStringList names;
  for (const RecentSlot& slot : ReadRecentComputers(m_settings)) {
    if (slot.inUse) names.append(slot.name);
  }
  RemoteDialog dialog(names, this);
  if (RunModal(dialog) != QDialog::Accepted) {
    return;
  }
  dialog.hide();
  SwitchComputer(dialog.computer());
  ResetFilter();
  DrawCurrentListView();
  m_panels[0]->setToolTip(QString());
}

void MainWindow::OpenComputerFromOutside(const QString& computer) {
  if (IsLoading()) {
    CancelLoad();
  }
  SwitchComputer(computer);
  ResetFilter();
  DrawCurrentListView();
  RedrawConnectMenu();
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void MainWindow::ChooseOpenFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Open Log Folder"));
  if (!folder.isEmpty()) {
    OpenComputerFromOutside(folder);
  }
}

void MainWindow::ChooseOpenFile() {
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open Log File"), QString(),
                                                    QStringLiteral("Event logs (*.evtx);;All files (*)"));
  if (!file.isEmpty()) {
    OpenComputerFromOutside(file);
  }
}

void MainWindow::ChooseClearList() {
  if (ShowMessage(this, {QStringLiteral("Clear remote computer list?"), kTitle,
                         QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel}) !=
      QMessageBox::Ok) {
    return;
  }
  ClearRecentComputers(m_settings);
  RedrawConnectMenu();
  ChooseLocalComputer();
  ShowMessage(this, {QStringLiteral("Remote computer list has been cleared."), kTitle,
                     QMessageBox::Information, QMessageBox::Ok});
}

// Shutdown ---------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
  if (m_job) {
    m_job->Cancel();
  }
  if (m_loadThread) {
    m_loadThread->wait();
    FinishLoad();
  }
  m_model->BeginReset();
  m_list.SetStore(nullptr);
  m_model->EndReset();
  event->accept();
}

}  // namespace corvane
