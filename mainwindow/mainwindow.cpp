// The main window: controls and menus, drawing the session's state, the commands, and loads
// on the job runner.
#include "mainwindow/mainwindow.h"

#include "app/programicon.h"
#include "connect/logindialog.h"
#include "connect/remotedialog.h"
#include "details/detailswindow.h"
#include "events/administrator.h"
#include "events/logselection.h"
#include "events/source/backends.h"
#include "filter/filterdialog.h"
#include "lookup/aboutbox.h"
#include "lookup/desktop.h"
#include "lookup/helppages.h"
#include "lookup/programversion.h"
#include "mainwindow/columnsdialog.h"
#include "mainwindow/eventlistmodel.h"
#include "mainwindow/loadwarningsdialog.h"
#include "mainwindow/rowcopy.h"
#include "mainwindow/splitterbar.h"
#include "mainwindow/timelinestrip.h"
#include "mainwindow/windowplacement.h"
#include "messagefiles/messagefilesdialog.h"
#include "reports/eventlistreportmodel.h"
#include "reports/reportdialog.h"
#include "widgets/dialogs.h"
#include "widgets/messagebox.h"
#include "widgets/twips.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace corvane {

// How many of a data name's values the filter offers.
constexpr int kOfferedValues = 20;
// The rows that join the view at a time after a load: its header makes a record for each, and
// a million take a few milliseconds.
constexpr qint32 kRowsPerStep = 1 << 20;

MainWindow::MainWindow(SourceResolver resolver, SettingsStore& settings, QWidget* parent)
    : QMainWindow(parent),
      m_resolver(std::move(resolver)),
      m_session(settings, [] { return IsAdministrator(); }),
      m_lookupEndpoints(ReadLookupEndpoints(settings)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Corvane"));
  setWindowIcon(ProgramIcon());
  m_model = new EventListModel(m_list, this);
  BuildControls();
  BuildMenus();
  connect(&m_jobs, &JobRunner::ProgressChanged, this, [this](JobId id, JobProgress progress) {
    if (m_load && m_load->id == id && m_session.loading()) {
      m_session.ShowProgress(progress.done, progress.permille);
      DrawStatus();
    }
  });
  connect(&m_jobs, &JobRunner::Finished, this, &MainWindow::OnJobFinished);
  m_cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  m_cancelShortcut->setContext(Qt::WindowShortcut);
  m_cancelShortcut->setEnabled(false);
  connect(m_cancelShortcut, &QShortcut::activated, this, &MainWindow::CancelLoad);
  m_stopFollowShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  m_stopFollowShortcut->setContext(Qt::WindowShortcut);
  m_stopFollowShortcut->setEnabled(false);
  connect(m_stopFollowShortcut, &QShortcut::activated, this, [this] {
    if (m_session.followChecked()) {
      m_session.ToggleFollow();
    }
    StopFollowing();
    DrawState();
  });
  m_followTimer = new QTimer(this);
  m_followTimer->setInterval(100);
  connect(m_followTimer, &QTimer::timeout, this, &MainWindow::TakeFollowedEvents);
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  help->setContext(Qt::WindowShortcut);
  connect(help, &QShortcut::activated, this, [] { OpenHelpPage(kMainHelpPage); });
  DrawState();
  // Until Start places the window from the settings and the screen.
  resize(Px(7950), Px(6315) + menuBar()->sizeHint().height());
  setMinimumSize(MinimumWindowSize());
}

// The job runner, a member, cancels and waits for a load still running when it is destroyed.
MainWindow::~MainWindow() = default;

