// The window's session without a window: what each load asks for, what its outcome means, what
// each command changes, and the state of every command.
#include "mainwindow/session.h"

#include "app/settingsstore.h"
#include "connect/recentcomputers.h"
#include "events/logselection.h"
#include "filter/filterform.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A filter by condition text alone.
FilterChange WqlFilter(const QString& clause, const QString& description) {
  FilterChange filter;
  // The clause brings its own leading " and (", because it is put straight after the log's query.
  // The date fields keep their defaults.
  filter.clause = clause;
  filter.description = description;
  return filter;
}

class SessionTest : public ::testing::Test {
 protected:
  // The lambda reads m_admin each time the session calls it, so a test can switch the account
  // after the session is built.
  SessionTest() : m_session(m_settings, [this] { return m_admin; }) {}

  // A session after start-up whose first listing gave `rows` local events.
  Session& Started(qint32 rows = 3) {
    // SetUp runs before the first listing, and Finish ends that listing, so the test's own
    // commands start with no load under way.
    m_session.SetUp();
    m_session.FirstListing(QString());
    Finish(rows);
    return m_session;
  }
  // Ends the load begun last. The store stays empty and the row count is passed beside it, so a
  // test can report 1500 rows without making an event.
  LoadReport Finish(qint32 rows, std::optional<Error> error = std::nullopt,
                    bool cancelled = false) {
    LoadOutcome outcome;
    outcome.store = std::make_shared<EventStore>();
    outcome.error = std::move(error);
    outcome.cancelled = cancelled;
    return m_session.FinishLoad(outcome, rows);
  }
  // The array of states is indexed by the Command value itself. It is fetched anew on each call,
  // so the answer reflects the commands run so far.
  CommandState State(Command command) const { return m_session.Commands()[size_t(command)]; }
  bool Checked(Command command) const { return State(command).checked; }

  // The order of these members matters: the settings file lies in m_dir and the session is built
  // from m_settings. Members are built from the top down and destroyed from the bottom up, so the
  // directory outlives both.
  QTemporaryDir m_dir;
  SettingsStore m_settings{m_dir.filePath(QStringLiteral("settings.ini"))};
  bool m_admin = false;
  Session m_session;
};

TEST_F(SessionTest, FirstListingAsksForTheApplicationLogThenMarksTheStoredLog) {
  struct Case {
    const char* logView;  // nullptr: no key
    qint16 currentLog;
    const char* panel2;
  };
  // No key gives log 1, Application. "3" gives System. Text that is no number gives 0, which
  // leaves panel 2 empty and neither of the two log commands checked below marked.
  for (const Case& c :
       {Case{nullptr, 1, "Application Log"}, Case{"3", 3, "System Log"}, Case{"abc", 0, ""}}) {
    SCOPED_TRACE(c.logView ? c.logView : "none");
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("s.ini")));
    // The value is saved before the session is made, so it is there for SetUp and the first
    // listing to find.
    if (c.logView) settings.SaveSetting("Options", "LogView", c.logView);
    // Being an administrator makes no difference to the first listing: the plain moniker is
    // expected below even so.
    m_admin = true;
    Session session(settings, [this] { return m_admin; });
    session.SetUp();
    const LoadRequest request = session.FirstListing(QString());
    // The first listing is the Application log over the plain connection, whatever is stored.
    EXPECT_EQ(request.queryText, LogQuery(Log::Application, {}));
    // FirstListing was given an empty name; the request turns it into ".", the local computer.
    EXPECT_EQ(request.monikerText, PlainMoniker(QStringLiteral(".")));
    EXPECT_TRUE(request.listLogs);
    // The stored log shows in the marks and not in the request: with "3" the query reads
    // Application, while the current log, panel 2 and the checked command all say System.
    EXPECT_EQ(session.globals().currentLog, c.currentLog);
    EXPECT_EQ(session.statusText(1), QStringLiteral("Retrieving Event Log..."));
    EXPECT_EQ(session.statusText(2), QString::fromLatin1(c.panel2));
    EXPECT_EQ(session.statusText(3), QStringLiteral("Local Computer"));
    const CommandStates states = session.Commands();
    // These marks are the same in all three cases, because none of them depends on the stored log.
    for (Command command : {Command::LocalComputer, Command::AllEvents, Command::FindBar,
                            Command::StatusBar, Command::MessageText, Command::NormalHeaders}) {
      EXPECT_TRUE(states[size_t(command)].checked) << Describe(command).objectName;
    }
    EXPECT_EQ(states[size_t(Command::SystemLog)].checked, c.currentLog == Log::System);
    EXPECT_EQ(states[size_t(Command::ApplicationLog)].checked, c.currentLog == Log::Application);
  }
}

