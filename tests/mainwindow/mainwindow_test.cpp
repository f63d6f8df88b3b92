// The main window offscreen over the memory backend: start-up, loads and their outcomes, log
// and computer changes, column sets, find, the status bar, the layout, the lookups, help and
// About.
#include "mainwindow/mainwindow.h"
#include "mainwindow/timelinestrip.h"

#include "mainwindow/splitterbar.h"

#include "app/settingsstore.h"
#include "connect/logindialog.h"
#include "connect/remotedialog.h"
#include "details/detailswindow.h"
#include "events/source/backends.h"
#include "filter/filterdialog.h"
#include "lookup/aboutbox.h"
#include "lookup/desktop.h"
#include "lookup/programversion.h"
#include "mainwindow/columnsdialog.h"
#include "mainwindow/eventlistmodel.h"
#include "mainwindow/loadwarningsdialog.h"
#include "mainwindow/windowplacement.h"
#include "messagefiles/messagefilesdialog.h"
#include "reports/reportdialog.h"
#include "support/blockingsource.h"
#include "support/caselogs.h"
#include "support/eventfixtures.h"
#include "support/evtxwriter.h"
#include "support/growinglog.h"
#include "support/samples.h"
#include "widgets/dialogs.h"
#include "widgets/messagebox.h"
#include "widgets/twips.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;

// A filter by condition text alone.
FilterChange WqlFilter(const QString& clause, const QString& description) {
  FilterChange filter;
  filter.clause = clause;
  filter.description = description;
  return filter;
}

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "mainwindow_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }

  MainWindowTest() : m_backend(std::make_shared<MemoryBackend>()) {
    m_resolver.SetBackend(ComputerKind::Local, m_backend);
    m_resolver.SetBackend(ComputerKind::Path, m_backend);
    MemoryComputer local;
    local.events = {
        MakeEvent(EventSpec{10, "Application", "information", "Alpha", 100,
                            "20240105093015.000000-000", "First line\r\nsecond line"}),
        MakeEvent(EventSpec{12, "Application", "Error", "Beta", 200, "20240106093015.000000-000",
                            "Disk failure on drive C"}),
        MakeEvent(EventSpec{11, "Application", "warning", "Gamma", 300, "20240107093015.000000-000",
                            "Low memory"}),
        MakeEvent(EventSpec{7, "System", "error", "Kernel", 41, "20240101000000.000000-000",
                            "Unexpected shutdown"}),
        MakeEvent(EventSpec{3, "Security", "audit success", "Security-Auditing", 4624,
                            "20240102000000.000000-000", "An account logged on"}),
    };
    m_backend->SetComputer(".", local);
    SetMessageHandler([this](const MessageRequest& request) {
      m_boxes.push_back(request);
      return m_answer;
    });
    SetDesktopOpener([this](const QUrl& url) { m_opened.append(url); });
  }

  ~MainWindowTest() override {
    SetMessageHandler(nullptr);
    SetDialogHandler(nullptr);
    SetDesktopOpener(nullptr);
  }

  MainWindow& Window() {
    if (!m_window) {
      m_window = std::make_unique<MainWindow>(m_resolver, m_settings);
      m_window->SetAdministratorTest([this] { return m_admin; });
    }
    return *m_window;
  }
  MainWindow& Started(const QString& computer = QString()) {
    Window().Start(computer);
    Wait();
    return *m_window;
  }
  // Until the result of the load asked for last is shown.
  void Wait() {
    while (m_window->LoadPending()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::processEvents();
  }
  QAction* Action(const char* name) { return m_window->findChild<QAction*>(QLatin1String(name)); }
  void Trigger(const char* name) {
    QAction* a = Action(name);
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
    Wait();
  }
  bool Checked(const char* name) { return Action(name)->isChecked(); }
  bool Enabled(const char* name) { return Action(name)->isEnabled(); }
  bool Visible(const char* name) { return Action(name)->isVisible(); }
  void DoubleClickPanel(int panel) {
    auto* label = m_window->findChild<QLabel*>(QStringLiteral("ctlStatusPanel%1").arg(panel));
    ASSERT_NE(label, nullptr);
    QTest::mouseDClick(label, Qt::LeftButton);
  }
  std::vector<QString> Column(FieldId field) {
    std::vector<QString> out;
    for (qint32 r = 0; r < m_window->list().rowCount(); ++r) {
      out.push_back(m_window->list().FieldText(ViewRow{r}, field));
    }
    return out;
  }

  QTemporaryDir m_dir;
  SettingsStore m_settings{m_dir.filePath(QStringLiteral("settings.ini"))};
  std::shared_ptr<MemoryBackend> m_backend;
  SourceResolver m_resolver;
  std::unique_ptr<MainWindow> m_window;
  std::vector<MessageRequest> m_boxes;
  QMessageBox::StandardButton m_answer = QMessageBox::Ok;
  QList<QUrl> m_opened;  // what the desktop was asked to open
  bool m_admin = false;
};

TEST_F(MainWindowTest, StartUpListsTheApplicationLogSortedWithItsMenus) {
  MainWindow& w = Started();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Corvane"));
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"12", "11", "10"}));
  EXPECT_EQ(w.StatusText(1), QStringLiteral("3 Events"));
  EXPECT_EQ(w.StatusText(2), QStringLiteral("Application Log"));
  EXPECT_EQ(w.StatusText(3), QStringLiteral("Local Computer"));
  for (const char* name :
       {"mnuViewApplicationLog", "mnuConnectLocalComputer", "mnuViewAllEvents", "mnuViewNewToolbar",
        "mnuViewNewStatusBar", "mnuViewNewMessage", "mnuViewNewNormalHeaders"}) {
    EXPECT_TRUE(Checked(name)) << name;
  }
  EXPECT_FALSE(Checked("mnuViewSecurityLog"));
  // The first listing connects plainly, even for the Application log of an administrator.
  ASSERT_EQ(m_backend->connections().size(), 1u);
  EXPECT_FALSE(m_backend->connections()[0].securityPrivilege);
  // The message of the row selected when the load ended (the first event read), line ends kept.
  EXPECT_EQ(w.messagePane()->toPlainText(), QStringLiteral("First line\nsecond line"));
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 10);
  EXPECT_EQ(w.list().GetRecordNumber(ViewRow{0}).value, 12);
  // Items of later parts stay disabled; the sources seen are collected.
  for (const char* name :
       {"mnuEventDetail", "mnuViewLookupGoogle", "mnuViewLookupMicrosoft", "mnuReportAllEvents",
        "mnuReportSelectedEvent", "mnuHelpPages", "mnuHelpAbout"}) {
    EXPECT_TRUE(Enabled(name)) << name;
  }
  EXPECT_TRUE(Enabled("mnuViewFilteredEvents"));
  EXPECT_EQ(w.globals().sourceList, QStringLiteral("*!%Alpha*!%Beta*!%Gamma"));
  EXPECT_TRUE(m_boxes.empty());
}

// The model tester reports through warnings; each of its complaints fails the test.
QStringList& ModelTesterComplaints() {
  static QStringList complaints;
  return complaints;
}

void CollectModelTesterComplaints(QtMsgType type, const QMessageLogContext& context,
                                  const QString& message) {
  if (type != QtDebugMsg && context.category && QByteArray(context.category) == "qt.modeltest") {
    ModelTesterComplaints().append(message);
  }
}

TEST_F(MainWindowTest, TheListModelPassesTheModelTester) {
  ModelTesterComplaints().clear();
  const QtMessageHandler previous = qInstallMessageHandler(CollectModelTesterComplaints);
  MainWindow& w = Window();
  QAbstractItemModelTester tester(w.model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  w.Start();
  Wait();
  Trigger("mnuViewAllLogs");
  w.listView()->horizontalHeader()->sectionClicked(3);
  EXPECT_EQ(w.model()->rowCount(), 5);
  EXPECT_EQ(w.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Event Number"));
  EXPECT_FALSE(w.model()->data(w.model()->index(0, 0), Qt::DecorationRole).isNull());
  // Event Code (position 4) is right-aligned, Event Number at position 0 is not.
  EXPECT_TRUE(w.model()->data(w.model()->index(0, 4), Qt::TextAlignmentRole).toInt() &
              Qt::AlignRight);
  EXPECT_FALSE(w.model()->data(w.model()->index(0, 0), Qt::TextAlignmentRole).toInt() &
               Qt::AlignRight);
  Trigger("mnuViewNewFullHeaders");
  qInstallMessageHandler(previous);
  EXPECT_TRUE(ModelTesterComplaints().isEmpty())
      << ModelTesterComplaints().join('\n').toStdString();
}

TEST_F(MainWindowTest, LogMenuSwitchesAndChoosesTheConnection) {
  MainWindow& w = Started();
  Trigger("mnuViewSecurityLog");
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"3"}));
  EXPECT_TRUE(m_backend->connections().back().securityPrivilege);
  EXPECT_TRUE(Checked("mnuViewSecurityLog"));
  EXPECT_FALSE(Checked("mnuViewApplicationLog"));
  EXPECT_EQ(w.StatusText(2), QStringLiteral("Security Log"));

  const size_t before = m_backend->connections().size();
  Trigger("mnuViewSecurityLog");  // already shown: no reload
  EXPECT_EQ(m_backend->connections().size(), before);

  Trigger("mnuViewAllLogs");
  EXPECT_EQ(w.list().rowCount(), 5);
  EXPECT_FALSE(m_backend->connections().back().securityPrivilege);  // not an administrator
  m_admin = true;
  Trigger("mnuViewAllLogs");  // chosen again: reloads
  EXPECT_EQ(m_backend->connections().size(), before + 2);
  EXPECT_TRUE(m_backend->connections().back().securityPrivilege);
  EXPECT_EQ(w.StatusText(2), QStringLiteral("All Logs"));
}

TEST_F(MainWindowTest, EmptyAndRefusedLocalLoads) {
  MemoryComputer empty;
  m_backend->SetComputer(".", empty);
  MainWindow& w = Started();
  EXPECT_EQ(w.StatusText(1), QStringLiteral("0 Events"));
  EXPECT_EQ(w.StatusText(2), QStringLiteral("Application Log"));
  EXPECT_FALSE(Enabled("mnuViewLookupGoogle"));
  EXPECT_FALSE(Enabled("mnuViewLookupMicrosoft"));
  EXPECT_TRUE(Enabled("mnuHelpAbout"));

  MemoryComputer refused;
  refused.connectError = Error{ErrorCode::AccessDenied, QStringLiteral("Access is refused."),
                               QStringLiteral("Join the group.")};
  m_backend->SetComputer(".", refused);
  Trigger("mnuViewSecurityLog");
  EXPECT_EQ(w.StatusText(1), QStringLiteral("Permission Denied"));
  // The command marks the log after the load.
  EXPECT_EQ(w.StatusText(2), QStringLiteral("Security Log"));
  EXPECT_TRUE(Checked("mnuViewSecurityLog"));
  EXPECT_FALSE(Enabled("mnuViewFilteredEvents"));
  // The reason and the advice, which the status panel has no room for.
  EXPECT_EQ(w.messagePane()->toPlainText(), QStringLiteral("Access is refused.\nJoin the group."));

  MemoryComputer broken;
  broken.connectError =
      Error{ErrorCode::Unreachable, QStringLiteral("The journal cannot be read.")};
  m_backend->SetComputer(".", broken);
  Trigger("mnuViewSystemLog");
  EXPECT_EQ(w.StatusText(1), QStringLiteral("The journal cannot be read."));
  EXPECT_TRUE(m_boxes.empty());
}