void MainWindow::SetAdministratorTest(std::function<bool()> test) {
  m_session.SetAdministratorTest(std::move(test));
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
  connect(m_cmdFind, &QPushButton::clicked, this, [this] { RunFind(false); });
  connect(m_txtFind, &QLineEdit::returnPressed, this, [this] { RunFind(false); });
  m_txtFind->installEventFilter(this);  // Esc goes back to the list

  m_picTimeline = new TimelineStrip(client);
  m_picTimeline->setObjectName(QStringLiteral("picTimeline"));
  connect(m_picTimeline, &TimelineStrip::BucketChosen, this, &MainWindow::OnTimelineBucket);
  connect(m_picTimeline, &TimelineStrip::SpanChosen, this, &MainWindow::OnTimelineSpan);
  connect(m_picTimeline, &TimelineStrip::ZoomChosen, this, [this](qint64 from, qint64 to) {
    m_timelineZoom = std::make_pair(from, to);
    RecountTimeline();
  });
  m_timelineRecount = new QTimer(this);
  m_timelineRecount->setSingleShot(true);
  m_timelineRecount->setInterval(150);
  connect(m_timelineRecount, &QTimer::timeout, this, &MainWindow::RecountTimeline);

  m_lvList = new QTableView(client);
  m_lvList->setObjectName(QStringLiteral("lvList"));
  m_lvList->setModel(m_model);
  m_lvList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_lvList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The list is one stop of the Tab chain; the arrow keys move inside it.
  m_lvList->setTabKeyNavigation(false);
  m_lvList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_lvList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QMenu* menu = BuildRowMenu(m_lvList->indexAt(at))) {
      menu->popup(m_lvList->viewport()->mapToGlobal(at));
    }
  });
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
  m_lvList->horizontalHeader()->setSortIndicatorShown(true);
  m_lvList->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  m_lvList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  connect(m_lvList->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &MainWindow::OnHeaderClicked);
  connect(m_lvList, &QAbstractItemView::doubleClicked, this, [this] { ShowEventDetails(); });
  m_lvList->installEventFilter(this);  // Enter opens the details
  connect(m_lvList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) OnCurrentRowChanged(current.row());
          });
  connect(m_lvList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::OnSelectionChanged);

  m_picSplitter = new SplitterBar(client);
  m_picSplitter->setObjectName(QStringLiteral("picSplitter"));
  connect(m_picSplitter, &SplitterBar::Pressed, this, &MainWindow::OnSplitterPressed);
  connect(m_picSplitter, &SplitterBar::Moved, this, &MainWindow::OnSplitterMoved);
  connect(m_picSplitter, &SplitterBar::Released, this, &MainWindow::OnSplitterReleased);

  m_txtMessage = new QPlainTextEdit(client);
  m_txtMessage->setObjectName(QStringLiteral("txtMessage"));
  m_txtMessage->setReadOnly(true);
  m_txtMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_txtMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_txtMessage->setTabChangesFocus(true);
  // The selection stays visible when the focus is elsewhere (the find bar highlights in it).
  QPalette palette = m_txtMessage->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  m_txtMessage->setPalette(palette);
  m_lblDescription = new QLabel(client);
  m_lblDescription->setObjectName(QStringLiteral("lblDescription"));
  m_lblDescription->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_lblDescription->hide();

  QStatusBar* status = statusBar();
  status->setObjectName(QStringLiteral("ctlStatus"));
  // The status bar's height is part of the client area the layout shares out.
  status->installEventFilter(this);
  status->setSizeGripEnabled(true);
  m_cmdLoadWarnings = new QToolButton(status);
  m_cmdLoadWarnings->setObjectName(QStringLiteral("cmdLoadWarnings"));
  m_cmdLoadWarnings->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  m_cmdLoadWarnings->setAutoRaise(true);
  m_cmdLoadWarnings->setFocusPolicy(Qt::NoFocus);
  m_cmdLoadWarnings->hide();
  connect(m_cmdLoadWarnings, &QToolButton::clicked, this, &MainWindow::ShowLoadWarnings);
  status->addWidget(m_cmdLoadWarnings);
  for (int i = 0; i < 3; ++i) {
    m_panels[i] = new QLabel(status);
    m_panels[i]->setObjectName(QStringLiteral("ctlStatusPanel%1").arg(i + 1));
    m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panels[i]->installEventFilter(this);
    status->addWidget(m_panels[i], i == 0 ? 3 : 1);
  }
  setTabOrder(m_txtFind, m_cmdFind);
  setTabOrder(m_cmdFind, m_picTimeline);
  setTabOrder(m_picTimeline, m_lvList);
  setTabOrder(m_lvList, m_txtMessage);
}

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  const auto menu = [bar](const char* name, const char* title) {
    QMenu* m = bar->addMenu(QString::fromLatin1(title));
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  const auto separator = [](QMenu* m, const char* name) {
    QAction* a = m->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };

  QMenu* file = menu("mnuFile", "&File");
  for (Command c : {Command::OpenFolder, Command::OpenFile}) AddCommand(file, c);
  separator(file, "mnuFileMessageFilesSeparator");
  AddCommand(file, Command::MessageFiles);
  separator(file, "mnuFileExitSeparator");
  AddCommand(file, Command::Exit);

  QMenu* edit = menu("mnuEdit", "E&dit");
  AddCommand(edit, Command::Copy);
  AddCommand(edit, Command::SelectAll);
  separator(edit, "mnuEditSeparator");
  for (Command c : {Command::FindText, Command::FindNext, Command::FindPrevious})
    AddCommand(edit, c);

  QMenu* view = menu("mnuView", "&View");
  // One exclusive group, so the menu shows a bullet, not a tick, on the column set in use.
  // The marks are drawn from the session after every command.
  auto* columnSets = new QActionGroup(view);
  columnSets->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (Command c : {Command::NormalHeaders, Command::FullHeaders, Command::CustomHeaders}) {
    columnSets->addAction(AddCommand(view, c));
  }
  separator(view, "mnuViewSeparator");
  for (Command c : {Command::FindBar, Command::MessageText, Command::StatusBar})
    AddCommand(view, c);
  separator(view, "mnuViewTimesSeparator");
  AddCommand(view, Command::TimesInUtc);
  AddCommand(view, Command::Timeline);
  AddCommand(view, Command::FollowNewEvents);
  separator(view, "mnuViewWarningsSeparator");
  AddCommand(view, Command::LoadWarnings);

  QMenu* event = menu("mnuEvent", "&Event");
  AddCommand(event, Command::EventDetail);
  separator(event, "mnuEventSeparator");
  AddCommand(event, Command::LookupMicrosoft);
  AddCommand(event, Command::LookupGoogle);

  QMenu* log = menu("mnuLog", "&Log");
  for (Command c :
       {Command::ApplicationLog, Command::SecurityLog, Command::SystemLog, Command::AllLogs}) {
    AddCommand(log, c);
  }
  m_otherLogsSeparator = separator(log, "mnuViewOtherLogsSeparator");
  m_mnuOtherLogs = log->addMenu(QStringLiteral("&Other Logs"));
  m_mnuOtherLogs->setObjectName(QStringLiteral("mnuViewOtherLogs"));
  m_otherLogsSeparator->setVisible(false);
  m_mnuOtherLogs->menuAction()->setVisible(false);
  separator(log, "mnuViewReloadSeparator");
  AddCommand(log, Command::Reload);

  QMenu* filter = menu("mnuFilter", "F&ilter");
  AddCommand(filter, Command::AllEvents);
  AddCommand(filter, Command::FilterEvents);

  QMenu* connectMenu = menu("mnuConnect", "&Connect");
  AddCommand(connectMenu, Command::LocalComputer);
  AddCommand(connectMenu, Command::RemoteComputer);
  m_caseSeparator = separator(connectMenu, "mnuConnectCaseSeparator");
  m_mnuCase = connectMenu->addMenu(QString());
  m_mnuCase->setObjectName(QStringLiteral("mnuConnectCase"));
  AddCommand(m_mnuCase, Command::AllComputers);
  separator(m_mnuCase, "mnuConnectCaseComputersSeparator");
  m_caseSeparator->setVisible(false);
  m_mnuCase->menuAction()->setVisible(false);
  m_recentSeparators[0] = separator(connectMenu, "mnuConnectVoid");
  for (int slot = 1; slot <= 4; ++slot) AddCommand(connectMenu, RecentCommand(slot));
  m_recentSeparators[1] = separator(connectMenu, "mnuRemoteVoidClearList");
  AddCommand(connectMenu, Command::ClearRecentList);

  QMenu* report = menu("mnuReport", "&Report");
  AddCommand(report, Command::ReportAllEvents);
  AddCommand(report, Command::ReportSelectedEvent);

  QMenu* help = menu("mnuHelp", "&Help");
  AddCommand(help, Command::HelpPages);
  separator(help, "mnuHelpSeparator");
  AddCommand(help, Command::About);
}

QAction* MainWindow::AddCommand(QMenu* menu, Command command) {
  const CommandInfo& info = Describe(command);
  QAction* a = menu->addAction(QString::fromLatin1(info.caption));
  a->setObjectName(QString::fromLatin1(info.objectName));
  a->setCheckable(info.checkable);
  if (*info.shortcut) {
    a->setShortcut(QKeySequence(QString::fromLatin1(info.shortcut)));
  }
  // Qt flips a checkable item before it reports the click; the marks are drawn again from the
  // session once the command has run, so the flip never lasts.
  connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
  m_commands[size_t(command)] = a;
  return a;
}

