// A path goes to the reader its files belong to; a path with neither kind of log says so.
#include "events/source/backends.h"

#include "support/evtxwriter.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane {
namespace {

using testing::AsUnprivilegedUser;
using testing::EvtxEvent;
using testing::EvtxWriter;

// Connects through the default resolver, so the tests cover the choice of reader as well as the
// reader itself.
Result<std::unique_ptr<EventService>> ConnectPath(const QString& path) {
  return MakeDefaultResolver().Connect(PlainMoniker(path));
}

// Two ways to have no log: a folder that exists but holds just a text file, and a path that
// doesn't exist. Both give NotFound with the path in the message.
TEST(DiskBackend, PathsWithoutLogsAreNamedInTheError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile other(dir.filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("not a log");
  other.close();

  for (const QString& path : {dir.path(), dir.filePath(QStringLiteral("missing"))}) {
    auto service = ConnectPath(path);
    ASSERT_FALSE(service.ok()) << path.toStdString();
    EXPECT_EQ(service.error().code, ErrorCode::NotFound);
    EXPECT_TRUE(service.error().message.contains(path)) << service.error().message.toStdString();
  }
}

TEST(DiskBackend, AFolderThatCannotBeReadSaysSoAndIsNotCalledEmpty) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Others get the right to list and enter the temporary folder. Without it the unprivileged user
  // would be stopped here, and none of the three paths below would test its own permissions.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther));
  const QString closed = dir.filePath(QStringLiteral("closed"));
  ASSERT_TRUE(QDir().mkpath(closed));
  EvtxWriter writer;
  EvtxEvent event;
  event.channel = QStringLiteral("Application");
  ASSERT_TRUE(writer.Add(event));
  ASSERT_TRUE(writer.WriteFile(closed + QStringLiteral("/Application.evtx")));
  const QString open = dir.filePath(QStringLiteral("open.evtx"));
  ASSERT_TRUE(writer.WriteFile(open));
  // Has to come after the files are written, as nothing could be created in the folder once its
  // permissions are gone.
  ASSERT_TRUE(QFile::setPermissions(closed, QFile::Permissions()));
  ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner));

  const QString inside = closed + QStringLiteral("/Application.evtx");
  // Three different refusals: a folder that can't be listed, a file that can't be reached because
  // its folder is closed, and a file that can be reached but not opened. Each must give
  // AccessDenied with its own path, not NotFound.
  for (const QString& path : {closed, inside, open}) {
    SCOPED_TRACE(path.toStdString());
    // Declared outside the block so that the result outlives the user switch. The null service is
    // a success value, so the check below would fail if the connect never replaced it.
    Result<std::unique_ptr<EventService>> service = std::unique_ptr<EventService>();
    {
      AsUnprivilegedUser user;
      if (!user.unprivileged()) {
        GTEST_SKIP() << "no user without the right to read every folder";
      }
      service = ConnectPath(path);
    }
    ASSERT_FALSE(service.ok());
    EXPECT_EQ(service.error().code, ErrorCode::AccessDenied);
    EXPECT_EQ(service.error().message,
              QStringLiteral("\"%1\" cannot be read: permission denied.").arg(path));
    EXPECT_FALSE(service.error().help.isEmpty());
  }
  // Lets the owner into the folder again; without that, an owner who isn't root couldn't empty it
  // when the temporary folder is removed.
  QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(DiskBackend, FolderOfEvtxFilesIsReadByTheEvtxReader) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EvtxWriter writer;
  EvtxEvent event;
  event.recordId = 41;
  // The values set here come back under the query's property names: recordId 41 as RecordNumber,
  // providerName as SourceName, and channel as the Logfile that the query filters on.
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
  auto cursor = service.value()->ExecQuery(
      QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Application'"));
  Result<const EventObject*> first = cursor->Next();
  ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
  // A successful Next() can still hold null, which marks the end of the results, so both layers
  // are checked before the event is used. The second call below must give that null: one event was
  // written, and one may come back.
  ASSERT_NE(first.value(), nullptr);
  EXPECT_EQ(first.value()->Get(Property::RecordNumber).integer(), 41);
  EXPECT_EQ(first.value()->Get(Property::SourceName).text(), QStringLiteral("MyService"));
  Result<const EventObject*> end = cursor->Next();
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), nullptr);
}

}  // namespace
}  // namespace corvane