// A remote computer as the remote backend sees it through what the window gave it: "server1"
// takes one user and password, "server2" shows a certificate that must be trusted first.
class GuardedBackend : public Backend {
 public:
  GuardedBackend(std::shared_ptr<Backend> inner, std::shared_ptr<wsman::RemoteAccess> access)
      : m_inner(std::move(inner)), m_access(std::move(access)) {}

  Result<std::unique_ptr<EventService>> Connect(const Moniker& moniker) override {
    const wsman::Login login = m_access->LoginFor(moniker.computer);
    if (moniker.computer == u"server1" &&
        (login.user != u"WINDOM\\alice" || login.password.bytes() != "pa55")) {
      return Error{ErrorCode::LoginRefused, QStringLiteral("server1 did not accept that login."),
                   QStringLiteral("Check the password.")};
    }
    if (moniker.computer == u"server2" &&
        m_access->TrustedCertificate(QStringLiteral("server2:5986")) != kFingerprint) {
      Error error{ErrorCode::UntrustedCertificate,
                  QStringLiteral("The certificate of server2 is not trusted: self-signed."),
                  QStringLiteral("Compare it.")};
      error.certificate = kFingerprint;
      return error;
    }
    return m_inner->Connect(moniker);
  }

  static inline const QString kFingerprint = QStringLiteral("AB:CD:EF");

 private:
  std::shared_ptr<Backend> m_inner;
  std::shared_ptr<wsman::RemoteAccess> m_access;
};

TEST_F(MainWindowTest, ARemoteComputerAsksForALoginOrForTrustInItsCertificate) {
  auto access = std::make_shared<wsman::RemoteAccess>();
  m_resolver.SetBackend(ComputerKind::Remote, std::make_shared<GuardedBackend>(m_backend, access));
  MemoryComputer server;
  server.events = {MakeEvent(EventSpec{1}), MakeEvent(EventSpec{2})};
  m_backend->SetComputer("server1", server);
  m_backend->SetComputer("server2", server);
  MainWindow& w = Window();
  w.SetRemoteAccess(access);
  Started();

  // The login dialog: Cancel shows the refusal; a user name and password load the computer.
  QString computer = QStringLiteral("server1");
  int logins = 0;
  bool giveLogin = false;
  SetDialogHandler([&](QDialog& dialog) {
    if (auto* remote = dynamic_cast<RemoteDialog*>(&dialog)) {
      remote->combo()->setEditText(computer);
      return int(QDialog::Accepted);
    }
    auto& login = dynamic_cast<LoginDialog&>(dialog);
    ++logins;
    EXPECT_EQ(login.windowTitle(), QStringLiteral("Log In to server1"));
    if (!giveLogin) {
      return int(QDialog::Rejected);
    }
    EXPECT_FALSE(login.okButton()->isEnabled());
    login.userField()->setText(QStringLiteral(" WINDOM\\alice "));  // spaces dropped
    EXPECT_TRUE(login.okButton()->isEnabled());
    login.passwordField()->setText(QStringLiteral("pa55"));
    return int(QDialog::Accepted);
  });
  Trigger("mnuConnectRemoteComputer");
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(w.StatusText(1), QStringLiteral("Connection to server1 event log failed"));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(m_boxes[0].text.startsWith(QStringLiteral("server1 did not accept that login.")));

  giveLogin = true;
  m_boxes.clear();
  Trigger("mnuConnectRemoteComputer");
  Wait();
  EXPECT_EQ(logins, 2);
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(w.StatusText(1), QStringLiteral("2 Events"));
  EXPECT_EQ(w.StatusText(3), QStringLiteral("server1"));
  EXPECT_EQ(access->LoginFor(QStringLiteral("SERVER1")).user, QStringLiteral("WINDOM\\alice"));
  // The login is kept for the run: listing another log asks for nothing.
  Trigger("mnuViewSystemLog");
  Trigger("mnuViewApplicationLog");
  EXPECT_EQ(logins, 2);
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(w.StatusText(1), QStringLiteral("2 Events"));

  // The certificate question: Cancel shows the refusal and trusts nothing; OK trusts that
  // certificate for that listener, in the settings too, and loads.
  computer = QStringLiteral("server2");
  m_answer = QMessageBox::Cancel;
  Trigger("mnuConnectRemoteComputer");
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_TRUE(m_boxes[0].text.contains(GuardedBackend::kFingerprint));
  EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("server2:5986")));
  EXPECT_EQ(m_boxes[0].icon, QMessageBox::Question);
  EXPECT_TRUE(m_boxes[1].text.startsWith(QStringLiteral("The certificate of server2")));
  EXPECT_TRUE(m_settings.Keys(kTrustedCertificatesSection).isEmpty());

  m_answer = QMessageBox::Ok;
  m_boxes.clear();
  Trigger("mnuConnectRemoteComputer");
  Wait();
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(w.StatusText(1), QStringLiteral("2 Events"));
  EXPECT_EQ(m_settings.GetSetting(kTrustedCertificatesSection, QStringLiteral("server2:5986")),
            GuardedBackend::kFingerprint);

  // The password was kept in memory only.
  m_settings.Sync();
  QFile written(m_dir.filePath(QStringLiteral("settings.ini")));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray settingsText = written.readAll();
  EXPECT_TRUE(settingsText.contains("server2"));
  EXPECT_FALSE(settingsText.contains("pa55"));

  // The next run trusts it from the settings.
  auto nextRun = std::make_shared<wsman::RemoteAccess>();
  LoadRemoteAccess(m_settings, *nextRun);
  EXPECT_EQ(nextRun->TrustedCertificate(QStringLiteral("server2:5986")),
            GuardedBackend::kFingerprint);
}

TEST_F(MainWindowTest, RemoteFailureAndSuccess) {
  // A host that cannot be reached and gives no reason of its own: the advice by account kind.
  m_resolver.SetBackend(ComputerKind::Remote, m_backend);
  MemoryComputer unreachable;
  unreachable.connectError = Error{ErrorCode::Unreachable, QStringLiteral("No answer.")};
  m_backend->SetComputer("server1", unreachable);
  MainWindow& w = Started();
  SetDialogHandler([](QDialog& dialog) {
    auto& remote = dynamic_cast<RemoteDialog&>(dialog);
    EXPECT_FALSE(remote.okButton()->isEnabled());
    remote.combo()->setEditText(QStringLiteral("server1"));
    EXPECT_TRUE(remote.okButton()->isEnabled());
    remote.combo()->setEditText(QString());
    EXPECT_FALSE(remote.okButton()->isEnabled());
    remote.combo()->setEditText(QStringLiteral("server1"));
    return int(QDialog::Accepted);
  });
  Trigger("mnuConnectRemoteComputer");
  EXPECT_EQ(w.StatusText(1), QStringLiteral("Connection to server1 event log failed"));
  EXPECT_EQ(w.StatusText(3), QString());
  EXPECT_FALSE(Checked("mnuConnectLocalComputer"));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, QStringLiteral("Try running as administrator."));
  EXPECT_EQ(m_boxes[0].icon, QMessageBox::NoIcon);
  EXPECT_FALSE(Visible("mnuConnectRemote1"));

  m_admin = true;
  Trigger("mnuViewSystemLog");
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_TRUE(m_boxes[1].text.startsWith(QStringLiteral("Check the computer is on the network")));
  EXPECT_EQ(m_boxes[1].icon, QMessageBox::Warning);

  // A host the (memory) remote backend knows: listed, recorded and checked.
  MemoryComputer server;
  server.events = {MakeEvent(EventSpec{1})};
  m_backend->SetComputer("server1", server);
  m_window.reset();
  MainWindow& again = Started();
  Trigger("mnuConnectRemoteComputer");
  EXPECT_EQ(again.StatusText(1), QStringLiteral("1 Events"));
  EXPECT_EQ(again.StatusText(3), QStringLiteral("server1"));
  EXPECT_TRUE(Visible("mnuConnectRemote1"));
  EXPECT_TRUE(Checked("mnuConnectRemote1"));
  EXPECT_TRUE(Visible("mnuReportClearList"));
  EXPECT_FALSE(Checked("mnuConnectLocalComputer"));

  const size_t before = m_backend->connections().size();
  Trigger("mnuConnectRemote1");  // checked: nothing
  EXPECT_EQ(m_backend->connections().size(), before);

  // A computer that fails is the one in use: the one before it is no longer checked and is
  // listed when chosen; a checked computer whose load failed is tried again.
  m_backend->SetComputer("server2", unreachable);
  SetDialogHandler([](QDialog& dialog) {
    dynamic_cast<RemoteDialog&>(dialog).combo()->setEditText(QStringLiteral("server2"));
    return int(QDialog::Accepted);
  });
  Trigger("mnuConnectRemoteComputer");
  EXPECT_EQ(again.StatusText(1), QStringLiteral("Connection to server2 event log failed"));
  EXPECT_FALSE(Checked("mnuConnectRemote1"));
  EXPECT_FALSE(Checked("mnuConnectLocalComputer"));
  Trigger("mnuConnectRemote1");
  EXPECT_EQ(again.StatusText(1), QStringLiteral("1 Events"));
  EXPECT_TRUE(Checked("mnuConnectRemote1"));
  m_backend->SetComputer("server1", unreachable);
  Trigger("mnuViewSystemLog");
  EXPECT_EQ(again.StatusText(1), QStringLiteral("Connection to server1 event log failed"));
  EXPECT_TRUE(Checked("mnuConnectRemote1"));
  m_backend->SetComputer("server1", server);
  const size_t tries = m_backend->connections().size();
  Trigger("mnuConnectRemote1");
  EXPECT_EQ(m_backend->connections().size(), tries + 1);
  EXPECT_EQ(again.StatusText(1), QStringLiteral("0 Events"));  // its System log is empty
  m_boxes.clear();
  Trigger("mnuConnectLocalComputer");
  EXPECT_TRUE(Checked("mnuConnectLocalComputer"));
  EXPECT_FALSE(Checked("mnuConnectRemote1"));
  EXPECT_EQ(again.StatusText(3), QStringLiteral("Local Computer"));

  // Clear List: Cancel keeps the list, OK empties it and reports.
  m_answer = QMessageBox::Cancel;
  m_boxes.clear();
  Trigger("mnuReportClearList");
  EXPECT_TRUE(Visible("mnuConnectRemote1"));
  m_answer = QMessageBox::Ok;
  Trigger("mnuReportClearList");
  EXPECT_FALSE(Visible("mnuConnectRemote1"));
  EXPECT_FALSE(Visible("mnuReportClearList"));
  ASSERT_EQ(m_boxes.size(), 3u);
  EXPECT_EQ(m_boxes[2].text, QStringLiteral("Remote computer list has been cleared."));
}