TEST_F(SessionTest, TheConnectionFollowsTheLogAndTheAccount) {
  struct Case {
    qint16 log;
    bool admin;
    bool privileged;
  };
  Started();
  // Security takes the privileged connection even for a plain user. All Logs takes it for an
  // administrator alone. Application and System stay on the plain one even for an administrator.
  for (const Case& c :
       {Case{Log::Application, true, false}, Case{Log::Security, false, true},
        Case{Log::System, true, false}, Case{Log::All, false, false}, Case{Log::All, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.log << " " << c.admin);
    m_admin = c.admin;
    // The log is set directly, because ChooseLog gives no reload for the log already shown, and
    // the first case is the Application log that Started leaves.
    m_session.globals().currentLog = c.log;
    const LoadRequest request = m_session.ReloadCurrentLog();
    EXPECT_EQ(request.monikerText, c.privileged ? SecurityMoniker(QStringLiteral("."))
                                                : PlainMoniker(QStringLiteral(".")));
    EXPECT_EQ(request.queryText, LogQuery(c.log, {}));
    EXPECT_FALSE(request.listLogs);  // asked only on the first load of a computer
    Finish(1);
  }
}

TEST_F(SessionTest, OutcomesOfALoad) {
  // One row is one load from start to end: the first five values after the name are what goes in
  // with the account, the rest what the window has to show.
  struct Case {
    const char* name;
    QString computer;
    bool filtered;
    qint32 rows;
    std::optional<ErrorCode> error;
    bool cancelled;
    bool admin;
    QString panel1;
    QString panel2;  // after the load; the load itself empties it when unfiltered
    QString panel3;
    std::optional<Notice> notice;
    bool localChecked;
  };
  const QString local = QStringLiteral(".");
  const QString server = QStringLiteral("server1");
  const QString folder = QStringLiteral("/cases/7/Logs");
  const QString app = QStringLiteral("Application Log");
  const QString failed = QStringLiteral("Connection to server1 event log failed");
  // Follows the count on panel 1 when a cancelled load has something to report; without a filter
  // and without rows the panel says "Loading cancelled" instead.
  const QString cancelledTail = QStringLiteral(" (loading cancelled, the rest was not read)");
  // Given to an administrator when a remote computer fails and the reader has no advice of its
  // own.
  const Notice adminAdvice{QStringLiteral("Check the computer is on the network and that the WMI "
                                          "service on that computer has been set to allow remote "
                                          "querying."),
                           QStringLiteral("Corvane"), Notice::Icon::Warning};
  // The plain user's counterpart, with neither title nor icon. Notices are compared whole, so
  // those empty parts count as well.
  const Notice userAdvice{QStringLiteral("Try running as administrator."), QString(),
                          Notice::Icon::None};
  // Some rows settle which fact wins. A filtered load with no rows reports its count and keeps the
  // log's name even with an error. An unfiltered local failure shows on panel 1 without a notice,
  // while a remote computer or folder also gets a notice and loses its name on panel 3.
  const Case cases[] = {
      {"rows", local, false, 3, {}, false, false, "3 Events", app, "Local Computer", {}, true},
      {"empty log", local, false, 0, {}, false, false, "0 Events", app, "Local Computer", {}, true},
      {"refused",
       local,
       false,
       0,
       ErrorCode::AccessDenied,
       false,
       false,
       "Permission Denied",
       "",
       "Local Computer",
       {},
       true},
      {"unreadable",
       local,
       false,
       0,
       ErrorCode::Unreachable,
       false,
       false,
       "reason",
       "",
       "Local Computer",
       {},
       true},
      {"filtered empty",
       local,
       true,
       0,
       ErrorCode::AccessDenied,
       false,
       false,
       "Filtered: 0 events shown (Type: Error)",
       app,
       "Local Computer",
       {},
       true},
      {"filtered cancelled",
       local,
       true,
       2,
       {},
       true,
       false,
       "Filtered: 2 events shown (Type: Error)" + cancelledTail,
       app,
       "Local Computer",
       {},
       true},
      {"cancelled with rows",
       local,
       false,
       5,
       {},
       true,
       false,
       "5 Events" + cancelledTail,
       app,
       "Local Computer",
       {},
       true},
      {"cancelled before a row",
       local,
       false,
       0,
       {},
       true,
       false,
       "Loading cancelled",
       app,
       "Local Computer",
       {},
       true},
      {"remote fails, user", server, false, 0, ErrorCode::AccessDenied, false, false, failed, "",
       "", userAdvice, false},
      {"remote fails, admin", server, false, 0, ErrorCode::Unreachable, false, true, failed, "", "",
       adminAdvice, false},
      {"remote rows", server, false, 2, {}, false, false, "2 Events", app, server, {}, false},
      {"folder fails", folder, false, 0, ErrorCode::NotFound, false, false,
       "Connection to " + folder + " event log failed", "", "",
       Notice{"reason\nadvice", "Corvane", Notice::Icon::Warning}, false},
      {"remote fails with the reader's advice", server, false, 0, ErrorCode::NotAvailable, false,
       true, failed, "", "", Notice{"reason\nadvice", "Corvane", Notice::Icon::Warning}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("s.ini")));
    m_admin = c.admin;
    Session session(settings, [this] { return m_admin; });
    session.SetUp();
    // FirstListing takes an empty name for the local computer, so the table's "." is turned back
    // into one.
    session.FirstListing(c.computer == local ? QString() : c.computer);
    // The second load starts without a FinishLoad for the first listing, so the single outcome
    // delivered below has to count for the later request.
    if (c.filtered) {
      session.ApplyFilter(
          WqlFilter(QStringLiteral(" and (Type='error')"), QStringLiteral("Type: Error")));
    } else {
      session.ReloadCurrentLog();
    }
    LoadOutcome outcome;
    outcome.store = std::make_shared<EventStore>();
    if (c.error) {
      // Readers of paths, and of remote computers in this build, give advice with the reason.
      const bool advice = c.computer == folder || *c.error == ErrorCode::NotAvailable;
      // With advice present the notice is "reason\nadvice" and replaces the general texts. The
      // last case is an administrator's, yet it must not show adminAdvice.
      outcome.error =
          Error{*c.error, QStringLiteral("reason"), advice ? QStringLiteral("advice") : QString()};
    }
    outcome.cancelled = c.cancelled;
    const LoadReport report = session.FinishLoad(outcome, c.rows);

    EXPECT_FALSE(session.loading());
    EXPECT_EQ(session.statusText(1), c.panel1);
    EXPECT_EQ(session.statusText(2), c.panel2);
    EXPECT_EQ(session.statusText(3), c.panel3);
    EXPECT_EQ(report.notice, c.notice);
    // The row count alone decides this: a cancelled load with 5 rows still shows the selected
    // message, an empty log without an error does not.
    EXPECT_EQ(report.showSelectedMessage, c.rows > 0);
    const CommandStates states = session.Commands();
    EXPECT_EQ(states[size_t(Command::LocalComputer)].checked, c.localChecked);
    // Only a remote computer or folder that gave events joins the recent list.
    const bool joins = c.computer != local && c.rows > 0;
    EXPECT_EQ(states[size_t(Command::Recent1)].visible, joins);
    EXPECT_EQ(states[size_t(Command::ClearRecentList)].visible, joins);
    if (joins) {
      // The recent item shows the bare computer name and is checked, as that computer is the one
      // now shown.
      EXPECT_EQ(states[size_t(Command::Recent1)].text, c.computer);
      EXPECT_TRUE(states[size_t(Command::Recent1)].checked);
    }
  }
}