void MainWindow::RunCommand(Command command) {
  switch (command) {
    case Command::OpenFolder:
      ChooseOpenFolder();
      break;
    case Command::OpenFile:
      ChooseOpenFile();
      break;
    case Command::MessageFiles:
      ChooseMessageFiles();
      break;
    case Command::Exit:
      close();
      break;
    case Command::Copy:
      CopySelection();
      break;
    case Command::SelectAll:
      SelectAllInFocus();
      break;
    case Command::FindText:
      FocusFindBox();
      break;
    case Command::FindNext:
    case Command::FindPrevious:
      if (m_txtFind->text().isEmpty()) {
        FocusFindBox();
      } else {
        RunFind(command == Command::FindPrevious);
      }
      break;
    case Command::Reload:
      if (!IsLoading()) {
        RunLoad(m_session.Refresh());
      }
      break;
    case Command::NormalHeaders:
      Apply(m_session.ChooseHeaders(ColumnMode::Normal));
      break;
    case Command::FullHeaders:
      Apply(m_session.ChooseHeaders(ColumnMode::Full));
      break;
    case Command::CustomHeaders:
      ChooseCustomHeaders();
      break;
    case Command::FindBar:
      m_session.ToggleFindBar();
      DrawViewSwitches();
      break;
    case Command::MessageText:
      m_session.ToggleMessageText();
      DrawViewSwitches();
      break;
    case Command::StatusBar:
      m_session.ToggleStatusBar();
      DrawViewSwitches();
      break;
    case Command::Timeline:
      m_session.ToggleTimeline();
      DrawViewSwitches();
      RecountTimeline();
      break;
    case Command::FollowNewEvents:
      m_session.ToggleFollow();
      if (!m_session.followChecked()) {
        StopFollowing();
      } else if (!m_load && m_list.store() && m_session.CanFollowShownList()) {
        // The list shown came from the last load: it is followed from where that load ended.
        LoadOutcome outcome;
        outcome.store = m_follow ? m_follow->store : m_shownStore.lock();
        if (outcome.store) StartFollowing(outcome);
      }
      DrawState();
      break;
    case Command::TimesInUtc:
      if (!IsLoading()) {
        m_session.ToggleTimesInUtc();
        // The list is read again so its order and its filter follow the times shown.
        m_list.SetTimeZone(m_session.shownZone());
        RunLoad(m_session.Refresh());
      }
      break;
    case Command::ApplicationLog:
      Apply(m_session.ChooseLog(Log::Application));
      break;
    case Command::SecurityLog:
      Apply(m_session.ChooseLog(Log::Security));
      break;
    case Command::SystemLog:
      Apply(m_session.ChooseLog(Log::System));
      break;
    case Command::AllLogs:
      Apply(m_session.ChooseAllLogs());
      break;
    case Command::AllEvents:
      Apply(m_session.ChooseAllEvents());
      break;
    case Command::LocalComputer:
      Apply(m_session.ChooseLocalComputer());
      break;
    case Command::RemoteComputer:
      ChooseRemoteComputer();
      break;
    case Command::AllComputers:
      Apply(m_session.ChooseAllComputers());
      break;
    case Command::Recent1:
    case Command::Recent2:
    case Command::Recent3:
    case Command::Recent4:
      Apply(m_session.ChooseRecentComputer(int(command) - int(Command::Recent1) + 1));
      break;
    case Command::ClearRecentList:
      ChooseClearList();
      break;
    case Command::FilterEvents:
      ChooseFilter();
      break;
    case Command::LoadWarnings:
      ShowLoadWarnings();
      break;
    case Command::EventDetail:
      ShowEventDetails();
      break;
    case Command::ReportAllEvents:
      ShowReportDialog(true, this);
      break;
    case Command::ReportSelectedEvent:
      ShowReportDialog(false, this);
      break;
    case Command::LookupGoogle:
      OpenLookupUrl(BuildSearchLookupUrl(m_lookupEndpoints.searchBase, SelectedRecordText(),
                                         SelectedMessage()));
      break;
    case Command::LookupMicrosoft:
      OpenLookupUrl(BuildVendorLookupUrl(m_lookupEndpoints.vendorBase, SelectedRecordText()));
      break;
    case Command::HelpPages:
      OpenHelpPage(kMainHelpPage);
      break;
    case Command::About:
      ShowAbout();
      break;
  }
  DrawState();
}

// Start-up ---------------------------------------------------------------------------------

void MainWindow::Start(const QString& initialComputer) {
  m_session.SetUp();
  m_list.SetTimeZone(m_session.shownZone());
  m_lvList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_lvList->horizontalHeader()->setSectionsMovable(true);
  m_paneHeight = m_session.globals().messagePaneHeight;
  const WindowPlacement placement = ReadWindowPlacement(m_session.settings());
  if (placement.paneHeight) {
    m_paneHeight = *placement.paneHeight;
    m_session.globals().messagePaneHeight = *placement.paneHeight;
  }
  PlaceWindow(placement);
  if (placement.maximised) {
    showMaximized();
  } else {
    show();
  }
  RunLayout();
  m_lvList->setFocus();
  RunLoad(m_session.FirstListing(initialComputer));
  DrawState();
}

QSize MainWindow::MinimumWindowSize() const {
  // The menu bar on one line, the find box with its button, a list of a few rows and a
  // message pane of a few lines.
  const int findRight = Px(80 + 2230 + 855 + 160);
  const int width = std::max(menuBar()->sizeHint().width(), findRight);
  const int height = menuBar()->sizeHint().height() + Px(465 + 800 + 105 + 600 + 160) +
                     statusBar()->sizeHint().height();
  return QSize(width, height);
}

void MainWindow::PlaceWindow(const WindowPlacement& placement) {
  std::vector<QRect> screens;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) {
    screens.push_back(primary->availableGeometry());
  }
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) screens.push_back(screen->availableGeometry());
  }
  if (screens.empty()) {
    return;
  }
  const QSize minimum = minimumSize();
  // The first size is never below the window's design size while the screen has room for it.
  const QSize design(Px(7950), Px(6315) + menuBar()->sizeHint().height());
  // The window's own area is placed; the title bar the window manager adds above it must stay
  // on the screen too.
  const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
  const QRect room = screens.front().marginsRemoved(QMargins(4, titleBar, 4, 4));
  const QRect placed = placement.geometry ? PlaceOnScreens(*placement.geometry, screens, minimum)
                                          : FirstPlacement(room, minimum.expandedTo(design));
  setGeometry(placed);
}

