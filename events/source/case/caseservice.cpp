// A case's query: the plan of what each computer reads, the cursors that keep one computer's
// failure from hiding the others, and the walk that lists a log kept in copies once.
#include "events/source/case/caseservice.h"

#include "events/source/evtx/evtxbackend.h"
#include "events/source/memorysource.h"
#include "events/source/wql/query.h"

#include <QHash>

#include <mutex>
#include <unordered_set>
#include <utility>

namespace corvane::cases {
namespace {

// Kept to three entries in this order: the planning in ExecQueryParts puts one slot per entry at
// the front of a plan and searches exactly begin() to begin() + 3. A fourth name here would need
// that 3 changed as well.
const QStringList kStandardLogs = {QStringLiteral("Application"), QStringLiteral("Security"),
                                   QStringLiteral("System")};

// Log names are compared without regard to case, so "security" and "Security" count as copies of
// one log.
bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The units of a result that could not be read: one that fails is stepped over while another
// may still be read; the last to fail, when none could be, ends the walk with its error.
class FailedUnits {
 public:
  explicit FailedUnits(size_t units) : m_units(units) {}
  // Counts one failure and tells whether the caller may go on. With 3 units the first two failures
  // return true (1 < 3, 2 < 3) and the third returns false, so its error reaches the reader. The
  // lock makes the count and the comparison one step for parts that share this object.
  bool StepOver() {
    const std::lock_guard lock(m_mutex);
    return ++m_failed < m_units;
  }

 private:
  std::mutex m_mutex;
  size_t m_units;
  size_t m_failed = 0;
};

// Stands in for a reader that could not be made, so that a bad query or a failed connection
// arrives through Next() like a read error. It gives the same error on every call.
class FailingCursor : public EventCursor {
 public:
  explicit FailingCursor(Error error) : m_error(std::move(error)) {}
  Result<const EventObject*> Next() override { return m_error; }

 private:
  Error m_error;
};

// A cursor that gives nothing, with the logs no computer of the case holds.
class EmptyCursor : public EventCursor {
 public:
  EmptyCursor(QStringList absent, QStringList notes)
      : m_absent(std::move(absent)), m_notes(std::move(notes)) {}
  Result<const EventObject*> Next() override { return static_cast<const EventObject*>(nullptr); }
  QStringList AbsentLogs() const override { return m_absent; }
  QStringList TakeNotes() override { return std::exchange(m_notes, {}); }

 private:
  QStringList m_absent;
  QStringList m_notes;
};

// The logs of a case's computers, for a query on Win32_NTEventlogFile.
class LogListCursor : public EventCursor {
 public:
  LogListCursor(const CaseFolder& folder, std::unique_ptr<wql::Query> query)
      : m_query(std::move(query)) {
    for (const CaseComputer& computer : folder.computers) {
      QStringList names;
      for (const CaseLog& log : computer.logs) {
        // Copies of a log make one row per computer, with the size of the first copy in the list.
        // The sizes of further copies are not added.
        if (!names.contains(log.name, Qt::CaseInsensitive)) {
          names.append(log.name);
          MemoryEvent object(EventClass::NTEventlogFile);
          object.Set(Property::ComputerName, computer.name);
          object.Set(Property::LogfileName, log.name);
          object.Set(Property::FileSize, log.size);
          m_objects.push_back(std::move(object));
        }
      }
      // A journal folder has no files per log, so its computer is listed with the standard log
      // names and no FileSize set.
      if (!computer.journalFolder.isEmpty()) {
        for (const QString& log : kStandardLogs) {
          MemoryEvent object(EventClass::NTEventlogFile);
          object.Set(Property::ComputerName, computer.name);
          object.Set(Property::LogfileName, log);
          m_objects.push_back(std::move(object));
        }
      }
    }
  }
  Result<const EventObject*> Next() override {
    while (m_next < m_objects.size()) {
      const MemoryEvent& object = m_objects[m_next++];
      // The condition is tested here and not while the rows are built. The pointer given out
      // points into m_objects, which must therefore not grow once the constructor is done.
      if (m_query->Matches(object)) {
        return static_cast<const EventObject*>(&object);
      }
    }
    return static_cast<const EventObject*>(nullptr);
  }

