// The main window's state and decisions, without a widget: what the next load asks for, what a
// load's outcome means for the status texts, the message box, the recent list and the current
// log, what each command does to the state, and the state of every command. The window applies
// what the session returns and draws its state. A folder of several computers' logs (a case)
// is known from the logs its first load lists: its computers are offered beside the logs, and
// the one chosen (or all) narrows every load.
#pragma once

#include "app/globals.h"
#include "connect/remotelogin.h"
#include "events/loader.h"
#include "mainwindow/columnset.h"
#include "mainwindow/commands.h"
#include "mainwindow/eventlist.h"
#include "mainwindow/loadwarnings.h"
#include "widgets/notice.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class SettingsStore;

// What a load's end asks of the window beyond drawing the session's state.
struct LoadReport {
  std::optional<Notice> notice;
  // A remote computer refused the login: the window asks for a user name and password and
  // logs in with them (Session::LogIn); the notice is shown only when the person declines.
  std::optional<LoginPrompt> askLogin;
  // A remote computer showed a certificate nobody trusted: the window asks the question and,
  // on OK, trusts the certificate (Session::TrustCertificate); else it shows the notice.
  struct CertificateQuestion {
    Notice question;
    QString key;  // the listener, "win1:5986"
    QString fingerprint;
  };
  std::optional<CertificateQuestion> askTrust;
  bool showSelectedMessage = false;  // the message pane shows the selected row's message
  // The columns shown changed with what the load found (a case opened): the list takes the
  // session's column set over the rows it holds.
  bool columnsChanged = false;
  // What the message pane says instead, when the list is empty for a reason worth telling.
  std::optional<QString> paneText;
};

// A filter to put in force: the condition appended to the log's query and the date window.
struct FilterChange {
  QString clause;  // empty, or beginning with " and ("
  QString description;
  bool dateFilterOn = false;
  QString dateFilterStart;
  QString dateFilterEnd;
  // What the clause filters on, in its own filter's words: a date filter applied later keeps
  // the clause, and its description must go on naming it.
  QString clauseDescription = {};
};

// What find found.
struct FindOutcome {
  std::optional<ViewRow> row;    // the row to select
  std::optional<Notice> notice;  // "not found"
};

// A load to start, or nothing when the command changes nothing.
using Reload = std::optional<LoadRequest>;

class Session {
 public:
  Session(SettingsStore& settings, std::function<bool()> isAdministrator);

  void SetAdministratorTest(std::function<bool()> test) { m_isAdministrator = std::move(test); }

  // Start-up: the defaults of the shared state and the column set from the settings.
  void SetUp();
  // The first listing: the Application log of the local computer (or of initialComputer, when
  // the program was given one); then the stored log becomes the current one and the menus get
  // their start-up marks.
  LoadRequest FirstListing(const QString& initialComputer);

  // A load of the current log with the filter in force.
  LoadRequest ReloadCurrentLog();
  // F5: the current log listed again, the way the computer was last asked for it.
  LoadRequest Refresh();
  // A load of a given query text.
  LoadRequest BeginLoad(const QString& queryText);
  // The load's end: rows is the number of rows the list now holds.
  LoadReport FinishLoad(const LoadOutcome& outcome, qint32 rows);
  // Esc during a load: the window is handed back at once; the load's result still follows.
  void CancelLoad();
  bool loading() const { return m_loading; }
  // Status panel 1 while a load runs.
  void ShowProgress(quint64 eventsRead, int permille);