TEST_F(SessionTest, CommandsEnabledByTheLastLoad) {
  struct Case {
    qint32 rows;
    bool filtered;
    bool events;  // Detail, lookups, reports
    bool filter;
  };
  // With no rows there is nothing to detail, look up or report. Filter stays enabled when a filter
  // is the reason for the empty list, so that it can still be changed; on an empty log without a
  // filter it is off.
  for (const Case& c : {Case{4, false, true, true}, Case{0, false, false, false},
                        Case{0, true, false, true}, Case{2, true, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.rows << " " << c.filtered);
    // The four cases share one session, and Started runs its start-up again for each of them.
    Started(c.rows);
    if (c.filtered) {
      m_session.ApplyFilter(
          WqlFilter(QStringLiteral(" and (EventCode=1)"), QStringLiteral("Code")));
      Finish(c.rows);
    }
    const CommandStates states = m_session.Commands();
    // Every command is walked, and one not named below is expected to be enabled. A new command
    // that can be disabled therefore needs a branch here.
    for (int i = 0; i < kCommandCount; ++i) {
      const Command command = Command(i);
      const CommandInfo& info = Describe(command);
      bool expected = true;
      if (command == Command::EventDetail || command == Command::LookupGoogle ||
          command == Command::LookupMicrosoft || command == Command::ReportAllEvents ||
          command == Command::ReportSelectedEvent) {
        expected = c.events;
      } else if (command == Command::FilterEvents) {
        expected = c.filter;
      } else if (command == Command::LoadWarnings) {
        expected = false;  // nothing was skipped
      }
      EXPECT_EQ(states[i].enabled, expected) << info.objectName;
    }
  }
}

TEST_F(SessionTest, LogCommandsReloadOnlyWhenTheLogChanges) {
  Started();
  // Started leaves the Application log shown, so choosing it again gives no request.
  EXPECT_FALSE(m_session.ChooseLog(Log::Application));
  const Reload security = m_session.ChooseLog(Log::Security);
  ASSERT_TRUE(security);
  EXPECT_EQ(security->queryText, LogQuery(Log::Security, {}));
  // The command marks the log as soon as the load has started.
  EXPECT_EQ(m_session.statusText(2), QStringLiteral("Security Log"));
  EXPECT_TRUE(Checked(Command::SecurityLog));
  EXPECT_FALSE(Checked(Command::ApplicationLog));
  Finish(0, Error{ErrorCode::AccessDenied, QStringLiteral("no")});
  EXPECT_EQ(m_session.statusText(1), QStringLiteral("Permission Denied"));
  // Compare the refused reload in OutcomesOfALoad, which ends with panel 2 empty. Here the name
  // survives the refusal, because ChooseLog wrote it after the load had emptied the panel.
  EXPECT_EQ(m_session.statusText(2), QStringLiteral("Security Log"));

  // "All Logs" reloads even when it is shown; the filter in force goes with every log.
  m_session.ApplyFilter(
      WqlFilter(QStringLiteral(" and (Type='error')"), QStringLiteral("Type: Error")));
  Finish(1);
  // This call moves from Security to All Logs; the next one is made with All Logs already shown
  // and must give the same request.
  EXPECT_EQ(m_session.ChooseAllLogs()->queryText, LogQuery(Log::All, {}) + " and (Type='error')");
  Finish(1);
  EXPECT_EQ(m_session.ChooseAllLogs()->queryText, LogQuery(Log::All, {}) + " and (Type='error')");
}

TEST_F(SessionTest, FilterAndAllEventsSwapTheirMarks) {
  Started();
  // The clause is empty, so this filter consists of its date range alone and the name that
  // describes it.
  const Reload filtered =
      m_session.ApplyFilter({QString(), QStringLiteral("Recent events: Today"), true,
                             QStringLiteral("20240105000000"), QStringLiteral("20240105235959")});
  ASSERT_TRUE(filtered);
  // The dates travel in fields of their own in the request, not as part of the query text.
  EXPECT_TRUE(filtered->dateFilterOn);
  EXPECT_EQ(filtered->dateFilterStart, QStringLiteral("20240105000000"));
  EXPECT_EQ(filtered->dateFilterEnd, QStringLiteral("20240105235959"));
  EXPECT_EQ(m_session.statusText(1), QStringLiteral("Filtering Event Log..."));
  EXPECT_EQ(m_session.statusText(2), QStringLiteral("Application Log"));  // kept while filtering
  EXPECT_TRUE(Checked(Command::FilterEvents));
  EXPECT_FALSE(Checked(Command::AllEvents));
  // The hint goes with the filter, as a double-click on panel 1 gives details only while one is in
  // force. It is gone again after All Events.
  EXPECT_EQ(m_session.statusToolTip(), QStringLiteral("Double-click for details"));
  Finish(2);

  const Reload all = m_session.ChooseAllEvents();
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->dateFilterOn);
  EXPECT_EQ(all->queryText, LogQuery(Log::Application, {}));
  EXPECT_TRUE(Checked(Command::AllEvents));
  EXPECT_FALSE(Checked(Command::FilterEvents));
  EXPECT_TRUE(m_session.statusToolTip().isEmpty());
  // The description stays for the next filter's status texts.
  EXPECT_EQ(m_session.globals().filterDescription, QStringLiteral("Recent events: Today"));
  Finish(3);
  // No filter is left in force, so a second All Events has nothing to reload.
  EXPECT_FALSE(m_session.ChooseAllEvents());
}

