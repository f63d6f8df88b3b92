// A path goes to the reader its files belong to; a path with neither kind of log says so.
#include "events/source/backends.h"

#include "support/evtxwriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::EvtxEvent;
using testing::EvtxWriter;

// The resolver is a temporary that ends with this call, so the service handed back has to work
// without it.
Result<std::unique_ptr<EventService>> ConnectPath(const QString& path) {
  return MakeDefaultResolver().Connect(PlainMoniker(path));
}

TEST(DiskBackend, PathsWithoutLogsAreNamedInTheError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The file gives the folder some content that is no log, so the first path below differs from an
  // empty folder and the second one does not exist at all.
  QFile other(dir.filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("not a log");
  other.close();

  // Both cases must fail at connect with the same code, and the message has to repeat the path so
  // that the user sees which one was meant.
  for (const QString& path : {dir.path(), dir.filePath(QStringLiteral("missing"))}) {
    auto service = ConnectPath(path);
    ASSERT_FALSE(service.ok()) << path.toStdString();
    EXPECT_EQ(service.error().code, ErrorCode::NotFound);
    EXPECT_TRUE(service.error().message.contains(path)) << service.error().message.toStdString();
  }
}

TEST(DiskBackend, FolderOfEvtxFilesIsReadByTheEvtxReader) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EvtxWriter writer;
  EvtxEvent event;
  event.recordId = 41;
  event.providerName = QStringLiteral("MyService");
  event.eventId = 1000;
  event.channel = QStringLiteral("Application");
  event.computer = QStringLiteral("PC1");
  event.timeCreated = 133490000000000000ull;
  ASSERT_TRUE(writer.Add(event));
  QString error;
  ASSERT_TRUE(writer.WriteFile(dir.filePath(QStringLiteral("Application.evtx")), &error))
      << error.toStdString();

  auto service = ConnectPath(dir.path());
  ASSERT_TRUE(service.ok()) << service.error().message.toStdString();
  // The query text alone selects the log; ExecQuery gives back a cursor, and a failure in reading
  // comes out of its Next.
  auto cursor = service.value()->ExecQuery(
      QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Application'"));
  Result<const EventObject*> first = cursor->Next();
  ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
  // A successful result may still hold a null pointer, which marks the end, so this is checked
  // before the pointer is used.
  ASSERT_NE(first.value(), nullptr);
  EXPECT_EQ(first.value()->Get(Property::RecordNumber).integer(), 41);
  EXPECT_EQ(first.value()->Get(Property::SourceName).text(), QStringLiteral("MyService"));
  // The file holds one record. The second call must therefore succeed with a null event and not
  // report an error.
  Result<const EventObject*> end = cursor->Next();
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), nullptr);
}

}  // namespace
}  // namespace corvane
