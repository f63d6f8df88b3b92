// The main window: find bar, event list, splitter, message pane, status bar and the eight
// menus. It draws the session's state, hands commands to the session and runs the loads the
// session asks for on the job runner.
#pragma once

#include "app/jobrunner.h"
#include "events/follower.h"
#include "events/source/eventsource.h"
#include "lookup/lookupurl.h"
#include "mainwindow/commands.h"
#include "mainwindow/eventlist.h"
#include "mainwindow/layout.h"
#include "mainwindow/session.h"
#include "mainwindow/windowplacement.h"

#include <QItemSelection>
#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QShortcut;
class QToolButton;

namespace corvane {

class EventListModel;
class SettingsStore;
class SplitterBar;
class TimelineStrip;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The window reads events through the resolver and keeps its settings in the store; both
  // outlive it.
  MainWindow(SourceResolver resolver, SettingsStore& settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Lets a remote computer that refuses the login or shows an untrusted certificate ask for a
  // login or for trust; `access` is the one the resolver's remote backend reads.
  void SetRemoteAccess(std::shared_ptr<wsman::RemoteAccess> access);

  // Runs the window's load: defaults, column set, layout and the first listing. The program
  // calls it once after construction; initialComputer, when not empty, is listed instead of
  // the local computer.
  void Start(const QString& initialComputer = QString());
  // A computer handed over by a second start of the program: listed at once, in front.
  void OpenComputerFromOutside(const QString& computer);
  // Puts a filter in force and lists the current log under it.
  void ApplyFilter(const FilterChange& filter);

  // The administrator test (IsAdministrator by default).
  void SetAdministratorTest(std::function<bool()> test);
  // A load runs and the window is locked.
  bool IsLoading() const { return m_session.loading(); }
  // A load's result is still to come (it may have been cancelled already).
  bool LoadPending() const { return m_load.has_value(); }
  // New events of the listed log are being followed.
  bool IsFollowing() const { return m_follow.has_value(); }

  const Session& session() const { return m_session; }
  const Globals& globals() const { return m_session.globals(); }
  const EventList& list() const { return m_list; }
  EventListModel* model() const { return m_model; }
  QTableView* listView() const { return m_lvList; }
  QPlainTextEdit* messagePane() const { return m_txtMessage; }
  QAction* command(Command command) const { return m_commands[size_t(command)]; }
  // The status bar panel texts, 1 to 3, as shown.
  QString StatusText(int panel) const;
  const LayoutResult& lastLayout() const { return m_layout; }
  // The status bar's mark of a load that stepped over damage or logs; hidden otherwise.
  QToolButton* loadWarningsMark() const { return m_cmdLoadWarnings; }
  SplitterBar* splitter() const { return m_picSplitter; }
  // The menu a right click on a cell of the list opens; nothing outside the rows. The menu
  // deletes itself when it closes.
  QMenu* BuildRowMenu(const QModelIndex& cell);
  // The smallest size that keeps the menu bar, the find box and both panes usable.
  QSize MinimumWindowSize() const;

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
  QAction* AddCommand(QMenu* menu, Command command);
  void RunCommand(Command command);
  void RunLayout();
  int Px(int twips) const;
  int Twips(int pixels) const;

  // Drawing the session's state.
  void DrawState();
  void DrawCommands();
  void DrawStatus();
  void DrawViewSwitches();
  void RebuildOtherLogsMenu();
  void RebuildCaseMenu();

  // Loads.
  void Apply(Reload reload);
  void RunLoad(LoadRequest request);
  void CancelLoad();
  void RetryHandedComputer();
  void OnJobFinished(JobId id, const std::shared_ptr<Job>& job);
  // After a load's list is in place: its rows join the view in steps, then the load ends.
  void ShowRowsThenFinish(std::shared_ptr<Job> job, quint64 steps);
  void FinishLoad(const LoadOutcome& outcome);
  // Asks for what the failed load's computer wants (a login, trust in its certificate) and
  // loads again when the person gives it; false when nothing was asked or it was declined.
  bool AskForAccess(const LoadReport& report);
  // `keepRows`: the loaded rows stay under the new columns (a case found by the load).
  void RedrawListViewColumns(bool keepRows = false);
  void SetLocked(bool locked);

  // The list, the selection and the message pane.
  void ShowSelectedMessage();
  void PlaceMessagePane();
  void OnCurrentRowChanged(int row);
  void OnHeaderClicked(int section);
  // The list's selection, current row and sort direction drawn on the view.
  void ApplySortToView(bool scroll);
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void SelectViewRow(int row, bool scroll);
  void RunFind(bool backwards);
  void FocusFindBox();
  void CopySelection();
  void SelectAllInFocus();
  // The column positions left to right, as the header shows them after drags.
  std::vector<int> ShownColumnOrder() const;

  void PlaceWindow(const WindowPlacement& placement);
  void SavePlacement();

  // Commands that open a dialog first.
  void ChooseCustomHeaders();
  void ChooseFilter();
  // Today in the zone the list shows, for the filter's recent periods.
  QDate ShownToday() const;
  void ShowEventDetails();
  void ShowReportDialog(bool allEvents, QWidget* owner);
  void ChooseRemoteComputer();
  void ChooseClearList();
  void ChooseOpenFolder();
  void ChooseOpenFile();
  // Where descriptions come from: kept in the settings, in force from the next load, and the
  // current one listed again.
  void ChooseMessageFiles();
  void ShowAbout();
  void ShowLoadWarnings();

  // The selected row's record text; empty when no row is selected.
  QString SelectedRecordText() const;
  QString SelectedMessage() const;

  // Following new events after a load (View > "Follow New Events"): the job runs beside the
  // window, and what it found joins the list on the window's thread, only while no other job
  // reads the list's store, since the store grows in place.
  void StartFollowing(LoadOutcome& outcome);
  void StopFollowing();
  void TakeFollowedEvents();

  // Counts the listed events for the timeline again, beside the window.
  void RecountTimeline();
  void OnTimelineBucket(size_t bucket);
  void OnTimelineSpan(qint64 from, qint64 to);

  void OnSplitterPressed(Qt::MouseButton button, Qt::MouseButtons buttons, int y);
  void OnSplitterMoved(Qt::MouseButtons buttons, int y);
  void OnSplitterReleased(Qt::MouseButton button, int y);

  SourceResolver m_resolver;
  Session m_session;
  LookupEndpoints m_lookupEndpoints;
  EventList m_list;
  EventListModel* m_model = nullptr;

  // Controls, named as the program's forms name them.
  QWidget* m_fraFind = nullptr;
  QLineEdit* m_txtFind = nullptr;
  QWidget* m_picFind = nullptr;
  QPushButton* m_cmdFind = nullptr;
  QTableView* m_lvList = nullptr;
  SplitterBar* m_picSplitter = nullptr;
  TimelineStrip* m_picTimeline = nullptr;
  QPlainTextEdit* m_txtMessage = nullptr;
  QLabel* m_lblDescription = nullptr;  // under the pane: where its description came from
  QLabel* m_panels[3] = {};
  QToolButton* m_cmdLoadWarnings = nullptr;
  std::array<QAction*, kCommandCount> m_commands = {};
  QAction* m_recentSeparators[2] = {};
  QAction* m_otherLogsSeparator = nullptr;
  QMenu* m_mnuOtherLogs = nullptr;
  QStringList m_shownOtherLogs;  // the names the "Other Logs" menu holds
  QAction* m_caseSeparator = nullptr;
  QMenu* m_mnuCase = nullptr;        // "Computers in <case>"
  QStringList m_shownCaseComputers;  // the computers it holds after "All Computers"

  LayoutResult m_layout;
  SplitterDrag m_drag;
  int m_barTop = 0;         // twips; the bar's top while it is dragged
  int m_paneHeight = 1600;  // twips; the message pane's height
  int m_sortSection = -1;   // the column whose header shows the sort direction

  // The load whose result the window waits for, and the list it orders on the worker.
  struct PendingLoad {
    JobId id = 0;
    std::shared_ptr<EventList> nextList;
  };
  std::optional<PendingLoad> m_load;
  // The timeline's count, computed beside the window from the list's store; a newer one drops
  // the one running. m_timelineZoom: the span the wheel chose, until the next load.
  std::optional<JobId> m_timelineJob;
  std::optional<std::pair<qint64, qint64>> m_timelineZoom;
  QTimer* m_timelineRecount = nullptr;  // after a resize, once the size has settled
  quint64 m_rowSteps = 0;  // which load's rows are joining the view; a new load stops them
  struct Following {
    JobId id = 0;
    std::shared_ptr<FollowJob> job;
    std::shared_ptr<EventStore> store;  // the list's own, which the found events join
  };
  std::optional<Following> m_follow;
  QTimer* m_followTimer = nullptr;
  LoadRequest m_lastRequest;               // of the load in progress or last ended
  QString m_lastQueryRead;                 // the query the last load's events were read with
  std::weak_ptr<EventStore> m_shownStore;  // the store the last load filled, while it is shown
  JobRunner m_jobs;
  QShortcut* m_cancelShortcut = nullptr;
  QShortcut* m_stopFollowShortcut = nullptr;
  // A computer handed in from outside while a dialog over the window still reads the list.
  QString m_handedComputer;
};

}  // namespace corvane