TEST_F(MainWindowTest, AKindOfComputerThisBuildCannotReadSaysWhatToDoInstead) {
  MainWindow& w = Started();
  w.OpenComputerFromOutside(QStringLiteral("server9"));
  Wait();
  EXPECT_EQ(w.StatusText(1), QStringLiteral("Connection to server9 event log failed"));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("not available")));
  EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("Copy the computer's logs")));
  EXPECT_EQ(m_boxes[0].icon, QMessageBox::Warning);
}

TEST_F(MainWindowTest, APathShowsTheReadersOwnError) {
  m_backend->computer(".")->events.clear();
  MainWindow& w = Started(QStringLiteral("/no/such/logs"));
  EXPECT_EQ(w.StatusText(1), QStringLiteral("Connection to /no/such/logs event log failed"));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("/no/such/logs")));
  EXPECT_EQ(m_boxes[0].icon, QMessageBox::Warning);
}

TEST_F(MainWindowTest, AFolderOffersItsOtherLogsAndAFileOfAnotherChannelStartsOnIt) {
  MemoryComputer folder;
  folder.events = {MakeEvent(EventSpec{1, "Application"}),
                   MakeEvent(EventSpec{2, "Windows PowerShell"}),
                   MakeEvent(EventSpec{3, "Microsoft-Windows-Sysmon/Operational"})};
  m_backend->SetComputer("/logs", folder);
  MainWindow& w = Started(QStringLiteral("/logs"));
  EXPECT_EQ(w.list().rowCount(), 1);
  EXPECT_EQ(w.session().otherLogs(),
            (QStringList{"Microsoft-Windows-Sysmon/Operational", "Windows PowerShell"}));
  QAction* powershell = w.findChild<QAction*>(QStringLiteral("mnuViewOtherLog2"));
  ASSERT_NE(powershell, nullptr);
  powershell->trigger();
  Wait();
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"2"}));
  EXPECT_EQ(w.StatusText(2), QStringLiteral("Windows PowerShell"));
  EXPECT_TRUE(powershell->isChecked());
  EXPECT_FALSE(Checked("mnuViewApplicationLog"));
  EXPECT_EQ(w.globals().currentLog, 6);

  const QString file = m_dir.filePath(QStringLiteral("sysmon.evtx"));
  QFile(file).open(QIODevice::WriteOnly);
  MemoryComputer one;
  one.events = {MakeEvent(EventSpec{5, "Microsoft-Windows-Sysmon/Operational"})};
  m_backend->SetComputer(file, one);
  w.OpenComputerFromOutside(file);
  Wait();
  EXPECT_EQ(w.list().rowCount(), 1);
  EXPECT_EQ(w.StatusText(2), QStringLiteral("Microsoft-Windows-Sysmon/Operational"));
  EXPECT_EQ(w.StatusText(3), file);
  // Read successfully: it joins the recent list.
  EXPECT_EQ(Action("mnuConnectRemote1")->text(), file);

  // A file of the System log starts on the System log.
  const QString systemFile = m_dir.filePath(QStringLiteral("System.evtx"));
  QFile(systemFile).open(QIODevice::WriteOnly);
  MemoryComputer system;
  system.events = {MakeEvent(EventSpec{9, "System"})};
  m_backend->SetComputer(systemFile, system);
  w.OpenComputerFromOutside(systemFile);
  Wait();
  EXPECT_EQ(w.list().rowCount(), 1);
  EXPECT_EQ(w.StatusText(2), QStringLiteral("System Log"));
  EXPECT_TRUE(Checked("mnuViewSystemLog"));

  // Handed in while a dialog over the window reads the list: opened once it is closed.
  QDialog over(&w);
  over.open();
  w.OpenComputerFromOutside(file);
  QTest::qWait(300);
  EXPECT_EQ(w.StatusText(3), systemFile);
  over.reject();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.StatusText(3) == file; }));
}

TEST_F(MainWindowTest, StatusPanelDoubleClickShowsDetailsOnlyForPanelOneWhileFiltered) {
  MainWindow& w = Started();
  Trigger("mnuViewSecurityLog");
  for (int panel : {1, 2, 3}) DoubleClickPanel(panel);
  EXPECT_TRUE(m_boxes.empty());
  w.ApplyFilter(
      WqlFilter(QStringLiteral(" and (Type='audit success')"), QStringLiteral("Type: Audit")));
  Wait();
  EXPECT_EQ(w.StatusText(1), QStringLiteral("Filtered: 1 events shown (Type: Audit)"));
  EXPECT_TRUE(Checked("mnuViewFilteredEvents"));
  EXPECT_FALSE(Checked("mnuViewAllEvents"));
  DoubleClickPanel(2);
  DoubleClickPanel(3);
  EXPECT_TRUE(m_boxes.empty());
  DoubleClickPanel(1);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, QStringLiteral("Local Computer\r\n\r\nSecurity Log\r\n\r\nFiltered by "
                                            "Type: Audit\r\n\r\n1 event(s) shown"));
  EXPECT_EQ(m_boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("ctlStatusPanel1"))->toolTip(),
            QStringLiteral("Double-click for details"));

  // "All Events" while a filter is in force resets it and reloads.
  Trigger("mnuViewAllEvents");
  EXPECT_TRUE(w.globals().filterClause.isEmpty());
  EXPECT_TRUE(Checked("mnuViewAllEvents"));
  EXPECT_FALSE(Checked("mnuViewFilteredEvents"));
  EXPECT_EQ(w.StatusText(1), QStringLiteral("1 Events"));
  EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("ctlStatusPanel1"))->toolTip().isEmpty());
}

TEST_F(MainWindowTest, DetailsShowTheSelectedEventStepTheListAndReadTheRawEvent) {
  for (MemoryEvent& event : m_backend->computer(".")->events) {
    event.SetRawText(QStringLiteral("raw %1").arg(event.Get(Property::RecordNumber).integer()));
  }
  MainWindow& w = Started();  // rows 12, 11, 10; 10 selected (the first event read)
  ASSERT_TRUE(Enabled("mnuEventDetail"));
  const auto until = [](const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  };
  int opened = 0;
  SetDialogHandler([&](QDialog& dialog) {
    ++opened;
    auto& details = dynamic_cast<DetailsWindow&>(dialog);
    QTableWidget* fields = details.fieldList();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Event Details"));
    EXPECT_EQ(fields->rowCount(), 15);
    EXPECT_EQ(fields->item(0, 0)->text(), QStringLiteral("Event Number"));
    EXPECT_EQ(fields->item(0, 1)->text(), QStringLiteral("10"));
    EXPECT_EQ(details.detail()->toPlainText(), QStringLiteral("First line\nsecond line"));
    EXPECT_TRUE(details.reportButton()->isEnabled());
    // The list's current (sorted) order, wrapping at both ends; the main pane follows.
    details.button(DetailStep::Next)->click();
    EXPECT_EQ(fields->item(0, 1)->text(), QStringLiteral("12"));
    EXPECT_EQ(w.messagePane()->toPlainText(), QStringLiteral("Disk failure on drive C"));
    details.button(DetailStep::Previous)->click();
    EXPECT_EQ(fields->item(0, 1)->text(), QStringLiteral("10"));
    details.button(DetailStep::Previous)->click();
    EXPECT_EQ(fields->item(0, 1)->text(), QStringLiteral("11"));
    details.button(DetailStep::First)->click();
    EXPECT_EQ(fields->item(0, 1)->text(), QStringLiteral("12"));
    details.button(DetailStep::Last)->click();
    EXPECT_EQ(fields->item(0, 1)->text(), QStringLiteral("10"));
    // The event as its log holds it, following the steps.
    details.rawToggle()->click();
    EXPECT_TRUE(until([&] { return details.rawReady(); }));
    EXPECT_EQ(details.rawText()->toPlainText(), QStringLiteral("raw 10"));
    details.button(DetailStep::Next)->click();
    EXPECT_TRUE(until([&] { return details.rawReady(); }));
    EXPECT_EQ(details.rawText()->toPlainText(), QStringLiteral("raw 12"));
    return int(QDialog::Accepted);
  });
  QApplication::setActiveWindow(&w);
  w.listView()->setFocus();
  QTest::keyClick(w.listView(), Qt::Key_Return);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 12);
  EXPECT_EQ(w.listView()->currentIndex().row(), 0);

  // Without the Message column the window leaves both message boxes alone.
  SetDialogHandler([](QDialog& dialog) {
    auto& columns = dynamic_cast<ColumnsDialog&>(dialog);
    for (int i = 0; i < columns.currentList()->count(); ++i) {
      columns.currentList()->item(i)->setSelected(columns.currentList()->item(i)->text() ==
                                                  "Message");
    }
    columns.Remove();
    return int(QDialog::Accepted);
  });
  Trigger("mnuViewNewCustomHeaders");
  const QString pane = w.messagePane()->toPlainText();
  SetDialogHandler([&](QDialog& dialog) {
    ++opened;
    auto& details = dynamic_cast<DetailsWindow&>(dialog);
    EXPECT_EQ(details.fieldList()->rowCount(), 15);
    EXPECT_TRUE(details.detail()->toPlainText().isEmpty());
    details.button(DetailStep::Next)->click();
    EXPECT_EQ(w.messagePane()->toPlainText(), pane);
    return int(QDialog::Accepted);
  });
  Trigger("mnuEventDetail");
  EXPECT_EQ(opened, 2);
}