TEST_F(SessionTest, ComputerChangesResetTheFilterAndAskForTheLogs) {
  Started();
  m_session.ApplyFilter(WqlFilter(QStringLiteral(" and (EventCode=7)"), QStringLiteral("Code")));
  Finish(1);
  // The filter makes no difference here: the computer is unchanged, so there is no request and the
  // filter stays.
  EXPECT_FALSE(m_session.ChooseLocalComputer());  // already the local computer

  const Reload remote = m_session.ChooseRemoteComputer(QStringLiteral("server1"));
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->monikerText, PlainMoniker(QStringLiteral("server1")));
  // The query has no EventCode condition any more, so the filter was dropped before the request
  // was built.
  EXPECT_EQ(remote->queryText, LogQuery(Log::Application, {}));
  EXPECT_TRUE(remote->listLogs);
  // Panel 3 stays empty until the load gives events, so it does not name a computer that has not
  // answered yet.
  EXPECT_TRUE(m_session.statusText(3).isEmpty());
  EXPECT_TRUE(m_session.statusToolTip().isEmpty());
  EXPECT_TRUE(Checked(Command::AllEvents));
  Finish(2);
  EXPECT_EQ(m_session.RecentComputerNames(), QStringList{"server1"});
  // Recent items count from 1, as in Recent1, and not from 0 like the computers of a case.
  EXPECT_FALSE(m_session.ChooseRecentComputer(1));  // shown already

  // A file of another channel starts on its own log; the next load of the same file does not.
  const QString file = m_dir.filePath(QStringLiteral("Sysmon.evtx"));
  // Opening for writing creates an empty file, and the temporary QFile closes it at the end of the
  // statement. What the file "holds" comes from the outcome below.
  QFile(file).open(QIODevice::WriteOnly);
  const LoadRequest opened = m_session.OpenComputer(file);
  EXPECT_TRUE(opened.listLogs);
  EXPECT_TRUE(opened.preferSingleLog);
  LoadOutcome outcome;
  outcome.store = std::make_shared<EventStore>();
  // The listing brings a log that has no command of its own, and startedOnLog says that the reader
  // began with it. The session then has to make it the current log.
  outcome.logs = QStringList{QStringLiteral("Microsoft-Windows-Sysmon/Operational")};
  outcome.startedOnLog = outcome.logs->front();
  m_session.FinishLoad(outcome, 4);
  EXPECT_EQ(m_session.otherLogs(), QStringList{outcome.startedOnLog});
  // Other logs are numbered from kFirstOtherLog by their place in otherLogs, so the first and sole
  // entry has exactly that number.
  EXPECT_EQ(m_session.globals().currentLog, kFirstOtherLog);
  EXPECT_EQ(m_session.statusText(2), outcome.startedOnLog);
  EXPECT_FALSE(m_session.ReloadCurrentLog().preferSingleLog);
  Finish(4);
  // The newest name comes first, and server1 moves down one place.
  EXPECT_EQ(m_session.RecentComputerNames(), (QStringList{file, "server1"}));

  // Going back to the local computer leaves the other logs behind.
  const Reload back = m_session.ChooseLocalComputer();
  ASSERT_TRUE(back);
  // The number of an other log means nothing once otherLogs is empty, so the current log falls
  // back to Application.
  EXPECT_EQ(m_session.globals().currentLog, Log::Application);
  EXPECT_TRUE(m_session.otherLogs().isEmpty());
  EXPECT_TRUE(Checked(Command::LocalComputer));
  EXPECT_FALSE(Checked(Command::Recent1));

  // Clear List empties the recent items and lists the local computer (already shown here).
  Finish(3);
  // The list is emptied even though no request comes back, as the two visibility checks below
  // confirm.
  EXPECT_FALSE(m_session.ClearRecentList());
  EXPECT_FALSE(m_session.anyRecentComputer());
  EXPECT_FALSE(State(Command::Recent1).visible);
  EXPECT_FALSE(State(Command::ClearRecentList).visible);
}