 private:
  std::unique_ptr<wql::Query> m_query;
  std::vector<MemoryEvent> m_objects;
  size_t m_next = 0;
};

// One part of one computer's reading. A failure of the whole computer (none of its logs could
// be read) is stepped over as a skipped log while another computer can be read.
class CasePart : public EventCursor {
 public:
  CasePart(std::shared_ptr<EventService> service, std::unique_ptr<EventCursor> inner,
           QString computer, std::shared_ptr<FailedUnits> failed)
      : m_service(std::move(service)),
        m_inner(std::move(inner)),
        m_computer(std::move(computer)),
        m_failed(std::move(failed)) {}

  Result<const EventObject*> Next() override {
    // After a failure was stepped over, the inner cursor must not be asked again: one such as
    // FailingCursor would fail once more and be counted as a second unit, using up the count of a
    // computer that can still be read.
    if (m_ended) {
      return static_cast<const EventObject*>(nullptr);
    }
    Result<const EventObject*> next = m_inner->Next();
    // A failure that may be stepped over becomes a skipped log and a normal end, so the walk moves
    // on to the next part. When StepOver() says no, or there is no counter, the error itself is
    // returned and the part is not marked as ended.
    if (!next && m_failed && m_failed->StepOver()) {
      m_skipped.push_back(
          SkippedLog{QStringLiteral("every log of %1").arg(m_computer), next.error()});
      m_ended = true;
      return static_cast<const EventObject*>(nullptr);
    }
    return next;
  }
  std::optional<double> Progress() const override {
    // A part that was stepped over counts as done, since its inner cursor may have stopped well
    // short of the end.
    return m_ended ? std::optional<double>(1.0) : m_inner->Progress();
  }
  QStringList TakeWarnings() override { return m_inner->TakeWarnings(); }
  QStringList TakeNotes() override { return std::exchange(m_notes, {}) + m_inner->TakeNotes(); }
  // What finding the case's computers met, given with the first part's notes.
  void SetNotes(QStringList notes) { m_notes = std::move(notes); }
  std::vector<SkippedLog> TakeSkippedLogs() override {
    std::vector<SkippedLog> skipped = m_inner->TakeSkippedLogs();
    for (SkippedLog& log : skipped) {
      log.log = QStringLiteral("%1 of %2").arg(log.log, m_computer);
    }
    skipped.insert(skipped.end(), std::make_move_iterator(m_skipped.begin()),
                   std::make_move_iterator(m_skipped.end()));
    m_skipped.clear();
    return skipped;
  }
  QStringList AbsentLogs() const override { return m_absent; }
  void SetAbsentLogs(QStringList absent) { m_absent = std::move(absent); }
  void Interrupt() override { m_inner->Interrupt(); }
  // Unwraps the next part so that the two inner cursors meet directly; the inner one would
  // otherwise be handed a CasePart. Any other kind of cursor is left alone.
  void HandOn(EventCursor& next) override {
    if (auto* part = dynamic_cast<CasePart*>(&next)) {
      m_inner->HandOn(*part->m_inner);
    }
  }

 private:
  // Declared before m_inner so that it is destroyed after it, as members go in reverse order. It
  // is shared because one service may give several parts, and null when the inner cursor owns its
  // services or is a FailingCursor.
  std::shared_ptr<EventService> m_service;  // what the inner cursor was made by
  std::unique_ptr<EventCursor> m_inner;
  QString m_computer;
  std::shared_ptr<FailedUnits> m_failed;
  bool m_ended = false;
  std::vector<SkippedLog> m_skipped;
  QStringList m_absent;
  QStringList m_notes;
};

// The copies of one log of one computer, read one after another: a record a copy before held
// (the same record number, time and computer) is given once.
class CopiesCursor : public EventCursor {
 public:
  // The copies must not be empty: Progress() divides by their number and FinishDropped() takes the
  // first one's name. ExecQueryParts makes this cursor only for two copies or more. Nothing is
  // opened until the first Next().
  CopiesCursor(std::shared_ptr<const evtx::EvtxBackend> evtx, std::vector<CaseLog> copies,
               QString place, QString computer, QString queryText)
      : m_evtx(std::move(evtx)),
        m_copies(std::move(copies)),
        m_place(std::move(place)),
        m_computer(std::move(computer)),
        m_queryText(std::move(queryText)) {}