TEST_F(MainWindowTest, ReportsOfTheListOrTheSelectedEventArePreviewedAndSaved) {
  Started();  // rows 12, 11, 10
  const QString saved = m_dir.filePath(QStringLiteral("listed"));
  QString previewed;
  QString caption;
  SetDialogHandler([&](QDialog& dialog) {
    auto& report = dynamic_cast<ReportDialog&>(dialog);
    caption = dialog.windowTitle();
    report.SetOpener([&](const QString& path) -> std::optional<QString> {
      previewed = path;
      return std::nullopt;
    });
    report.SetSaveAsker([&](const ReportForm&) -> std::optional<QString> { return saved; });
    report.formatOption(ReportFormat::Csv)->click();
    EXPECT_FALSE(report.oneLineBox()->isEnabled());
    // Both are written off the window's thread; the dialog ends when the saved file is whole.
    report.previewButton()->click();
    EXPECT_TRUE(report.IsWriting());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !report.IsWriting(); }));
    report.saveButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !report.IsWriting(); }));
    return dialog.result();
  });
  Trigger("mnuReportAllEvents");
  EXPECT_EQ(caption, QStringLiteral("Create Report - All Events"));
  // The preview is stored with the choice; Save took the format's extension.
  EXPECT_EQ(m_settings.GetSetting("Options", "ReportFormat"), QStringLiteral("2"));
  QFile preview(previewed);
  ASSERT_TRUE(preview.open(QIODevice::ReadOnly)) << previewed.toStdString();
  const QByteArray text = preview.readAll();
  QFile file(saved + QStringLiteral(".csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), text);
  EXPECT_EQ(text.count("\r\n"), 4);  // the captions and three rows
  EXPECT_TRUE(text.contains("Disk failure on drive C"));

  // From the details window: the event it shows.
  SetDialogHandler([&](QDialog& dialog) {
    if (auto* details = dynamic_cast<DetailsWindow*>(&dialog)) {
      details->reportButton()->click();
      return int(QDialog::Accepted);
    }
    caption = dialog.windowTitle();
    return int(QDialog::Rejected);
  });
  Trigger("mnuEventDetail");
  EXPECT_EQ(caption, QStringLiteral("Create Report - Selected Event"));
}

TEST_F(MainWindowTest, TheFilterDialogFiltersTheCurrentLog) {
  MainWindow& w = Started();
  ASSERT_TRUE(Enabled("mnuViewFilteredEvents"));
  SetDialogHandler([](QDialog& dialog) {
    auto& filter = dynamic_cast<FilterDialog&>(dialog);
    emit filter.type()->activated(2);  // "Error"
    filter.okButton()->click();
    return filter.result();
  });
  Trigger("mnuViewFilteredEvents");
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"12"}));
  EXPECT_EQ(w.StatusText(1), QStringLiteral("Filtered: 1 events shown (Type: Error)"));
  EXPECT_TRUE(Checked("mnuViewFilteredEvents"));
  EXPECT_FALSE(Checked("mnuViewAllEvents"));
  // The filter goes with a change of log; one that matches nothing says so, and keeps the menu.
  Trigger("mnuViewSecurityLog");
  EXPECT_EQ(w.StatusText(1), QStringLiteral("Filtered: 0 events shown (Type: Error)"));
  EXPECT_TRUE(Enabled("mnuViewFilteredEvents"));
  EXPECT_TRUE(m_boxes.empty());

  // Cancel changes nothing.
  SetDialogHandler([](QDialog&) { return int(QDialog::Rejected); });
  const size_t before = m_backend->connections().size();
  Trigger("mnuViewFilteredEvents");
  EXPECT_EQ(m_backend->connections().size(), before);
  EXPECT_TRUE(Checked("mnuViewFilteredEvents"));
}

TEST_F(MainWindowTest, ColumnSetsAndTheChooser) {
  MainWindow& w = Started();
  Trigger("mnuViewNewFullHeaders");
  EXPECT_EQ(w.model()->columnCount(), 16);
  EXPECT_TRUE(Checked("mnuViewNewFullHeaders"));
  EXPECT_FALSE(Checked("mnuViewNewNormalHeaders"));
  EXPECT_EQ(m_settings.GetSetting("ColumnHeader", "Mode"), QStringLiteral("1"));

  // The chooser keeps Event Number, Type and Message, in that order.
  SetDialogHandler([](QDialog& dialog) {
    auto& columns = dynamic_cast<ColumnsDialog&>(dialog);
    QListWidget* current = columns.currentList();
    EXPECT_EQ(current->count(), 16);
    for (int i = 0; i < current->count(); ++i) {
      const QString caption = current->item(i)->text();
      current->item(i)->setSelected(caption != "Event Number" && caption != "Type" &&
                                    caption != "Message");
    }
    columns.Remove();
    return int(QDialog::Accepted);
  });
  Trigger("mnuViewNewCustomHeaders");
  EXPECT_EQ(w.model()->columnCount(), 3);
  EXPECT_TRUE(Checked("mnuViewNewCustomHeaders"));
  EXPECT_EQ(m_settings.GetSetting("ColumnHeader", "Col10"), QStringLiteral("0"));
  EXPECT_EQ(m_settings.GetSetting("ColumnHeader", "Col14"), QStringLiteral("1"));
  EXPECT_EQ(m_settings.GetSetting("ColumnHeader", "Col09"), QStringLiteral("2"));
  EXPECT_EQ(m_settings.GetSetting("ColumnHeader", "Col01"), QStringLiteral("-1"));

  // Cancel changes nothing, the bullet included, whichever set it was on.
  SetDialogHandler([](QDialog&) { return int(QDialog::Rejected); });
  for (const char* current : {"mnuViewNewCustomHeaders", "mnuViewNewFullHeaders"}) {
    if (!Checked(current)) {
      Trigger(current);
    }
    const size_t before = m_backend->connections().size();
    Trigger("mnuViewNewCustomHeaders");
    EXPECT_EQ(m_backend->connections().size(), before);
    for (const char* item :
         {"mnuViewNewNormalHeaders", "mnuViewNewFullHeaders", "mnuViewNewCustomHeaders"}) {
      EXPECT_EQ(Checked(item), std::string_view(item) == current) << current << " " << item;
      // An exclusive group is what makes the menu draw a bullet instead of a tick.
      QActionGroup* group = Action(item)->actionGroup();
      EXPECT_TRUE(group != nullptr && group->isExclusive()) << item;
    }
  }
}

TEST_F(MainWindowTest, ARowClickShowsItsMessageUnlessTheMessageColumnIsHidden) {
  MainWindow& w = Started();
  QTableView* view = w.listView();
  view->setCurrentIndex(w.model()->index(0, 0));
  EXPECT_EQ(w.messagePane()->toPlainText(), QStringLiteral("Disk failure on drive C"));

  // A custom set of Event Number and Source Name.
  SetDialogHandler([](QDialog& dialog) {
    auto& columns = dynamic_cast<ColumnsDialog&>(dialog);
    QListWidget* current = columns.currentList();
    for (int i = 0; i < current->count(); ++i) {
      const QString caption = current->item(i)->text();
      current->item(i)->setSelected(caption != "Event Number" && caption != "Source Name");
    }
    columns.Remove();
    return int(QDialog::Accepted);
  });
  Trigger("mnuViewNewCustomHeaders");
  ASSERT_EQ(w.model()->columnCount(), 2);
  const QString after = w.messagePane()->toPlainText();
  view->setCurrentIndex(w.model()->index(1, 0));
  EXPECT_EQ(w.messagePane()->toPlainText(), after);
}

TEST_F(MainWindowTest, FindSelectsTheNextMatchAndHighlightsIt) {
  MainWindow& w = Started();  // rows 12, 11, 10; 10 selected (last row)
  auto* text = w.findChild<QLineEdit*>(QStringLiteral("txtFind"));
  auto* button = w.findChild<QPushButton*>(QStringLiteral("cmdFind"));
  text->setText(QStringLiteral("disk"));
  button->click();
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 12);
  EXPECT_EQ(w.messagePane()->textCursor().selectedText(), QStringLiteral("Disk"));

  text->setText(QStringLiteral("gamma"));  // matched by its source, not its message
  emit text->returnPressed();
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 11);
  EXPECT_FALSE(w.messagePane()->textCursor().hasSelection());
  EXPECT_EQ(w.messagePane()->textCursor().position(), 0);

  button->click();  // only the selected row holds it
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, QStringLiteral("Search text is not found"));
  EXPECT_EQ(m_boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 11);
}

// Until the strip's count, done beside the window, has counted `events` (ten seconds at most).
void WaitForCount(const TimelineStrip& strip, quint64 events) {
  QElapsedTimer waited;
  waited.start();
  while (strip.timeline().counted() != events && waited.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// The strip counts the listed events beside the window; a click on a bucket selects its first
// listed event, a drag over a bucket filters the list to it, and All Events lists every one.
TEST_F(MainWindowTest, TheTimelineSelectsABucketsFirstEventAndADragFiltersTheList) {
  MainWindow& w = Started();
  auto* strip = w.findChild<TimelineStrip*>(QStringLiteral("picTimeline"));
  ASSERT_NE(strip, nullptr);
  EXPECT_FALSE(strip->accessibleName().isEmpty());
  EXPECT_FALSE(strip->accessibleDescription().isEmpty());
  WaitForCount(*strip, 3);
  ASSERT_EQ(strip->timeline().counted(), 3u);
  // The last day's bucket: its event (record 11, 7 January) is not the one selected at first.
  const Timeline& timeline = strip->timeline();
  const qint64 jan7 = QDateTime(QDate(2024, 1, 7), QTime(9, 30, 15), Qt::UTC).toSecsSinceEpoch();
  const std::optional<size_t> bucket = timeline.BucketAt(jan7);
  ASSERT_TRUE(bucket);
  ASSERT_EQ(timeline.buckets()[*bucket].total(), 1u);
  ASSERT_NE(w.list().GetSelectedRecordNumber().value, 11);
  emit strip->BucketChosen(*bucket);
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 11);
  EXPECT_EQ(w.messagePane()->toPlainText(), w.list().SelectedMessage());

  emit strip->SpanChosen(timeline.BucketStart(*bucket), timeline.BucketEnd(*bucket));
  Wait();
  EXPECT_TRUE(Checked("mnuViewFilteredEvents"));
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"11"}));
  WaitForCount(*strip, 1);
  EXPECT_EQ(strip->timeline().counted(), 1u);
  Trigger("mnuViewAllEvents");
  EXPECT_EQ(w.list().rowCount(), 3);
  WaitForCount(*strip, 3);
  // The keyboard moves between buckets and Enter selects: the first one holds record 10.
  QTest::keyClick(strip, Qt::Key_End);
  QTest::keyClick(strip, Qt::Key_Home);
  EXPECT_EQ(strip->currentBucket(), std::optional<size_t>(0));
  EXPECT_EQ(strip->accessibleDescription(), strip->timeline().HoverText(0));
  QTest::keyClick(strip, Qt::Key_Return);
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 10);
}

TEST_F(MainWindowTest, LayoutFollowsTheViewSwitches) {
  MainWindow& w = Started();
  // The timeline strip is shown at first, between the find bar and the list; without it the
  // list starts where the strip did.
  EXPECT_TRUE(Checked("mnuViewTimeline"));
  EXPECT_EQ(w.lastLayout().timelineTop, 465);
  EXPECT_EQ(w.lastLayout().listTop, 465 + 1060);
  const LayoutResult withTimeline = w.lastLayout();
  Trigger("mnuViewTimeline");
  EXPECT_FALSE(Checked("mnuViewTimeline"));
  EXPECT_EQ(w.lastLayout().timelineHeight, 0);
  EXPECT_EQ(w.lastLayout().listHeight, withTimeline.listHeight + 1060);
  EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("picTimeline"))->isHidden());

  Trigger("mnuViewNewToolbar");
  EXPECT_FALSE(Checked("mnuViewNewToolbar"));
  EXPECT_EQ(w.lastLayout().listTop, 95);
  const LayoutResult hidden = w.lastLayout();
  Trigger("mnuViewNewToolbar");
  const LayoutResult shown = w.lastLayout();
  EXPECT_EQ(shown.listTop, 465);
  EXPECT_EQ(w.listView()->y(), TwipsToPixels(465, w.screen()->logicalDotsPerInchY()));
  EXPECT_EQ(hidden.listHeight, shown.listHeight + 380);
  // The widgets sit where the twips say, at 15 twips a pixel on a 96 dpi screen.
  EXPECT_EQ(w.messagePane()->y(), TwipsToPixels(shown.paneTop, w.screen()->logicalDotsPerInchY()));
  Trigger("mnuViewNewMessage");
  EXPECT_TRUE(w.messagePane()->isHidden());
  EXPECT_TRUE(static_cast<QWidget*>(w.splitter())->isHidden());
  EXPECT_EQ(w.lastLayout().listHeight, shown.listHeight + shown.paneHeight + 105);
  Trigger("mnuViewNewMessage");
  EXPECT_EQ(w.lastLayout().listHeight, shown.listHeight);
}

