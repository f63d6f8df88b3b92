// The main window's session: loads asked for and their outcomes, commands and their states.
#include "mainwindow/session.h"

#include "app/settingsstore.h"
#include "connect/recentcomputers.h"
#include "events/logselection.h"
#include "events/source/eventsource.h"
#include "events/source/wsman/endpoint.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {
namespace {

const QString kTitle = QStringLiteral("Corvane");
const QString kTimesInUtcKey = QStringLiteral("TimesInUtc");
const QString kTimelineKey = QStringLiteral("Timeline");
const QString kLocalComputer = QStringLiteral("Local Computer");
const QString kFirstQuery =
    QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Application'");

// "Application", "Application and System", "Application, Security and System".
QString NameList(const QStringList& names) {
  if (names.size() < 2) {
    return names.value(0);
  }
  return names.sliced(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
         names.back();
}

QStringList NamesOf(const std::vector<SkippedLog>& logs) {
  QStringList names;
  for (const SkippedLog& log : logs) {
    names.append(log.log);
  }
  return names;
}

// What status panel 1 adds after the count when the load stepped over something.
QString SkippedSuffix(const LoadOutcome& outcome) {
  QString text;
  if (!outcome.warnings.isEmpty()) {
    text += QStringLiteral(", damaged parts skipped");
  }
  if (!outcome.skippedLogs.empty()) {
    text += QStringLiteral("; %1 not read").arg(NameList(NamesOf(outcome.skippedLogs)));
  }
  return text;
}

// "1 computer", "14 computers".
QString ComputersText(int count) {
  return count == 1 ? QStringLiteral("1 computer") : QStringLiteral("%1 computers").arg(count);
}

// The box that names each log that could not be read, worded by the reader that failed.
QString SkippedLogsText(const std::vector<SkippedLog>& logs) {
  QString text;
  for (const SkippedLog& log : logs) {
    text += QStringLiteral("The %1 log could not be read: ").arg(log.log) + log.error.Describe() +
            QStringLiteral("\r\n\r\n");
  }
  return text;
}

}  // namespace

const Notice Session::kClearListQuestion{QStringLiteral("Clear remote computer list?"), kTitle,
                                         Notice::Icon::Question, true};
const Notice Session::kClearListDone{QStringLiteral("Remote computer list has been cleared."),
                                     kTitle, Notice::Icon::Information, false};

Session::Session(SettingsStore& settings, std::function<bool()> isAdministrator)
    : m_settings(settings), m_isAdministrator(std::move(isAdministrator)) {}

// Start-up --------------------------------------------------------------------------------

void Session::SetUp() {
  SetGlobalDefaults(m_globals);
  LoadColumnSet();
  m_timesInUtc = m_settings.GetSetting(QStringLiteral("Options"), kTimesInUtcKey).trimmed() ==
                 QStringLiteral("1");
  m_timelineShown = m_settings.GetSetting(QStringLiteral("Options"), kTimelineKey).trimmed() !=
                    QStringLiteral("0");
}

void Session::ToggleTimeline() {
  m_timelineShown = !m_timelineShown;
  m_settings.SaveSetting(QStringLiteral("Options"), kTimelineKey,
                         m_timelineShown ? QStringLiteral("1") : QStringLiteral("0"));
}

void Session::ToggleTimesInUtc() {
  m_timesInUtc = !m_timesInUtc;
  m_settings.SaveSetting(QStringLiteral("Options"), kTimesInUtcKey,
                         m_timesInUtc ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<QTimeZone> Session::shownZone() const {
  if (m_timesInUtc) {
    return std::nullopt;
  }
  return QTimeZone::systemTimeZone();
}

LoadRequest Session::FirstListing(const QString& initialComputer) {
  if (!initialComputer.isEmpty()) {
    m_globals.targetComputer = initialComputer;
  }
  LoadRequest request = BeginLoad(kFirstQuery);
  bool ok = false;
  const int logView =
      m_settings
          .GetSetting(QStringLiteral("Options"), QStringLiteral("LogView"), QStringLiteral("1"))
          .trimmed()
          .toInt(&ok);
  m_globals.currentLog = ok && logView >= -32768 && logView <= 32767 ? qint16(logView) : Log::None;
  MarkCurrentLog();
  m_status[2] = kLocalComputer;
  m_localChecked = true;
  m_allEventsChecked = true;
  m_findBarShown = true;
  m_statusBarShown = true;
  m_messageShown = true;
  RedrawConnectMenu();
  return request;
}

// Loads -----------------------------------------------------------------------------------

LoadRequest Session::ReloadCurrentLog() {
  return BeginLoad(
      CurrentLogQuery(m_globals.currentLog, m_globals.filterClause, m_otherLogs, m_caseComputer));
}

LoadRequest Session::Refresh() {
  return m_lastLoadFailed ? Retry() : ReloadCurrentLog();
}

LoadRequest Session::BeginLoad(const QString& queryText) {
  m_loadFiltered = !m_globals.filterClause.isEmpty() || m_globals.dateFilterOn;
  if (m_loadFiltered) {
    m_status[0] = QStringLiteral("Filtering Event Log...");
  } else {
    m_status[0] = QStringLiteral("Retrieving Event Log...");
    m_status[1].clear();
  }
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
  // A computer that is one file starts on the file's own log.
  request.preferSingleLog = m_listLogsNext && !m_loadFiltered &&
                            ClassifyComputer(computer) == ComputerKind::Path &&
                            QFileInfo(ExpandHome(computer)).isFile();
  m_listLogsNext = false;
  m_loading = true;
  return request;
}

void Session::ShowProgress(quint64 eventsRead, int permille) {
  QString text = m_loadFiltered ? QStringLiteral("Filtering Event Log...")
                                : QStringLiteral("Retrieving Event Log...");
  text += QStringLiteral(" %1 events read").arg(eventsRead);
  if (permille >= 0) {
    text += QStringLiteral(" (%1%)").arg(permille / 10);
  }
  m_status[0] = text + QStringLiteral(" - Esc cancels");
}

void Session::CancelLoad() {
  if (!m_loading) {
    return;
  }
  m_loading = false;
  m_status[0] = QStringLiteral("Loading cancelled");
}

LoadReport Session::FinishLoad(const LoadOutcome& outcome, qint32 rows) {
  LoadReport report;
  m_loading = false;

  // Sources in the order they first appear, each once for the whole run.
  for (const QString& name : outcome.store->sourcesInOrder()) {
    if (!m_sourcesSeen.contains(name)) {
      m_sourcesSeen.insert(name);
      m_globals.sourceList += kSourceSeparator.toString() + name;
    }
  }
  if (outcome.logs) {
    const ColumnSet shown = columnSet();
    const bool wasCase = caseOpen();
    TakeLogList(*outcome.logs, outcome.logComputers);
    if (caseOpen() != wasCase) {
      LoadColumnSet();
      report.columnsChanged = columnSet() != shown;
    }
  }
  if (!outcome.startedOnLog.isEmpty()) {
    const qsizetype at = m_otherLogs.indexOf(outcome.startedOnLog);
    if (const qint16 standard = StandardLogNumber(outcome.startedOnLog)) {
      m_globals.currentLog = standard;
    } else if (at >= 0) {
      m_globals.currentLog = static_cast<qint16>(kFirstOtherLog + at);
    }
  }

  m_loadWarnings = outcome.warnings;
  m_skippedLogs = outcome.skippedLogs;
  m_lastLoadWhole = !outcome.error && !outcome.cancelled;
  const QString& computer = m_globals.targetComputer;
  const bool local = computer == u".";
  const bool failed = rows == 0 && !m_loadFiltered && (outcome.error || outcome.cancelled);
  const QString skipped = SkippedSuffix(outcome);
  const QString cancelled =
      outcome.cancelled ? QStringLiteral(" (loading cancelled, the rest was not read)") : QString();
  if (m_loadFiltered) {
    m_status[0] = QStringLiteral("Filtered: %1 events shown (%2)")
                      .arg(rows)
                      .arg(m_globals.filterDescription) +
                  skipped + cancelled;
    MarkCurrentLog();
  } else if (rows > 0 || (!outcome.error && !outcome.cancelled)) {
    m_status[0] = QStringLiteral("%1 Events").arg(rows) + skipped + cancelled;
    MarkCurrentLog();
  } else if (outcome.cancelled) {
    m_status[0] = QStringLiteral("Loading cancelled");
    MarkCurrentLog();
  } else if (local) {
    m_status[0] = outcome.error->code == ErrorCode::AccessDenied
                      ? QStringLiteral("Permission Denied")
                      : outcome.error->message;
    // The status panel holds a few words; the reason and the backend's advice go in the pane,
    // without a box at every start of a computer that keeps no journal.
    report.paneText = outcome.error->Describe();
  } else {
    m_status[0] = QStringLiteral("Connection to ") + computer + QStringLiteral(" event log failed");
    // The reader that failed words the advice where it knows the cause (a folder that is
    // not there, a kind of computer this build cannot read); a remote computer that gave no
    // reason gets the advice for its usual causes.
    if (ClassifyComputer(computer) == ComputerKind::Path || !outcome.error->help.isEmpty()) {
      report.notice = Notice{outcome.error->Describe(), kTitle, Notice::Icon::Warning};
      AskForAccess(*outcome.error, report);
    } else if (m_isAdministrator()) {
      report.notice = Notice{QStringLiteral("Check the computer is on the network and that the "
                                            "WMI service on that computer has been set to allow "
                                            "remote querying."),
                             kTitle, Notice::Icon::Warning};
    } else {
      // No title of its own: the window gives the application's name.
      report.notice =
          Notice{QStringLiteral("Try running as administrator."), QString(), Notice::Icon::None};
    }
  }

  if (!outcome.skippedLogs.empty()) {
    // One box for every log that could not be read, before the reason nothing was, if so.
    const QString text = SkippedLogsText(outcome.skippedLogs);
    if (report.notice) {
      report.notice->text.prepend(text);
    } else {
      report.notice = Notice{text.chopped(4), kTitle, Notice::Icon::Warning};
    }
  }
  for (const QString& absent : outcome.absentLogs) {
    if (rows > 0 || m_globals.currentLog == Log::None ||
        StandardLogNumber(absent) != m_globals.currentLog) {
      continue;
    }
    const bool wholeCase = caseOpen() && m_caseComputer.isEmpty();
    QString text =
        !caseOpen() ? QStringLiteral("This folder holds no %1 log (no file %1.evtx).").arg(absent)
        : wholeCase
            ? QStringLiteral("No computer of this case holds a %1 log (no file %1.evtx).")
                  .arg(absent)
            : QStringLiteral("%2 holds no %1 log (no file %1.evtx).").arg(absent, m_caseComputer);
    if (wholeCase) {
      text += m_otherLogs.isEmpty()
                  ? QStringLiteral(" The case holds no logs under Log > Other Logs either.")
                  : QStringLiteral(" Under Log > Other Logs the case holds: %1.")
                        .arg(m_otherLogs.join(QStringLiteral(", ")));
    } else {
      text += m_otherLogs.isEmpty()
                  ? QStringLiteral(" It holds no logs under Log > Other Logs either.")
                  : QStringLiteral(" Under Log > Other Logs it holds: %1.")
                        .arg(m_otherLogs.join(QStringLiteral(", ")));
    }
    report.paneText = text;
  }

  if (m_remote && !outcome.cancelled && ClassifyComputer(computer) == ComputerKind::Remote) {
    RememberAddress(m_settings, *m_remote, computer,
                    !outcome.error || outcome.error->code != ErrorCode::Unreachable);
  }
  if (local) {
    m_status[2] = kLocalComputer;
  } else if (rows > 0) {
    MenuAddRemoteComputer(m_settings, computer);
    RedrawConnectMenu();
    m_status[2] = computer;
  } else if (failed) {
    m_status[2].clear();
    // The failed computer stays in use: the marks say so, not the computer listed before it.
    RedrawConnectMenu();
  } else {
    m_status[2] = computer;
  }

  m_lastLoadFailed = failed;
  m_lastLoadCancelled = outcome.cancelled;
  report.showSelectedMessage = rows > 0;
  m_eventCommandsEnabled = rows > 0;
  m_filterEnabled = rows > 0 || m_loadFiltered;
  return report;
}

void Session::AskForAccess(const Error& error, LoadReport& report) const {
  const QString& computer = m_globals.targetComputer;
  if (!m_remote || ClassifyComputer(computer) != ComputerKind::Remote) {
    return;
  }
  if (error.code == ErrorCode::LoginRefused) {
    report.askLogin = LoginPrompt{computer, error.message, m_remote->LoginFor(computer).user};
    return;
  }
  const Result<wsman::Endpoint> endpoint = wsman::ParseEndpoint(computer);
  if (error.code != ErrorCode::UntrustedCertificate || error.certificate.isEmpty() || !endpoint) {
    return;
  }
  const QString key = wsman::RemoteAccess::CertificateKey(endpoint.value());
  const QString text =
      error.message + QStringLiteral(
                          "\r\n\r\nSHA-256 fingerprint of its certificate:\r\n%1\r\n\r\nTrust this "
                          "certificate for %2 from now on? Choose OK only if the certificate of "
                          "WinRM's HTTPS listener on that computer has the same fingerprint.")
                          .arg(error.certificate, key);
  report.askTrust = LoadReport::CertificateQuestion{
      Notice{text, kTitle, Notice::Icon::Question, true}, key, error.certificate};
}

void Session::SetRemoteAccess(std::shared_ptr<wsman::RemoteAccess> access) {
  m_remote = std::move(access);
  if (m_remote) {
    LoadRemoteAccess(m_settings, *m_remote);
  }
}

LoadRequest Session::Retry() {
  // The failed load learnt nothing of the computer's logs: ask for them again.
  m_listLogsNext = true;
  return ReloadCurrentLog();
}

Reload Session::LogIn(const QString& user, wsman::Secret password) {
  if (!m_remote) {
    return std::nullopt;
  }
  m_remote->SetLogin(m_globals.targetComputer, wsman::Login{user, std::move(password)});
  return Retry();
}

Reload Session::TrustCertificate(const LoadReport::CertificateQuestion& question) {
  if (!m_remote) {
    return std::nullopt;
  }
  corvane::TrustCertificate(m_settings, *m_remote, question.key, question.fingerprint);
  return Retry();
}

// Log selection ---------------------------------------------------------------------------

void Session::MarkCurrentLog() {
  const QString name = LogDisplayName(m_globals.currentLog, m_otherLogs);
  if (name.isEmpty()) {
    return;
  }
  if (!caseOpen()) {
    m_status[1] = name;
    return;
  }
  m_status[1] = name + QStringLiteral(" of ") +
                (m_caseComputer.isEmpty() ? ComputersText(CaseHolders(m_globals.currentLog))
                                          : m_caseComputer);
}

Reload Session::ChooseLog(qint16 log) {
  if (m_globals.currentLog == log) {
    return std::nullopt;
  }
  m_status[1].clear();
  m_globals.currentLog = log;
  LoadRequest request = ReloadCurrentLog();
  MarkCurrentLog();
  return request;
}

Reload Session::ChooseAllLogs() {
  m_status[1].clear();
  m_globals.currentLog = Log::All;
  LoadRequest request = ReloadCurrentLog();
  MarkCurrentLog();
  return request;
}

// Column sets -----------------------------------------------------------------------------

void Session::LoadColumnSet() {
  ColumnSet set = columnSet();
  if (const std::optional<ColumnMode> mode = corvane::LoadColumnSet(m_settings, set)) {
    if (*mode == ColumnMode::Normal && caseOpen()) {
      set = CaseNormalColumnSet();
    }
    m_globals.fieldColumn = set.fieldColumn;
    m_globals.columnCount = set.columnCount;
    m_dataColumns = set.dataColumns;
    m_columnMode = mode;
  }
}

ColumnSet Session::columnSet() const {
  ColumnSet set;
  set.fieldColumn = m_globals.fieldColumn;
  set.columnCount = m_globals.columnCount;
  set.dataColumns = m_dataColumns;
  return set;
}

Reload Session::ChooseHeaders(ColumnMode mode) {
  SaveColumnMode(m_settings, mode);
  LoadColumnSet();
  return ReloadCurrentLog();
}

Reload Session::AcceptCustomHeaders(const ColumnChooser& chooser) {
  chooser.PressOK(m_settings);
  return ChooseHeaders(ColumnMode::Custom);
}

// Filter ----------------------------------------------------------------------------------

void Session::ResetFilter() {
  m_globals.filterClause.clear();
  m_globals.dateFilterOn = false;
  m_allEventsChecked = true;
  m_filterChecked = false;
}

Reload Session::ChooseAllEvents() {
  if (m_allEventsChecked) {
    return std::nullopt;
  }
  m_statusToolTip.clear();
  ResetFilter();
  return ReloadCurrentLog();
}

Reload Session::ApplyFilter(const FilterChange& filter) {
  m_globals.filterClause = filter.clause;
  m_globals.filterDescription = filter.description;
  m_globals.filterClauseDescription = filter.clauseDescription;
  m_globals.dateFilterOn = filter.dateFilterOn;
  m_globals.dateFilterStart = filter.dateFilterStart;
  m_globals.dateFilterEnd = filter.dateFilterEnd;
  LoadRequest request = ReloadCurrentLog();
  m_filterChecked = true;
  m_allEventsChecked = false;
  m_statusToolTip = QStringLiteral("Double-click for details");
  return request;
}

// Computers -------------------------------------------------------------------------------

void Session::RedrawConnectMenu() {
  const auto recent = ReadRecentComputers(m_settings);
  for (int n = 0; n < kRecentSlots; ++n) {
    RecentItem& item = m_recent[n];
    item.visible = recent[n].inUse;
    if (item.visible) {
      item.name = recent[n].name;
      item.checked = recent[n].name == m_globals.targetComputer;
    }
  }
  m_localChecked = m_globals.targetComputer == u".";
}

bool Session::anyRecentComputer() const {
  for (const RecentItem& item : m_recent) {
    if (item.visible) return true;
  }
  return false;
}

QStringList Session::RecentComputerNames() const {
  QStringList names;
  for (const RecentSlot& slot : ReadRecentComputers(m_settings)) {
    if (slot.inUse) names.append(slot.name);
  }
  return names;
}

void Session::SwitchComputer(const QString& computer) {
  m_globals.targetComputer = computer;
  m_listLogsNext = true;
  if (m_globals.currentLog >= kFirstOtherLog) {
    m_globals.currentLog = Log::Application;
  }
  m_otherLogs.clear();
  m_status[2].clear();
  m_caseComputer.clear();
  if (caseOpen()) {
    m_caseComputers.clear();
    m_caseLogs.clear();
    LoadColumnSet();
  }
}

// Cases -----------------------------------------------------------------------------------

void Session::TakeLogList(const QStringList& logs, const QStringList& computers) {
  m_caseLogs.clear();
  QStringList names;
  for (qsizetype i = 0; i < logs.size(); ++i) {
    const QString computer = computers.value(i);
    if (computer.isEmpty()) {
      continue;
    }
    m_caseLogs.emplace_back(computer, logs[i]);
    if (!names.contains(computer, Qt::CaseInsensitive)) {
      names.append(computer);
    }
  }
  // A folder whose logs all name one computer (a host folder above its logs) is no case.
  if (names.size() < 2) {
    names.clear();
    m_caseLogs.clear();
  }
  m_caseComputers = names;
  if (!m_caseComputers.contains(m_caseComputer, Qt::CaseInsensitive)) {
    m_caseComputer.clear();
  }
  m_otherLogs = OtherLogNames(caseOpen() ? LogsOfChoice() : logs);
}

QStringList Session::LogsOfChoice() const {
  QStringList logs;
  for (const auto& [computer, log] : m_caseLogs) {
    if (m_caseComputer.isEmpty() || computer.compare(m_caseComputer, Qt::CaseInsensitive) == 0) {
      logs.append(log);
    }
  }
  return logs;
}

int Session::CaseHolders(qint16 log) const {
  QStringList shown;
  if (log == Log::All) {
    shown = {QStringLiteral("Application"), QStringLiteral("Security"), QStringLiteral("System")};
  } else if (log >= Log::Application && log <= Log::System) {
    shown = {LogDisplayName(log, {}).chopped(4)};  // "Security Log"
  } else {
    shown = {LogDisplayName(log, m_otherLogs)};
  }
  int holders = 0;
  for (const QString& computer : m_caseComputers) {
    holders += std::any_of(m_caseLogs.begin(), m_caseLogs.end(), [&](const auto& listed) {
      return listed.first.compare(computer, Qt::CaseInsensitive) == 0 &&
             shown.contains(listed.second, Qt::CaseInsensitive);
    });
  }
  return holders;
}

QString Session::caseMenuTitle() const {
  if (!caseOpen()) {
    return QString();
  }
  const QString folder = QDir::cleanPath(ExpandHome(m_globals.targetComputer));
  const QString name = QFileInfo(folder).fileName();
  return QStringLiteral("Computers in ") + (name.isEmpty() ? folder : name);
}

Reload Session::ChooseAllComputers() {
  return ChooseCase(QString());
}

Reload Session::ChooseCaseComputer(int index) {
  if (index < 0 || index >= m_caseComputers.size()) {
    return std::nullopt;
  }
  return ChooseCase(m_caseComputers[index]);
}

Reload Session::ChooseCase(const QString& computer) {
  if (!caseOpen() || (computer == m_caseComputer && !m_lastLoadFailed)) {
    return std::nullopt;
  }
  // An other log shown stays shown where the computer now chosen holds it.
  const QString otherLog = m_globals.currentLog >= kFirstOtherLog
                               ? LogDisplayName(m_globals.currentLog, m_otherLogs)
                               : QString();
  m_caseComputer = computer;
  m_otherLogs = OtherLogNames(LogsOfChoice());
  if (!otherLog.isEmpty()) {
    const qsizetype at = m_otherLogs.indexOf(otherLog);
    m_globals.currentLog = at >= 0 ? static_cast<qint16>(kFirstOtherLog + at) : Log::Application;
  }
  m_status[1].clear();
  LoadRequest request = ReloadCurrentLog();
  MarkCurrentLog();
  return request;
}

Reload Session::ChooseLocalComputer() {
  if (m_localChecked && !m_lastLoadFailed) {
    return std::nullopt;
  }
  SwitchComputer(QStringLiteral("."));
  RedrawConnectMenu();
  ResetFilter();
  return ReloadCurrentLog();
}

Reload Session::ChooseRecentComputer(int slot) {
  const RecentItem& item = m_recent[slot - 1];
  // The computer in use is listed again only when its last load failed: a second try.
  if (!item.visible || (item.checked && !m_lastLoadFailed)) {
    return std::nullopt;
  }
  SwitchComputer(item.name);
  ResetFilter();
  return ReloadCurrentLog();
}

Reload Session::ChooseRemoteComputer(const QString& computer) {
  SwitchComputer(computer);
  ResetFilter();
  LoadRequest request = ReloadCurrentLog();
  m_statusToolTip.clear();
  return request;
}

LoadRequest Session::OpenComputer(const QString& computer) {
  SwitchComputer(computer);
  ResetFilter();
  LoadRequest request = ReloadCurrentLog();
  RedrawConnectMenu();
  return request;
}

Reload Session::ClearRecentList() {
  ClearRecentComputers(m_settings);
  RedrawConnectMenu();
  return ChooseLocalComputer();
}

std::vector<LoadWarningRow> Session::LoadWarningList(const EventStore* store) const {
  std::vector<LoadWarningRow> rows = LoadWarningRows(m_loadWarnings, m_skippedLogs);
  // A filter, or a cancel of a load read in parts, leaves gaps of its own in the numbers listed.
  if (!m_loadWarnings.isEmpty() && store && !m_loadFiltered && !m_lastLoadCancelled) {
    for (LoadWarningRow& row : MissingRecordRows(*store, caseOpen())) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

QString Session::loadWarningToolTip() const {
  QStringList parts;
  if (!m_loadWarnings.isEmpty()) {
    parts.append(
        QStringLiteral("%1 damaged part(s) of the logs were skipped").arg(m_loadWarnings.size()));
  }
  if (!m_skippedLogs.empty()) {
    parts.append(QStringLiteral("%1 could not be read").arg(NameList(NamesOf(m_skippedLogs))));
  }
  return parts.isEmpty()
             ? QString()
             : parts.join(QStringLiteral("; ")) + QStringLiteral(". Click for the list.");
}

// Status bar and find ---------------------------------------------------------------------

std::optional<Notice> Session::StatusPanelDoubleClicked(int panel, qint32 rows) const {
  if (panel != 1 || !m_filterChecked) {
    return std::nullopt;
  }
  static const QString kBreak = QStringLiteral("\r\n\r\n");
  QString text = m_status[2] == kLocalComputer
                     ? kLocalComputer + kBreak
                     : QStringLiteral("Computer: ") + m_status[2] + kBreak;
  text += m_status[1] + kBreak + QStringLiteral("Filtered by ") + m_globals.filterDescription +
          kBreak + QString::number(rows) + QStringLiteral(" event(s) shown");
  return Notice{text, kTitle, Notice::Icon::Information};
}

bool Session::FollowAfterLoad(const LoadOutcome& outcome) const {
  // A load cut short would have the rest of its log arrive as new events.
  return m_followChecked && !outcome.error && !outcome.cancelled &&
         ClassifyComputer(m_globals.targetComputer) != ComputerKind::Remote;
}

bool Session::CanFollowShownList() const {
  return m_lastLoadWhole && !m_loading &&
         ClassifyComputer(m_globals.targetComputer) != ComputerKind::Remote;
}

void Session::FollowAdded(qint32 rows) {
  m_status[0] = m_loadFiltered ? QStringLiteral("Filtered: %1 events shown (%2)")
                                     .arg(rows)
                                     .arg(m_globals.filterDescription)
                               : QStringLiteral("%1 Events").arg(rows);
}

void Session::FollowEnded(qint32 rows, const QString& reason) {
  FollowAdded(rows);
  m_status[0] += QStringLiteral(" - ") + reason;
}

FindOutcome Session::Find(const EventList& list, const QString& text, bool backwards) const {
  FindOutcome outcome;
  if (text.isEmpty() || list.rowCount() == 0) {
    return outcome;
  }
  outcome.row = list.FindNext(text, backwards);
  if (!outcome.row) {
    outcome.notice =
        Notice{QStringLiteral("Search text is not found"), kTitle, Notice::Icon::Warning};
  }
  return outcome;
}

// Commands --------------------------------------------------------------------------------

CommandStates Session::Commands() const {
  CommandStates states;
  const auto set = [&states](Command command, bool checked) {
    states[size_t(command)].checked = checked;
  };
  set(Command::NormalHeaders, m_columnMode == ColumnMode::Normal);
  set(Command::FullHeaders, m_columnMode == ColumnMode::Full);
  set(Command::CustomHeaders, m_columnMode == ColumnMode::Custom);
  set(Command::FindBar, m_findBarShown);
  set(Command::MessageText, m_messageShown);
  set(Command::StatusBar, m_statusBarShown);
  set(Command::TimesInUtc, m_timesInUtc);
  set(Command::Timeline, m_timelineShown);
  set(Command::FollowNewEvents, m_followChecked);
  const qint16 log = m_globals.currentLog;
  set(Command::ApplicationLog, log == Log::Application);
  set(Command::SecurityLog, log == Log::Security);
  set(Command::SystemLog, log == Log::System);
  set(Command::AllLogs, log == Log::All);
  set(Command::AllEvents, m_allEventsChecked);
  set(Command::FilterEvents, m_filterChecked);
  set(Command::LocalComputer, m_localChecked);
  set(Command::AllComputers, caseOpen() && m_caseComputer.isEmpty());
  states[size_t(Command::AllComputers)].visible = caseOpen();

  for (Command command : {Command::EventDetail, Command::LookupGoogle, Command::LookupMicrosoft,
                          Command::ReportAllEvents, Command::ReportSelectedEvent}) {
    states[size_t(command)].enabled = m_eventCommandsEnabled;
  }
  states[size_t(Command::FilterEvents)].enabled = m_filterEnabled;
  states[size_t(Command::LoadWarnings)].enabled = anyLoadWarning();

  const bool anyRecent = anyRecentComputer();
  for (int slot = 1; slot <= kRecentSlots; ++slot) {
    CommandState& state = states[size_t(RecentCommand(slot))];
    const RecentItem& item = m_recent[slot - 1];
    state.visible = item.visible;
    state.text = item.name;
    state.checked = item.visible && item.checked;
  }
  states[size_t(Command::ClearRecentList)].visible = anyRecent;

  return states;
}

}  // namespace corvane