// A folder whose listed logs name several computers is a case: its computers are offered in
// Connect, the one chosen narrows every load and the other logs offered, the status names what
// is shown, and the Computer Name column joins the Normal set without a word in the settings.
TEST_F(SessionTest, ACaseOffersItsComputersAndTheChoiceNarrowsEveryLoad) {
  Started();
  // The folder is not created on disk. The session learns what it holds from the outcome alone.
  const QString caseFolder = m_dir.filePath(QStringLiteral("Incident-7"));
  const QString sysmon = QStringLiteral("Microsoft-Windows-Sysmon/Operational");
  const QString setup = QStringLiteral("Setup");
  const LoadRequest opened = m_session.OpenComputer(caseFolder);
  EXPECT_TRUE(opened.listLogs);
  EXPECT_FALSE(m_session.caseOpen());  // known from the listing
  LoadOutcome outcome;
  outcome.store = std::make_shared<EventStore>();
  // The two lists run in parallel, entry i of one belonging to entry i of the other. DC1 holds
  // Application, Security and Sysmon; WS01 holds Security and System; WS02 holds Security, Setup
  // and, under the spelling "ws02", Sysmon.
  outcome.logs = QStringList{"Application", "Security", sysmon, "Security",
                             "System",      "Security", setup,  sysmon};
  outcome.logComputers = QStringList{"DC1", "DC1", "DC1", "WS01", "WS01", "WS02", "WS02", "ws02"};
  const LoadReport report = m_session.FinishLoad(outcome, 12);
  ASSERT_TRUE(m_session.caseOpen());
  // Four spellings give three computers, since names are matched without regard to case. The
  // places in this list are the numbers ChooseCaseComputer takes.
  EXPECT_EQ(m_session.caseComputers(), (QStringList{"DC1", "WS01", "WS02"}));
  EXPECT_EQ(m_session.caseMenuTitle(), QStringLiteral("Computers in Incident-7"));
  EXPECT_TRUE(State(Command::AllComputers).visible);
  EXPECT_TRUE(Checked(Command::AllComputers));
  // The number counts the computers that hold the log shown, not those in the case: just DC1 lists
  // Application.
  EXPECT_EQ(m_session.statusText(2), QStringLiteral("Application Log of 1 computer"));
  EXPECT_EQ(m_session.statusText(3), caseFolder);
  // Application, Security and System have their own commands and are left out, and Sysmon appears
  // once although two computers hold it.
  EXPECT_EQ(m_session.otherLogs(), (QStringList{sysmon, setup}));
  EXPECT_EQ(m_session.RecentComputerNames().front(), caseFolder);  // the case, as its folder

  // The columns: Computer Name beside the time while the case is open; Normal in the settings.
  EXPECT_TRUE(report.columnsChanged);
  EXPECT_EQ(m_session.columnSet(), CaseNormalColumnSet());
  EXPECT_TRUE(Checked(Command::NormalHeaders));
  // Getting the default "none" back shows that opening the case wrote no Mode. A saved one would
  // carry the case's columns over to other computers.
  EXPECT_EQ(m_settings.GetSetting(QString::fromLatin1(kColumnSection), QStringLiteral("Mode"),
                                  QStringLiteral("none")),
            QStringLiteral("none"));
  // Full and Custom are the person's own sets, shown as they are.
  m_session.ChooseHeaders(ColumnMode::Full);
  EXPECT_EQ(m_session.columnSet(), FullColumnSet());
  m_session.ChooseHeaders(ColumnMode::Normal);
  EXPECT_EQ(m_session.columnSet(), CaseNormalColumnSet());
  Finish(12);

  const Reload security = m_session.ChooseLog(Log::Security);
  ASSERT_TRUE(security);
  EXPECT_EQ(security->queryText, LogQuery(Log::Security, {}));
  Finish(30);
  // DC1, WS01 and WS02 each list Security, hence 3.
  EXPECT_EQ(m_session.statusText(2), QStringLiteral("Security Log of 3 computers"));

  // One computer: its ComputerName joins the log's query, before the filter in force.
  m_session.ApplyFilter(WqlFilter(QStringLiteral(" and (EventCode=4625)"), QStringLiteral("Code")));
  Finish(9);
  // The computers are numbered 0 to 2, so 3 lies past the end and gives no request.
  EXPECT_FALSE(m_session.ChooseCaseComputer(3));
  const Reload ws02 = m_session.ChooseCaseComputer(2);
  ASSERT_TRUE(ws02);
  EXPECT_EQ(ws02->queryText, CurrentLogQuery(Log::Security, QStringLiteral(" and (EventCode=4625)"),
                                             {}, QStringLiteral("WS02")));
  // The moniker still names the folder. Choosing a computer narrows the query, not the connection,
  // and so the logs need no new listing either.
  EXPECT_EQ(ws02->monikerText, SecurityMoniker(caseFolder));
  EXPECT_FALSE(ws02->listLogs);
  EXPECT_EQ(m_session.caseComputer(), QStringLiteral("WS02"));
  EXPECT_FALSE(Checked(Command::AllComputers));
  // Unlike a change of computer through Connect, a choice within the case keeps the filter.
  EXPECT_TRUE(Checked(Command::FilterEvents));
  // WS02 keeps both logs: Setup is listed under its own name and Sysmon under "ws02".
  EXPECT_EQ(m_session.otherLogs(), (QStringList{sysmon, setup}));
  Finish(2);
  EXPECT_EQ(m_session.statusText(2), QStringLiteral("Security Log of WS02"));
  EXPECT_EQ(m_session.statusText(1), QStringLiteral("Filtered: 2 events shown (Code)"));
  EXPECT_FALSE(m_session.ChooseCaseComputer(2));  // shown already
  // This drops the filter but not the computer, so the next query names WS02 without an EventCode
  // condition.
  m_session.ChooseAllEvents();
  Finish(3);

  // An other log follows the choice while the computer chosen holds it, else Application.
  const Reload setupLog = m_session.ChooseLog(kFirstOtherLog + 1);
  ASSERT_TRUE(setupLog);
  EXPECT_EQ(setupLog->queryText,
            QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Setup' and "
                           "ComputerName='WS02'"));
  Finish(1);
  // DC1 has no Setup log. Other Logs shrinks to Sysmon, and the current log moves to Application,
  // because its old number no longer points at an entry.
  const Reload dc1 = m_session.ChooseCaseComputer(0);
  ASSERT_TRUE(dc1);
  EXPECT_EQ(m_session.otherLogs(), QStringList{sysmon});
  EXPECT_EQ(m_session.globals().currentLog, Log::Application);
  EXPECT_EQ(dc1->queryText, CurrentLogQuery(Log::Application, {}, {}, QStringLiteral("DC1")));
  // The same number as before, now the one other log that DC1 has.
  m_session.ChooseLog(kFirstOtherLog);
  Finish(5);
  EXPECT_EQ(m_session.statusText(2), sysmon + QStringLiteral(" of DC1"));
  // DC1's choice is lifted while Sysmon is shown. Sysmon is still the first other log, so the view
  // stays on it and the query merely loses its computer.
  const Reload all = m_session.ChooseAllComputers();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->queryText, LogQuery(kFirstOtherLog, {sysmon}));
  Finish(8);
  // DC1 and WS02 hold Sysmon, the latter through the entry spelled "ws02".
  EXPECT_EQ(m_session.statusText(2), sysmon + QStringLiteral(" of 2 computers"));

  // A log no computer chosen holds says so in the computer's words, or the case's.
  m_session.ChooseCaseComputer(1);
  LoadOutcome absent;
  absent.store = std::make_shared<EventStore>();
  // The reader reports the missing log by name in the outcome, without setting an error; the
  // session turns that into the text for the message pane.
  absent.absentLogs = QStringList{"Application"};
  m_session.ChooseLog(Log::Application);
  EXPECT_EQ(m_session.FinishLoad(absent, 0).paneText,
            QStringLiteral("WS01 holds no Application log (no file Application.evtx). It holds "
                           "no logs under Log > Other Logs either."));

  // Another computer closes the case: its columns and menu go, and the query names no computer.
  const Reload local = m_session.ChooseLocalComputer();
  ASSERT_TRUE(local);
  EXPECT_FALSE(m_session.caseOpen());
  EXPECT_FALSE(State(Command::AllComputers).visible);
  EXPECT_EQ(local->queryText, LogQuery(Log::Application, {}));
  EXPECT_EQ(m_session.columnSet(), NormalColumnSet());
  Finish(3);
  EXPECT_EQ(m_session.statusText(2), QStringLiteral("Application Log"));

  // The case again from the recent list: All Computers, as when it first opened.
  ASSERT_EQ(State(Command::Recent1).text, caseFolder);
  const Reload again = m_session.ChooseRecentComputer(1);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->listLogs);
  // WS01 was the last computer chosen in this case, and the query must not remember it.
  EXPECT_EQ(again->queryText, LogQuery(Log::Application, {}));
  // The same outcome as at first opening. The columns change once more, because the visit to the
  // local computer had put the Normal set back.
  EXPECT_TRUE(m_session.FinishLoad(outcome, 12).columnsChanged);
  EXPECT_TRUE(Checked(Command::AllComputers));
  EXPECT_TRUE(m_session.caseComputer().isEmpty());
}

