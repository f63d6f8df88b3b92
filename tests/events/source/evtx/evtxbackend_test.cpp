// The event source of a path (folders, single files, log selection, errors). corvane-query,
// the program built on it, is tested in tests/cli/.
#include "events/source/evtx/evtxbackend.h"
#include "support/evtxwriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <unistd.h>

#include <numeric>

namespace corvane::evtx {
namespace {

using testing::EvtxDataItem;
using testing::EvtxValue;
using WrittenEvent = testing::EvtxEvent;

// Writes count events one second apart, with ids counting up from firstEventId: 3 events from 100
// are 100, 101 and 102. The event number is used as the seconds of a QTime, so count must stay
// below 60. A failed ASSERT returns from this helper only; the calling test is marked failed but
// runs on.
void WriteLog(const QString& path, const QString& channel, int count, quint16 firstEventId = 1) {
  testing::EvtxWriter writer;
  for (int i = 1; i <= count; ++i) {
    WrittenEvent e;
    e.recordId = quint64(i);
    e.timeCreated =
        testing::ToFileTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0, i), QTimeZone::utc()));
    e.providerName = QStringLiteral("Provider-") + channel;
    e.channel = channel;
    e.computer = QStringLiteral("pc");
    e.eventId = quint16(firstEventId + i - 1);
    // Odd events get level 2, which a query for Type='error' selects, and even ones level 4, which
    // it does not. Of 100, 101 and 102 such a query returns 100 and 102.
    e.level = i % 2 ? 2 : 4;
    e.data = {EvtxDataItem{QStringLiteral("Item"),
                           EvtxValue::String(QStringLiteral("v, \"%1\"").arg(i))}};
    ASSERT_TRUE(writer.Add(e));
  }
  QString error;
  ASSERT_TRUE(writer.WriteFile(path, &error)) << error.toStdString();
}

void WriteText(const QString& path, const QByteArray& text) {
  // WriteOnly empties a file that already exists, so this can also replace a log with text. The
  // destructor closes the file, so the text is on disk when the helper returns.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// Fills in the moniker by hand, so neither the parser nor the resolver takes part. The backend is
// a local that is gone on return, so the service handed back has to work without it.
Result<std::unique_ptr<EventService>> ConnectTo(const QString& path) {
  Moniker moniker;
  moniker.computer = path;
  moniker.nameSpace = QStringLiteral("root\\cimv2");
  EvtxBackend backend;
  return backend.Connect(moniker);
}

// What one or more cursors delivered, in a form that can be compared. logfiles and codes get one
// entry each per object, so the same index in both means the same event.
struct Walk {
  std::vector<QString> logfiles;
  std::vector<qint64> codes;
  QStringList warnings;
  QStringList skipped;  // the logs stepped over, and why
  std::optional<Error> error;
};

// Appends to walk and clears nothing, so several parts can be gathered into one Walk and compared
// with a single run.
void WalkInto(EventCursor& cursor, Walk* walk) {
  for (;;) {
    Result<const EventObject*> next = cursor.Next();
    if (!next) {
      walk->error = next.error();
      break;
    }
    // A successful result that holds a null pointer is the end of the events, not a failure.
    if (!next.value()) break;
    walk->logfiles.push_back(next.value()->Get(Property::Logfile).text());
    walk->codes.push_back(next.value()->Get(Property::EventCode).integer());
  }
  // Collected after the loop whichever way it ended, so a walk that failed still tells which logs
  // it stepped over before.
  walk->warnings += cursor.TakeWarnings();
  for (const SkippedLog& log : cursor.TakeSkippedLogs()) {
    walk->skipped << log.log + QStringLiteral(": ") + log.error.message;
  }
}

// The whole walk, and its parts walked in turn up to a failure.
Walk RunWqlInParts(EventService& service, const QString& query) {
  Walk walk;
  for (std::unique_ptr<EventCursor>& part : service.ExecQueryParts(query)) {
    WalkInto(*part, &walk);
    // The whole walk ends at its first error. Going on to the next part would add events that the
    // single cursor never delivers.
    if (walk.error) break;
  }
  return walk;
}

Walk RunWql(EventService& service, const QString& query) {
  Walk walk;
  // The cursor is a temporary that lives until WalkInto returns. ExecQuery itself reports no
  // error: a rejected query also yields a cursor, and its error comes out of Next().
  WalkInto(*service.ExecQuery(query), &walk);
  return walk;
}

// Each test gets a new folder with three readable logs of 3, 2 and 4 events, 9 in all. Their ids
// start at 100, 200 and 300, so an event code alone shows which log it came from.
class EvtxFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The ending is in capitals and the name in small letters, so the tests also cover finding a
    // log whatever the case of its file name.
    WriteLog(Path("application.EVTX"), QStringLiteral("Application"), 3, 100);
    WriteLog(Path("System.evtx"), QStringLiteral("System"), 2, 200);
    // "%4" in the file name takes the place of the "/" in the channel name, which a file name
    // cannot hold. Queries use the form with the slash.
    WriteLog(Path("Microsoft-Windows-Sysmon%4Operational.evtx"),
             QStringLiteral("Microsoft-Windows-Sysmon/Operational"), 4, 300);
    // Not a log: a query must reach it only when it names the Security log.
    WriteText(Path("Security.evtx"),
              "not an event log, just text that is long enough for a "
              "header...............................................");
    WriteText(Path("notes.txt"), "ignored");
  }
  QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
  QTemporaryDir m_dir;
};

