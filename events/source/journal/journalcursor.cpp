// The walk over a journal: open it on the walking thread, narrow it to the logs the query can
// match, read each entry's fields in one pass and hand on the events that match.
#include "events/source/journal/journalcursor.h"

#include "events/source/advice.h"
#include "events/source/journal/journalcontext.h"
#include "events/source/journal/journalevent.h"
#include "events/source/journal/journalfileset.h"
#include "events/source/journal/journaltext.h"
#include "events/source/journal/sdjournalsource.h"
#include "events/source/memorysource.h"
#include "events/source/wql/query.h"

#include <systemd/sd-journal.h>

#include <QFile>
#include <QString>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace corvane::journal {
namespace {

// Runs one query over a journal, one matching object per call of Next(). The first call goes
// through Open(), which parses the query, works out which logs it can match and opens either the
// direct file reader or a libsystemd handle; later calls reuse that state. NextEvent() loops over
// ReadEntry(), which refills the one shared entry, and tests it against the wanted logs and then
// the query. Queries for the logs themselves are answered by NextLog() from objects built in
// Open(). A null result marks the end, an error is kept and repeated, and warnings gather until
// TakeWarnings().
constexpr int kNamedSkips = 10;
constexpr std::array<Log, 3> kLogs = {Log::Application, Log::Security, Log::System};

// Takes the library's convention of a negative errno, so -EACCES becomes EACCES and then
// AccessDenied. The texts place "what" after "while", so callers pass a phrase such as "opening
// the journal of ...".
Error ErrorFromErrno(int negativeErrno, const QString& what) {
  const int code = -negativeErrno;
  const QString reason = QString::fromLocal8Bit(std::strerror(code));
  switch (code) {
    case EACCES:
    case EPERM:
      return {ErrorCode::AccessDenied,
              QStringLiteral("Access denied while %1: %2. Members of the groups "
                             "\"systemd-journal\" and \"adm\" may read the whole journal.")
                  .arg(what, reason),
              advice::JoinJournalGroup()};
    case ENOENT:
      return {ErrorCode::NotFound, QStringLiteral("Not found while %1: %2.").arg(what, reason)};
    case EBADMSG:
    case EPROTONOSUPPORT:
    case ENODATA:
    case EUCLEAN:
      return {ErrorCode::DamagedData,
              QStringLiteral("Not a journal, or a damaged one (%1 while %2).").arg(reason, what),
              QStringLiteral("\"journalctl --verify\" (with --file or --directory for a copy) "
                             "names the damaged journal files.")};
    default:
      return {ErrorCode::Io, QStringLiteral("Reading failed while %1: %2.").arg(what, reason)};
  }
}

// How much reading a property costs once the entry's fields are in hand; the query engine
// tests cheaper conditions first.
int PropertyCost(Property property) {
  switch (property) {
    case Property::Logfile:
    case Property::Type:
    case Property::Category:
    case Property::EventCode:
    case Property::EventIdentifier:
    case Property::Data:
      return 1;
    case Property::CategoryString:
    case Property::ComputerName:
    case Property::SourceName:
    case Property::TimeGenerated:
    case Property::TimeWritten:
      return 2;
    case Property::User:
    case Property::RecordNumber:
      return 3;
    case Property::InsertionStrings:
      return 4;
    case Property::Message:
      return 5;
    default:
      return 3;
  }
}

}  // namespace

JournalCursor::JournalCursor(std::shared_ptr<const JournalLocation> location, QString queryText)
    : m_location(std::move(location)), m_queryText(std::move(queryText)) {}

JournalCursor::~JournalCursor() {
  m_event.reset();
  m_context.reset();
  m_files.reset();
  if (m_journal != nullptr) {
    sd_journal_close(m_journal);
  }
  if (m_wake >= 0) {
    ::close(m_wake);
  }
}

// Keeps the error, so that each later Next() returns the same one instead of touching the journal
// again.
Error JournalCursor::Fail(Error error) {
  m_error = std::move(error);
  return *m_error;
}