void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               int y) {
  const QPointF local(10, y);
  QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

TEST_F(MainWindowTest, SplitterClickChangesNothingAndADragMovesThePane) {
  MainWindow& w = Started();
  QWidget* bar = w.splitter();
  const qint16 height = w.globals().messagePaneHeight;
  const int paneTop = w.messagePane()->y();
  SendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 2);
  EXPECT_NE(w.globals().splitterDragY, kNoSplitterDrag);
  SendMouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 2);
  EXPECT_EQ(w.globals().splitterDragY, kNoSplitterDrag);
  EXPECT_EQ(w.globals().messagePaneHeight, height);
  EXPECT_EQ(w.messagePane()->y(), paneTop);

  // Drag 38 pixels up (the bar's top jumps to the pointer, which is then at its top edge): the
  // pane grows by that distance (570 twips) and the gap rule's 40.
  SendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 2);
  SendMouse(bar, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, -38);
  SendMouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 0);
  EXPECT_EQ(w.globals().messagePaneHeight, height + 570 + 40);
  EXPECT_LT(w.messagePane()->y(), paneTop);

  // A right-button press during a drag ends it as a release there.
  const qint16 before = w.globals().messagePaneHeight;
  SendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 2);
  SendMouse(bar, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 32);
  SendMouse(bar, QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, 0);
  EXPECT_EQ(w.globals().splitterDragY, kNoSplitterDrag);
  EXPECT_EQ(w.globals().messagePaneHeight, before - 480 + 40);
}

TEST_F(MainWindowTest, TheChooserStartsInTheOrderTheHeadersWereDraggedTo) {
  MainWindow& w = Started();
  QHeaderView* header = w.listView()->horizontalHeader();
  header->moveSection(header->visualIndex(5), 0);  // "Message" to the first place
  SetDialogHandler([](QDialog& dialog) {
    auto& columns = dynamic_cast<ColumnsDialog&>(dialog);
    EXPECT_EQ(columns.currentList()->item(0)->text(), QStringLiteral("Message"));
    EXPECT_EQ(columns.currentList()->item(1)->text(), QStringLiteral("Event Number"));
    return int(QDialog::Accepted);
  });
  Trigger("mnuViewNewCustomHeaders");
  EXPECT_EQ(m_settings.GetSetting("ColumnHeader", "Col09"), QStringLiteral("0"));
  EXPECT_EQ(w.list().columns().FieldAt(0), Field::Message);
  // The reload puts the headers back in their positions.
  EXPECT_EQ(header->logicalIndex(0), 0);
}

TEST_F(MainWindowTest, EscapeHandsTheWindowBackAtOnceAndKeepsTheRowsRead) {
  auto blocking = std::make_shared<testing::BlockingBackend>(40);
  m_resolver.SetBackend(ComputerKind::Local, blocking);
  MainWindow& w = Window();
  bool finished = false;
  QObject::connect(&w, &MainWindow::LoadFinished, [&finished] { finished = true; });
  w.Start();
  ASSERT_TRUE(blocking->WaitUntilBlocked());
  ASSERT_TRUE(w.IsLoading());
  EXPECT_FALSE(w.menuBar()->isEnabled());
  QApplication::setActiveWindow(&w);
  QElapsedTimer timer;
  timer.start();
  QTest::keyClick(&w, Qt::Key_Escape);
  // The window is back before the load has handed anything over.
  EXPECT_LT(timer.elapsed(), 200);
  EXPECT_FALSE(w.IsLoading());
  EXPECT_TRUE(w.menuBar()->isEnabled());
  EXPECT_TRUE(w.listView()->isEnabled());
  EXPECT_EQ(w.StatusText(1), QStringLiteral("Loading cancelled"));
  // The interrupted read ends, and what it read is listed.
  Wait();
  EXPECT_TRUE(finished);
  EXPECT_EQ(w.list().rowCount(), 40);
  EXPECT_EQ(w.StatusText(1),
            QStringLiteral("40 Events (loading cancelled, the rest was not read)"));
}

TEST_F(MainWindowTest, AReadThatIgnoresTheCancelNeverHoldsTheWindowAndItsResultIsDropped) {
  auto stuck = std::make_shared<testing::BlockingBackend>(5, false);
  m_resolver.SetBackend(ComputerKind::Path, stuck);
  MainWindow& w = Started();
  w.OpenComputerFromOutside(QStringLiteral("/stuck/logs"));
  ASSERT_TRUE(stuck->WaitUntilBlocked());
  QApplication::setActiveWindow(&w);
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.IsLoading());
  EXPECT_TRUE(w.menuBar()->isEnabled());
  // Another computer is chosen while the first read still waits: its rows are the ones shown,
  // and the late result of the first read changes nothing.
  Trigger("mnuConnectLocalComputer");
  EXPECT_EQ(w.list().rowCount(), 3);
  stuck->Release();
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(w.list().rowCount(), 3);
  EXPECT_EQ(w.StatusText(1), QStringLiteral("3 Events"));
  EXPECT_EQ(w.StatusText(3), QStringLiteral("Local Computer"));
}

TEST_F(MainWindowTest, F1AndHelpPagesOpenTheMainPageWhenItExists) {
  MainWindow& w = Started();
  QDir(QCoreApplication::applicationDirPath()).mkpath(QStringLiteral("help"));
  const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/help/main.html");
  QFile::remove(page);
  QApplication::setActiveWindow(&w);
  w.findChild<QLineEdit*>(QStringLiteral("txtFind"))->setFocus();
  QTest::keyClick(w.findChild<QLineEdit*>(QStringLiteral("txtFind")), Qt::Key_F1);
  Trigger("mnuHelpPages");
  EXPECT_TRUE(m_opened.isEmpty());
  EXPECT_TRUE(m_boxes.empty());
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QTest::keyClick(w.listView(), Qt::Key_F1);
  Trigger("mnuHelpPages");
  EXPECT_EQ(m_opened, (QList<QUrl>{QUrl::fromLocalFile(page), QUrl::fromLocalFile(page)}));
  QFile::remove(page);
}

TEST_F(MainWindowTest, LookupsHandTheSelectedEventsWordsToTheBrowser) {
  // Characters that would end the query, start a fragment or add a key if put in as they are.
  MemoryComputer local;
  local.events = {
      MakeEvent(EventSpec{5, "Application", "warning", "R&D #2?x=1", 7, "20240105093015.000000-000",
                          "50% of C: used? see #3 & retry C++ now"})};
  m_backend->SetComputer(".", local);
  MainWindow& w = Started();
  ASSERT_EQ(w.list().rowCount(), 1);
  const auto field = [&w](FieldId id) { return w.list().FieldText(ViewRow{0}, id); };

  Trigger("mnuViewLookupGoogle");
  Trigger("mnuViewLookupMicrosoft");
  ASSERT_EQ(m_opened.size(), 2);
  // What the browser is given is the encoded address.
  const QUrl search = QUrl::fromEncoded(m_opened[0].toEncoded(), QUrl::StrictMode);
  ASSERT_TRUE(search.isValid());
  EXPECT_EQ(search.scheme(), QStringLiteral("https"));
  EXPECT_FALSE(search.hasFragment());
  const QList<QPair<QString, QString>> query =
      QUrlQuery(search.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyEncoded);
  ASSERT_EQ(query.size(), 1);
  QStringList words;
  for (const QString& word : query[0].second.split(u'+')) {
    words.append(QString::fromUtf8(QByteArray::fromPercentEncoding(word.toLatin1())));
  }
  EXPECT_EQ(words, (QStringList{field(Field::SourceName), field(Field::EventCode), "\"50%", "of",
                                "C:", "used?", "see", "#3", "&", "retry", "C++", "now\""}));

  const QUrl vendor = QUrl::fromEncoded(m_opened[1].toEncoded(), QUrl::StrictMode);
  ASSERT_TRUE(vendor.isValid());
  const QList<QPair<QString, QString>> pairs = QUrlQuery(vendor).queryItems(QUrl::FullyDecoded);
  ASSERT_EQ(pairs.size(), 7);
  const QStringList keys{"EvtSrc", "EvtCat", "EvtID", "EvtType"};
  const FieldId fields[] = {Field::SourceName, Field::Category, Field::EventCode, Field::Type};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pairs[i].first, keys[i]);
    EXPECT_EQ(pairs[i].second, field(fields[i])) << keys[i].toStdString();
  }
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainWindowTest, UnderAllLogsEveryViewShowsTheSelectedRowsOwnEvent) {
  // The logs of one computer number their records each on their own.
  MemoryComputer local;
  local.events = {
      MakeEvent(EventSpec{427, "Application", "information", "AppSource", 100,
                          "20240105093015.000000-000", "Application words here"}),
      MakeEvent(EventSpec{427, "System", "error", "SysSource", 200, "20240106093015.000000-000",
                          "System words here"}),
  };
  m_backend->SetComputer(".", local);
  MainWindow& w = Started();
  Trigger("mnuViewAllLogs");
  ASSERT_EQ(w.list().rowCount(), 2);
  std::optional<int> systemRow;
  for (int r = 0; r < 2; ++r) {
    if (w.list().FieldText(ViewRow{r}, Field::Logfile) == u"System") systemRow = r;
  }
  ASSERT_TRUE(systemRow);
  const int otherRow = 1 - *systemRow;

  for (const int row : {*systemRow, otherRow, *systemRow}) {
    w.listView()->setCurrentIndex(w.model()->index(row, 0));
    EXPECT_EQ(w.messagePane()->toPlainText(), w.list().RowMessage(ViewRow{row}));
  }
  EXPECT_EQ(w.messagePane()->toPlainText(), QStringLiteral("System words here"));

  // The details window, and its steps, with the main pane following.
  int opened = 0;
  SetDialogHandler([&](QDialog& dialog) {
    ++opened;
    auto& details = dynamic_cast<DetailsWindow&>(dialog);
    EXPECT_EQ(details.detail()->toPlainText(), QStringLiteral("System words here"));
    details.button(otherRow > *systemRow ? DetailStep::Next : DetailStep::Previous)->click();
    EXPECT_EQ(details.detail()->toPlainText(), QStringLiteral("Application words here"));
    EXPECT_EQ(w.messagePane()->toPlainText(), QStringLiteral("Application words here"));
    details.button(otherRow > *systemRow ? DetailStep::Previous : DetailStep::Next)->click();
    EXPECT_EQ(w.messagePane()->toPlainText(), QStringLiteral("System words here"));
    return int(QDialog::Accepted);
  });
  Trigger("mnuEventDetail");
  EXPECT_EQ(opened, 1);

  // The search lookup sends the selected event's own words.
  Trigger("mnuViewLookupGoogle");
  ASSERT_EQ(m_opened.size(), 1);
  const QString address = QUrl::fromPercentEncoding(m_opened[0].toEncoded());
  EXPECT_TRUE(address.contains(QStringLiteral("System+words+here"))) << address.toStdString();
  EXPECT_FALSE(address.contains(QStringLiteral("Application"))) << address.toStdString();

  // Find selects the row whose words match, and highlights them in that row's message.
  w.listView()->setCurrentIndex(w.model()->index(*systemRow, 0));
  w.findChild<QLineEdit*>(QStringLiteral("txtFind"))->setText(QStringLiteral("application words"));
  w.findChild<QPushButton*>(QStringLiteral("cmdFind"))->click();
  EXPECT_EQ(w.list().selectedRow(), ViewRow{otherRow});
  EXPECT_EQ(w.messagePane()->toPlainText(), QStringLiteral("Application words here"));
  EXPECT_EQ(w.messagePane()->textCursor().selectedText(), QStringLiteral("Application words"));
}