  // Commands. Those that change what is listed return the load to start.
  Reload ChooseLog(qint16 log);
  Reload ChooseAllLogs();
  Reload ChooseHeaders(ColumnMode mode);
  // The column chooser was accepted: its columns are stored and become the custom set.
  Reload AcceptCustomHeaders(const ColumnChooser& chooser);
  Reload ChooseAllEvents();
  Reload ApplyFilter(const FilterChange& filter);
  // Connect > "Computers in <case>": every computer of the case, or one (0 for the first of
  // caseComputers()); the log and the filter in force stay.
  Reload ChooseAllComputers();
  Reload ChooseCaseComputer(int index);
  Reload ChooseLocalComputer();
  Reload ChooseRecentComputer(int slot);
  // A computer named in the "Remote Computer..." dialog.
  Reload ChooseRemoteComputer(const QString& computer);
  // A folder or file opened from the File menu or handed over by a second start.
  LoadRequest OpenComputer(const QString& computer);
  // Where remote logins of this run and trusted certificates are kept; the trusted
  // certificates of the settings are added to it. Without it, no login or trust is asked for.
  void SetRemoteAccess(std::shared_ptr<wsman::RemoteAccess> access);
  // The login dialog was accepted for the computer being listed: the load is tried again
  // with that login, which is kept in memory for this run.
  Reload LogIn(const QString& user, wsman::Secret password);
  // The certificate question was answered with OK.
  Reload TrustCertificate(const LoadReport::CertificateQuestion& question);
  // "Clear List" after its question was answered with OK: the list emptied and the local
  // computer listed.
  Reload ClearRecentList();
  void ToggleFindBar() { m_findBarShown = !m_findBarShown; }
  void ToggleMessageText() { m_messageShown = !m_messageShown; }
  void ToggleStatusBar() { m_statusBarShown = !m_statusBarShown; }
  // View > "Times in UTC": kept in the settings; otherwise times are shown in local time.
  void ToggleTimesInUtc();
  // The timeline strip above the list: shown unless the settings say otherwise.
  void ToggleTimeline();
  bool timelineShown() const { return m_timelineShown; }
  // View > "Follow New Events": off at every start. While it is checked, a load of this
  // machine's journal or of logs on disk that ended whole is followed: the rows that join the
  // list rewrite the count, and an end the log caused is told in the status bar.
  void ToggleFollow() { m_followChecked = !m_followChecked; }
  bool followChecked() const { return m_followChecked; }
  bool FollowAfterLoad(const LoadOutcome& outcome) const;
  // Whether the list shown can be followed from now on: its load read the log whole.
  bool CanFollowShownList() const;
  // Status panel 1 after rows joined the list, and after following ended by itself.
  void FollowAdded(qint32 rows);
  void FollowEnded(qint32 rows, const QString& reason);
  bool timesInUtc() const { return m_timesInUtc; }
  // The zone the list shows its times in: none for UTC, else the computer's own.
  std::optional<QTimeZone> shownZone() const;

  // The box a double click on a status panel shows, if any.
  std::optional<Notice> StatusPanelDoubleClicked(int panel, qint32 rows) const;
  // Find as the button runs it, from the list's selected row; backwards for Find Previous.
  FindOutcome Find(const EventList& list, const QString& text, bool backwards = false) const;
  // Whether a click on a row shows its message.
  bool MessageFollowsSelection() const { return m_globals.fieldColumn[Field::Message] != -1; }

  // What the window draws.
  CommandStates Commands() const;
  const QString& statusText(int panel) const { return m_status[panel - 1]; }
  const QString& statusToolTip() const { return m_statusToolTip; }
  // What the last load stepped over: damage inside the logs, one sentence each as the reader
  // worded it, and the logs that could not be read at all.
  const QStringList& loadWarnings() const { return m_loadWarnings; }
  const std::vector<SkippedLog>& skippedLogs() const { return m_skippedLogs; }
  bool anyLoadWarning() const { return !m_loadWarnings.isEmpty() || !m_skippedLogs.empty(); }
  // The Load Warnings list of the last load, whose events `store` holds: what it stepped over,
  // and the record numbers each log lacks when the load read its logs whole.
  std::vector<LoadWarningRow> LoadWarningList(const EventStore* store) const;
  // The tool tip of the status bar's warning mark.
  QString loadWarningToolTip() const;
  bool findBarShown() const { return m_findBarShown; }
  bool messageShown() const { return m_messageShown; }
  bool statusBarShown() const { return m_statusBarShown; }
  bool anyRecentComputer() const;
  // The names the "Remote Computer..." dialog offers, most recent first.
  QStringList RecentComputerNames() const;
  // The other logs of the computer chosen, or of every computer of a case.
  const QStringList& otherLogs() const { return m_otherLogs; }
  // A case: the computers whose logs the folder listed holds, as their events name them, in
  // the case's order; empty when the computer listed is no case.
  const QStringList& caseComputers() const { return m_caseComputers; }
  bool caseOpen() const { return !m_caseComputers.isEmpty(); }
  // The computer of the case whose events are listed; empty for All Computers.
  const QString& caseComputer() const { return m_caseComputer; }
  // "Computers in Incident-42": the Connect menu's submenu of a case, named after its folder.
  QString caseMenuTitle() const;
  ColumnSet columnSet() const;