void JournalCursor::Follow(std::uint64_t fromMicroseconds) {
  m_follow = true;
  m_followFrom = fromMicroseconds;
  if (m_wake < 0) {
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
}

Result<bool> JournalCursor::WaitForEntries() {
  const int descriptor = sd_journal_get_fd(m_journal);
  if (descriptor < 0) {
    return Fail(ErrorFromErrno(descriptor, QStringLiteral("waiting for new entries of the "
                                                          "journal of %1")
                                               .arg(m_location->displayName)));
  }
  for (;;) {
    if (m_interrupted.load(std::memory_order_relaxed)) {
      return false;
    }
    pollfd fds[2] = {{descriptor, POLLIN, 0}, {m_wake, POLLIN, 0}};
    // The journal's descriptor tells of most changes; a second bounds what it might not.
    ::poll(fds, m_wake >= 0 ? 2 : 1, 1000);
    if (m_interrupted.load(std::memory_order_relaxed)) {
      return false;
    }
    const int r = sd_journal_process(m_journal);
    if (r < 0) {
      return Fail(ErrorFromErrno(r, QStringLiteral("waiting for new entries of the journal of %1")
                                        .arg(m_location->displayName)));
    }
    if (r == SD_JOURNAL_INVALIDATE) {
      // Files came or went: a rotation adds one, a vacuum takes the oldest away.
      std::uint64_t from = 0, to = 0;
      if (sd_journal_get_cutoff_realtime_usec(m_journal, &from, &to) > 0 && m_headTime != 0 &&
          from > m_headTime) {
        return Fail(Error{ErrorCode::NotFound,
                          QStringLiteral("the journal of %1 was vacuumed: its oldest entries "
                                         "were removed.")
                              .arg(m_location->displayName)});
      }
    }
    return true;  // the walk looks again; on no change it comes back here
  }
}

void JournalCursor::Interrupt() {
  m_interrupted.store(true, std::memory_order_relaxed);
  if (m_wake >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
  }
}

Result<const EventObject*> JournalCursor::Next() {
  if (m_error) {
    return *m_error;
  }
  if (!m_opened) {
    m_opened = true;
    m_thread = std::this_thread::get_id();
    if (Status status = Open(); !status) {
      return Fail(status.error());
    }
  }
  assert(m_thread == std::this_thread::get_id() && "a journal walk stays on one thread");
  // Once the end is reached, further calls keep returning null; the reader is not asked again.
  if (m_done) {
    return static_cast<const EventObject*>(nullptr);
  }
  return m_query->eventClass() == EventClass::NTEventlogFile ? NextLog() : NextEvent();
}

Status JournalCursor::Open() {
  Result<wql::Query> parsed = wql::Query::Parse(m_queryText);
  if (!parsed) {
    return parsed.error();
  }
  m_query = std::make_unique<wql::Query>(std::move(parsed).value());
  m_query->OrderByCost(PropertyCost);

  if (m_location->unreadable > 0) {
    m_warnings.append(
        QStringLiteral("%1 journal file(s) of %2 could not be read (permission denied); their "
                       "entries are not listed.")
            .arg(m_location->unreadable)
            .arg(m_location->displayName));
  }

  const bool wantsLogs = m_query->eventClass() == EventClass::NTEventlogFile;
  bool anyLog = false;
  for (Log log : kLogs) {
    const bool wanted = m_query->MayMatchLog(JournalEvent::LogName(log));
    m_wanted[static_cast<int>(log)] = wanted;
    anyLog = anyLog || wanted;
  }
  const bool nothingToOpen = !m_location->systemJournal && m_location->files.empty();
  if (!wantsLogs && (!anyLog || nothingToOpen)) {
    m_done = true;  // an empty journal, or a condition no log can satisfy
    return {};
  }
  if (!nothingToOpen) {
    if (Status status = OpenJournal(); !status) {
      return status;
    }
  }

  if (wantsLogs) {
    // The three logs share the journal's files, so each reports their total size.
    std::uint64_t usage = 0;
    if (m_files != nullptr) {
      usage = m_files->DiskUsage();
    } else if (m_journal != nullptr && sd_journal_get_usage(m_journal, &usage) < 0) {
      usage = 0;
    }
    for (Log log : kLogs) {
      m_logs.emplace_back(EventClass::NTEventlogFile);
      m_logs.back()
          .Set(Property::LogfileName, JournalEvent::LogName(log))
          .Set(Property::FileSize, qint64(usage));
    }
    return {};
  }
  if (m_files != nullptr) {
    // Security entries are found through the files' field indexes, as libsystemd's matches
    // find them below; entries of other unwanted logs are left out as soon as their fields
    // are in hand.
    if (m_wanted == std::array<bool, 3>{false, true, false}) {
      m_files->NarrowTo({{"_TRANSPORT", [](std::string_view v) { return v == "audit"; }},
                         {"SYSLOG_FACILITY", [](std::string_view v) {
                            const auto facility = ParseDecimal(v);
                            return facility && (*facility == 4 || *facility == 10);
                          }}});
    }
    return {};
  }

  // Security is the one log the journal's matches describe exactly; narrowing to it lets the
  // journal skip every other entry through its field indexes.
  if (m_wanted == std::array<bool, 3>{false, true, false}) {
    int r = sd_journal_add_match(m_journal, "_TRANSPORT=audit", 0);
    if (r >= 0) r = sd_journal_add_disjunction(m_journal);
    if (r >= 0) r = sd_journal_add_match(m_journal, "SYSLOG_FACILITY=4", 0);
    if (r >= 0) r = sd_journal_add_match(m_journal, "SYSLOG_FACILITY=10", 0);
    if (r < 0) {
      sd_journal_flush_matches(m_journal);  // every entry is still classified one by one
    }
  }

  std::uint64_t from = 0;
  std::uint64_t to = 0;
  if (sd_journal_get_cutoff_realtime_usec(m_journal, &from, &to) > 0 && to > from) {
    m_firstTime = from;
    m_lastTime = to;
  }
  if (m_follow) {
    m_headTime = from;
    const int r = sd_journal_seek_realtime_usec(m_journal, m_followFrom);
    if (r < 0) {
      return ErrorFromErrno(r, QStringLiteral("finding the newest entries of the journal of %1")
                                   .arg(m_location->displayName));
    }
  }
  return {};
}

namespace {

// The array only borrows the strings of files, which must outlive the call. The library finds the
// end of the list by the closing null pointer.
int OpenFiles(sd_journal** journal, const std::vector<std::string>& files) {
  std::vector<const char*> paths;
  paths.reserve(files.size() + 1);
  for (const std::string& file : files) {
    paths.push_back(file.c_str());
  }
  paths.push_back(nullptr);
  return sd_journal_open_files(journal, paths.data(), 0);
}

}  // namespace

Status JournalCursor::OpenJournal() {
  if (!m_location->local && !m_location->throughLibrary) {
    m_files = std::make_unique<JournalFileSet>();
    const Status status = m_files->Open(m_location->files, m_location->displayName);
    m_warnings.append(m_files->TakeWarnings());
    if (!status) {
      m_files.reset();
      return status;
    }
    m_context = std::make_unique<JournalContext>(m_files.get(), false);
    m_event = std::make_unique<JournalEvent>(m_context.get());
    return {};
  }
  int r;
  if (m_location->systemJournal) {
    r = sd_journal_open(&m_journal, SD_JOURNAL_LOCAL_ONLY);
  } else {
    r = OpenFiles(&m_journal, m_location->files);
    if (r < 0 && m_location->files.size() > 1) {
      // One damaged or foreign file fails the whole set; leave out the files that do not open
      // on their own and read the rest.
      std::vector<std::string> good;
      for (const std::string& file : m_location->files) {
        sd_journal* probe = nullptr;
        const int single = OpenFiles(&probe, {file});
        if (single >= 0) {
          sd_journal_close(probe);
          good.push_back(file);
        } else {
          m_warnings.append(QStringLiteral("The journal file \"%1\" could not be read and was "
                                           "left out: %2.")
                                .arg(QFile::decodeName(file.c_str()),
                                     QString::fromLocal8Bit(std::strerror(-single))));
        }
      }
      if (!good.empty()) {
        r = OpenFiles(&m_journal, good);
      }
    }
  }
  if (r < 0) {
    m_journal = nullptr;
    return ErrorFromErrno(r,
                          QStringLiteral("opening the journal of %1").arg(m_location->displayName));
  }
  // Fields are delivered whole: the default threshold would cut long messages at 64 KiB.
  sd_journal_set_data_threshold(m_journal, 0);
  m_journalSource = std::make_unique<SdJournalSource>(m_journal);
  m_context = std::make_unique<JournalContext>(m_journalSource.get(), m_location->local);
  m_event = std::make_unique<JournalEvent>(m_context.get());
  return {};
}

// Hands out pointers into m_logs, which stay valid because the vector is not changed after Open().
// The index moves on before the test, so a log that does not match is not offered twice.
Result<const EventObject*> JournalCursor::NextLog() {
  while (m_nextLog < m_logs.size()) {
    const MemoryEvent& log = m_logs[m_nextLog++];
    if (m_query->Matches(log)) {
      return static_cast<const EventObject*>(&log);
    }
  }
  m_done = true;
  return static_cast<const EventObject*>(nullptr);
}

void JournalCursor::Skipped(const QString& reason) {
  // Damage inside one entry; the walk goes on with the next. The first few are named, the rest
  // only counted, so a badly damaged file cannot flood the warnings.
  if (++m_skipped <= kNamedSkips) {
    m_warnings.append(QStringLiteral("An entry of the journal of %1 could not be read and was "
                                     "skipped: %2.")
                          .arg(m_location->displayName, reason));
  }
}

// Reads the next entry into entry; false at the end.
Result<bool> JournalCursor::ReadEntry(JournalEntry& entry) {
  if (m_files != nullptr) {
    for (;;) {
      QString problem;
      const JournalFileSet::Step step = m_files->Next(entry, &problem);
      m_warnings.append(m_files->TakeWarnings());
      if (step == JournalFileSet::Step::Entry) return true;
      if (step == JournalFileSet::Step::End) return false;
      Skipped(problem);
    }
  }
  for (;;) {
    int r = sd_journal_next(m_journal);
    if (r < 0) {
      return Fail(ErrorFromErrno(
          r, QStringLiteral("reading the journal of %1").arg(m_location->displayName)));
    }
    if (r == 0 && m_follow) {
      if (!m_caughtUp) {
        m_caughtUp = true;
        return false;  // the follower hands on what it has before it waits
      }
      Result<bool> more = WaitForEntries();
      if (!more || !more.value()) {
        return more;
      }
      continue;
    }
    m_caughtUp = false;
    if (r == 0) {
      return false;
    }
    entry.Clear();
    if (sd_journal_get_realtime_usec(m_journal, &entry.realtime) < 0) {
      entry.realtime = 0;
    }
    const void* data = nullptr;
    size_t size = 0;
    sd_journal_restart_data(m_journal);
    while ((r = sd_journal_enumerate_available_data(m_journal, &data, &size)) > 0) {
      entry.AddDatum(data, size);
    }
    if (r < 0) {
      Skipped(QString::fromLocal8Bit(std::strerror(-r)));
      continue;
    }
    if (m_lastTime > m_firstTime && entry.realtime >= m_firstTime) {
      const double at = double(entry.realtime - m_firstTime) / double(m_lastTime - m_firstTime);
      m_progress = std::max(m_progress, std::min(at, 1.0));
    }
    return true;
  }
}

Result<const EventObject*> JournalCursor::NextEvent() {
  JournalEntry& entry = m_event->entry();
  for (;;) {
    Result<bool> read = ReadEntry(entry);
    if (!read) {
      return read.error();
    }
    if (!read.value() && m_follow && !m_interrupted.load(std::memory_order_relaxed)) {
      return static_cast<const EventObject*>(nullptr);  // caught up; the next call waits
    }
    if (!read.value()) {
      m_done = true;
      m_progress = 1;
      if (m_skipped > kNamedSkips) {
        m_warnings.append(
            QStringLiteral("%1 more damaged entries were skipped.").arg(m_skipped - kNamedSkips));
      }
      return static_cast<const EventObject*>(nullptr);
    }
    m_event->Reset();
    if (!m_wanted[static_cast<int>(m_event->log())]) {
      continue;
    }
    if (m_query->Matches(*m_event)) {
      return static_cast<const EventObject*>(m_event.get());
    }
  }
}

// No value means the share is unknown: before the journal is opened, or when the library gave no
// usable time range.
std::optional<double> JournalCursor::Progress() const {
  if (m_done) {
    return 1.0;
  }
  if (m_files != nullptr) {
    return m_files->Progress();
  }
  if (m_lastTime > m_firstTime) {
    return m_progress;
  }
  return std::nullopt;
}

// Empties the list as it returns it, so each warning is delivered once.
QStringList JournalCursor::TakeWarnings() {
  return std::exchange(m_warnings, {});
}

}  // namespace corvane::journal