// A folder whose Application.evtx is no log, whose System.evtx has a damaged chunk, and that
// has no Security.evtx, read through the real readers.
TEST_F(MainWindowTest, WhatALoadSkippedOrCouldNotFindIsShown) {
  QTemporaryDir folder;
  testing::EvtxWriterOptions options;
  options.maxRecordsPerChunk = 2;
  options.damage = {{testing::EvtxDamage::Kind::BadMagic, 1, 0, false}};
  testing::EvtxWriter writer(options);
  for (int i = 1; i <= 6; ++i) {
    testing::EvtxEvent e;
    e.recordId = quint64(i);
    e.timeCreated =
        testing::ToFileTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0, i), QTimeZone::utc()));
    e.providerName = QStringLiteral("Kernel");
    e.channel = QStringLiteral("System");
    e.computer = QStringLiteral("pc");
    e.eventId = quint16(i);
    e.level = 4;
    ASSERT_TRUE(writer.Add(e));
  }
  ASSERT_TRUE(writer.WriteFile(folder.filePath(QStringLiteral("System.evtx"))));
  QFile application(folder.filePath(QStringLiteral("Application.evtx")));
  ASSERT_TRUE(application.open(QIODevice::WriteOnly));
  application.write(QByteArray(200, 'x'));
  application.close();
  m_resolver = MakeDefaultResolver();
  MainWindow& w = Started(folder.path());
  EXPECT_EQ(w.StatusText(1),
            QStringLiteral("Connection to %1 event log failed").arg(folder.path()));
  EXPECT_FALSE(w.loadWarningsMark()->isVisibleTo(&w));
  m_boxes.clear();

  // Every readable log is listed; the log that could not be read is named once, in a box and
  // in the status bar, with the damage stepped over.
  Trigger("mnuViewAllLogs");
  EXPECT_EQ(w.list().rowCount(), 4);
  EXPECT_EQ(w.StatusText(1),
            QStringLiteral("4 Events, damaged parts skipped; Application not read"));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(m_boxes[0].text.startsWith(
      QStringLiteral(
          "The Application log could not be read: The file \"%1\" is not an EVTX log file")
          .arg(application.fileName())))
      << m_boxes[0].text.toStdString();
  EXPECT_TRUE(w.loadWarningsMark()->isVisibleTo(&w));
  EXPECT_TRUE(
      w.loadWarningsMark()->toolTip().contains(QStringLiteral("Application could not be read")));
  EXPECT_TRUE(Enabled("mnuViewLoadWarnings"));
  std::vector<QStringList> shown;
  SetDialogHandler([&](QDialog& dialog) {
    auto& warnings = dynamic_cast<LoadWarningsDialog&>(dialog);
    for (int r = 0; r < warnings.list()->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < warnings.list()->columnCount(); ++c) {
        cells << warnings.list()->item(r, c)->text();
      }
      shown.push_back(cells);
    }
    return int(QDialog::Accepted);
  });
  Trigger("mnuViewLoadWarnings");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].mid(0, 3), (QStringList{"Application", "", ""}));
  EXPECT_TRUE(shown[0][3].contains(QStringLiteral("not an EVTX log file")));
  EXPECT_EQ(shown[1], (QStringList{"System.evtx", "1", "0x11000",
                                   "has no chunk signature; its records were skipped", ""}));
  // The two records of the chunk skipped, counted by the numbers that the log lacks.
  EXPECT_EQ(shown[2], (QStringList{"System", "", "",
                                   "in all, the record numbers absent between 1 and 6", "2"}));
  shown.clear();
  QTest::mouseClick(w.loadWarningsMark(), Qt::LeftButton);
  EXPECT_EQ(shown.size(), 3u);

  // A log the folder has no file for: the pane says so and names what the folder holds.
  m_boxes.clear();
  Trigger("mnuViewSecurityLog");
  EXPECT_EQ(w.list().rowCount(), 0);
  EXPECT_EQ(w.StatusText(1), QStringLiteral("0 Events"));
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_FALSE(w.loadWarningsMark()->isVisibleTo(&w));
  EXPECT_FALSE(Enabled("mnuViewLoadWarnings"));
  EXPECT_EQ(w.messagePane()->toPlainText(),
            QStringLiteral("This folder holds no Security log (no file Security.evtx). It holds "
                           "no logs under Log > Other Logs either."));
  Trigger("mnuViewSystemLog");
  EXPECT_EQ(w.StatusText(1), QStringLiteral("4 Events, damaged parts skipped"));
  EXPECT_NE(w.messagePane()->toPlainText().left(12), QStringLiteral("This folder "));
}

// The keys people bring from other desktop programs, each shown beside its menu item.
TEST_F(MainWindowTest, KeysFindOpenReloadAndWalkTheTabChain) {
  const struct {
    const char* item;
    const char* keys;
  } shortcuts[] = {
      {"mnuFileOpenFolder", "Ctrl+O"},     {"mnuFileOpenFile", "Ctrl+Shift+O"},
      {"mnuEditCopy", "Ctrl+C"},           {"mnuEditSelectAll", "Ctrl+A"},
      {"mnuEditFind", "Ctrl+F"},           {"mnuEditFindNext", "F3"},
      {"mnuEditFindPrevious", "Shift+F3"}, {"mnuViewReload", "F5"},
  };
  MainWindow& w = Started();  // rows 12, 11, 10; 10 selected
  for (const auto& s : shortcuts) {
    ASSERT_NE(Action(s.item), nullptr) << s.item;
    EXPECT_EQ(Action(s.item)->shortcut(), QKeySequence(QString::fromLatin1(s.keys))) << s.item;
  }
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto* find = w.findChild<QLineEdit*>(QStringLiteral("txtFind"));
  // Ctrl+F shows a hidden find bar and puts the cursor in it.
  Trigger("mnuViewNewToolbar");
  QTest::keyClick(w.listView(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(find->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), find);
  QTest::keyClicks(find, QStringLiteral("a"));  // Alpha, Beta, Gamma all hold it
  QTest::keyClick(find, Qt::Key_F3);
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 12);  // wrapped to the top
  QTest::keyClick(find, Qt::Key_F3);
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 11);
  QTest::keyClick(find, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 12);
  QTest::keyClick(find, Qt::Key_F3, Qt::ShiftModifier);  // wraps to the bottom
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 10);
  EXPECT_TRUE(m_boxes.empty());
  QTest::keyClick(find, Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), w.listView());

  // The list is one stop: Tab leaves it for the message pane, and from there to the find box.
  QTest::keyClick(w.listView(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.messagePane());
  QTest::keyClick(w.messagePane(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find);
  QTest::keyClick(find, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), w.messagePane());

  // F5 lists the current log again.
  const size_t connections = m_backend->connections().size();
  QTest::keyClick(w.listView(), Qt::Key_F5);
  Wait();
  EXPECT_EQ(m_backend->connections().size(), connections + 1);
  EXPECT_EQ(w.list().rowCount(), 3);
}

// Rows picked with Ctrl clicks are copied, sorted and reported as a set, in list order; the
// message pane follows the current row.
TEST_F(MainWindowTest, SeveralSelectedRowsAreCopiedSortedAndReported) {
  MainWindow& w = Started();  // rows 12, 11, 10
  QTableView* view = w.listView();
  const auto click = [view](int row, Qt::KeyboardModifiers modifiers) {
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
  };
  click(0, Qt::NoModifier);
  click(2, Qt::ControlModifier);
  EXPECT_EQ(w.list().selectedCount(), 2);
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 10);
  EXPECT_EQ(w.messagePane()->toPlainText(), QStringLiteral("First line\nsecond line"));

  view->setFocus();
  Trigger("mnuEditCopy");
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  const QStringList lines = copied->text().split(u'\n');
  ASSERT_EQ(lines.size(), 6);  // header, two rows of two lines, and the last line end
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Event Number\tType\tTime Generated")));
  EXPECT_FALSE(lines[0].contains(QStringLiteral("Message")));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("12\tError\t")));
  EXPECT_EQ(lines[2], QStringLiteral("Disk failure on drive C"));
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("10\tInformation\t")));
  EXPECT_EQ(lines[4], QStringLiteral("First line | second line"));
  ASSERT_TRUE(copied->hasHtml());
  EXPECT_TRUE(
      copied->html().contains(QStringLiteral("<td colspan=\"11\">First line<br>second line")));

  // A sort keeps the two events selected and shows its direction on the header.
  view->horizontalHeader()->sectionClicked(0);  // ascending: 10, 11, 12
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"10", "11", "12"}));
  EXPECT_EQ(view->selectionModel()->selectedRows().size(), 2);
  EXPECT_TRUE(view->selectionModel()->isRowSelected(0, QModelIndex()));
  EXPECT_TRUE(view->selectionModel()->isRowSelected(2, QModelIndex()));
  EXPECT_EQ(view->currentIndex().row(), 0);
  EXPECT_EQ(view->horizontalHeader()->sortIndicatorSection(), 0);
  EXPECT_EQ(view->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

  QString written;
  SetDialogHandler([&](QDialog& dialog) {
    auto& report = dynamic_cast<ReportDialog&>(dialog);
    // The focus starts on the chosen format, marked as after a Tab.
    const auto* focus = qobject_cast<QRadioButton*>(dialog.focusWidget());
    EXPECT_TRUE(focus && (focus->isChecked() || focus == report.formatOption(ReportFormat::Html)));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_KeyboardFocusChange));
    // Saved in the test's own folder: a preview's name is shared with other test processes.
    report.SetSaveAsker([&](const ReportForm&) -> std::optional<QString> {
      return m_dir.filePath(QStringLiteral("selected"));
    });
    report.formatOption(ReportFormat::Csv)->click();
    report.saveButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !report.IsWriting(); }));
    return dialog.result();
  });
  Trigger("mnuReportSelectedEvent");
  QFile file(m_dir.filePath(QStringLiteral("selected.csv")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  written = QString::fromUtf8(file.readAll());
  const qsizetype first = written.indexOf(QStringLiteral("First line"));
  const qsizetype disk = written.indexOf(QStringLiteral("Disk failure"));
  EXPECT_GE(first, 0);
  EXPECT_GT(disk, first);  // in list order
  EXPECT_FALSE(written.contains(QStringLiteral("Low memory")));

  // Ctrl+A in the list takes every row.
  Trigger("mnuEditSelectAll");
  EXPECT_EQ(w.list().selectedCount(), 3);
}

TEST_F(MainWindowTest, ARightClickOnACellOffersTheRowsAndTheCellsCommands) {
  MainWindow& w = Started();  // rows 12, 11, 10
  const int source = w.list().columns().fieldColumn[Field::SourceName];
  QMenu* menu = w.BuildRowMenu(w.model()->index(1, source));
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) texts.append(a->text().remove(u'&'));
  }
  EXPECT_EQ(texts, (QStringList{"Copy", "Copy Cell", "Find in List", "Detail...",
                                "Lookup at Microsoft", "Lookup at Google", "Report"}));
  auto* report = menu->findChild<QMenu*>(QStringLiteral("mnuRowReport"));
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->actions().value(0), Action("mnuReportSelectedEvent"));
  menu->findChild<QAction*>(QStringLiteral("mnuRowCopyCell"))->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Gamma"));
  menu->findChild<QAction*>(QStringLiteral("mnuRowFindInList"))->trigger();
  EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("txtFind"))->text(), QStringLiteral("Gamma"));
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 11);
  delete menu;
  EXPECT_EQ(w.BuildRowMenu(QModelIndex()), nullptr);  // below the rows
}

