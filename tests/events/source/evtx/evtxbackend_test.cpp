// The event source of a path (folders, single files, log selection, errors) and the
// corvane-query program built on it.
#include "events/source/evtx/evtxbackend.h"
#include "support/evtxwriter.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <unistd.h>

namespace corvane::evtx {
namespace {

using testing::EvtxDataItem;
using testing::EvtxValue;
using WrittenEvent = testing::EvtxEvent;

void WriteLog(const QString& path, const QString& channel, int count, quint16 firstEventId = 1) {
  testing::EvtxWriter writer;
  for (int i = 1; i <= count; ++i) {
    WrittenEvent e;
    e.recordId = quint64(i);
    e.timeCreated = testing::ToFileTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0, i), QTimeZone::utc()));
    e.providerName = QStringLiteral("Provider-") + channel;
    e.channel = channel;
    e.computer = QStringLiteral("pc");
    e.eventId = quint16(firstEventId + i - 1);
    e.level = i % 2 ? 2 : 4;
    e.data = {EvtxDataItem{QStringLiteral("Item"), EvtxValue::String(QStringLiteral("v, \"%1\"").arg(i))}};
    ASSERT_TRUE(writer.Add(e));
  }
  QString error;
  ASSERT_TRUE(writer.WriteFile(path, &error)) << error.toStdString();
}

void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

Result<std::unique_ptr<EventService>> ConnectTo(const QString& path) {
  Moniker moniker;
  moniker.computer = path;
  moniker.nameSpace = QStringLiteral("root\\cimv2");
  EvtxBackend backend;
  return backend.Connect(moniker);
}

struct Walk {
  std::vector<QString> logfiles;
  std::vector<qint64> codes;
  QStringList warnings;
  std::optional<Error> error;
};

void WalkInto(EventCursor& cursor, Walk* walk) {
  for (;;) {
    Result<const EventObject*> next = cursor.Next();
    if (!next) {
      walk->error = next.error();
      break;
    }
    if (!next.value()) break;
    walk->logfiles.push_back(next.value()->Get(Property::Logfile).text());
    walk->codes.push_back(next.value()->Get(Property::EventCode).integer());
  }
  walk->warnings += cursor.TakeWarnings();
}

Walk RunWql(EventService& service, const QString& query) {
  Walk walk;
  WalkInto(*service.ExecQuery(query), &walk);
  return walk;
}

class EvtxFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    WriteLog(Path("application.EVTX"), QStringLiteral("Application"), 3, 100);
    WriteLog(Path("System.evtx"), QStringLiteral("System"), 2, 200);
    WriteLog(Path("Microsoft-Windows-Sysmon%4Operational.evtx"), QStringLiteral("Microsoft-Windows-Sysmon/Operational"), 4, 300);
    // Not a log: a query must reach it only when it names the Security log.
    WriteText(Path("Security.evtx"), "not an event log, just text that is long enough for a header...............................................");
    WriteText(Path("notes.txt"), "ignored");
  }
  QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
  QTemporaryDir m_dir;
};