void MainWindow::SavePlacement() {
  WindowPlacement placement;
  placement.maximised = isMaximized();
  const QRect normal = placement.maximised || isMinimized() ? normalGeometry() : geometry();
  if (normal.isValid()) {
    placement.geometry = normal;
  }
  placement.paneHeight = static_cast<qint16>(m_paneHeight);
  SaveWindowPlacement(m_session.settings(), placement);
}

// Drawing the session's state --------------------------------------------------------------

void MainWindow::DrawState() {
  DrawCommands();
  DrawStatus();
}

void MainWindow::DrawCommands() {
  if (m_shownOtherLogs != m_session.otherLogs()) {
    RebuildOtherLogsMenu();
  }
  if (m_shownCaseComputers != m_session.caseComputers()) {
    RebuildCaseMenu();
  }
  const CommandStates states = m_session.Commands();
  for (int i = 0; i < kCommandCount; ++i) {
    QAction* a = m_commands[i];
    const CommandState& state = states[i];
    a->setEnabled(state.enabled);
    a->setVisible(state.visible);
    if (a->isCheckable()) a->setChecked(state.checked);
    if (!state.text.isEmpty()) a->setText(state.text);
  }
  const bool anyRecent = m_session.anyRecentComputer();
  for (QAction* separator : m_recentSeparators) separator->setVisible(anyRecent);
  const QList<QAction*> others = m_mnuOtherLogs->actions();
  for (int i = 0; i < others.size(); ++i) {
    others[i]->setChecked(m_session.globals().currentLog == kFirstOtherLog + i);
  }
  m_mnuCase->setTitle(QString(m_session.caseMenuTitle()).replace(u'&', QStringLiteral("&&")));
  const QList<QAction*> computers = m_mnuCase->actions().mid(2);  // after "All Computers"
  for (int i = 0; i < computers.size(); ++i) {
    computers[i]->setChecked(m_shownCaseComputers.value(i) == m_session.caseComputer());
  }
}

void MainWindow::DrawStatus() {
  for (int panel = 1; panel <= 3; ++panel) {
    m_panels[panel - 1]->setText(m_session.statusText(panel));
  }
  m_panels[0]->setToolTip(m_session.statusToolTip());
  m_panels[2]->setToolTip(m_panels[2]->text());  // a long path does not fit the panel
  m_panels[1]->setToolTip(m_panels[1]->text());  // nor may a case's log and computer
  const bool warned = m_session.anyLoadWarning() && !m_session.loading();
  m_cmdLoadWarnings->setVisible(warned);
  m_cmdLoadWarnings->setToolTip(warned ? m_session.loadWarningToolTip() : QString());
}

void MainWindow::DrawViewSwitches() {
  m_fraFind->setVisible(m_session.findBarShown());
  m_picTimeline->setVisible(m_session.timelineShown());
  m_txtMessage->setVisible(m_session.messageShown());
  m_picSplitter->setVisible(m_session.messageShown());
  statusBar()->setVisible(m_session.statusBarShown());
  RunLayout();
}

QString MainWindow::StatusText(int panel) const {
  return panel >= 1 && panel <= 3 ? m_panels[panel - 1]->text() : QString();
}

void MainWindow::RebuildOtherLogsMenu() {
  m_mnuOtherLogs->clear();
  m_shownOtherLogs = m_session.otherLogs();
  const QStringList& names = m_shownOtherLogs;
  for (int i = 0; i < names.size(); ++i) {
    QAction* a = m_mnuOtherLogs->addAction(names[i]);
    a->setObjectName(QStringLiteral("mnuViewOtherLog%1").arg(i + 1));
    a->setCheckable(true);
    const qint16 log = static_cast<qint16>(kFirstOtherLog + i);
    connect(a, &QAction::triggered, this, [this, log] {
      Apply(m_session.ChooseLog(log));
      DrawState();
    });
  }
  const bool any = !names.isEmpty();
  m_otherLogsSeparator->setVisible(any);
  m_mnuOtherLogs->menuAction()->setVisible(any);
}

void MainWindow::RebuildCaseMenu() {
  // "All Computers" and the separator after it stay; the computers after them are made again.
  const QList<QAction*> items = m_mnuCase->actions();
  for (qsizetype i = 2; i < items.size(); ++i) {
    m_mnuCase->removeAction(items[i]);
    delete items[i];
  }
  m_shownCaseComputers = m_session.caseComputers();
  for (int i = 0; i < m_shownCaseComputers.size(); ++i) {
    // A name is shown as it is, never taken for a mnemonic.
    QAction* a =
        m_mnuCase->addAction(QString(m_shownCaseComputers[i]).replace(u'&', QStringLiteral("&&")));
    a->setObjectName(QStringLiteral("mnuConnectCaseComputer%1").arg(i + 1));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, i] {
      Apply(m_session.ChooseCaseComputer(i));
      DrawState();
    });
  }
  const bool any = !m_shownCaseComputers.isEmpty();
  m_caseSeparator->setVisible(any);
  m_mnuCase->menuAction()->setVisible(any);
}

// Layout -----------------------------------------------------------------------------------

int MainWindow::Px(int twips) const {
  return std::max(0, TwipsToPixels(twips, LogicalDpi(this)));
}
int MainWindow::Twips(int pixels) const {
  return PixelsToTwips(pixels, LogicalDpi(this));
}

void MainWindow::RunLayout() {
  // Before the window is shown its client area has no real size yet, and the layout would
  // shrink the message pane for good to fit it.
  if (!centralWidget() || !isVisible()) {
    return;
  }
  LayoutInput in;
  in.minimized = isMinimized();
  in.clientWidth = Twips(centralWidget()->width());
  in.clientHeight =
      Twips(centralWidget()->height() + (statusBar()->isHidden() ? 0 : statusBar()->height()));
  in.findBarShown = !m_fraFind->isHidden();
  in.timelineShown = !m_picTimeline->isHidden();
  in.messageShown = !m_txtMessage->isHidden();
  in.statusBarShown = !statusBar()->isHidden();
  in.paneHeight = m_paneHeight;
  const std::optional<LayoutResult> result = ComputeLayout(in);
  if (!result) {
    return;
  }
  m_layout = *result;
  if (result->shrunkPaneHeight) {
    m_session.globals().messagePaneHeight = *result->shrunkPaneHeight;
    m_paneHeight = *result->shrunkPaneHeight;
  }
  m_lvList->setGeometry(Px(75), Px(m_layout.listTop), Px(m_layout.listWidth),
                        Px(m_layout.listHeight));
  if (m_layout.timelineHeight > 0) {
    const QRect strip(Px(75), Px(m_layout.timelineTop), Px(m_layout.listWidth),
                      Px(m_layout.timelineHeight));
    if (strip.width() != m_picTimeline->width()) {
      m_timelineRecount->start();  // its buckets follow its width
    }
    m_picTimeline->setGeometry(strip);
  }
  m_picSplitter->setGeometry(0, Px(m_layout.splitterTop), Px(m_layout.splitterWidth), Px(65));
  PlaceMessagePane();
}

