// One load through the memory backend: date window, failures, cancel and the log list.
#include "events/loader.h"

#include "events/logselection.h"
#include "events/recordtext.h"
#include "events/source/backends.h"
#include "events/source/evtx/evtxbackend.h"
#include "support/blockingsource.h"
#include "support/eventfixtures.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;

// Fixture that runs a load on the calling thread against a memory backend filled by each test.
// Tests put a MemoryComputer under a name or path and load it with a request naming the same one;
// those that must cancel build their own LoadJob instead of using Run.
class LoaderTest : public ::testing::Test {
 protected:
  // One backend serves both kinds, so "." and a path such as "/logs" are answered from the same
  // set of computers. No other kind is registered, which the remote host case relies on.
  LoaderTest() : m_backend(std::make_shared<MemoryBackend>()) {
    m_resolver.SetBackend(ComputerKind::Local, m_backend);
    m_resolver.SetBackend(ComputerKind::Path, m_backend);
  }
  // Moves the outcome out, since the job that holds it ends with this call.
  LoadOutcome Run(LoadRequest request) {
    LoadJob job(m_resolver, std::move(request));
    job.Run();
    return std::move(job.outcome());
  }
  // The query selects the Application log only; events of other logs are not listed unless a test
  // changes the request.
  static LoadRequest Application(const QString& computer = QStringLiteral(".")) {
    LoadRequest request;
    request.monikerText = PlainMoniker(computer);
    request.queryText = LogQuery(1, {});
    return request;
  }

  // Shared with the resolver, so a test can change the computers after the constructor has
  // registered the backend.
  std::shared_ptr<MemoryBackend> m_backend;
  SourceResolver m_resolver;
};

TEST_F(LoaderTest, DateWindowComparesTheRawText) {
  MemoryComputer computer;
  int number = 0;
  // The window is compared as text, and a longer text sorts after its own prefix. Event 1 is
  // "20240105000000" plus a fraction, so it is not below the start and stays. Event 2 is
  // "20240105235959" plus a fraction, so it lies above the end and drops out. Event 3 is a day
  // early, event 4 is inside.
  for (const char* time : {"20240105000000.000000-000", "20240105235959.000000-000",
                           "20240104235959.000000-000", "20240105120000.000000-000"}) {
    computer.events.push_back(MakeEvent(EventSpec{++number, "Application", "error", "S", 1, time}));
  }
  m_backend->SetComputer(".", computer);
  LoadRequest request = Application();
  request.dateFilterOn = true;
  request.dateFilterStart = QStringLiteral("20240105000000");
  request.dateFilterEnd = QStringLiteral("20240105235959");
  const LoadOutcome outcome = Run(request);
  ASSERT_FALSE(outcome.error);
  ASSERT_EQ(outcome.store->size(), 2u);
  EXPECT_EQ(outcome.store->RecordNumberOf(StoreIndex{0}).value, 1);
  EXPECT_EQ(outcome.store->RecordNumberOf(StoreIndex{1}).value, 4);
  // Counts events before the date window is applied: four read, two kept.
  EXPECT_EQ(outcome.eventsRead, 4u);
}

TEST_F(LoaderTest, FailuresKeepTheRowsReadAndSayWhy) {
  MemoryComputer computer;
  for (int i = 1; i <= 5; ++i) computer.events.push_back(MakeEvent(EventSpec{i}));
  computer.enumerationError = Error{ErrorCode::DamagedData, QStringLiteral("The file is damaged.")};
  // The source gives two of the five events and then the error; both must reach the outcome, the
  // rows and the reason.
  computer.failAfter = 2;
  m_backend->SetComputer(".", computer);
  LoadOutcome outcome = Run(Application());
  EXPECT_EQ(outcome.store->size(), 2u);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, ErrorCode::DamagedData);

  outcome = Run(Application(QStringLiteral("/no/such/folder")));
  // The store exists even when nothing could be opened, so callers may ask its size after a
  // failure.
  EXPECT_EQ(outcome.store->size(), 0u);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, ErrorCode::Unreachable);

  // A remote host has no backend in this build.
  outcome = Run(Application(QStringLiteral("server1")));
  ASSERT_TRUE(outcome.error);
  EXPECT_FALSE(outcome.error->message.isEmpty());
}

TEST_F(LoaderTest, CancelStopsAndKeepsWhatWasRead) {
  MemoryComputer computer;
  for (int i = 1; i <= 3; ++i) computer.events.push_back(MakeEvent(EventSpec{i}));
  m_backend->SetComputer(".", computer);
  // Covers the single walk (0) and the read in parts (1), which must treat a cancel alike.
  for (const size_t partSize : {0, 1}) {
    computer.partSize = partSize;
    m_backend->SetComputer(".", computer);
    LoadJob job(m_resolver, Application());
    // Cancelling before Run must hold: the run may not clear the request, so none of the three
    // events is listed. A cancel is reported by its own flag, not as an error.
    job.Cancel();
    job.Run();
    EXPECT_TRUE(job.outcome().cancelled);
    EXPECT_EQ(job.outcome().store->size(), 0u);
    EXPECT_FALSE(job.outcome().error);
  }
}