// A data column chosen in the chooser is shown, kept, and its cells filter the list.
TEST_F(MainWindowTest, ADataColumnIsChosenKeptAndFiltersOnItsValues) {
  MemoryComputer local;
  const char* users[] = {"alice", "bob", "alice", "O'Brien"};
  for (int i = 0; i < 4; ++i) {
    local.events.push_back(MakeEvent(EventSpec{i + 1, "Application", "information", "Logon", 4625})
                               .AddData("TargetUserName", users[i])
                               .AddData("IpAddress", QStringLiteral("10.0.0.%1").arg(i)));
  }
  local.events.push_back(MakeEvent(EventSpec{5, "Application", "information", "Other", 1}));
  m_backend->SetComputer(".", local);
  MainWindow& w = Started();
  SetDialogHandler([](QDialog& dialog) {
    auto& columns = dynamic_cast<ColumnsDialog&>(dialog);
    QListWidget* available = columns.availableList();
    columns.searchBox()->setText(QStringLiteral("username"));
    int shown = 0;
    for (int i = 0; i < available->count(); ++i) {
      QListWidgetItem* item = available->item(i);
      if (!item->isHidden()) ++shown;
      item->setSelected(item->text() == u"Data: TargetUserName");
    }
    EXPECT_EQ(shown, 1);
    columns.Add();
    return int(QDialog::Accepted);
  });
  Trigger("mnuViewNewCustomHeaders");
  const int column = w.model()->columnCount() - 1;
  EXPECT_EQ(w.model()->headerData(column, Qt::Horizontal).toString(), u"Data: TargetUserName");
  EXPECT_EQ(m_settings.GetSetting("ColumnHeader", "DataColumns"), u"TargetUserName");
  ASSERT_EQ(w.list().rowCount(), 5);

  const auto rowOf = [&](const QString& user) {
    for (qint32 r = 0; r < w.list().rowCount(); ++r) {
      if (w.list().Cell(ViewRow{r}, column) == user) return r;
    }
    return -1;
  };
  const auto users_ = [&] {
    QStringList shown;
    for (qint32 r = 0; r < w.list().rowCount(); ++r) shown << w.list().Cell(ViewRow{r}, column);
    shown.sort();
    return shown;
  };
  std::unique_ptr<QMenu> menu(w.BuildRowMenu(w.model()->index(rowOf("O'Brien"), column)));
  ASSERT_TRUE(menu);
  QAction* exclude = menu->findChild<QAction*>(QStringLiteral("mnuRowExcludeValue"));
  ASSERT_TRUE(exclude && exclude->isEnabled());
  exclude->trigger();
  Wait();
  EXPECT_EQ(users_(), (QStringList{"", "alice", "alice", "bob"}));  // without the item: kept
  menu.reset(w.BuildRowMenu(w.model()->index(rowOf("alice"), column)));
  menu->findChild<QAction*>(QStringLiteral("mnuRowFilterValue"))->trigger();
  Wait();
  EXPECT_EQ(users_(), (QStringList{"alice", "alice"}));
  EXPECT_TRUE(Checked("mnuViewFilteredEvents"));
  // A field's cell offers no data filter.
  menu.reset(w.BuildRowMenu(w.model()->index(0, 0)));
  EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("mnuRowFilterValue")), nullptr);
}

// Local time by default, as the service gave it; View > "Times in UTC" is kept and named.
TEST_F(MainWindowTest, TimesInUtcIsAViewSwitchKeptInTheSettings) {
  MainWindow& w = Started();
  const int time = w.list().columns().fieldColumn[Field::TimeGenerated];
  const auto tip = [&w, time] {
    return w.model()->headerData(time, Qt::Horizontal, Qt::ToolTipRole).toString();
  };
  EXPECT_FALSE(Checked("mnuViewTimesInUtc"));
  EXPECT_TRUE(w.list().formats().zone);
  EXPECT_TRUE(tip().startsWith(QStringLiteral("Times in local time, "))) << tip().toStdString();
  const size_t connections = m_backend->connections().size();
  Trigger("mnuViewTimesInUtc");
  EXPECT_TRUE(Checked("mnuViewTimesInUtc"));
  EXPECT_EQ(tip(), QStringLiteral("Times in UTC"));
  EXPECT_EQ(m_backend->connections().size(), connections + 1);  // listed again
  EXPECT_EQ(
      w.list().FieldText(ViewRow{0}, Field::TimeGenerated),
      w.list().formats().locale.toString(QDateTime(QDate(2024, 1, 6), QTime(9, 30, 15)),
                                         w.list().formats().date + u' ' + w.list().formats().time));
  EXPECT_EQ(m_settings.GetSetting("Options", "TimesInUtc"), QStringLiteral("1"));
  m_window.reset();
  Started();
  EXPECT_TRUE(Checked("mnuViewTimesInUtc"));
}

// Two thirds of the screen the first time; then where it was left, with its message pane.
TEST_F(MainWindowTest, TheWindowOpensWhereItWasClosed) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  {
    MainWindow& w = Started();
    // Two thirds of the screen (the design size where that is larger), centred below room for
    // the title bar.
    const QSize design(TwipsToPixels(7950, LogicalDpi(&w)),
                       TwipsToPixels(6315, LogicalDpi(&w)) + w.menuBar()->sizeHint().height());
    const QSize expected =
        (available.size() * 2 / 3).expandedTo(design).boundedTo(available.size());
    EXPECT_LE(std::abs(w.width() - expected.width()), 8);
    EXPECT_LE(std::abs(w.height() - expected.height()), 60);
    EXPECT_TRUE(available.contains(w.geometry()));
    EXPECT_GT(w.geometry().top(), available.top());
    EXPECT_LE(std::abs(w.geometry().center().x() - available.center().x()), 2);
    EXPECT_GE(w.minimumWidth(), w.menuBar()->sizeHint().width());
    w.setGeometry(QRect(available.left() + 10, available.top() + 20, 600, 450));
    QCoreApplication::processEvents();
    QWidget* bar = w.splitter();  // a drag up makes the pane taller
    SendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 2);
    SendMouse(bar, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, -38);
    SendMouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 0);
    w.close();
  }
  const qint16 pane = ReadWindowPlacement(m_settings).paneHeight.value_or(0);
  EXPECT_EQ(pane, 1600 + 570 + 40);
  m_window.reset();
  MainWindow& again = Started();
  EXPECT_EQ(again.geometry(), QRect(available.left() + 10, available.top() + 20, 600, 450));
  EXPECT_EQ(again.globals().messagePaneHeight, pane);

  // Left off every screen: moved back on.
  m_window.reset();
  SaveWindowPlacement(m_settings, WindowPlacement{QRect(available.right() + 5000, 40, 600, 450),
                                                  false, std::nullopt});
  MainWindow& moved = Started();
  EXPECT_TRUE(available.intersects(moved.geometry()));
}

TEST_F(MainWindowTest, AboutShowsTheProgramsIconAndVersion) {
  MainWindow& w = Started();
  QString shown;
  bool iconShown = false;
  SetDialogHandler([&](QDialog& dialog) {
    auto* about = qobject_cast<AboutBox*>(&dialog);
    if (about) {
      shown = about->versionLabel()->text();
      iconShown = !about->iconLabel()->pixmap().isNull();
    }
    return int(QDialog::Accepted);
  });
  Trigger("mnuHelpAbout");
  EXPECT_EQ(shown, AboutLine(CorvaneVersion()));
  EXPECT_TRUE(iconShown);
  EXPECT_FALSE(w.windowIcon().isNull());
}

// File > "Message Files...": the choice is kept in the settings and the log listed again under
// it; a choice that cannot be used is refused in the dialog and changes nothing.
TEST_F(MainWindowTest, MessageFilesChoosesWhereDescriptionsComeFromAndListsAgain) {
  QTemporaryDir folder;
  testing::EvtxWriter writer;
  testing::EvtxEvent e;
  e.recordId = 1;
  e.providerName = QStringLiteral("Somewhere");
  e.channel = QStringLiteral("Application");
  e.eventId = 5;
  e.data = {{QStringLiteral("Item"), testing::EvtxValue::String(QStringLiteral("v"))}};
  ASSERT_TRUE(writer.Add(e));
  ASSERT_TRUE(writer.WriteFile(folder.filePath(QStringLiteral("Application.evtx"))));
  m_resolver = MakeDefaultResolver(
      DiskBackend::kEvtxChunksPerPart, {}, 0,
      evtx::Descriptions{evtx::Descriptions::Mode::Automatic, {}, QStringLiteral("en-US"), {}});
  MainWindow& w = Started(folder.path());
  ASSERT_EQ(w.list().rowCount(), 1);
  auto* origin = w.findChild<QLabel*>(QStringLiteral("lblDescription"));
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->text(), QStringLiteral("Description: no description found: the event's data"));
  ASSERT_NE(Action("mnuFileMessageFiles"), nullptr);
  EXPECT_EQ(Action("mnuFileMessageFiles")->text(), QStringLiteral("&Message Files..."));

  // A folder that is no Windows installation: the dialog says so and stays open.
  QString refused;
  SetDialogHandler([&](QDialog& dialog) {
    auto& files = dynamic_cast<MessageFilesDialog&>(dialog);
    EXPECT_TRUE(files.option(MessageFileChoice::Kind::Automatic)->isChecked());
    files.option(MessageFileChoice::Kind::Tree)->click();
    files.treeInput()->setText(folder.path());
    emit files.treeInput()->textEdited(folder.path());
    files.TryAccept();
    refused = files.refusal()->text();
    return files.result();
  });
  Trigger("mnuFileMessageFiles");
  EXPECT_TRUE(refused.contains(QStringLiteral("is not in a Windows installation")))
      << refused.toStdString();
  EXPECT_EQ(m_settings.GetSetting(QStringLiteral("Descriptions"), QStringLiteral("Source")),
            QString());

  // None: kept, and the log listed again says that no description was looked for.
  SetDialogHandler([](QDialog& dialog) {
    auto& files = dynamic_cast<MessageFilesDialog&>(dialog);
    files.option(MessageFileChoice::Kind::None)->click();
    files.TryAccept();
    return files.result();
  });
  Trigger("mnuFileMessageFiles");
  EXPECT_EQ(m_settings.GetSetting(QStringLiteral("Descriptions"), QStringLiteral("Source")),
            QStringLiteral("none"));
  ASSERT_EQ(w.list().rowCount(), 1);
  EXPECT_EQ(origin->text(), QStringLiteral("Description: off"));
  EXPECT_EQ(w.list().RowMessage(ViewRow{0}), QStringLiteral("Item: v"));

  // The next opening shows the choice in force.
  bool shownNone = false;
  SetDialogHandler([&](QDialog& dialog) {
    shownNone = dynamic_cast<MessageFilesDialog&>(dialog)
                    .option(MessageFileChoice::Kind::None)
                    ->isChecked();
    return int(QDialog::Rejected);
  });
  Trigger("mnuFileMessageFiles");
  EXPECT_TRUE(shownNone);
}