TEST_F(EvtxFolder, LogfileConditionsChooseTheFilesBeforeAnyIsRead) {
  auto service = ConnectTo(m_dir.path());
  ASSERT_TRUE(service) << service.error().message.toStdString();
  const Walk application = RunWql(*service.value(), QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='application'"));
  EXPECT_FALSE(application.error);
  EXPECT_EQ(application.codes, (std::vector<qint64>{100, 101, 102}));
  EXPECT_EQ(application.logfiles.front(), QStringLiteral("Application"));

  const Walk two = RunWql(*service.value(), QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='System' Or "
                                                       "Logfile='Microsoft-Windows-Sysmon/Operational'"));
  EXPECT_FALSE(two.error);
  EXPECT_EQ(two.codes, (std::vector<qint64>{200, 201, 300, 301, 302, 303}));
  EXPECT_EQ(two.logfiles.back(), QStringLiteral("Microsoft-Windows-Sysmon/Operational"));

  const Walk filtered = RunWql(*service.value(), QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Application' and (Type='error')"));
  EXPECT_EQ(filtered.codes, (std::vector<qint64>{100, 102}));

  const Walk security = RunWql(*service.value(), QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'"));
  ASSERT_TRUE(security.error);
  EXPECT_EQ(security.error->code, ErrorCode::DamagedData);
  EXPECT_TRUE(security.error->message.contains(QLatin1String("not an EVTX log file")));

  const Walk rejected = RunWql(*service.value(), QStringLiteral("Select * from Win32_NTLogEvent Where Nonsense="));
  ASSERT_TRUE(rejected.error);
  EXPECT_EQ(rejected.error->code, ErrorCode::InvalidQuery);
}

// A result in parts, walked part by part up to the first failure, gives the whole walk: a
// large log (wrapped, its oldest chunk inside the second range, one chunk damaged) in ranges of
// chunks, the small logs after it together, a file that is no log failing where it would.
TEST(EvtxBackend, PartsWalkedInTurnGiveTheWholeWalk) {
  QTemporaryDir dir;
  testing::EvtxWriterOptions options;
  options.maxRecordsPerChunk = 1;
  options.wrapOldestChunk = 300;
  options.damage = {{testing::EvtxDamage::Kind::BadMagic, 10, 0, false}};
  testing::EvtxWriter writer(options);
  for (int i = 1; i <= 600; ++i) {
    WrittenEvent e;
    e.recordId = quint64(i);
    e.timeCreated = testing::ToFileTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(i));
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
      EXPECT_EQ(part->Progress().value_or(1.0), 1.0);
    }
    const Walk whole = RunWql(*service.value(), query);
    EXPECT_EQ(walked.codes, whole.codes);
    EXPECT_EQ(walked.logfiles, whole.logfiles);
    EXPECT_EQ(walked.warnings, whole.warnings);
    EXPECT_EQ(walked.error.has_value(), whole.error.has_value());
  }
}

TEST_F(EvtxFolder, ListsItsLogsAsTheServiceDoes) {
  auto service = ConnectTo(m_dir.path());
  ASSERT_TRUE(service);
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(QStringLiteral("Select * from Win32_NTEventlogFile"));
  QStringList names;
  std::vector<qint64> sizes;
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    ASSERT_TRUE(next);
    if (!next.value()) break;
    names << next.value()->Get(Property::LogfileName).text();
    sizes.push_back(next.value()->Get(Property::FileSize).integer());
  }
  EXPECT_EQ(names, (QStringList{QStringLiteral("Application"), QStringLiteral("Security"), QStringLiteral("System"),
                                QStringLiteral("Microsoft-Windows-Sysmon/Operational")}));
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], QFileInfo(Path("application.EVTX")).size());
  EXPECT_GT(sizes[3], 4096);
}

TEST(EvtxBackend, WhatAPathNames) {
  QTemporaryDir dir;
  const QString single = dir.filePath(QStringLiteral("exported.evtx"));
  WriteLog(single, QStringLiteral("Microsoft-Windows-Sysmon/Operational"), 2);
  // One file: a computer with one log named by its channel.
  auto service = ConnectTo(single);
  ASSERT_TRUE(service);
  const Walk walk = RunWql(*service.value(), QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Microsoft-Windows-Sysmon/Operational'"));
  EXPECT_EQ(walk.codes.size(), 2u);
  EXPECT_EQ(walk.logfiles.front(), QStringLiteral("Microsoft-Windows-Sysmon/Operational"));
  EXPECT_TRUE(IsEvtxComputer(single));
  EXPECT_TRUE(IsEvtxComputer(dir.path()));

  const QString others = dir.filePath(QStringLiteral("others"));
  ASSERT_TRUE(QDir().mkpath(others));
  EXPECT_FALSE(IsEvtxComputer(others));
  WriteLog(others + QStringLiteral("/Setup.evtx"), QStringLiteral("Setup"), 1);
  EXPECT_TRUE(IsEvtxComputer(others));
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
  auto notEvtx = ConnectTo(text);
  ASSERT_FALSE(notEvtx);
  EXPECT_EQ(notEvtx.error().code, ErrorCode::DamagedData);

  if (geteuid() != 0) {
    QFile::setPermissions(single, QFileDevice::Permissions());
    auto denied = ConnectTo(single);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().code, ErrorCode::AccessDenied);
  }
}