  // The report's scope: every listed row, or the selected one; kept between openings.
  bool reportAllEvents() const { return m_reportAllEvents; }
  void SetReportScope(bool allEvents) { m_reportAllEvents = allEvents; }

  SettingsStore& settings() { return m_settings; }
  Globals& globals() { return m_globals; }
  const Globals& globals() const { return m_globals; }

  static const Notice kClearListQuestion;
  static const Notice kClearListDone;

 private:
  void MarkCurrentLog();
  void RedrawConnectMenu();
  void ResetFilter();
  void LoadColumnSet();
  void SwitchComputer(const QString& computer);
  // The logs a load listed: whether they are a case's, and the other logs offered.
  void TakeLogList(const QStringList& logs, const QStringList& computers);
  // The logs listed of the computer chosen, or of all.
  QStringList LogsOfChoice() const;
  // How many computers of the case hold the log (for All Logs, any of the three).
  int CaseHolders(qint16 log) const;
  // The case's computer to list (empty: all of them).
  Reload ChooseCase(const QString& computer);

  // The failed load of the computer being listed is tried again.
  LoadRequest Retry();
  // What a remote computer's refusal lets the person do about it.
  void AskForAccess(const Error& error, LoadReport& report) const;

  SettingsStore& m_settings;
  std::function<bool()> m_isAdministrator;
  std::shared_ptr<wsman::RemoteAccess> m_remote;
  Globals m_globals;
  std::optional<ColumnMode> m_columnMode;  // the set last loaded
  std::vector<QString> m_dataColumns;      // of a custom set
  QStringList m_otherLogs;
  QStringList m_caseComputers;
  std::vector<std::pair<QString, QString>> m_caseLogs;  // each listed log and its computer
  QString m_caseComputer;
  QSet<QString> m_sourcesSeen;
  std::array<QString, 3> m_status;
  QString m_statusToolTip;
  QStringList m_loadWarnings;
  std::vector<SkippedLog> m_skippedLogs;

  bool m_reportAllEvents = false;
  bool m_loading = false;
  bool m_loadFiltered = false;    // of the load in progress or last ended
  bool m_listLogsNext = true;     // the next load asks the computer for its logs
  bool m_lastLoadFailed = false;  // nothing was listed: choosing the computer again retries
  bool m_lastLoadCancelled = false;

  // Menu marks that the commands set and that do not follow from other state.
  bool m_localChecked = false;
  bool m_allEventsChecked = false;
  bool m_filterChecked = false;
  bool m_findBarShown = true;
  bool m_messageShown = true;
  bool m_statusBarShown = true;
  bool m_timesInUtc = false;
  bool m_timelineShown = true;
  bool m_followChecked = false;
  bool m_lastLoadWhole = false;         // the last load ended without an error or a cancel
  bool m_eventCommandsEnabled = false;  // the list holds rows
  bool m_filterEnabled = false;
  // The recent computers as the Connect menu last showed them, each with its mark.
  struct RecentItem {
    bool visible = false;
    QString name;
    bool checked = false;
  };
  std::array<RecentItem, 4> m_recent;
};

}  // namespace corvane