TEST_F(EvtxFolder, LogfileConditionsChooseTheFilesBeforeAnyIsRead) {
  auto service = ConnectTo(m_dir.path());
  ASSERT_TRUE(service) << service.error().message.toStdString();
  // The query writes the name in small letters, while the events carry "Application" as their log.
  const Walk application =
      RunWql(*service.value(),
             QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='application'"));
  EXPECT_FALSE(application.error);
  EXPECT_EQ(application.codes, (std::vector<qint64>{100, 101, 102}));
  EXPECT_EQ(application.logfiles.front(), QStringLiteral("Application"));

  const Walk two = RunWql(*service.value(),
                          QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='System' Or "
                                         "Logfile='Microsoft-Windows-Sysmon/Operational'"));
  EXPECT_FALSE(two.error);
  EXPECT_EQ(two.codes, (std::vector<qint64>{200, 201, 300, 301, 302, 303}));
  EXPECT_EQ(two.logfiles.back(), QStringLiteral("Microsoft-Windows-Sysmon/Operational"));

  const Walk filtered =
      RunWql(*service.value(),
             QStringLiteral(
                 "Select * from Win32_NTLogEvent Where Logfile='Application' and (Type='error')"));
  EXPECT_EQ(filtered.codes, (std::vector<qint64>{100, 102}));

  // With Security the only log chosen, its failure is the error of the walk and not a log stepped
  // over.
  const Walk security = RunWql(
      *service.value(), QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'"));
  ASSERT_TRUE(security.error);
  EXPECT_EQ(security.error->code, ErrorCode::DamagedData);
  EXPECT_TRUE(security.error->message.contains(QLatin1String("not an EVTX log file")));

  const Walk rejected =
      RunWql(*service.value(), QStringLiteral("Select * from Win32_NTLogEvent Where Nonsense="));
  ASSERT_TRUE(rejected.error);
  EXPECT_EQ(rejected.error->code, ErrorCode::InvalidQuery);
}

// A result of several logs lists every readable log's events and names each log it could
// not read; only a result none of whose logs can be read fails. A log the query names that the
// folder has no file for simply has no events, and is told apart.
TEST_F(EvtxFolder, AnUnreadableLogIsSteppedOverWhileTheOthersAreRead) {
  auto service = ConnectTo(m_dir.path());
  ASSERT_TRUE(service);
  // Built the way WalkInto joins a skipped log: its name, a colon, then the message with the
  // absolute path. It is compared as a beginning, so the message may go on after it.
  const QString security = QStringLiteral("Security: The file \"%1\" is not an EVTX log file")
                               .arg(QDir(m_dir.path()).absoluteFilePath("Security.evtx"));
  struct Case {
    const char* where;
    size_t events;
    bool skipsSecurity;
    bool fails;
  };
  // With no condition all 9 events come and Security is reported. Excluding Security by name gives
  // the same 9 but reports nothing, because the file is not tried. Naming Security alone fails
  // with an empty skipped list, since the error already tells of it.
  const Case cases[] = {
      {"", 9, true, false},
      {" Where Logfile='Security' Or Logfile='System'", 2, true, false},
      {" Where Logfile<>'Security'", 9, false, false},
      {" Where Logfile='Security'", 0, false, true},
  };
  for (const Case& c : cases) {
    const QString query = QStringLiteral("Select * from Win32_NTLogEvent") + c.where;
    SCOPED_TRACE(query.toStdString());
    // Both ways of running the query must agree on events, skipped logs and failure.
    for (const Walk& walk :
         {RunWql(*service.value(), query), RunWqlInParts(*service.value(), query)}) {
      EXPECT_EQ(walk.codes.size(), c.events);
      EXPECT_EQ(walk.error.has_value(), c.fails);
      // Fatal, because the check below reads skipped[0].
      ASSERT_EQ(walk.skipped.size(), c.skipsSecurity ? 1u : 0u);
      if (c.skipsSecurity) {
        EXPECT_TRUE(walk.skipped[0].startsWith(security)) << walk.skipped[0].toStdString();
      }
    }
  }

  // No log readable: the walk fails with the last log's error, the others named before it.
  QFile::remove(Path("application.EVTX"));
  WriteText(Path("System.evtx"), "short");
  for (const QString& where :
       {QStringLiteral(" Where Logfile='Security' Or Logfile='System'"),
        QStringLiteral(" Where Logfile<>'Microsoft-Windows-Sysmon/Operational'")}) {
    const QString query = QStringLiteral("Select * from Win32_NTLogEvent") + where;
    SCOPED_TRACE(query.toStdString());
    auto again = ConnectTo(m_dir.path());
    ASSERT_TRUE(again);
    for (const Walk& walk : {RunWql(*again.value(), query), RunWqlInParts(*again.value(), query)}) {
      ASSERT_TRUE(walk.error);
      EXPECT_TRUE(walk.error->message.contains(QLatin1String("System.evtx")));
      EXPECT_EQ(walk.skipped.size(), 1u);
      EXPECT_TRUE(walk.codes.empty());
    }
  }

  // The folder now has no Application log: a query that names it says so.
  auto absent = ConnectTo(m_dir.path());
  ASSERT_TRUE(absent);
  // A file that cannot be read still counts as present: without a condition Application alone is
  // absent, although Security.evtx and System.evtx are both unreadable. The last query names a log
  // that is there, so its list is empty.
  const std::pair<const char*, QStringList> absentCases[] = {
      {" Where Logfile='Application'", {QStringLiteral("Application")}},
      {"", {QStringLiteral("Application")}},
      {" Where Logfile='Microsoft-Windows-Sysmon/Operational'", {}},
  };
  for (const auto& [where, logs] : absentCases) {
    const QString query = QStringLiteral("Select * from Win32_NTLogEvent") + where;
    SCOPED_TRACE(query.toStdString());
    // The cursor is held in a variable, unlike in RunWql, because it is asked for its absent logs
    // after the walk.
    std::unique_ptr<EventCursor> cursor = absent.value()->ExecQuery(query);
    Walk walk;
    WalkInto(*cursor, &walk);
    EXPECT_EQ(cursor->AbsentLogs(), logs);
    std::vector<std::unique_ptr<EventCursor>> parts = absent.value()->ExecQueryParts(query);
    QStringList inParts;
    for (std::unique_ptr<EventCursor>& part : parts) {
      WalkInto(*part, &walk);
      // The lists of all parts are joined before the comparison, so an absent log has to be
      // reported by exactly one part.
      inParts += part->AbsentLogs();
    }
    EXPECT_EQ(inParts, logs);
  }
}

// A result in parts, walked part by part up to the first failure, gives the whole walk: a
// large log (wrapped, its oldest chunk inside the second range, one chunk damaged) in ranges of
// chunks, the small logs after it together, a file that is no log failing where it would.
TEST(EvtxBackend, PartsWalkedInTurnGiveTheWholeWalk) {
  QTemporaryDir dir;
  testing::EvtxWriterOptions options;
  // One record a chunk makes 600 chunks out of 600 small events, enough for the log to be split
  // into ranges.
  options.maxRecordsPerChunk = 1;
  // The codes are compared as sequences, so the ranges of a wrapped file must deliver its records
  // in the same order as the single cursor does.
  options.wrapOldestChunk = 300;
  // The damaged chunk must not be reported again by the ranges that do not hold it, as the
  // warnings are compared with those of the whole walk.
  options.damage = {{testing::EvtxDamage::Kind::BadMagic, 10, 0, false}};
  testing::EvtxWriter writer(options);
  for (int i = 1; i <= 600; ++i) {
    WrittenEvent e;
    e.recordId = quint64(i);
    // addSecs carries into the minutes, which 600 events need; the last one is at 00:10:00.
    e.timeCreated =
        testing::ToFileTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(i));
    e.providerName = QStringLiteral("P");
    e.channel = QStringLiteral("Application");
    e.computer = QStringLiteral("pc");
    e.eventId = quint16(i);
    e.level = i % 2 ? 2 : 4;
    ASSERT_TRUE(writer.Add(e));
  }
  ASSERT_TRUE(writer.WriteFile(dir.filePath(QStringLiteral("Application.evtx"))));
  WriteText(dir.filePath(QStringLiteral("Security.evtx")), QByteArray(200, 'x'));
  WriteLog(dir.filePath(QStringLiteral("System.evtx")), QStringLiteral("System"), 2, 200);
  WriteLog(dir.filePath(QStringLiteral("Setup.evtx")), QStringLiteral("Setup"), 3, 300);
  auto service = ConnectTo(dir.path());
  ASSERT_TRUE(service);
  // Leaving out Security still makes three ranges and one part for the small logs. System and
  // Setup by themselves share one part. A rejected query gives one part too, which carries the
  // error, and the list of logs is not split. The first two counts depend on how many chunks go
  // into a range.
  const std::vector<std::pair<const char*, size_t>> cases = {
      {"Select * from Win32_NTLogEvent", 4},  // three ranges, then Security, System and Setup
      {"Select * from Win32_NTLogEvent Where Logfile<>'Security' and (Type='error')", 4},
      {"Select * from Win32_NTLogEvent Where Logfile='System' Or Logfile='Setup'", 1},
      {"Select * from Win32_NTLogEvent Where Nonsense=", 1},
      {"Select * from Win32_NTEventlogFile", 1}};
  for (const auto& [text, count] : cases) {
    SCOPED_TRACE(text);
    const QString query = QString::fromLatin1(text);
    std::vector<std::unique_ptr<EventCursor>> parts = service.value()->ExecQueryParts(query);
    EXPECT_EQ(parts.size(), count);
    Walk walked;
    for (std::unique_ptr<EventCursor>& part : parts) {
      WalkInto(*part, &walked);
      if (walked.error) break;
      // A part that tells its progress must stand at 1.0 once walked to the end; one that tells
      // none passes through value_or. A failed part has left the loop before this check.
      EXPECT_EQ(part->Progress().value_or(1.0), 1.0);
    }
    const Walk whole = RunWql(*service.value(), query);
    EXPECT_EQ(walked.codes, whole.codes);
    EXPECT_EQ(walked.logfiles, whole.logfiles);
    EXPECT_EQ(walked.warnings, whole.warnings);
    EXPECT_EQ(walked.skipped, whole.skipped);
    EXPECT_EQ(walked.error.has_value(), whole.error.has_value());
  }
}