// The description's line takes the pane's last line when there is one to show.
void MainWindow::PlaceMessagePane() {
  const QRect pane(Px(80), Px(m_layout.paneTop), Px(m_layout.paneWidth), Px(m_layout.paneHeight));
  const bool shown = !m_lblDescription->text().isEmpty() && !m_txtMessage->isHidden();
  // A little room below the text: the status bar's frame may cover the pane's last pixels.
  const int line =
      shown ? std::min(m_lblDescription->sizeHint().height() + Px(45), pane.height() / 2) : 0;
  m_txtMessage->setGeometry(pane.adjusted(0, 0, 0, -line));
  m_lblDescription->setGeometry(pane.left(), pane.top() + pane.height() - line, pane.width(), line);
  m_lblDescription->setVisible(shown);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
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
  m_session.globals().splitterDragY = m_drag.dragY();
}

void MainWindow::OnSplitterMoved(Qt::MouseButtons buttons, int y) {
  if (buttons != Qt::LeftButton || !m_drag.active()) {
    return;
  }
  if (const std::optional<int> top = m_drag.Move(m_barTop, Twips(y))) {
    m_barTop = *top;
    m_picSplitter->move(m_picSplitter->x(), Px(m_barTop));
  }
  m_session.globals().splitterDragY = m_drag.dragY();
}

void MainWindow::OnSplitterReleased(Qt::MouseButton, int y) {
  if (!m_drag.active()) {
    return;
  }
  const std::optional<qint16> height =
      m_drag.Release(m_barTop, Twips(y), m_layout.listTop, m_layout.paneTop, m_layout.paneHeight);
  m_session.globals().splitterDragY = kNoSplitterDrag;
  m_picSplitter->SetDragging(false);
  if (height) {
    m_session.globals().messagePaneHeight = *height;
    m_paneHeight = *height;
  }
  RunLayout();
}

