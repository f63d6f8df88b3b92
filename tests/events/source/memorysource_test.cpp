// The cursor contract through the in-memory backend: clean end, failure part-way, rejected
// query on first read, log listing.
#include "events/source/memorysource.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Sets nothing but the log name and the record number. The number is what Drain collects, so it is
// how the tests tell events apart. Set returns the event, which allows the chained calls.
MemoryEvent Event(const char* log, qint64 number) {
  MemoryEvent e;
  e.Set(Property::Logfile, QString::fromLatin1(log)).Set(Property::RecordNumber, number);
  return e;
}

// The logs are interleaved, so a query for Application has to step over record 2 to give 1 and 3.
// ListsItsLogs relies on this order too: the logs are expected in the order in which they first
// appear.
std::shared_ptr<MemoryBackend> Backend3() {
  auto backend = std::make_shared<MemoryBackend>();
  MemoryComputer pc1;
  pc1.events = {Event("Application", 1), Event("System", 2), Event("Application", 3),
                Event("Security", 4)};
  backend->SetComputer(QStringLiteral("pc1"), std::move(pc1));
  return backend;
}

// gtest's ASSERT macros need a function returning void, so a refused connection is recorded with
// EXPECT and the caller gets a null service.
std::unique_ptr<EventService> Connect(MemoryBackend& backend, const char* computer) {
  auto service =
      backend.Connect(Moniker{QString::fromLatin1(computer), QStringLiteral("root\\cimv2")});
  EXPECT_TRUE(service.ok());
  return service.ok() ? std::move(service).value() : nullptr;
}

// Next has three outcomes: an event, a null pointer at the end, and a failed result. Numbers read
// before a failure are still returned, and `error` is written only on failure, so an optional that
// stays empty proves a clean end.
std::vector<qint64> Drain(EventCursor& cursor, std::optional<Error>* error = nullptr) {
  std::vector<qint64> numbers;
  for (;;) {
    Result<const EventObject*> next = cursor.Next();
    if (!next.ok()) {
      if (error) *error = next.error();
      return numbers;
    }
    if (!next.value()) return numbers;
    numbers.push_back(next.value()->Get(Property::RecordNumber).integer());
  }
}

TEST(MemorySource, QueryAndCleanEnd) {
  auto backend = Backend3();
  auto service = Connect(*backend, "PC1");  // host names ignore letter case
  auto cursor = service->ExecQuery(
      QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Application'"));
  std::optional<Error> error;
  EXPECT_EQ(Drain(*cursor, &error), (std::vector<qint64>{1, 3}));
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(cursor->Next().value(), nullptr) << "the end stays the end";
}

TEST(MemorySource, FailuresAreKeptApartFromTheEnd) {
  auto backend = Backend3();
  // With failAfter at 2, the walk hands out records 1 and 2 and the third read reports this error
  // instead of record 3.
  backend->computer(QStringLiteral("pc1"))->enumerationError =
      Error{ErrorCode::DamagedData, QStringLiteral("chunk 3 is damaged")};
  backend->computer(QStringLiteral("pc1"))->failAfter = 2;
  // The service is a temporary that is destroyed at the end of this statement, so the cursor has
  // to stay usable without it.
  auto cursor =
      Connect(*backend, "pc1")->ExecQuery(QStringLiteral("select * from win32_ntlogevent"));
  std::optional<Error> error;
  EXPECT_EQ(Drain(*cursor, &error), (std::vector<qint64>{1, 2}));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, ErrorCode::DamagedData);
  EXPECT_FALSE(cursor->Next().ok()) << "a failed walk stays failed";

  // Unlike the enumeration error above, this one comes out of Connect itself, before there is a
  // service or a cursor.
  backend->computer(QStringLiteral("pc1"))->connectError =
      Error{ErrorCode::AccessDenied, QStringLiteral("Access is denied.")};
  auto refused = backend->Connect(Moniker{QStringLiteral("pc1"), QStringLiteral("root\\cimv2")});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::AccessDenied);

  auto unknown =
      backend->Connect(Moniker{QStringLiteral("nowhere"), QStringLiteral("root\\cimv2")});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().code, ErrorCode::Unreachable);
}

TEST(MemorySource, RejectedQueryFailsOnFirstRead) {
  auto backend = Backend3();
  // The condition breaks off after the equals sign. ExecQuery still returns a cursor, and the
  // parse error arrives with the first Next.
  auto cursor = Connect(*backend, "pc1")
                    ->ExecQuery(QStringLiteral("Select * from Win32_NTLogEvent Where Logfile="));
  Result<const EventObject*> first = cursor->Next();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().code, ErrorCode::InvalidQuery);
}

TEST(MemorySource, ListsItsLogs) {
  auto backend = Backend3();
  auto cursor =
      Connect(*backend, "pc1")->ExecQuery(QStringLiteral("Select * from Win32_NTEventlogFile"));
  QStringList names;
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    // Stops the test on a failed read, since the lines below may take the value only of a
    // successful result.
    ASSERT_TRUE(next.ok());
    if (!next.value()) break;
    EXPECT_EQ(next.value()->eventClass(), EventClass::NTEventlogFile);
    names << next.value()->Get(u"logfilename").text();
  }
  // Four events give three names: Application holds records 1 and 3 but is listed once.
  EXPECT_EQ(names, (QStringList{QStringLiteral("Application"), QStringLiteral("System"),
                                QStringLiteral("Security")}));
}

}  // namespace
}  // namespace corvane