// Logs that name one computer, or none, are no case: nothing of a case is shown.
TEST_F(SessionTest, LogsOfOneComputerAreNoCase) {
  Started();
  m_session.OpenComputer(m_dir.filePath(QStringLiteral("WS01")));
  LoadOutcome outcome;
  outcome.store = std::make_shared<EventStore>();
  outcome.logs = QStringList{"Security", "System", "Setup"};
  // The two spellings differ only in case and count as one computer; the empty entry names none.
  // One name is too few for a case.
  outcome.logComputers = QStringList{"WS01.corp", "ws01.CORP", QString()};
  EXPECT_FALSE(m_session.FinishLoad(outcome, 4).columnsChanged);
  EXPECT_FALSE(m_session.caseOpen());
  // Even without a case, Security and System stay out of Other Logs, as they have commands of
  // their own.
  EXPECT_EQ(m_session.otherLogs(), QStringList{"Setup"});
  EXPECT_EQ(m_session.statusText(2), QStringLiteral("Application Log"));
  EXPECT_FALSE(State(Command::AllComputers).visible);
  // Place 0 is refused too: outside a case there are no computers to choose from, so neither
  // command gives a request.
  EXPECT_FALSE(m_session.ChooseCaseComputer(0));
  EXPECT_FALSE(m_session.ChooseAllComputers());
}