TEST_F(LoaderTest, CancelInterruptsAReadThatWaits) {
  auto blocking = std::make_shared<testing::BlockingBackend>(3);
  m_resolver.SetBackend(ComputerKind::Local, blocking);
  LoadJob job(m_resolver, Application());
  std::thread worker([&job] { job.Run(); });
  // Ensures the cancel arrives while the read is waiting; an earlier one would only repeat the
  // test above.
  ASSERT_TRUE(blocking->WaitUntilBlocked());
  job.Cancel();
  worker.join();  // without the interrupt the read would wait for ever
  EXPECT_GE(blocking->interrupts(), 1);
  EXPECT_TRUE(job.outcome().cancelled);
  EXPECT_FALSE(job.outcome().error);
  // The three events delivered before the wait are kept. The outcome is read only after the join,
  // when the worker no longer writes to it.
  EXPECT_EQ(job.outcome().store->size(), 3u);
}

// A result the source splits into parts is read on several threads; the load must give what
// one walk gives: the same store, the same count, and on a failure in a middle part the rows
// before it and its error.
TEST_F(LoaderTest, PartsReadAtOnceGiveWhatOneWalkGives) {
  MemoryComputer computer;
  const char* logs[] = {"Application", "Security", "System"};
  for (int i = 0; i < 300; ++i) {
    // The values repeat on different cycles, so parts meet the same texts and numbers
    // independently. Events 1 and 112, for example, are both record 2 of Security, yet both must
    // stay as separate rows.
    MemoryEvent e = MakeEvent(
        EventSpec{i % 37 + 1, logs[i % 3], i % 5 ? "information" : "error",
                  QStringLiteral("Source%1").arg(i / 40 + i % 3), 1000 + i,
                  QStringLiteral("202401%1093015.000000-000").arg(i % 28 + 1, 2, 10, QChar(u'0')),
                  QStringLiteral("Message %1 \u00e9").arg(i)});
    // Record numbers that are not numbers, and below messages outside Latin-1, make the merged
    // store keep unusual values as well.
    if (i % 17 == 0) e.Set(Property::RecordNumber, QStringLiteral("r%1").arg(i % 4));
    if (i % 23 == 0) e.Set(Property::Message, QStringLiteral("\u4e2d %1").arg(i));
    computer.events.push_back(e);
  }
  LoadRequest all = Application();
  all.queryText = LogQuery(4, {});
  LoadRequest window = all;
  window.dateFilterOn = true;
  window.dateFilterStart = QStringLiteral("20240105");
  window.dateFilterEnd = QStringLiteral("20240120");
  // Three filters: the wide query, the same with a window cutting off days at both ends, and the
  // Application log alone, which only every third event belongs to.
  for (const LoadRequest& request : {all, window, Application()}) {
    for (const int failAfter : {0, 60}) {
      SCOPED_TRACE(request.queryText.toStdString() + (request.dateFilterOn ? " windowed" : "") +
                   (failAfter ? " failing" : ""));
      // 0 stands for no failure. 60 is not a multiple of the part size 7, so the failure falls
      // within a part and not on its edge.
      computer.failAfter = failAfter;
      computer.enumerationError =
          failAfter ? std::optional<Error>(Error{ErrorCode::DamagedData, QStringLiteral("damaged")})
                    : std::nullopt;
      // The undivided read is the reference; only the part size differs in the second run.
      computer.partSize = 0;
      m_backend->SetComputer(".", computer);
      const LoadOutcome whole = Run(request);
      computer.partSize = 7;
      m_backend->SetComputer(".", computer);
      const LoadOutcome parts = Run(request);
      testing::ExpectSameStore(*parts.store, *whole.store);
      EXPECT_EQ(parts.eventsRead, whole.eventsRead);
      EXPECT_EQ(parts.error.has_value(), failAfter != 0);
      EXPECT_EQ(whole.error.has_value(), failAfter != 0);
      // A failing part must end the load with its error, not pass for a cancel by the user.
      EXPECT_FALSE(parts.cancelled);
    }
  }
}