  Result<const EventObject*> Next() override {
    for (;;) {
      // No open cursor means that a copy has just ended or none was started, so the next one is
      // opened. Only one copy is open at a time, and events come copy by copy, not merged by time.
      if (!m_cursor) {
        if (m_next >= m_copies.size()) {
          FinishDropped();
          return static_cast<const EventObject*>(nullptr);
        }
        const CaseLog& copy = m_copies[m_next++];
        m_service = m_evtx->ConnectLogs({evtx::EvtxLog{copy.name, copy.path, copy.size}}, m_place);
        m_cursor = m_service->ExecQuery(m_queryText);
      }
      Result<const EventObject*> next = m_cursor->Next();
      if (!next || !next.value()) {
        // Warnings are taken over before the cursor is reset below, or they would be lost with it.
        m_warnings += m_cursor->TakeWarnings();
        if (!next) {
          ++m_unreadable;
          // An error goes to the caller only when every copy has failed. With three copies, two
          // failures are kept as skipped logs and the third ends the walk with its error.
          if (m_unreadable == m_copies.size()) {
            return next;
          }
          m_skipped.push_back(
              SkippedLog{QStringLiteral("%1 of %2 (%3)")
                             .arg(m_copies[m_next - 1].name, m_computer, m_copies[m_next - 1].path),
                         next.error()});
        }
        // The keys join m_seen only now that the copy is finished. This also happens when it
        // failed midway, so the records it did give are not given again by the next copy.
        for (const Key& key : m_current) {
          m_seen.insert(key);
        }
        m_current.clear();
        // The cursor goes before the service that made it.
        m_cursor.reset();
        m_service.reset();
        continue;
      }
      const EventObject& event = *next.value();
      const Key key = KeyOf(event);
      // Only copies read earlier are looked up. If the first holds records 1 to 100 and the second
      // the same log's 51 to 150, the second gives 101 to 150 and m_dropped ends at 50.
      if (m_seen.count(key)) {
        ++m_dropped;
        continue;
      }
      // Held apart from m_seen, so two events with an equal key inside one copy are both given;
      // only a repeat in a later copy is dropped.
      m_current.push_back(key);
      return next;
    }
  }

  std::optional<double> Progress() const override {
    // m_next is already past the open copy, so m_next - 1 copies are finished. With four copies
    // and the second half read, this gives (1 + 0.5) / 4 = 0.375; between the second and the
    // third, with no cursor open, (1 + 1) / 4 = 0.5.
    const double done = double(m_next == 0 ? 0 : m_next - 1);
    const double within = m_cursor ? m_cursor->Progress().value_or(0.0) : (m_next ? 1.0 : 0.0);
    return std::min(1.0, (done + within) / double(m_copies.size()));
  }
  QStringList TakeWarnings() override {
    if (m_cursor) {
      m_warnings += m_cursor->TakeWarnings();
    }
    return std::exchange(m_warnings, {});
  }
  QStringList TakeNotes() override { return std::exchange(m_notes, {}); }
  std::vector<SkippedLog> TakeSkippedLogs() override { return std::exchange(m_skipped, {}); }
  void Interrupt() override {
    if (m_cursor) {
      m_cursor->Interrupt();
    }
  }

 private:
  // Record numbers alone do not identify an event, as a cleared log numbers its records from 1
  // again; the time and the computer tell such records apart. The texts are kept as one hash, so a
  // key stays small however many records are read.
  struct Key {
    qint64 record = 0;
    size_t rest = 0;  // the time's and the computer's text, hashed
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return size_t(key.record) * 0x9E3779B97F4A7C15ull ^ key.rest;
    }
  };

  Key KeyOf(const EventObject& event) const {
    // One scratch value serves the three reads, so what each read gives is turned into a number
    // before the next one starts.
    Value scratch;
    Key key;
    key.record = ReadProperty(event, Property::RecordNumber, scratch).integer();
    const size_t time = qHash(ReadProperty(event, Property::TimeGenerated, scratch).text());
    const size_t computer = qHash(ReadProperty(event, Property::ComputerName, scratch).text());
    key.rest = time * 31 + computer;
    return key;
  }