// A single file is opened once at connect, to learn its channel; the first query reads that
// opened file, whichever query it is, and every later one the file as it is by then. A record
// a chunk, so that a file written again has more chunks than the one opened.
TEST(EvtxBackend, ASingleFileIsReadAsItIsWhenEachQueryStarts) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("one.evtx"));
  // Replaces the file at the same path: write(3, 10) leaves three records with the ids 10, 11 and
  // 12.
  const auto write = [&](int count, quint16 firstEventId) {
    testing::EvtxWriterOptions options;
    options.maxRecordsPerChunk = 1;
    testing::EvtxWriter writer(options);
    for (int i = 0; i < count; ++i) {
      WrittenEvent e;
      e.recordId = quint64(i + 1);
      e.channel = QStringLiteral("Setup");
      e.eventId = quint16(firstEventId + i);
      ASSERT_TRUE(writer.Add(e));
    }
    ASSERT_TRUE(writer.WriteFile(path));
  };
  // The ids that a matching write leaves, so codes(3, 10) is 10, 11, 12.
  const auto codes = [](int count, qint64 first) {
    std::vector<qint64> all(static_cast<size_t>(count));
    std::iota(all.begin(), all.end(), first);
    return all;
  };
  const QString events = QStringLiteral("Select * from Win32_NTLogEvent");
  // In the second round the log list is the first query and uses the file opened at connect, so
  // the event query after it has to open the file again and still find all its events.
  for (const bool listFirst : {false, true}) {
    SCOPED_TRACE(listFirst ? "the log list first" : "the events first");
    write(3, 10);
    auto service = ConnectTo(path);
    ASSERT_TRUE(service);
    if (listFirst) {
      // WalkInto adds an entry to logfiles for each object, so the size is the number of logs
      // listed.
      EXPECT_EQ(RunWql(*service.value(), QStringLiteral("Select * from Win32_NTEventlogFile"))
                    .logfiles.size(),
                1u);
    }
    const Walk first = RunWql(*service.value(), events);
    EXPECT_EQ(first.codes, codes(3, 10));
    EXPECT_EQ(first.logfiles.front(), QStringLiteral("Setup"));
    // The file grows from three chunks to five under the same service. A query that kept the chunk
    // count from connect could not return all of 20 to 24.
    write(5, 20);
    EXPECT_EQ(RunWql(*service.value(), events).codes, codes(5, 20));
  }

  // Split into parts, the first query also starts from the opened file.
  write(300, 1);
  auto service = ConnectTo(path);
  ASSERT_TRUE(service);
  std::vector<std::unique_ptr<EventCursor>> parts = service.value()->ExecQueryParts(events);
  // Only the fact of a split matters here, not the number of parts, so a change of range size does
  // not break this test.
  EXPECT_GT(parts.size(), 1u);
  Walk walked;
  for (std::unique_ptr<EventCursor>& part : parts) WalkInto(*part, &walked);
  EXPECT_EQ(walked.codes, codes(300, 1));
  // The parts were the first query, so this one reads the file anew; nothing was written in
  // between and the codes are the same.
  EXPECT_EQ(RunWql(*service.value(), events).codes, codes(300, 1));
}