TEST_F(SessionTest, StatusPanelDoubleClickGivesDetailsOnlyOnPanelOneWhileFiltered) {
  Started();
  m_session.ChooseLog(Log::Security);
  Finish(3);
  // Without a filter no panel gives details, panel 1 included.
  for (int panel : {1, 2, 3}) EXPECT_FALSE(m_session.StatusPanelDoubleClicked(panel, 3));
  m_session.ApplyFilter(
      WqlFilter(QStringLiteral(" and (Type='error')"), QStringLiteral("Type: Error")));
  Finish(1);
  EXPECT_FALSE(m_session.StatusPanelDoubleClicked(2, 1));
  EXPECT_FALSE(m_session.StatusPanelDoubleClicked(3, 1));
  // The second argument is the number of rows shown and appears in the last line of the text, "1
  // event(s) shown".
  const std::optional<Notice> local = m_session.StatusPanelDoubleClicked(1, 1);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->text, QStringLiteral("Local Computer\r\n\r\nSecurity Log\r\n\r\nFiltered by "
                                        "Type: Error\r\n\r\n1 event(s) shown"));
  EXPECT_EQ(local->icon, Notice::Icon::Information);

  // The new computer drops the filter but keeps the Security log. The filter is applied again
  // below, as otherwise there would be no details to read.
  m_session.ChooseRemoteComputer(QStringLiteral("server1"));
  Finish(2);
  m_session.ApplyFilter(
      WqlFilter(QStringLiteral(" and (Type='error')"), QStringLiteral("Type: Error")));
  Finish(2);
  EXPECT_TRUE(m_session.StatusPanelDoubleClicked(1, 2)->text.startsWith(
      QStringLiteral("Computer: server1\r\n\r\nSecurity Log\r\n\r\n")));
}