TEST_F(MainWindowTest, LoadsTheSampleFolderThroughTheRealReaders) {
  CORVANE_REQUIRE_SAMPLES(dir);
  m_resolver = MakeDefaultResolver();
  MainWindow& w = Started(dir);
  EXPECT_TRUE(w.StatusText(1).endsWith(QStringLiteral(" Events"))) << w.StatusText(1).toStdString();
  EXPECT_EQ(w.StatusText(3), dir);
  // The folder is a heap of several computers' logs: their other logs are offered by the
  // channels their records name, and listed.
  const QString sysmonLog = QStringLiteral("Microsoft-Windows-Sysmon/Operational");
  ASSERT_TRUE(w.session().otherLogs().contains(sysmonLog));
  QAction* sysmon = w.findChild<QAction*>(
      QStringLiteral("mnuViewOtherLog%1").arg(w.session().otherLogs().indexOf(sysmonLog) + 1));
  ASSERT_NE(sysmon, nullptr);
  sysmon->trigger();
  Wait();
  EXPECT_GT(w.list().rowCount(), 0) << w.StatusText(1).toStdString();
  EXPECT_EQ(w.StatusText(2), sysmonLog + QStringLiteral(" of 1 computer"));
  EXPECT_TRUE(w.findChild<QMenu*>(QStringLiteral("mnuConnectCase"))->menuAction()->isVisible());
}

// A folder of several computers' logs opens as a case: its computers in Connect, All Computers
// first, the Computer Name column in the list; a computer chosen lists its events alone.
TEST_F(MainWindowTest, ACaseFolderOffersItsComputersInConnect) {
  QTemporaryDir cases;
  const QString folder = cases.filePath(QStringLiteral("Incident-7"));
  ASSERT_TRUE(testing::WriteCaseLog(folder + QStringLiteral("/WS01/Logs/Application.evtx"),
                                    QStringLiteral("WS01"), QStringLiteral("Application"), 1, 4));
  ASSERT_TRUE(testing::WriteCaseLog(folder + QStringLiteral("/WS02/Logs/Application.evtx"),
                                    QStringLiteral("WS02"), QStringLiteral("Application"), 1, 3));
  m_resolver = MakeDefaultResolver();
  MainWindow& w = Started(folder);
  auto* caseMenu = w.findChild<QMenu*>(QStringLiteral("mnuConnectCase"));
  ASSERT_NE(caseMenu, nullptr);
  EXPECT_TRUE(caseMenu->menuAction()->isVisible());
  EXPECT_EQ(caseMenu->title(), QStringLiteral("Computers in Incident-7"));
  EXPECT_TRUE(Checked("mnuConnectAllComputers"));
  ASSERT_NE(Action("mnuConnectCaseComputer2"), nullptr);
  EXPECT_EQ(Action("mnuConnectCaseComputer1")->text(), QStringLiteral("WS01"));
  EXPECT_EQ(Action("mnuConnectCaseComputer2")->text(), QStringLiteral("WS02"));
  EXPECT_EQ(Action("mnuConnectCaseComputer3"), nullptr);
  EXPECT_EQ(w.list().rowCount(), 7);
  EXPECT_EQ(w.StatusText(2), QStringLiteral("Application Log of 2 computers"));
  EXPECT_EQ(w.list().columns(), CaseNormalColumnSet());
  auto* view = w.findChild<QTableView*>(QStringLiteral("lvList"));
  const int computerColumn = CaseNormalColumnSet().fieldColumn[Field::ComputerName];
  EXPECT_EQ(view->model()->headerData(computerColumn, Qt::Horizontal).toString(),
            QStringLiteral("Computer Name"));
  EXPECT_GT(view->columnWidth(computerColumn), 0);
  EXPECT_EQ(view->model()->data(view->model()->index(0, computerColumn)).toString().size(), 4);

  Trigger("mnuConnectCaseComputer2");
  EXPECT_TRUE(Checked("mnuConnectCaseComputer2"));
  EXPECT_FALSE(Checked("mnuConnectAllComputers"));
  EXPECT_EQ(Column(Field::ComputerName), std::vector<QString>(3, QStringLiteral("WS02")));
  EXPECT_EQ(w.StatusText(2), QStringLiteral("Application Log of WS02"));
  Trigger("mnuConnectAllComputers");
  EXPECT_EQ(w.list().rowCount(), 7);
  EXPECT_FALSE(Checked("mnuConnectCaseComputer2"));

  // Another computer: the case's menu and column go; the settings never held them.
  Trigger("mnuConnectLocalComputer");
  EXPECT_FALSE(caseMenu->menuAction()->isVisible());
  EXPECT_EQ(w.list().columns(), NormalColumnSet());
  EXPECT_EQ(m_settings.GetSetting(QString::fromLatin1(kColumnSection), QStringLiteral("Mode"),
                                  QStringLiteral("none")),
            QStringLiteral("none"));
}

// View > "Follow New Events" over a growing .evtx: the records written after the load join the
// list in its order, the selected event stays selected, the count follows; Esc stops it, a
// reload starts it again, and a log replaced ends it with the reason in the status bar.
TEST_F(MainWindowTest, FollowingAGrowingLogAddsItsNewRecordsInTheListsOrder) {
  QTemporaryDir folder;
  // One file of the System log: the window lists that log in place of Application.
  const QString path = folder.filePath(QStringLiteral("System.evtx"));
  const auto grow = [&path](int count) {
    return testing::WriteGrowingLog(path, count, nullptr, QStringLiteral("System"));
  };
  ASSERT_TRUE(grow(5));
  m_resolver = MakeDefaultResolver();
  MainWindow& w = Started(path);
  ASSERT_EQ(w.list().rowCount(), 5);
  ASSERT_NE(Action("mnuViewFollowNewEvents"), nullptr);
  EXPECT_EQ(Action("mnuViewFollowNewEvents")->text(), QStringLiteral("F&ollow New Events"));
  EXPECT_FALSE(Checked("mnuViewFollowNewEvents"));
  EXPECT_FALSE(w.IsFollowing());
  const auto waitFor = [](const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
  };

  Trigger("mnuViewFollowNewEvents");
  EXPECT_TRUE(Checked("mnuViewFollowNewEvents"));
  EXPECT_TRUE(w.IsFollowing());
  // The newest first, as a load orders them; record 3 selected.
  EXPECT_EQ(Column(Field::EventNumber), (std::vector<QString>{"5", "4", "3", "2", "1"}));
  w.listView()->setCurrentIndex(w.model()->index(2, 0));
  ASSERT_EQ(w.list().GetSelectedRecordNumber().value, 3);

  ASSERT_TRUE(grow(8));
  ASSERT_TRUE(waitFor([&] { return w.list().rowCount() == 8; }));
  EXPECT_EQ(Column(Field::EventNumber),
            (std::vector<QString>{"8", "7", "6", "5", "4", "3", "2", "1"}));
  EXPECT_EQ(w.list().GetSelectedRecordNumber().value, 3);
  EXPECT_EQ(w.listView()->currentIndex().row(), 5);
  EXPECT_TRUE(w.listView()->selectionModel()->isRowSelected(5, QModelIndex()));
  EXPECT_EQ(w.model()->rowCount(), 8);
  EXPECT_EQ(w.StatusText(1), QStringLiteral("8 Events"));

  // Esc stops following: what is written then waits for the item to be checked again.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.IsFollowing());
  EXPECT_FALSE(Checked("mnuViewFollowNewEvents"));
  ASSERT_TRUE(grow(10));
  QTest::qWait(300);
  EXPECT_EQ(w.list().rowCount(), 8);
  Trigger("mnuViewFollowNewEvents");
  ASSERT_TRUE(waitFor([&] { return w.list().rowCount() == 10; }));

  // A reload stops following and starts it again once its rows are shown.
  Trigger("mnuViewReload");
  EXPECT_EQ(w.list().rowCount(), 10);
  EXPECT_TRUE(w.IsFollowing());

  const QString other = folder.filePath(QStringLiteral("new.tmp"));
  ASSERT_TRUE(testing::WriteGrowingLog(other, 20, nullptr, QStringLiteral("System")));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::rename(other, path));
  ASSERT_TRUE(waitFor([&] { return !w.IsFollowing(); }));
  EXPECT_EQ(w.list().rowCount(), 10);
  EXPECT_EQ(w.StatusText(1),
            QStringLiteral("10 Events - Following ended: the log file \"System.evtx\" was "
                           "removed or replaced."));
  EXPECT_TRUE(Checked("mnuViewFollowNewEvents"));  // the next load follows again
}

// While following, the rows looked at stay in place when newer rows go in above them; at the
// top of the list the newest rows come into view.
TEST_F(MainWindowTest, FollowingKeepsTheRowsLookedAtInPlace) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("Application.evtx"));
  ASSERT_TRUE(testing::WriteGrowingLog(path, 200));
  m_resolver = MakeDefaultResolver();
  MainWindow& w = Started(path);
  w.resize(900, 600);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  Trigger("mnuViewFollowNewEvents");
  QTableView* view = w.listView();
  const auto topRecord = [&] { return w.list().GetRecordNumber(ViewRow{view->rowAt(0)}).value; };
  const auto waitForRows = [&](qint32 rows) {
    QElapsedTimer timer;
    timer.start();
    while (w.list().rowCount() != rows && timer.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::processEvents();
    return w.list().rowCount() == rows;
  };
  view->scrollToBottom();
  QCoreApplication::processEvents();
  const qint32 looked = topRecord();
  ASSERT_LT(looked, 100);  // the oldest records, newest first
  ASSERT_TRUE(testing::WriteGrowingLog(path, 260));
  ASSERT_TRUE(waitForRows(260));
  EXPECT_EQ(topRecord(), looked);

  view->scrollToTop();
  QCoreApplication::processEvents();
  ASSERT_TRUE(testing::WriteGrowingLog(path, 300));
  ASSERT_TRUE(waitForRows(300));
  EXPECT_EQ(topRecord(), 300);
}

}  // namespace
}  // namespace corvane