// Every log of the sample folder (damaged ones among them), loaded in parts of a few chunks
// by the real reader: the store, the warnings and the outcome of one walk of the same query.
// The folder is a heap of many computers' logs: read as one folder of logs, and as the case
// it is (each computer's logs by themselves, a copied log once).
TEST(LoaderSamples, EveryLogOfTheSampleFolderLoadsAsOneWalkReadsIt) {
  CORVANE_REQUIRE_SAMPLES(dir);
  for (const bool asCase : {false, true}) {
    SCOPED_TRACE(asCase ? "as a case" : "as one folder");
    // Builds the backend for the reading under test; the part size is a parameter so that the
    // reference walk and the loads can differ in it.
    const auto backend = [&](size_t chunksPerPart) -> std::shared_ptr<Backend> {
      if (asCase) {
        return std::make_shared<DiskBackend>(chunksPerPart);
      }
      return std::make_shared<evtx::EvtxBackend>(chunksPerPart);
    };
    const QString query = QStringLiteral("Select * from Win32_NTLogEvent");
    SourceResolver resolver = MakeDefaultResolver();
    resolver.SetBackend(ComputerKind::Path, backend(DiskBackend::kEvtxChunksPerPart));
    Result<std::unique_ptr<EventService>> service = resolver.Connect(PlainMoniker(dir));
    ASSERT_TRUE(service);
    std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(query);
    // A fixed locale keeps the expected date texts independent of the machine.
    const DateTimeFormats formats =
        DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EventStore walked;
    std::optional<Error> error;
    for (;;) {
      // Three results: an error ends the walk but keeps the rows so far, a null event is the
      // normal end, and anything else is an event. The error must be tested before value() is
      // used.
      Result<const EventObject*> next = cursor->Next();
      if (!next) {
        error = next.error();
        break;
      }
      if (next.value() == nullptr) break;
      // The store keeps a real event's message as the shape of its lines and its insertion
      // strings as pooled values: every text read back is the one the event gives.
      const StoreIndex index = walked.Append(*next.value());
      const FieldTexts expected = MakeFieldTexts(*next.value(), formats);
      // Field numbers start at 1, so the last one is kFieldCount itself.
      for (FieldId n = 1; n <= kFieldCount; ++n) {
        ASSERT_EQ(walked.FieldText(index, n, formats), expected[n])
            << "event " << index.value << ", field " << n;
      }
      ASSERT_EQ(walked.Message(index), next.value()->Get(Property::Message).text())
          << "event " << index.value;
    }
    // Taken after the walk, when all have been gathered. The order matters: the load's list is
    // compared as warnings first, then notes.
    const QStringList warnings = cursor->TakeWarnings() + cursor->TakeNotes();
    // Guards against an empty comparison: the folder must give many events and at least one
    // warning.
    ASSERT_GT(walked.size(), 1000u);
    ASSERT_FALSE(warnings.isEmpty());

    for (const size_t chunksPerPart : {3, 64}) {
      SCOPED_TRACE(chunksPerPart);
      resolver.SetBackend(ComputerKind::Path, backend(chunksPerPart));
      LoadRequest request;
      request.monikerText = PlainMoniker(dir);
      request.queryText = query;
      LoadJob job(resolver, request);
      job.Run();
      const LoadOutcome& loaded = job.outcome();
      testing::ExpectSameStore(*loaded.store, walked);
      EXPECT_EQ(loaded.warnings, warnings);
      // Only whether an error occurred is compared, not its code or text.
      EXPECT_EQ(loaded.error.has_value(), error.has_value());
      // Without a date window each event read is also stored, so the count equals the size of the
      // walked store.
      EXPECT_EQ(loaded.eventsRead, walked.size());
    }
  }
}

TEST_F(LoaderTest, TheSingleLogOfAFileIsListedInsteadOfTheQuery) {
  MemoryComputer file;
  file.events.push_back(MakeEvent(EventSpec{1, "Microsoft-Windows-Sysmon/Operational"}));
  file.events.push_back(MakeEvent(EventSpec{2, "Microsoft-Windows-Sysmon/Operational"}));
  m_backend->SetComputer("/logs/sysmon.evtx", file);
  LoadRequest request = Application(QStringLiteral("/logs/sysmon.evtx"));
  request.listLogs = true;
  // The request still asks for the Application log, which this file lacks. Since its list of logs
  // has one entry, that log is loaded instead, giving two rows where the query would give none.
  request.preferSingleLog = true;
  const LoadOutcome outcome = Run(request);
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.startedOnLog, QStringLiteral("Microsoft-Windows-Sysmon/Operational"));
  EXPECT_EQ(outcome.store->size(), 2u);
  ASSERT_TRUE(outcome.logs);
  EXPECT_EQ(outcome.logs->size(), 1);

  // A file of a standard log is listed as that log.
  MemoryComputer system;
  system.events = {MakeEvent(EventSpec{7, "System"})};
  m_backend->SetComputer("/logs/System.evtx", system);
  request = Application(QStringLiteral("/logs/System.evtx"));
  request.listLogs = true;
  request.preferSingleLog = true;
  const LoadOutcome standard = Run(request);
  EXPECT_EQ(standard.startedOnLog, QStringLiteral("System"));
  EXPECT_EQ(standard.store->size(), 1u);

  // With more than one log the query stands.
  MemoryComputer folder = file;
  // Now two logs: the two events copied from the file above and one of Application. The query
  // applies, so one row is listed and startedOnLog stays empty.
  folder.events.push_back(MakeEvent(EventSpec{3, "Application"}));
  m_backend->SetComputer("/logs", folder);
  request = Application(QStringLiteral("/logs"));
  request.listLogs = true;
  request.preferSingleLog = true;
  const LoadOutcome both = Run(request);
  EXPECT_TRUE(both.startedOnLog.isEmpty());
  EXPECT_EQ(both.store->size(), 1u);
  // Application is left out here, although the folder holds it; only the additional log is named,
  // once for its two events.
  EXPECT_EQ(OtherLogNames(*both.logs), QStringList{"Microsoft-Windows-Sysmon/Operational"});
}

}  // namespace
}  // namespace corvane
