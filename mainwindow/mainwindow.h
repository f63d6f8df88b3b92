// The main window: find bar, event list, splitter, message pane, status bar and the eight
// menus; the load of the list on a worker thread; log, column set and computer changes.
#pragma once

#include "app/globals.h"
#include "events/loader.h"
#include "events/source/eventsource.h"
#include "mainwindow/columnset.h"
#include "mainwindow/eventlist.h"
#include "mainwindow/layout.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QThread;
class QTimer;
class QShortcut;

namespace corvane {

class EventListModel;
class SettingsStore;
class SplitterBar;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The window reads events through the resolver and keeps its settings in the store; both
  // outlive it.
  MainWindow(SourceResolver resolver, SettingsStore& settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Runs the window's load: defaults, column set, layout and the first listing. The program
  // calls it once after construction; initialComputer, when not empty, is listed instead of
  // the local computer.
  void Start(const QString& initialComputer = QString());

  // The administrator test (IsAdministrator by default).
  void SetAdministratorTest(std::function<bool()> test) { m_isAdministrator = std::move(test); }
  // Opens a help page (the real one opens the file with its default program).
  void SetPageOpener(std::function<void(const QString& path)> opener) {
    m_openPage = std::move(opener);
  }

  // The procedures other parts of the program call.
  void DrawListView(const QString& queryText);
  void DrawCurrentListView();
  void MarkCurrentLog();
  void RedrawConnectMenu();
  void MenuAddRemoteComputer();
  void ResetFilter();
  void RedrawListViewColumns();
  void LoadColumnSet();
  void MarkColumnMode();  // the column-set items' marks, from the set last loaded
  RecordNumber GetSelectedRecordNumber() const;
  RecordNumber GetRecordNumber(qint32 rowIndex) const;  // 1-based row in the shown order
  QString GetRecordMessage(RecordNumber number) const;

  // A change of computer: the filter is reset and the current log listed from it.
  void SwitchComputer(const QString& computer);
  // A computer handed over by a second start of the program.
  void OpenComputerFromOutside(const QString& computer);

  // The status bar panel texts (1 to 3) and the double-click on a panel.
  QString StatusText(int panel) const;
  void StatusPanelDoubleClicked(int panel);

  // Find as the button runs it.
  void RunFind();

  bool IsLoading() const { return m_loadThread != nullptr; }
  void CancelLoad();

  Globals& globals() { return m_globals; }
  const EventList& list() const { return m_list; }
  EventListModel* model() const { return m_model; }
  QTableView* listView() const { return m_lvList; }
  QPlainTextEdit* messagePane() const { return m_txtMessage; }
  QAction* action(const QString& name) const;
  const QStringList& otherLogs() const { return m_otherLogs; }
  const LayoutResult& lastLayout() const { return m_layout; }
  SplitterBar* splitter() const { return m_picSplitter; }

 signals:
  // A load has ended and its outcome is shown.
  void LoadFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void RunLayout();
  double Dpi() const;
  int Px(int twips) const;
  int Twips(int pixels) const;

  void SetStatusText(int panel, const QString& text);
  void SetLocked(bool locked);
  void ShowProgress();
  void FinishLoad();
  void ShowSelectedMessage();
  void OnCurrentRowChanged(int row);
  void OnHeaderClicked(int section);
  void ApplySortToView();
  void SelectViewRow(int row, bool scroll);
  void RebuildOtherLogsMenu();

  void ChooseLog(qint16 log);
  void ChooseAllLogs();
  void ChooseHeaders(ColumnMode mode);
  void ChooseCustomHeaders();
  void ChooseLocalComputer();
  void ChooseRecentComputer(int slot);
  void ChooseRemoteComputer();
  void ChooseClearList();
  void ChooseAllEvents();
  void ChooseOpenFolder();
  void ChooseOpenFile();
  void ToggleFindBar();
  void ToggleMessage();
  void ToggleStatusBar();
  void OpenHelpPage(const QString& page);

  void OnSplitterPressed(Qt::MouseButton button, Qt::MouseButtons buttons, int y);
  void OnSplitterMoved(Qt::MouseButtons buttons, int y);
  void OnSplitterReleased(Qt::MouseButton button, int y);

  SourceResolver m_resolver;
  SettingsStore& m_settings;
  std::optional<ColumnMode> m_columnMode;  // the set last loaded
  std::function<bool()> m_isAdministrator;
  std::function<void(const QString&)> m_openPage;
  Globals m_globals;
  EventList m_list;
  EventListModel* m_model = nullptr;

  // Controls, named as the program's forms name them.
  QWidget* m_fraFind = nullptr;
  QLineEdit* m_txtFind = nullptr;
  QWidget* m_picFind = nullptr;
  QPushButton* m_cmdFind = nullptr;
  QTableView* m_lvList = nullptr;
  SplitterBar* m_picSplitter = nullptr;
  QPlainTextEdit* m_txtMessage = nullptr;
  QLabel* m_panels[3] = {};

  QMenu* m_mnuLog = nullptr;
  QAction* m_otherLogsSeparator = nullptr;
  QMenu* m_mnuOtherLogs = nullptr;
  QAction* m_recentItems[4] = {};
  QStringList m_otherLogs;
  QStringList m_pendingActions;

  LayoutResult m_layout;
  SplitterDrag m_drag;
  int m_barTop = 0;  // twips; the bar's top while it is dragged
  int m_paneHeight = 1600;  // twips; the message pane's height

  // The load in progress.
  std::unique_ptr<LoadJob> m_job;
  std::shared_ptr<EventList> m_nextList;
  QThread* m_loadThread = nullptr;
  QTimer* m_progressTimer = nullptr;
  QShortcut* m_cancelShortcut = nullptr;
  bool m_loadFiltered = false;
  bool m_listLogsNext = true;
  QSet<QString> m_sourcesSeen;
};

}  // namespace corvane