  // Called when the last copy has ended, as only then is the count complete. It is set back to 0
  // so that a further Next() after the end does not add the note twice.
  void FinishDropped() {
    if (m_dropped > 0) {
      m_notes.append((m_dropped == 1
                          ? QStringLiteral("1 event of the %2 log of %3 was also in another copy "
                                           "of that log and is listed once.")
                          : QStringLiteral("%1 events of the %2 log of %3 were also in another "
                                           "copy of that log and are listed once.")
                                .arg(m_dropped))
                         .arg(m_copies.front().name, m_computer));
      m_dropped = 0;
    }
  }

  // Shared, because copies are opened while the walk is under way and the backend must still exist
  // then, even if the CaseService is gone.
  std::shared_ptr<const evtx::EvtxBackend> m_evtx;
  std::vector<CaseLog> m_copies;
  QString m_place;
  QString m_computer;
  QString m_queryText;
  size_t m_next = 0;
  std::unique_ptr<EventService> m_service;
  std::unique_ptr<EventCursor> m_cursor;
  std::unordered_set<Key, KeyHash> m_seen;
  std::vector<Key> m_current;  // of the copy being read
  quint64 m_dropped = 0;
  size_t m_unreadable = 0;
  std::vector<SkippedLog> m_skipped;
  QStringList m_warnings;
  QStringList m_notes;
};

// Walks parts one after the other, as ExecQuery does.
class ChainCursor : public EventCursor {
 public:
  explicit ChainCursor(std::vector<std::unique_ptr<EventCursor>> parts)
      : m_parts(std::move(parts)) {}
  Result<const EventObject*> Next() override {
    while (m_index < m_parts.size()) {
      Result<const EventObject*> next = m_parts[m_index]->Next();
      // An error is returned without moving on. Stepping over a failure is left to the parts: a
      // CasePart turns one into a plain end when another unit may still be read.
      if (!next || next.value()) {
        return next;
      }
      // What the part still has to tell is gathered before m_index moves on, because the Take
      // methods below ask only the current part. The hand-over to the next part has to come before
      // the move too.
      Collect(*m_parts[m_index]);
      if (m_index + 1 < m_parts.size()) {
        m_parts[m_index]->HandOn(*m_parts[m_index + 1]);
      }
      ++m_index;
    }
    return static_cast<const EventObject*>(nullptr);
  }
  std::optional<double> Progress() const override {
    if (m_parts.empty()) {
      return std::nullopt;
    }
    // Parts weigh the same whatever their size. With five parts and the third half read, this is
    // (2 + 0.5) / 5 = 0.5; after the last, m_index equals the number of parts and it is 1.
    const double within =
        m_index < m_parts.size() ? m_parts[m_index]->Progress().value_or(0.0) : 0.0;
    return std::min(1.0, (double(m_index) + within) / double(m_parts.size()));
  }
  QStringList TakeWarnings() override {
    if (m_index < m_parts.size()) {
      m_warnings += m_parts[m_index]->TakeWarnings();
    }
    return std::exchange(m_warnings, {});
  }
  QStringList TakeNotes() override {
    if (m_index < m_parts.size()) {
      m_notes += m_parts[m_index]->TakeNotes();
    }
    return std::exchange(m_notes, {});
  }
  std::vector<SkippedLog> TakeSkippedLogs() override {
    if (m_index < m_parts.size()) {
      std::vector<SkippedLog> more = m_parts[m_index]->TakeSkippedLogs();
      m_skipped.insert(m_skipped.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
    }
    return std::exchange(m_skipped, {});
  }
  // The first part speaks for the whole chain, as ExecQueryParts puts the case's absent logs there
  // and empties the lists of the others.
  QStringList AbsentLogs() const override {
    return m_parts.empty() ? QStringList() : m_parts.front()->AbsentLogs();
  }
  void Interrupt() override {
    for (const auto& part : m_parts) {
      part->Interrupt();
    }
  }

 private:
  void Collect(EventCursor& part) {
    m_warnings += part.TakeWarnings();
    m_notes += part.TakeNotes();
    std::vector<SkippedLog> more = part.TakeSkippedLogs();
    m_skipped.insert(m_skipped.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
  }

  std::vector<std::unique_ptr<EventCursor>> m_parts;
  size_t m_index = 0;
  QStringList m_warnings;
  QStringList m_notes;
  std::vector<SkippedLog> m_skipped;
};

}  // namespace

CaseService::CaseService(CaseFolder folder, std::shared_ptr<const evtx::EvtxBackend> evtx,
                         std::shared_ptr<Backend> journal)
    : m_folder(std::move(folder)), m_evtx(std::move(evtx)), m_journal(std::move(journal)) {}

// A single part is given as it is; several are walked in the order of the computers. The list is
// not empty, as ExecQueryParts puts in a failing or an empty cursor when there is nothing to read.
std::unique_ptr<EventCursor> CaseService::ExecQuery(const QString& queryText, int flags) {
  std::vector<std::unique_ptr<EventCursor>> parts = ExecQueryParts(queryText, flags);
  if (parts.size() == 1) {
    return std::move(parts.front());
  }
  return std::make_unique<ChainCursor>(std::move(parts));
}

std::vector<std::unique_ptr<EventCursor>> CaseService::ExecQueryParts(const QString& queryText,
                                                                      int flags) {
  std::vector<std::unique_ptr<EventCursor>> parts;
  Result<wql::Query> parsed = wql::Query::Parse(queryText);
  if (!parsed) {
    parts.push_back(std::make_unique<FailingCursor>(parsed.error()));
    return parts;
  }
  const wql::Query& query = parsed.value();
  if (query.eventClass() == EventClass::NTEventlogFile) {
    // The query is moved out of parsed here, and the reference above refers to what was moved
    // from, so this branch must return without using it again.
    parts.push_back(std::make_unique<LogListCursor>(
        m_folder, std::make_unique<wql::Query>(std::move(parsed).value())));
    return parts;
  }

  // What each computer reads: its logs the query may hold events of, one file per log, and
  // the logs it keeps in copies, each read by one walk that gives a record once.
  struct Plan {
    // Points into m_folder, whose computers stay in place while the plans are used.
    const CaseComputer* computer;
    std::vector<evtx::EvtxLog> logs;
    std::vector<std::vector<CaseLog>> copies;
  };
  std::vector<Plan> plans;
  QStringList held;  // the standard logs some computer holds
  const bool namesComputer = query.namedProperties().test(size_t(Property::ComputerName));
  for (const CaseComputer& computer : m_folder.computers) {
    Plan plan{&computer, {}, {}};
    if (!computer.journalFolder.isEmpty()) {
      // The journal reader answers for the standard logs, so none of them is absent from the case.
      // Assigning loses nothing, as the list takes only standard names.
      held = kStandardLogs;
      plans.push_back(std::move(plan));
      continue;
    }
    // The first three entries are slots for the standard logs, with an empty path until a file is
    // found. An empty path is what the checks further down take as "no file".
    for (const QString& standard : kStandardLogs) {
      plan.logs.push_back(evtx::EvtxLog{standard, QString(), 0});
    }
    for (size_t i = 0; i < computer.logs.size(); ++i) {
      const CaseLog& log = computer.logs[i];
      bool first = true;
      // Looks for an earlier entry of the same name. For Security, System, security the third
      // finds the first and is passed over, having been gathered with it.
      for (size_t j = 0; j < i; ++j) {
        first = first && !SameName(computer.logs[j].name, log.name);
      }
      if (!first) {
        continue;  // a copy, read with the first
      }
      std::vector<CaseLog> copies;
      // Gathers the files of this name that the query may need. If two copies exist and one is
      // ruled out, the other is read as a plain log, without the cost of comparing records.
      for (const CaseLog& other : computer.logs) {
        if (SameName(other.name, log.name) && MayHoldEventsOf(other, query)) {
          copies.push_back(other);
        }
      }
      if (copies.empty() || !query.MayMatchLog(log.name)) {
        continue;
      }
      const auto standard =
          std::find_if(plan.logs.begin(), plan.logs.begin() + 3,
                       [&](const evtx::EvtxLog& s) { return SameName(s.name, log.name); });
      if (standard != plan.logs.begin() + 3) {
        held.append(standard->name);
      }
      // Copies are kept out of plan.logs, so a standard log read this way leaves its slot without
      // a path.
      if (copies.size() > 1) {
        plan.copies.push_back(std::move(copies));
        continue;
      }
      // A query on computers learns once whether the log is one computer's alone; then its
      // condition on the computer is settled for the whole log.
      const QString only = namesComputer && !copies.front().sampledComputer.isEmpty()
                               ? OnlyComputerOf(copies.front())
                               : QString();
      const evtx::EvtxLog file{log.name, copies.front().path, copies.front().size, only};
      // A standard log fills its slot under the slot's own spelling, and another log goes to the
      // end. The push_back may move the entries, so the iterator must not be used after it.
      if (standard != plan.logs.begin() + 3) {
        *standard = evtx::EvtxLog{standard->name, file.path, file.size, only};
      } else {
        plan.logs.push_back(file);
      }
    }
    // A computer with nothing to read for this query gets no plan, and so no part and no unit.
    const bool anyFile =
        std::any_of(plan.logs.begin(), plan.logs.end(),
                    [](const evtx::EvtxLog& log) { return !log.path.isEmpty(); }) ||
        !plan.copies.empty();
    if (anyFile) {
      plans.push_back(std::move(plan));
    }
  }
  QStringList absent;
  for (const QString& standard : kStandardLogs) {
    if (query.MayMatchLog(standard) && !held.contains(standard, Qt::CaseInsensitive)) {
      absent.append(standard);
    }
  }

  // A unit is what can fail as a whole: a journal folder, a computer's plain logs together, or one
  // log kept in copies. A computer with plain logs and two logs in copies makes 1 + 2 = 3. The sum
  // must match the parts built below: too high, and even the last failure is stepped over, leaving
  // an empty result with no error.
  size_t units = 0;
  for (const Plan& plan : plans) {
    units += (plan.computer->journalFolder.isEmpty() ? 0 : 1) + plan.copies.size() +
             (std::any_of(plan.logs.begin(), plan.logs.end(),
                          [](const evtx::EvtxLog& log) { return !log.path.isEmpty(); })
                  ? 1
                  : 0);
  }
  const auto failed = std::make_shared<FailedUnits>(units);
  // Wraps the parts a service gives. Each holds the service, so it lives as long as the last of
  // its parts.
  const auto addParts = [&](std::shared_ptr<EventService> service, const QString& computer) {
    for (std::unique_ptr<EventCursor>& part : service->ExecQueryParts(queryText, flags)) {
      parts.push_back(std::make_unique<CasePart>(service, std::move(part), computer, failed));
    }
  };
  for (const Plan& plan : plans) {
    const CaseComputer& computer = *plan.computer;
    if (!computer.journalFolder.isEmpty()) {
      Moniker moniker;
      // The journal backend is given the folder in the moniker's computer field.
      moniker.computer = computer.journalFolder;
      Result<std::unique_ptr<EventService>> service = m_journal->Connect(moniker);
      if (service) {
        addParts(std::shared_ptr<EventService>(std::move(service).value()), computer.name);
      } else {
        // A failed connection becomes a part that fails on reading, so it is counted like any
        // other failure and the other computers are still read.
        parts.push_back(std::make_unique<CasePart>(
            nullptr, std::make_unique<FailingCursor>(service.error()), computer.name, failed));
      }
      continue;
    }
    if (std::any_of(plan.logs.begin(), plan.logs.end(),
                    [](const evtx::EvtxLog& log) { return !log.path.isEmpty(); })) {
      addParts(std::shared_ptr<EventService>(m_evtx->ConnectLogs(plan.logs, computer.place)),
               computer.name);
    }
    for (const std::vector<CaseLog>& copies : plan.copies) {
      parts.push_back(std::make_unique<CasePart>(
          nullptr,
          std::make_unique<CopiesCursor>(m_evtx, copies, computer.place, computer.name, queryText),
          computer.name, failed));
    }
  }
  // Nothing is left to read, so the warnings from searching the case travel with an empty cursor
  // instead of a first part.
  if (parts.empty()) {
    parts.push_back(std::make_unique<EmptyCursor>(absent, m_folder.warnings));
    return parts;
  }
  // The cast holds because the loops above add only CasePart objects and the other cursors are
  // returned earlier. A new kind of part must be wrapped in one as well. The warnings go to one
  // part only, so they are shown once.
  static_cast<CasePart&>(*parts.front()).SetNotes(m_folder.warnings);
  // Each computer's own reader said which of its logs it lacks; the case lacks only those no
  // computer holds.
  for (size_t i = 0; i < parts.size(); ++i) {
    static_cast<CasePart&>(*parts[i]).SetAbsentLogs(i == 0 ? absent : QStringList());
  }
  return parts;
}

}  // namespace corvane::cases