// Status bar -------------------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_txtFind && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !IsLoading()) {
    m_lvList->setFocus();
    return true;
  }
  if (watched == m_lvList && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ShowEventDetails();
      return true;
    }
  }
  if ((watched == centralWidget() || watched == statusBar()) && event->type() == QEvent::Resize) {
    RunLayout();
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (int i = 0; i < 3; ++i) {
      if (watched == m_panels[i]) {
        if (const std::optional<Notice> notice =
                m_session.StatusPanelDoubleClicked(i + 1, m_list.rowCount())) {
          ShowNotice(this, *notice);
        }
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Loading ----------------------------------------------------------------------------------

void MainWindow::Apply(Reload reload) {
  if (reload) {
    RunLoad(std::move(*reload));
  }
}

void MainWindow::RedrawListViewColumns(bool keepRows) {
  m_model->BeginReset();
  const ColumnSet columns = m_session.columnSet();
  if (keepRows) {
    m_list.ChangeColumns(columns);
  } else {
    m_list.RedrawColumns(columns);
  }
  m_model->EndReset();
  QHeaderView* header = m_lvList->horizontalHeader();
  // A column order the user dragged lasts until the next load.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (logical != visual) {
      header->moveSection(header->visualIndex(visual), visual);
    }
  }
  // Where a catalogue width is narrower than its caption and the sort arrow need at the
  // font in use, the caption wins.
  for (int c = 0; c < m_list.columnCount(); ++c) {
    const FieldId field = columns.FieldAt(c);
    const int width = field != 0 ? Px(FieldDefaultWidth(field)) : Px(1440);
    m_lvList->setColumnWidth(c, std::max(width, header->sectionSizeHint(c)));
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

void MainWindow::RunLoad(LoadRequest request) {
  StopFollowing();
  m_lastRequest = request;
  ++m_rowSteps;
  if (m_load) {
    m_jobs.Drop(m_load->id);  // its result would be stale
    m_load.reset();
  }
  m_txtMessage->clear();
  m_lblDescription->clear();
  PlaceMessagePane();
  RedrawListViewColumns();
  SetLocked(true);

  auto job = std::make_shared<LoadJob>(m_resolver, std::move(request));
  // The rows are put in their first order on the worker, by a copy of the emptied list that
  // carries its columns and sort state; the window takes it over when the load ends.
  auto nextList = std::make_shared<EventList>(m_list);
  job->SetAfterLoad([nextList](LoadOutcome& outcome) {
    nextList->SetStore(outcome.store);
    if (nextList->columnCount() > 0) {
      nextList->HeaderClick(0);
      nextList->HeaderClick(0);
      nextList->DropSortKeys();
    }
  });
  m_load = PendingLoad{m_jobs.Start(std::move(job)), std::move(nextList)};
}

void MainWindow::CancelLoad() {
  if (!m_load || !m_session.loading()) {
    return;
  }
  // The load stops reading and hands back what it read; the window does not wait for it.
  m_jobs.Cancel(m_load->id);
  m_session.CancelLoad();
  SetLocked(false);
  DrawState();
}

void MainWindow::OnJobFinished(JobId id, const std::shared_ptr<Job>& job) {
  if (m_follow && m_follow->id == id) {
    // The log ended it: what was found before the end joins the list, then the reason shows.
    const QString reason = m_follow->job->endReason();
    m_follow->id = 0;
    TakeFollowedEvents();
    StopFollowing();
    m_session.FollowEnded(m_list.rowCount(), reason);
    DrawStatus();
    if (m_session.statusToolTip().isEmpty()) {
      m_panels[0]->setToolTip(m_session.statusText(1));  // the reason may not fit the panel
    }
    return;
  }
  if (m_timelineJob && *m_timelineJob == id) {
    m_timelineJob.reset();
    m_picTimeline->SetTimeline(std::move(static_cast<TimelineJob&>(*job).result()));
    return;
  }
  if (!m_load || m_load->id != id) {
    return;
  }
  const std::shared_ptr<EventList> nextList = std::move(m_load->nextList);
  m_load.reset();
  m_model->BeginReset();
  m_list = std::move(*nextList);
  m_model->EndReset(kRowsPerStep);
  ShowRowsThenFinish(job, ++m_rowSteps);
}

void MainWindow::ShowRowsThenFinish(std::shared_ptr<Job> job, quint64 steps) {
  if (steps != m_rowSteps) {
    return;  // a newer load has the list
  }
  if (m_model->ShowMoreRows(kRowsPerStep)) {
    QTimer::singleShot(0, this,
                       [this, job = std::move(job), steps] { ShowRowsThenFinish(job, steps); });
    return;
  }
  LoadOutcome& outcome = static_cast<LoadJob&>(*job).outcome();
  m_lastQueryRead = outcome.queryRead;
  FinishLoad(outcome);
  if (m_session.FollowAfterLoad(outcome)) {
    StartFollowing(outcome);
  }
  m_shownStore = outcome.store;
  outcome.store.reset();  // the list holds it; following grows it only while nothing else does
}

void MainWindow::StartFollowing(LoadOutcome& outcome) {
  StopFollowing();
  if (m_load || IsLoading() || !outcome.store || m_list.store() != outcome.store.get()) {
    return;  // another load began meanwhile
  }
  LoadRequest request = m_lastRequest;
  if (!m_lastQueryRead.isEmpty()) {
    request.queryText = m_lastQueryRead;  // a file's own log, listed in place of the query
  }
  auto job = std::make_shared<FollowJob>(m_resolver, std::move(request), outcome.store);
  m_follow = Following{m_jobs.Start(job), job, outcome.store};
  m_followTimer->start();
  m_stopFollowShortcut->setEnabled(true);
}

void MainWindow::StopFollowing() {
  if (!m_follow) {
    return;
  }
  m_jobs.Drop(m_follow->id);
  m_follow.reset();
  m_followTimer->stop();
  m_stopFollowShortcut->setEnabled(false);
}

void MainWindow::TakeFollowedEvents() {
  if (!m_follow || IsLoading() || m_load) {
    return;
  }
  EventStore& store = *m_follow->store;
  // The list and this one hold the store; a third holder is a job reading it (the timeline's
  // count, a report, a raw event): the events wait for the next tick.
  if (m_follow->store.use_count() > 2 || m_list.store() != &store) {
    return;
  }
  std::unique_ptr<EventStore> found = m_follow->job->TakeEvents();
  if (!found) {
    return;
  }
  const quint32 before = store.size();
  QScrollBar* bar = m_lvList->verticalScrollBar();
  const bool atTop = bar->value() == 0;
  const int topRow = m_lvList->rowAt(0);
  const StoreIndex topEvent = topRow >= 0 ? m_list.IndexAt(ViewRow{topRow}) : StoreIndex{};
  const int topOffset = topRow >= 0 ? m_lvList->visualRect(m_model->index(topRow, 0)).top() : 0;
  {
    QSignalBlocker block(m_lvList->selectionModel());
    m_lvList->selectionModel()->clearSelection();
  }
  store.AppendStore(std::move(*found));
  store.FinishAppending();
  m_list.AddEvents(m_follow->store, before);
  m_model->RowsAdded(m_list.RowsOfEventsFrom(StoreIndex{before}));
  // The rows looked at stay where they were; at the very top, the newest rows there show.
  if (topRow >= 0 && !atTop) {
    const QModelIndex top = m_model->index(m_list.RowOf(topEvent).value, 0);
    m_lvList->doItemsLayout();  // the scroll range grows with the rows only when laid out
    m_lvList->scrollTo(top, QAbstractItemView::PositionAtTop);
    if (m_lvList->verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
      bar->setValue(bar->value() + m_lvList->visualRect(top).top() - topOffset);
    }
  }
  ApplySortToView(false);
  m_session.FollowAdded(m_list.rowCount());
  DrawStatus();
  RecountTimeline();
}

void MainWindow::FinishLoad(const LoadOutcome& outcome) {
  SetLocked(false);

  const LoadReport report = m_session.FinishLoad(outcome, m_list.rowCount());
  if (report.columnsChanged) {
    RedrawListViewColumns(true);
  }
  DrawState();
  if (report.showSelectedMessage) {
    ShowSelectedMessage();
  } else if (report.paneText) {
    m_txtMessage->setPlainText(*report.paneText);
    m_lblDescription->clear();
    PlaceMessagePane();
  }
  // The two clicks on the first header that order a fresh list ran on the worker.
  m_sortSection = 0;
  ApplySortToView(true);
  m_timelineZoom.reset();
  RecountTimeline();
  if (AskForAccess(report)) {
    emit LoadFinished();
    return;
  }
  if (report.notice) {
    ShowNotice(this, *report.notice);
  }
  emit LoadFinished();
}

void MainWindow::RecountTimeline() {
  if (m_timelineJob) {
    m_jobs.Drop(*m_timelineJob);
    m_timelineJob.reset();
  }
  if (m_picTimeline->isHidden()) {
    return;  // counted when it is shown
  }
  m_timelineJob = m_jobs.Start(std::make_shared<TimelineJob>(
      m_list.sharedStore(), m_list.formats(), m_timelineZoom, m_picTimeline->width()));
}

void MainWindow::OnTimelineBucket(size_t bucket) {
  if (const std::optional<ViewRow> row = m_picTimeline->timeline().FirstListedRow(m_list, bucket)) {
    m_list.Select(*row);
    SelectViewRow(row->value, true);
    ShowSelectedMessage();
  }
}

void MainWindow::OnTimelineSpan(qint64 from, qint64 to) {
  if (IsLoading()) {
    return;
  }
  Apply(m_session.ApplyFilter(TimeSpanFilter(m_session.globals(), from, to, m_list.formats())));
}

void MainWindow::SetRemoteAccess(std::shared_ptr<wsman::RemoteAccess> access) {
  m_session.SetRemoteAccess(std::move(access));
}

bool MainWindow::AskForAccess(const LoadReport& report) {
  Reload reload;
  if (report.askLogin) {
    LoginDialog dialog(*report.askLogin, this);
    const bool accepted = RunModal(dialog) == QDialog::Accepted;
    wsman::Secret password = dialog.TakePassword();
    if (accepted) {
      dialog.hide();
      reload = m_session.LogIn(dialog.user(), std::move(password));
    }
  } else if (report.askTrust && ShowNotice(this, report.askTrust->question) == QMessageBox::Ok) {
    reload = m_session.TrustCertificate(*report.askTrust);
  }
  if (!reload) {
    return false;
  }
  Apply(std::move(reload));
  DrawState();
  return true;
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

void MainWindow::ApplySortToView(bool scroll) {
  QItemSelectionModel* selection = m_lvList->selectionModel();
  QItemSelection rows;
  const int lastColumn = m_list.columnCount() - 1;
  if (lastColumn >= 0) {
    for (const EventList::RowRun& run : m_list.SelectedRuns()) {
      rows.select(m_model->index(run.first.value, 0), m_model->index(run.last.value, lastColumn));
    }
  }
  {
    QSignalBlocker block(selection);
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
    if (const std::optional<ViewRow> row = m_list.selectedRow()) {
      const QModelIndex current = m_model->index(row->value, 0);
      selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
      if (scroll) {
        // After a reset the view learns its new height only when it lays its rows out.
        m_lvList->doItemsLayout();
        m_lvList->scrollTo(current);
      }
    }
  }
  QHeaderView* header = m_lvList->horizontalHeader();
  header->setSortIndicator(
      m_sortSection, m_list.sortState().sortOrder == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
  m_lvList->viewport()->update();
}

void MainWindow::OnSelectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
  for (const QItemSelectionRange& range : deselected) {
    m_list.SelectRows(ViewRow{range.top()}, ViewRow{range.bottom()}, false);
  }
  for (const QItemSelectionRange& range : selected) {
    m_list.SelectRows(ViewRow{range.top()}, ViewRow{range.bottom()}, true);
  }
}

void MainWindow::OnCurrentRowChanged(int row) {
  m_list.SetCurrentRow(ViewRow{row});
  if (m_session.MessageFollowsSelection()) {
    ShowSelectedMessage();
  }
}

void MainWindow::ShowSelectedMessage() {
  m_txtMessage->setPlainText(SelectedMessage());
  const std::optional<ViewRow> row = m_list.selectedRow();
  m_lblDescription->setText(row ? m_list.RowMessageOrigin(*row) : QString());
  PlaceMessagePane();
}

QString MainWindow::SelectedRecordText() const {
  const std::optional<ViewRow> row = m_list.selectedRow();
  return row ? m_list.RecordText(*row) : QString();
}

QString MainWindow::SelectedMessage() const {
  return m_list.SelectedMessage();
}

void MainWindow::OnHeaderClicked(int section) {
  if (IsLoading()) {
    return;
  }
  {
    // The list keeps the selection by event; the view would otherwise keep an index for
    // every selected row through the reorder.
    QSignalBlocker block(m_lvList->selectionModel());
    m_lvList->selectionModel()->clearSelection();
  }
  m_model->BeginReorder();
  m_list.HeaderClick(section);
  m_model->EndReorder();
  m_sortSection = section;
  ApplySortToView(false);
}

// Find -------------------------------------------------------------------------------------

void MainWindow::RunFind(bool backwards) {
  if (IsLoading()) {
    return;
  }
  const QString text = m_txtFind->text();
  const FindOutcome outcome = m_session.Find(m_list, text, backwards);
  if (outcome.notice) {
    ShowNotice(this, *outcome.notice);
  }
  if (!outcome.row) {
    return;
  }
  m_list.Select(*outcome.row);
  SelectViewRow(outcome.row->value, true);
  ShowSelectedMessage();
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

void MainWindow::FocusFindBox() {
  if (!m_session.findBarShown()) {
    m_session.ToggleFindBar();
    DrawViewSwitches();
  }
  m_txtFind->setFocus(Qt::ShortcutFocusReason);
  m_txtFind->selectAll();
}

// Copy -------------------------------------------------------------------------------------

std::vector<int> MainWindow::ShownColumnOrder() const {
  const QHeaderView* header = m_lvList->horizontalHeader();
  std::vector<int> order;
  for (int slot = 0; slot < header->count(); ++slot) {
    order.push_back(header->logicalIndex(slot));
  }
  return order;
}

void MainWindow::CopySelection() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == m_txtMessage) {
    m_txtMessage->copy();
    return;
  }
  if (focus == m_txtFind) {
    m_txtFind->copy();
    return;
  }
  if (IsLoading() || m_list.selectedCount() == 0) {
    return;
  }
  if (const std::optional<Notice> refusal = CopyRefusal(m_list.selectedCount())) {
    ShowNotice(this, *refusal);
    return;
  }
  const CopiedRows copied = CopySelectedRows(m_list, ShownColumnOrder());
  auto* data = new QMimeData;
  data->setText(copied.text);
  data->setHtml(copied.html);
  QApplication::clipboard()->setMimeData(data);
}

void MainWindow::SelectAllInFocus() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == m_txtMessage) {
    m_txtMessage->selectAll();
  } else if (focus == m_txtFind) {
    m_txtFind->selectAll();
  } else if (!IsLoading()) {
    m_lvList->selectAll();
  }
}

QMenu* MainWindow::BuildRowMenu(const QModelIndex& cell) {
  if (!cell.isValid() || IsLoading()) {
    return nullptr;
  }
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("mnuRow"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(command(Command::Copy));
  const ViewRow row{cell.row()};
  const int column = cell.column();
  QAction* copyCell = menu->addAction(QStringLiteral("Copy C&ell"));
  copyCell->setObjectName(QStringLiteral("mnuRowCopyCell"));
  connect(copyCell, &QAction::triggered, this,
          [this, row, column] { QApplication::clipboard()->setText(m_list.Cell(row, column)); });
  QAction* findCell = menu->addAction(QStringLiteral("Find in &List"));
  findCell->setObjectName(QStringLiteral("mnuRowFindInList"));
  connect(findCell, &QAction::triggered, this, [this, row, column] {
    m_txtFind->setText(m_list.Cell(row, column));
    RunFind(false);
  });
  if (const DataColumn* data = m_list.DataColumnAt(column)) {
    // A cell of several values, or of none, names no one value to filter on.
    const QStringList values = data->ValueTexts(m_list.IndexAt(row));
    const bool one = values.size() == 1 && IsWritableDataName(data->name());
    menu->addSeparator();
    QAction* only = menu->addAction(QStringLiteral("Filter on this value"));
    only->setObjectName(QStringLiteral("mnuRowFilterValue"));
    QAction* exclude = menu->addAction(QStringLiteral("Exclude this value"));
    exclude->setObjectName(QStringLiteral("mnuRowExcludeValue"));
    only->setEnabled(one);
    exclude->setEnabled(one);
    if (one) {
      const QString name = data->name(), value = values.front();
      connect(only, &QAction::triggered, this, [this, name, value] {
        ApplyFilter(DataValueFilter(m_session.globals(), name, value, false));
      });
      connect(exclude, &QAction::triggered, this, [this, name, value] {
        ApplyFilter(DataValueFilter(m_session.globals(), name, value, true));
      });
    }
  }
  menu->addSeparator();
  menu->addAction(command(Command::EventDetail));
  menu->addAction(command(Command::LookupMicrosoft));
  menu->addAction(command(Command::LookupGoogle));
  menu->addSeparator();
  QMenu* report = menu->addMenu(QStringLiteral("&Report"));
  report->setObjectName(QStringLiteral("mnuRowReport"));
  report->addAction(command(Command::ReportSelectedEvent));
  return menu;
}

// Commands with a dialog ------------------------------------------------------------------

void MainWindow::ApplyFilter(const FilterChange& filter) {
  Apply(m_session.ApplyFilter(filter));
  DrawState();
}

void MainWindow::ShowEventDetails() {
  if (!m_list.selectedRow() || IsLoading()) {
    return;
  }
  DetailsWindow details(
      m_list, m_session.columnSet(), m_resolver, m_session.globals().targetComputer,
      m_session.caseOpen(), [this](const QString& page) { OpenHelpPage(page); }, this);
  connect(&details, &DetailsWindow::ReportRequested, this,
          [this, &details] { ShowReportDialog(false, &details); });
  connect(&details, &DetailsWindow::Stepped, this,
          [this](ViewRow row, const std::optional<QString>& message) {
            SelectViewRow(row.value, true);
            if (message) m_txtMessage->setPlainText(*message);
          });
  RunModal(details);
}

void MainWindow::ShowReportDialog(bool allEvents, QWidget* owner) {
  m_session.SetReportScope(allEvents);
  const EventListReportModel model(m_list);
  ReportDialog dialog(m_session.settings(), m_session.reportAllEvents(), model, owner);
  dialog.SetHelpOpener([this](const QString& page) { OpenHelpPage(page); });
  RunModal(dialog);
}

QDate MainWindow::ShownToday() const {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const std::optional<QTimeZone>& zone = m_list.formats().zone;
  return zone ? now.toTimeZone(*zone).date() : now.date();
}

void MainWindow::ChooseFilter() {
  const Globals& globals = m_session.globals();
  QStringList dataNames;
  DataValueOffer offer;
  if (const EventStore* store = m_list.store()) {
    for (const EventStore::DataName& name : store->DataNames()) dataNames << name.name;
    offer = [store](const QString& name) {
      QStringList values;
      for (const DataColumn::Count& count : DataColumn(*store, name).MostFrequent(kOfferedValues)) {
        values << count.value;
      }
      return values;
    };
  }
  FilterDialog dialog(FilterForm(m_session.columnSet(), globals.sourceList, m_list.formats(),
                                 ShownToday(), dataNames, offer),
                      globals, this);
  if (RunModal(dialog) == QDialog::Accepted && dialog.change()) {
    ApplyFilter(*dialog.change());
  }
}

void MainWindow::ChooseCustomHeaders() {
  QHeaderView* header = m_lvList->horizontalHeader();
  std::vector<int> order;
  for (int slot = 0; slot < header->count(); ++slot) {
    order.push_back(header->logicalIndex(slot));
  }
  QStringList dataNames;
  if (m_list.store()) {
    for (const EventStore::DataName& name : m_list.store()->DataNames()) dataNames << name.name;
  }
  ColumnsDialog dialog(ColumnChooser(m_list.columns(), order, dataNames), this);
  if (RunModal(dialog) == QDialog::Accepted) {
    Apply(m_session.AcceptCustomHeaders(dialog.chooser()));
  }
}

void MainWindow::ChooseRemoteComputer() {
  RemoteDialog dialog(m_session.RecentComputerNames(), this);
  if (RunModal(dialog) != QDialog::Accepted) {
    return;
  }
  dialog.hide();
  Apply(m_session.ChooseRemoteComputer(dialog.computer()));
}

void MainWindow::ChooseClearList() {
  if (ShowNotice(this, Session::kClearListQuestion) != QMessageBox::Ok) {
    return;
  }
  Apply(m_session.ClearRecentList());
  DrawState();
  ShowNotice(this, Session::kClearListDone);
}

void MainWindow::OpenComputerFromOutside(const QString& computer) {
  // The details window and the report dialog read the list (a report on a thread of its own):
  // a load must not change it under them, so the computer waits until they are closed.
  if (QApplication::activeModalWidget()) {
    const bool waiting = !m_handedComputer.isEmpty();
    m_handedComputer = computer;
    if (!waiting) {
      RetryHandedComputer();
    }
    return;
  }
  RunLoad(m_session.OpenComputer(computer));
  DrawState();
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void MainWindow::RetryHandedComputer() {
  QTimer::singleShot(200, this, [this] {
    if (QApplication::activeModalWidget()) {
      RetryHandedComputer();
      return;
    }
    OpenComputerFromOutside(std::exchange(m_handedComputer, QString()));
  });
}

void MainWindow::ChooseOpenFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Open Log Folder"));
  if (!folder.isEmpty()) {
    OpenComputerFromOutside(folder);
  }
}

void MainWindow::ChooseOpenFile() {
  const QString file =
      QFileDialog::getOpenFileName(this, QStringLiteral("Open Log File"), QString(),
                                   QStringLiteral("Event logs (*.evtx);;All files (*)"));
  if (!file.isEmpty()) {
    OpenComputerFromOutside(file);
  }
}

void MainWindow::ChooseMessageFiles() {
  if (IsLoading()) {
    return;
  }
  MessageFilesDialog dialog(
      MessageFilesForm(ReadMessageFileChoice(m_session.settings()), QLocale().name()), this);
  if (RunModal(dialog) != QDialog::Accepted || !dialog.change()) {
    return;
  }
  SaveMessageFileChoice(m_session.settings(), dialog.change()->choice);
  m_resolver.SetBackend(ComputerKind::Path,
                        std::make_shared<DiskBackend>(DiskBackend::kEvtxChunksPerPart,
                                                      dialog.change()->descriptions));
  // Only logs on disk are described: another computer's list stays as it is.
  if (ClassifyComputer(m_session.globals().targetComputer) == ComputerKind::Path) {
    RunLoad(m_session.Refresh());
  }
}

void MainWindow::ShowLoadWarnings() {
  if (!m_session.anyLoadWarning() || IsLoading()) {
    return;
  }
  LoadWarningsDialog dialog(m_session.LoadWarningList(m_list.store()), this);
  RunModal(dialog);
}

void MainWindow::ShowAbout() {
  AboutBox about(CorvaneVersion(), this);
  RunModal(about);
}

// Shutdown ---------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
  SavePlacement();
  StopFollowing();
  if (m_load) {
    m_jobs.Drop(m_load->id);
    m_load.reset();
  }
  m_model->BeginReset();
  m_list.SetStore(nullptr);
  m_model->EndReset();
  event->accept();
}

}  // namespace corvane