TEST_F(EvtxFolder, ListsItsLogsAsTheServiceDoes) {
  auto service = ConnectTo(m_dir.path());
  ASSERT_TRUE(service);
  std::unique_ptr<EventCursor> cursor =
      service.value()->ExecQuery(QStringLiteral("Select * from Win32_NTEventlogFile"));
  QStringList names;
  std::vector<qint64> sizes;
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    ASSERT_TRUE(next);
    if (!next.value()) break;
    names << next.value()->Get(Property::LogfileName).text();
    sizes.push_back(next.value()->Get(Property::FileSize).integer());
  }
  // Application, Security and System come before the Sysmon log, so this is not plain alphabetical
  // order. Security is listed though its content is no log, and notes.txt is left out.
  EXPECT_EQ(names, (QStringList{QStringLiteral("Application"), QStringLiteral("Security"),
                                QStringLiteral("System"),
                                QStringLiteral("Microsoft-Windows-Sysmon/Operational")}));
  // Fatal, because the lines below index into sizes.
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], QFileInfo(Path("application.EVTX")).size());
  EXPECT_GT(sizes[3], 4096);
}

TEST(EvtxBackend, WhatAPathNames) {
  QTemporaryDir dir;
  // The file name says nothing of the channel, so the log name that the query below uses can only
  // come from the content.
  const QString single = dir.filePath(QStringLiteral("exported.evtx"));
  WriteLog(single, QStringLiteral("Microsoft-Windows-Sysmon/Operational"), 2);
  // One file: a computer with one log named by its channel.
  auto service = ConnectTo(single);
  ASSERT_TRUE(service);
  const Walk walk = RunWql(
      *service.value(),
      QStringLiteral(
          "Select * from Win32_NTLogEvent Where Logfile='Microsoft-Windows-Sysmon/Operational'"));
  EXPECT_EQ(walk.codes.size(), 2u);
  EXPECT_EQ(walk.logfiles.front(), QStringLiteral("Microsoft-Windows-Sysmon/Operational"));
  EXPECT_TRUE(IsEvtxComputer(single));
  EXPECT_TRUE(IsEvtxComputer(dir.path()));

  const QString others = dir.filePath(QStringLiteral("others"));
  ASSERT_TRUE(QDir().mkpath(others));
  // An empty folder is not an EVTX computer; the .evtx file written next makes it one.
  EXPECT_FALSE(IsEvtxComputer(others));
  WriteLog(others + QStringLiteral("/Setup.evtx"), QStringLiteral("Setup"), 1);
  EXPECT_TRUE(IsEvtxComputer(others));
  // IsEvtxComputer accepts a folder on looser terms than Connect. Setup.evtx alone satisfies the
  // first but not the second, although Setup is read when it lies beside Application and System,
  // as in the test of parts above.
  auto none = ConnectTo(others);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ErrorCode::NotFound);
  EXPECT_TRUE(none.error().message.contains(QLatin1String("none of the logs")));

  auto missing = ConnectTo(dir.filePath(QStringLiteral("absent")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
  EXPECT_FALSE(IsEvtxComputer(dir.filePath(QStringLiteral("absent"))));

  const QString text = dir.filePath(QStringLiteral("text.evtx"));
  WriteText(text, "hello");
  // A single file is opened at connect, so its damage is reported here already. In a folder, the
  // same fault shows up only when a query walks that log.
  auto notEvtx = ConnectTo(text);
  ASSERT_FALSE(notEvtx);
  EXPECT_EQ(notEvtx.error().code, ErrorCode::DamagedData);

  // Root can read a file whatever its permission bits, so the refusal can be tested only as
  // another user. It comes last because it leaves the file unreadable; the folder can still be
  // deleted, since that takes rights on the folder and not on the file.
  if (geteuid() != 0) {
    QFile::setPermissions(single, QFileDevice::Permissions());
    auto denied = ConnectTo(single);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().code, ErrorCode::AccessDenied);
  }
}

}  // namespace
}  // namespace corvane::evtx