struct ProgramRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

ProgramRun RunQuery(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral(CORVANE_QUERY_PROGRAM), args);
  ProgramRun run;
  if (!process.waitForFinished(120000)) return run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

TEST_F(EvtxFolder, CorvaneQueryFormatsAndExitCodes) {
  const QString query = QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='System'");
  const ProgramRun csv = RunQuery({QStringLiteral("--computer"), m_dir.path(), query});
  ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
  const QList<QByteArray> lines = csv.out.split('\n');
  EXPECT_EQ(lines[0], QByteArray("Category,CategoryString,ComputerName,Data,EventCode,EventIdentifier,"
                                 "InsertionStrings,Logfile,Message,RecordNumber,SourceName,TimeGenerated,"
                                 "TimeWritten,Type,User\r"));
  EXPECT_TRUE(lines[1].startsWith("0,,pc,,200,200,\"v, \"\"1\"\"\",System,\"Item: v, \"\"1\"\"\",1,Provider-System,"
                                  "20240101000001.000000+000,"))
      << lines[1].toStdString();

  const ProgramRun jsonl = RunQuery({QStringLiteral("--computer"), m_dir.path(), QStringLiteral("--format"),
                                     QStringLiteral("jsonl"), query});
  ASSERT_EQ(jsonl.exitCode, 0);
  const QList<QByteArray> objects = jsonl.out.trimmed().split('\n');
  ASSERT_EQ(objects.size(), 2);
  const QJsonObject second = QJsonDocument::fromJson(objects[1]).object();
  EXPECT_EQ(second.value(u"EventCode").toInt(), 201);
  EXPECT_EQ(second.value(u"InsertionStrings").toArray().first().toString(), QStringLiteral("v, \"2\""));
  EXPECT_TRUE(second.value(u"User").isNull());
  EXPECT_EQ(second.value(u"Type").toString(), QStringLiteral("information"));

  const ProgramRun xml = RunQuery({QStringLiteral("--computer"), m_dir.path(), QStringLiteral("--format"),
                                   QStringLiteral("xml"), query});
  ASSERT_EQ(xml.exitCode, 0);
  QXmlStreamReader reader(QByteArray("<Events>") + xml.out + QByteArray("</Events>"));
  int events = 0;
  while (!reader.atEnd()) {
    reader.readNext();
    events += reader.isStartElement() && reader.name() == u"Event";
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  EXPECT_EQ(events, 2);

  const ProgramRun rejected = RunQuery({QStringLiteral("--computer"), m_dir.path(), QStringLiteral("Select * frm x")});
  EXPECT_EQ(rejected.exitCode, 2);
  EXPECT_FALSE(rejected.err.isEmpty());
  const ProgramRun broken = RunQuery({QStringLiteral("--computer"), m_dir.path(),
                                      QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'")});
  EXPECT_EQ(broken.exitCode, 3);
  EXPECT_TRUE(broken.err.contains("not an EVTX log file"));
  const ProgramRun missing = RunQuery({QStringLiteral("--computer"), Path("absent"), query});
  EXPECT_EQ(missing.exitCode, 3);
  const ProgramRun help = RunQuery({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("--format"));
}

TEST(CorvaneQuery, ReportsDamageOnStandardError) {
  CORVANE_REQUIRE_SAMPLES(dir);
  const ProgramRun run = RunQuery({QStringLiteral("--computer"), QDir(dir).filePath(QStringLiteral("sysmon.evtx")),
                                   QStringLiteral("--format"), QStringLiteral("jsonl"),
                                   QStringLiteral("Select * from Win32_NTLogEvent")});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.count('\n'), 358);
  EXPECT_EQ(run.err.count("no chunk signature"), 8) << run.err.toStdString();
}

}  // namespace
}  // namespace corvane::evtx