TEST_F(SessionTest, TheStatusNamesEveryFilterInForce) {
  Started();
  const DateTimeFormats formats =
      DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  // Each call opens a fresh form and lets it work out the change from the session's globals, which
  // is how a new filter can keep the part already in force. The ASSERT leaves the lambda only, not
  // the whole test.
  const auto apply = [&](const std::function<void(FilterForm&)>& input, qint32 rows) {
    // The form is given a fixed today, 6 March 2018, so that its dates do not depend on the day of
    // the run.
    FilterForm form(NormalColumnSet(), QString(), formats, QDate(2018, 3, 6));
    input(form);
    const std::optional<FilterChange> change = form.Apply(m_session.globals());
    ASSERT_TRUE(change);
    m_session.ApplyFilter(*change);
    Finish(rows);
  };
  const auto range = [](FilterForm& f) {
    f.SetStartText("3/1/2018");
    f.SetEndText("3/6/2018");
  };
  apply([](FilterForm& f) { f.ChooseType(2); }, 3);
  // The date range leaves the type condition alone, so the status names both, joined by "; ".
  apply(range, 2);
  EXPECT_EQ(m_session.statusText(1),
            QStringLiteral("Filtered: 2 events shown (Type: Error; Date: 3/1/2018 to 3/6/2018)"));
  EXPECT_EQ(m_session.StatusPanelDoubleClicked(1, 2)->text,
            QStringLiteral("Local Computer\r\n\r\nApplication Log\r\n\r\nFiltered by Type: "
                           "Error; Date: 3/1/2018 to 3/6/2018\r\n\r\n2 event(s) shown"));
  // A second date filter takes the first one's place beside the condition.
  apply([](FilterForm& f) { f.ChooseRecent(0); }, 1);
  EXPECT_EQ(m_session.statusText(1),
            QStringLiteral("Filtered: 1 events shown (Type: Error; Recent Events: Today)"));
  // Without a condition in force, the date filter is all there is to name.
  m_session.ChooseAllEvents();
  Finish(3);
  apply(range, 2);
  EXPECT_EQ(m_session.statusText(1),
            QStringLiteral("Filtered: 2 events shown (Date: 3/1/2018 to 3/6/2018)"));
}

TEST_F(SessionTest, CancelHandsTheWindowBackAndTheResultStillCounts) {
  Started();
  m_session.ChooseLog(Log::System);
  // The second number is in thousandths: 420 is shown as 42%.
  m_session.ShowProgress(1500, 420);
  EXPECT_EQ(m_session.statusText(1),
            QStringLiteral("Retrieving Event Log... 1500 events read (42%) - Esc cancels"));
  // The window is free at once, before the reader has handed over any result.
  m_session.CancelLoad();
  EXPECT_FALSE(m_session.loading());
  EXPECT_EQ(m_session.statusText(1), QStringLiteral("Loading cancelled"));
  // The outcome arrives after the cancel. Its 1500 rows are kept and counted, and the new text
  // replaces "Loading cancelled".
  Finish(1500, std::nullopt, true);
  EXPECT_EQ(m_session.statusText(1),
            QStringLiteral("1500 Events (loading cancelled, the rest was not read)"));
}

// Follow New Events: off at start; only a load that read its log whole is followed, since the
// rest of a load cut short would arrive as new events; the status counts and tells the end.
TEST_F(SessionTest, FollowingTakesOnlyLoadsThatReadTheirLogWhole) {
  Started(3);
  EXPECT_FALSE(Checked(Command::FollowNewEvents));
  // The outcome is whole, with neither error nor cancel; it is refused because Follow is still
  // off. The same outcome is accepted once Follow is on.
  EXPECT_FALSE(m_session.FollowAfterLoad(LoadOutcome{}));
  m_session.ToggleFollow();
  EXPECT_TRUE(Checked(Command::FollowNewEvents));
  EXPECT_TRUE(m_session.CanFollowShownList());
  EXPECT_TRUE(m_session.FollowAfterLoad(LoadOutcome{}));
  LoadOutcome cancelled;
  cancelled.cancelled = true;
  EXPECT_FALSE(m_session.FollowAfterLoad(cancelled));
  LoadOutcome failed;
  // An error counts like a cancel: the log was not read to its end, so the load is not followed.
  failed.error = Error{ErrorCode::Io, QStringLiteral("broken")};
  EXPECT_FALSE(m_session.FollowAfterLoad(failed));

  // The number is the new total, not the number added: the list had 3 rows and the panel now says
  // 5.
  m_session.FollowAdded(5);
  EXPECT_EQ(m_session.statusText(1), QStringLiteral("5 Events"));
  // The reason is put after the count, so the number of events stays readable when following
  // stops.
  m_session.FollowEnded(5, QStringLiteral("Following ended: the log \"System\" was cleared."));
  EXPECT_EQ(m_session.statusText(1),
            QStringLiteral("5 Events - Following ended: the log \"System\" was cleared."));

  m_session.ReloadCurrentLog();
  Finish(2, std::nullopt, /*cancelled=*/true);
  // This asks about the list now shown, while FollowAfterLoad judges an outcome passed to it. A
  // cancelled load spoils the list for following until a later load is read whole, as the last
  // reload shows.
  EXPECT_FALSE(m_session.CanFollowShownList());
  m_session.ReloadCurrentLog();
  Finish(3);
  EXPECT_TRUE(m_session.CanFollowShownList());
}

}  // namespace
}  // namespace corvane
