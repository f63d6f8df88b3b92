// corvane-query as a program: its whole outputs (CSV, JSON lines, event XML, and standard error
// with the exit status) for a generated folder of logs and for a few of the shared samples,
// compared with the expected files under tests/expected/corvane-query/, and its exit codes.
#include "support/evtxwriter.h"
#include "support/expectedoutput.h"
#include "support/samples.h"
#include "support/windowstreebuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>
#include <QXmlStreamReader>

#include <cctype>
#include <map>
#include <ostream>

namespace corvane {
namespace {

using testing::EvtxDataItem;
using testing::EvtxElement;
using testing::EvtxValue;
using WrittenEvent = testing::EvtxEvent;

// Bits 63 and 52 of the 64-bit keywords mask. Only the classic event of WriteFolder carries it, so
// the expected files hold one event whose keywords use the sign bit of a signed 64-bit number.
constexpr quint64 kAuditFailure = 0x8010000000000000ULL;

// The result of one run of the program. An exitCode of -1 means that no exit status was obtained:
// the program did not start, ran past the time limit or ended by a crash. The statuses expected in
// the tests run from 0 to 5, so -1 never matches one of them.
struct ProgramRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs corvane-query in `workDir` with a fixed environment, so that nothing of the machine (its
// locale, time zone, the place of the build or of the samples) can reach the output.
ProgramRun RunQuery(const QString& workDir, const QStringList& args,
                    const QString& zone = QStringLiteral("UTC")) {
  // A default-constructed QProcessEnvironment starts empty instead of copying the environment of
  // the test process. A variable that the program comes to depend on must be inserted here, or the
  // program will not see the value the test process has.
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  environment.insert(QStringLiteral("TZ"), zone);
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(workDir);
  // CORVANE_QUERY_PROGRAM must be a string literal, because QStringLiteral accepts nothing else.
  // The arguments go to the program as a list, without a shell, so the queries need no quoting for
  // their spaces, asterisks and quotes.
  process.start(QStringLiteral(CORVANE_QUERY_PROGRAM), args);
  ProgramRun run;
  // A program that fails to start or runs longer than 120 seconds gives the default result, with
  // -1 and both outputs empty. The destructor of `process` then kills a program that is still
  // running, so a hang fails one comparison instead of stopping the whole test run.
  if (!process.waitForFinished(120000)) return run;
  // After a crash the value of exitCode() has no meaning, so -1 stands in for it. Both outputs are
  // still read in that case, which lets a failing test show what the program wrote before it
  // crashed.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

// A moment of 1 January 2024 in UTC, the day on which all events made here take place. The first
// seconds of a year are a useful choice: a zone west of UTC moves them into the old year, as the
// New York case of the local times test shows.
QDateTime Utc(int h, int mi, int s, int ms = 0) {
  return QDateTime(QDate(2024, 1, 1), QTime(h, mi, s, ms), QTimeZone::utc());
}

// An event with the fields every log here needs; callers change or add the rest. Everything
// derives from the arguments and nothing from the clock, so the same calls give the same events
// and the expected files stay valid.
WrittenEvent BaseEvent(quint64 recordId, const QString& channel, quint16 eventId) {
  WrittenEvent e;
  e.recordId = recordId;
  // The record number is also the number of seconds after midnight, so the order of times follows
  // the order of records. The 1234 adds ticks of 100 nanoseconds, 123.4 microseconds: record 1 is
  // printed as 20240101000001.000123+000, which the local times test spells out.
  e.timeCreated = testing::ToFileTime(Utc(0, 0, 0).addSecs(qint64(recordId)), 1234);
  // Only the part before the slash enters the name: "Microsoft-Windows-Sysmon/Operational" gives
  // "Provider-Microsoft-Windows-Sysmon", and "Application", which has no slash, gives
  // "Provider-Application".
  e.providerName = QStringLiteral("Provider-") + channel.section(u'/', 0, 0);
  e.channel = channel;
  e.computer = QStringLiteral("pc");
  e.eventId = eventId;
  return e;
}

// Writes the events to one log file in list order. It returns void because the ASSERT macros of
// GoogleTest can only leave a void function. A failure here ends this function alone, so a caller
// that must not go on wraps the call in ASSERT_NO_FATAL_FAILURE.
void WriteLog(const QString& path, const QList<WrittenEvent>& events,
              testing::EvtxWriterOptions options = {}) {
  testing::EvtxWriter writer(options);
  for (const WrittenEvent& e : events) {
    QString error;
    ASSERT_TRUE(writer.Add(e, &error)) << error.toStdString();
  }
  QString error;
  ASSERT_TRUE(writer.WriteFile(path, &error)) << error.toStdString();
}

// The generated folder: what each output format must escape or join (separators, quotes, line
// ends, markup, control characters, text beyond ASCII, arrays, bytes, absent values), the value
// types, the kinds of payload, and in System.evtx a chunk without its signature and one whose
// records checksum fails. A third log is named after its file.
void WriteFolder(const QString& folder) {
  // The events below are the input of the expected files, and other tests count on them too:
  // record 1 of Application for its time, and System for its number of readable events. A change
  // to an event here calls for a look at each of those.
  ASSERT_TRUE(QDir().mkpath(folder));
  QList<WrittenEvent> application;

  // The value holds a comma and double quotes, the two characters that force a CSV field into
  // quotes and, for the quote itself, into doubling. The same quotes need a backslash in JSON.
  WrittenEvent quoted = BaseEvent(1, QStringLiteral("Application"), 100);
  quoted.level = 2;
  quoted.data = {
      EvtxDataItem{QStringLiteral("Item"), EvtxValue::String(QStringLiteral("v, \"1\""))}};
  application << quoted;

  WrittenEvent texts = BaseEvent(2, QStringLiteral("Application"), 101);
  texts.level = 3;
  texts.qualifiers = 0x8000;
  texts.userSid = testing::SidFromString(QStringLiteral("S-1-5-18"));
  // Each item is hard for a different format. Line ends stay inside one CSV field, markup and a
  // ready-made "&amp;" must be escaped in XML without being decoded first, the trailing backslash
  // stands right before a closing quote in JSON, and the emoji takes two UTF-16 units. The control
  // characters 0x07 and 0x1F have no place in XML 1.0 at all.
  texts.data = {
      EvtxDataItem{QStringLiteral("Lines"),
                   EvtxValue::String(QStringLiteral("one\r\ntwo\nthree\tfour"))},
      EvtxDataItem{QStringLiteral("Markup"),
                   EvtxValue::String(QStringLiteral("<a href=\"x\">&amp; 'b'</a>"))},
      EvtxDataItem{QStringLiteral("Control"), EvtxValue::String(QStringLiteral("bell\aend\x1f"))},
      EvtxDataItem{QStringLiteral("Backslash"), EvtxValue::String(QStringLiteral("C:\\Windows\\"))},
      EvtxDataItem{QStringLiteral("Unicode"),
                   EvtxValue::String(QStringLiteral("é ü 日本 \U0001F600"))},
      EvtxDataItem{QStringLiteral("Empty"), EvtxValue::String(QString())}};
  // The length is given because the first byte is zero: without it the constructor would take the
  // literal as a C string and stop before the first byte. The five bytes include 0xFE and 0xFF,
  // which occur in no valid UTF-8 text, so they cannot pass through as characters.
  texts.binary = QByteArray("\x00\x01\x7f\xfe\xff", 5);
  application << texts;

  WrittenEvent typed = BaseEvent(3, QStringLiteral("Application"), 102);
  typed.task = 7;
  typed.userSid = testing::SidFromString(QStringLiteral("S-1-5-21-1-2-3-1001"));
  // Values at the edges of their types. 18446744073709551615 is 2^64 - 1 and is lost if it passes
  // through a signed integer or a double, 0.1 has no exact binary form, and Bool(2) is a true
  // value not stored as 1. The GUID has different digits in each group, so a wrong byte order
  // shows. The arrays hold a comma and quotes inside their elements, and the last item has no
  // value at all.
  typed.data = {
      EvtxDataItem{QStringLiteral("Int32"), EvtxValue::Int32(-5)},
      EvtxDataItem{QStringLiteral("UInt64"), EvtxValue::UInt64(18446744073709551615ULL)},
      EvtxDataItem{QStringLiteral("Real64"), EvtxValue::Real64(0.1)},
      EvtxDataItem{QStringLiteral("Bool"), EvtxValue::Bool(2)},
      EvtxDataItem{
          QStringLiteral("Guid"),
          EvtxValue::Guid(QUuid(QStringLiteral("{00000001-0002-0003-0405-060708090a0b}")))},
      EvtxDataItem{QStringLiteral("FileTime"),
                   EvtxValue::FileTime(testing::ToFileTime(Utc(12, 34, 56, 789)))},
      EvtxDataItem{QStringLiteral("SysTime"), EvtxValue::SysTime(Utc(23, 59, 59, 999))},
      EvtxDataItem{QStringLiteral("Sid"), EvtxValue::Sid(QStringLiteral("S-1-5-32-544"))},
      EvtxDataItem{QStringLiteral("SizeT"), EvtxValue::SizeT(0x1234, 4)},
      EvtxDataItem{QStringLiteral("HexInt64"), EvtxValue::HexInt64(0xFEDCBA9876543210ULL)},
      EvtxDataItem{QStringLiteral("Binary"), EvtxValue::Binary(QByteArray("\x0a\x0b", 2))},
      EvtxDataItem{QStringLiteral("UInt16s"),
                   EvtxValue::Array({EvtxValue::UInt16(1), EvtxValue::UInt16(65535)})},
      EvtxDataItem{QStringLiteral("Strings"),
                   EvtxValue::Array({EvtxValue::String(QStringLiteral("x, y")),
                                     EvtxValue::String(QStringLiteral("\"z\""))})},
      EvtxDataItem{QStringLiteral("Nothing"), EvtxValue::Null()}};
  application << typed;

  WrittenEvent classic = BaseEvent(4, QStringLiteral("Application"), 7036);
  classic.providerName = QStringLiteral("Service Control Manager");
  // Different from providerName, and with quotes and markup of its own, so that the expected files
  // show which of the two names a column takes and that the name is escaped like any other text.
  classic.eventSourceName = QStringLiteral("Service \"Control\" & <Manager>");
  classic.qualifiers = 0x4000;
  classic.keywords = kAuditFailure;
  // The two strings are written as one array instead of one Data element each, and they have no
  // names. They can therefore be reached as insertion strings by position, but not as
  // EventData.NAME.
  classic.dataAsStringArray = true;
  classic.data = {EvtxDataItem{QString(), EvtxValue::String(QStringLiteral("Print Spooler"))},
                  EvtxDataItem{QString(), EvtxValue::String(QStringLiteral("running"))}};
  application << classic;

  WrittenEvent user = BaseEvent(5, QStringLiteral("Application"), 104);
  // The payload is a UserData tree instead of EventData. One child keeps its value in its text and
  // the other in an attribute, so both places are covered. The data items case finds this event by
  // EventData.SubjectUserName LIKE 'bob%', although it has no EventData element.
  EvtxElement root{QStringLiteral("LogFileCleared"), {}, {}, {}};
  root.children = {
      EvtxElement{QStringLiteral("SubjectUserName"), {}, QStringLiteral("bob & <eve>"), {}},
      EvtxElement{QStringLiteral("Aux"),
                  {{QStringLiteral("ProcessName"), QStringLiteral("Setup.exe")}},
                  {},
                  {}}};
  user.userData = root;
  application << user;

  WrittenEvent forwarded = BaseEvent(6, QStringLiteral("Application"), 105);
  forwarded.data = {EvtxDataItem{QStringLiteral("A"), EvtxValue::String(QStringLiteral("x"))}};
  // An event that brings its own rendered message and level name with it, as forwarded events do.
  // The message holds a line end, which the one-line formats have to escape and CSV has to quote.
  testing::EvtxRenderingInfo info;
  info.message = QStringLiteral("Rendered line one\r\nline two");
  info.level = QStringLiteral("Information");
  forwarded.renderingInfo = info;
  application << forwarded;

  application << BaseEvent(7, QStringLiteral("Application"), 106);  // no data at all
  WriteLog(folder + QStringLiteral("/Application.evtx"), application);

  QList<WrittenEvent> system;
  // Records 1 to 4 get event codes 201 to 204 and levels 1 to 4, so every line of output can be
  // traced back to its record by more than its number.
  for (quint64 id = 1; id <= 4; ++id) {
    WrittenEvent e = BaseEvent(id, QStringLiteral("System"), quint16(200 + id));
    e.level = quint8(id);
    e.data = {EvtxDataItem{QStringLiteral("Number"), EvtxValue::UInt32(quint32(id))}};
    system << e;
  }
  testing::EvtxWriterOptions damaged;
  // With one record per chunk, each damaged chunk concerns exactly one event. The chunk without
  // its signature is lost with its record, while the one with a failing checksum is still read.
  // Three of the four events remain, the number the bulk test computes its lines from.
  damaged.maxRecordsPerChunk = 1;
  damaged.damage = {{testing::EvtxDamage::Kind::BadMagic, 1, 0, false},
                    {testing::EvtxDamage::Kind::BadDataChecksum, 2, 0, false}};
  WriteLog(folder + QStringLiteral("/System.evtx"), system, damaged);

  QList<WrittenEvent> sysmon;
  for (quint64 id = 1; id <= 2; ++id) {
    WrittenEvent e = BaseEvent(id, QStringLiteral("Microsoft-Windows-Sysmon/Operational"), 1);
    e.task = 1;
    e.data = {
        EvtxDataItem{QStringLiteral("Image"), EvtxValue::String(QStringLiteral("C:\\a b\\c.exe"))}};
    sysmon << e;
  }
  // Windows writes the slash of a channel name as %4 in the name of the log file. The file name
  // and the channel set above are thus the same log in two spellings, and must be changed
  // together.
  WriteLog(folder + QStringLiteral("/Microsoft-Windows-Sysmon%4Operational.evtx"), sysmon);
}

// One query whose output is compared in several formats. The name must be unique, since it forms
// both the file names and, with its punctuation replaced, the name of the test. The computer is a
// relative path, so that messages quoting it do not contain the changing name of the temporary
// folder.
struct ExpectedCase {
  const char* name;      // of the expected files, corvane-query/NAME.csv, .jsonl, .xml, .stderr
  const char* computer;  // relative to the folder the program runs in
  const char* query;
  bool sample;  // runs in the shared samples folder, else beside the generated folder
};

const char kAllEvents[] = "Select * from Win32_NTLogEvent";

// To add a case, add a line here and its expected files. Cases with `sample` false always run; the
// others are skipped on a machine without the samples folder, so behaviour that must be checked
// everywhere belongs in the generated folder.
const ExpectedCase kCases[] = {
    // The generated folder, so that the outputs are compared wherever the tests run.
    {"generated-folder", "./Logs", kAllEvents, false},
    {"generated-logs", "./Logs", "Select * from Win32_NTEventlogFile", false},
    // A select list: those properties in that order, arrays, bytes and absent values among them,
    // a name in another case and one named twice.
    {"generated-select-list", "./Logs",
     "Select timegenerated, EventCode, InsertionStrings, Data, User, Message, EventCode "
     "from Win32_NTLogEvent Where Logfile <> 'System'",
     false},
    // Data items by name beside properties: escapes, an array, UserData leaves, a name in another
    // case, a name no event has, and a condition on one.
    {"generated-data-items", "./Logs",
     "Select RecordNumber, EventData.Markup, EventData.strings, EventData.Nothing, "
     "EventData.SubjectUserName, EventData.Absent from Win32_NTLogEvent Where Logfile = "
     "'Application' and (EventData.Markup IS NOT NULL or EventData.SubjectUserName LIKE 'bob%' "
     "or EventData.Int32 = -5)",
     false},
    // Security events with many EventData items, audit successes and failures.
    {"Security_short_selected", "./Security_short_selected.evtx", kAllEvents, true},
    // A wrapped file with two chunks without a signature and three whose records checksum fails,
    // read past a broken record: every good record, the damage on standard error.
    {"sample_with_a_bad_chunk_magic", "./sample_with_a_bad_chunk_magic.evtx", kAllEvents, true},
    // Booleans stored as 8, 16 and 65536 in nested Binary XML. The whole file prints 4.7 MB; these
    // records hold several such values.
    {"sample-with-irregular-bool-values", "./sample-with-irregular-bool-values.evtx",
     "Select * from Win32_NTLogEvent Where RecordNumber >= 140 and RecordNumber <= 210", true},
    // An Application log of format 3.2 with the "no CRC" flag: classic events with binary data
    // and messages made of their strings.
    {"Application_no_crc32", "./Application_no_crc32.evtx", kAllEvents, true},
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ExpectedCase. Without it the parameter would be printed as raw bytes, pointers included, which
// differ from one run to the next.
void PrintTo(const ExpectedCase& c, std::ostream* out) {
  *out << c.name;
}

class CorvaneQueryOutput : public ::testing::TestWithParam<ExpectedCase> {};

// Runs the query of one case once per format. The standard outputs go to a file per format, and
// the standard errors to a single file, on which the later formats are checked through the first
// one.
TEST_P(CorvaneQueryOutput, MatchesTheExpectedFiles) {
  const ExpectedCase& c = GetParam();
  QString workDir;
  // Declared outside the branch that fills it, because its destructor deletes the folder: it has
  // to live until the last format has been run. For a sample case it stays empty and unused.
  QTemporaryDir generated;
  if (c.sample) {
    workDir = testing::EvtxSamplesDir();
    if (workDir.isEmpty()) GTEST_SKIP() << "the shared samples folder is absent";
  } else {
    ASSERT_TRUE(generated.isValid());
    ASSERT_NO_FATAL_FAILURE(WriteFolder(generated.filePath(QStringLiteral("Logs"))));
    workDir = generated.path();
  }
  const QString base = QStringLiteral("corvane-query/") + QLatin1String(c.name);
  QByteArray stderrOfCsv;
  for (const char* format : {"csv", "jsonl", "xml", "ecs", "timesketch"}) {
    SCOPED_TRACE(format);
    // The formats for timelines list events, not logs.
    const bool timeline = qstrcmp(format, "ecs") == 0 || qstrcmp(format, "timesketch") == 0;
    // These formats refuse a query on Win32_NTEventlogFile with exit code 1, which ExitCodes
    // checks. Among the cases only generated-logs is such a query, so it has no expected files for
    // them.
    if (timeline && QByteArray(c.query).contains("NTEventlogFile")) continue;
    const ProgramRun run = RunQuery(
        workDir, {QStringLiteral("--computer"), QLatin1String(c.computer),
                  QStringLiteral("--format"), QLatin1String(format), QLatin1String(c.query)});
    // For example "corvane-query/generated-folder.csv" for the first case and format.
    const QString outName = base + u'.' + QLatin1String(format);
    EXPECT_TRUE(testing::MatchesExpectedOutput(outName, run.out));
    // Damage is found by reading, whatever the format: one expected file, the CSV run's.
    const QByteArray err = run.err + "exit status " + QByteArray::number(run.exitCode) + '\n';
    // An empty stderrOfCsv means that this is the first run. The text is never empty after it,
    // since the exit status is appended even when the program wrote nothing. CSV must remain first
    // in the list of formats, or the file would record the warnings of another one.
    if (stderrOfCsv.isEmpty()) {
      stderrOfCsv = err;
      const QString errName = base + QStringLiteral(".stderr");
      EXPECT_TRUE(testing::MatchesExpectedOutput(errName, err));
    } else {
      EXPECT_EQ(err, stderrOfCsv);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CorvaneQueryOutput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExpectedCase>& info) {
                           // Names of GoogleTest tests are limited to letters, digits and
                           // underscores, so "generated-select-list" becomes
                           // "generated_select_list". Two cases must not differ in punctuation
                           // alone, since they would then get the same name, which GoogleTest
                           // rejects.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // The cast is required: std::isalnum is undefined for a negative
                             // value other than EOF, which a plain char can hold for text beyond
                             // ASCII.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// One report and the options that produce it. Unlike in ExpectedCase, the name includes the
// extension, because two layouts of one format, such as table and blocks in HTML, need a file
// each.
struct ReportCase {
  const char* name;  // of the expected file, corvane-query/NAME
  QStringList options;
  bool sample;
  const char* computer;
};

// Reports of every event through the window's writers: each format and layout once, over the
// generated folder (markup, separators, line ends, control characters and text beyond ASCII in
// its values), and one sample.
TEST(CorvaneQueryReport, MatchesTheExpectedFiles) {
  QTemporaryDir generated;
  ASSERT_TRUE(generated.isValid());
  // One folder serves all the cases, since the runs only read the logs in it.
  ASSERT_NO_FATAL_FAILURE(WriteFolder(generated.filePath(QStringLiteral("Logs"))));
  // Splits at each single space. An option whose value holds a space cannot be written this way,
  // and two spaces in a row would pass an empty argument to the program.
  const auto options = [](const char* text) { return QString::fromLatin1(text).split(u' '); };
  const std::vector<ReportCase> cases = {
      {"report-generated-table.html", options("--report html"), false, "./Logs"},
      {"report-generated-blocks.html", options("--report html --blocks --indent --skip-blank"),
       false, "./Logs"},
      {"report-generated.xml", options("--report xml --columns full"), false, "./Logs"},
      {"report-generated.csv", options("--report csv --columns full"), false, "./Logs"},
      {"report-generated.rtf", options("--report rtf --indent"), false, "./Logs"},
      {"report-generated-table.txt", options("--report text"), false, "./Logs"},
      {"report-generated-blocks.txt", options("--report text --blocks --indent"), false, "./Logs"},
      {"report-Security_short_selected.csv", options("--report csv"), true,
       "./Security_short_selected.evtx"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    QString workDir = generated.path();
    if (c.sample) {
      workDir = testing::EvtxSamplesDir();
      if (workDir.isEmpty()) {
        // A message and `continue` instead of GTEST_SKIP, which would leave the whole test and
        // mark it as skipped, although the generated cases have been checked.
        std::printf("skipped %s: the shared samples folder is absent\n", c.name);
        continue;
      }
    }
    const ProgramRun run =
        RunQuery(workDir, QStringList{QStringLiteral("--computer"), QLatin1String(c.computer)} +
                              c.options + QStringList{QLatin1String(kAllEvents)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(testing::MatchesExpectedOutput(
        QStringLiteral("corvane-query/") + QLatin1String(c.name), run.out));
    // The same report written to a file, as the window's Save writes it.
    const QString file = generated.filePath(QStringLiteral("saved"));
    const ProgramRun saved =
        RunQuery(workDir, QStringList{QStringLiteral("--computer"), QLatin1String(c.computer),
                                      QStringLiteral("--output"), file} +
                              c.options + QStringList{QLatin1String(kAllEvents)});
    EXPECT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    QFile savedFile(file);
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE, so that a difference does not print two whole reports. The
    // bytes must be equal, line ends included: the output must be the same whether it goes to a
    // file or to standard output.
    EXPECT_TRUE(savedFile.readAll() == run.out);
  }
}

// One command line and how it must end. The codes in the table form a scheme: 0 for success, 1 for
// a wrong command line, 2 for a rejected query, 3 for a source that cannot be read, 4 for an
// output file that cannot be made, and 5 when one log could not be read but the others were.
// Scripts can depend on these numbers, so a new kind of failure should not change an old one.
struct ExitCase {
  const char* what;
  QStringList args;  // run beside the generated folder, "./Logs"
  int exitCode;
  const char* says;  // on standard error, or on standard output for --help
};

TEST(CorvaneQuery, ExitCodes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_NO_FATAL_FAILURE(WriteFolder(dir.filePath(QStringLiteral("Logs"))));
  // A file that is not a log, where the walk meets it only when the query names its log.
  QFile security(dir.filePath(QStringLiteral("Logs/Security.evtx")));
  // The 200 bytes contain no EVTX signature, so the file fails as a log from its very beginning.
  // It is closed before the first run because QFile buffers its writes, and the program might
  // otherwise find an empty file.
  ASSERT_TRUE(security.open(QIODevice::WriteOnly));
  security.write(QByteArray(200, 'x'));
  security.close();
  const QString computer = QStringLiteral("--computer");
  const QString logs = QStringLiteral("./Logs");
  // Many cases with code 1 name no source: the command line alone is enough to refuse them. The
  // batch sizes 0 and 32001 lie just outside the permitted range of 1 to 32000. The bad Security
  // log gives 3 when the query names it alone and 5 when the query covers every log. The case of
  // the unwritable report asks for Application only, which keeps that log out of its result.
  const std::vector<ExitCase> cases = {
      {"help", {QStringLiteral("--help")}, 0, "--format"},
      {"no query", {computer, logs}, 1, "no query given"},
      {"unknown format",
       {QStringLiteral("--format"), QStringLiteral("tsv"), QLatin1String(kAllEvents)},
       1,
       "unknown format"},
      {"option without its value", {QLatin1String(kAllEvents), computer}, 1, "needs a value"},
      {"unknown option",
       {QStringLiteral("--verbose"), QLatin1String(kAllEvents)},
       1,
       "unknown option"},
      {"two queries", {QLatin1String(kAllEvents), QLatin1String(kAllEvents)}, 1, "one argument"},
      {"no threads",
       {QStringLiteral("--threads"), QStringLiteral("0"), QLatin1String(kAllEvents)},
       1,
       "--threads takes a number"},
      {"a batch of no events",
       {QStringLiteral("--batch"), QStringLiteral("0"), QLatin1String(kAllEvents)},
       1,
       "--batch takes a number of events from 1 to 32000, not \"0\""},
      {"a batch larger than any envelope",
       {QStringLiteral("--batch"), QStringLiteral("32001"), QLatin1String(kAllEvents)},
       1,
       "--batch takes a number"},
      {"rejected query", {computer, logs, QStringLiteral("Select * frm x")}, 2, "corvane-query: "},
      {"unknown selected property",
       {computer, logs, QStringLiteral("Select EventCode, Messages from Win32_NTLogEvent")},
       2,
       "Unknown property \"Messages\""},
      {"rejected condition",
       {computer, logs, QStringLiteral("Select * from Win32_NTLogEvent Where Nonsense=")},
       2,
       "corvane-query: "},
      {"a log that is not one",
       {computer, logs, QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'")},
       3,
       "not an EVTX log file"},
      {"a bulk index without ECS",
       {QStringLiteral("--bulk"), QStringLiteral("logs"), QLatin1String(kAllEvents)},
       1,
       "--bulk goes with --format ecs"},
      {"a timeline of logs",
       {computer, logs, QStringLiteral("--format"), QStringLiteral("timesketch"),
        QStringLiteral("Select * from Win32_NTEventlogFile")},
       1,
       "list events"},
      {"unknown report format",
       {QStringLiteral("--report"), QStringLiteral("pdf"), QLatin1String(kAllEvents)},
       1,
       "unknown report format"},
      {"a report option without a report",
       {QStringLiteral("--indent"), QLatin1String(kAllEvents)},
       1,
       "goes with --report"},
      {"unknown column set",
       {QStringLiteral("--report"), QStringLiteral("csv"), QStringLiteral("--columns"),
        QStringLiteral("some"), QLatin1String(kAllEvents)},
       1,
       "unknown column set"},
      {"a format and a report",
       {QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--report"),
        QStringLiteral("csv"), QLatin1String(kAllEvents)},
       1,
       "either --format or --report"},
      {"a report of logs",
       {computer, logs, QStringLiteral("--report"), QStringLiteral("csv"),
        QStringLiteral("Select * from Win32_NTEventlogFile")},
       1,
       "a report lists events"},
      {"a report whose file cannot be made",
       {computer, logs, QStringLiteral("--report"), QStringLiteral("csv"),
        QStringLiteral("--output"), QStringLiteral("./absent/report.csv"),
        QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Application'")},
       4,
       "absent/report.csv"},
      {"a report of a log that is not one",
       {computer, logs, QStringLiteral("--report"), QStringLiteral("html"),
        QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'")},
       3,
       "not an EVTX log file"},
      {"absent folder",
       {computer, QStringLiteral("./absent"), QLatin1String(kAllEvents)},
       3,
       "corvane-query: "},
      {"every log but one that is not one",
       {computer, logs, QLatin1String(kAllEvents)},
       5,
       "corvane-query: the log \"Security\" could not be read: The file"},
      {"a report of every log but one that is not one",
       {computer, logs, QStringLiteral("--report"), QStringLiteral("text"),
        QLatin1String(kAllEvents)},
       5,
       "corvane-query: the log \"Security\" could not be read: The file"},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunQuery(dir.path(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    // Only --help ends with 0 here, and it is an answer and not an error, so its text is looked
    // for on standard output. `says` is a part of the message, which leaves the rest of the
    // wording free to change.
    EXPECT_TRUE((c.exitCode == 0 ? run.out : run.err).contains(c.says)) << run.err.toStdString();
  }
  // A report whose walk fails leaves no file behind.
  const ProgramRun failed = RunQuery(
      dir.path(), {computer, logs, QStringLiteral("--report"), QStringLiteral("html"),
                   QStringLiteral("--output"), QStringLiteral("failed.html"),
                   QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'")});
  // The query is valid and the report could be created, so the failure comes from reading the log.
  // The exit code alone would not tell whether a half-written report remains, which is why the
  // file is looked for as well.
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("failed.html"))));
}

// Logs long enough to be read in several parts at once, with damage in different parts, and a
// log that is not one (read last, in the last part): whatever the number of threads, every
// format prints what one thread prints, warnings and the error that ends the walk included.
// --local writes the times of the same instants with this machine's zone, in every format that
// writes WMI times, and a report's cells in that zone; --utc is what runs without either give.
TEST(CorvaneQuery, LocalTimesAreTheSameInstantsInTheMachinesZone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_NO_FATAL_FAILURE(WriteFolder(dir.filePath(QStringLiteral("Logs"))));
  // Selects a single event and only its two times, so the complete output of each format is short
  // enough to stand in the table below.
  const QStringList select = {QStringLiteral("--computer"), QStringLiteral("./Logs"),
                              QStringLiteral("Select TimeGenerated, TimeWritten from "
                                             "Win32_NTLogEvent Where RecordNumber = 1 and "
                                             "Logfile = 'Application'")};
  // The offset at the end of a WMI time is in minutes. New York is 300 minutes behind in January,
  // so 00:00:01 on 1 January becomes 19:00:01 on 31 December 2023 with -300. Kolkata is 330 ahead,
  // giving 05:30:01 with +330, which shows that offsets need not be whole hours. Berlin gives
  // 01:00:01 with +060. Each zone is tried with a different format.
  struct ZoneCase {
    const char* zone;
    const char* format;
    const char* expected;
  };
  // The event was written at 2024-01-01 00:00:01.000123 UTC.
  const ZoneCase cases[] = {
      {"America/New_York", "csv",
       "TimeGenerated,TimeWritten\r\n20231231190001.000123-300,20231231190001.000123-300\r\n"},
      {"Asia/Kolkata", "jsonl",
       "{\"TimeGenerated\":\"20240101053001.000123+330\",\"TimeWritten\":"
       "\"20240101053001.000123+330\"}\n"},
      {"Europe/Berlin", "xml",
       "<Event>\n  <TimeGenerated>20240101010001.000123+060</TimeGenerated>\n  "
       "<TimeWritten>20240101010001.000123+060</TimeWritten>\n</Event>\n"},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.zone);
    // The zone reaches the program only through TZ, the last argument of RunQuery. The system
    // therefore needs time zone data for the names in the table.
    const ProgramRun local =
        RunQuery(dir.path(),
                 QStringList{QStringLiteral("--local"), QStringLiteral("--format"),
                             QLatin1String(c.format)} +
                     select,
                 QLatin1String(c.zone));
    ASSERT_EQ(local.exitCode, 0) << local.err.toStdString();
    EXPECT_EQ(local.out, QByteArray(c.expected));
    const ProgramRun utc = RunQuery(
        dir.path(),
        QStringList{QStringLiteral("--utc"), QStringLiteral("--format"), QLatin1String(c.format)} +
            select,
        QLatin1String(c.zone));
    // Runs with TZ set to UTC, the default of RunQuery, while the run before it has the zone of
    // the case. Equal outputs show that --utc keeps the zone of the machine out of the times.
    const ProgramRun plain = RunQuery(
        dir.path(), QStringList{QStringLiteral("--format"), QLatin1String(c.format)} + select);
    EXPECT_EQ(utc.out, plain.out);
    EXPECT_TRUE(utc.out.contains("20240101000001.000123+000")) << utc.out.toStdString();
  }
  const QStringList report = {QStringLiteral("--report"), QStringLiteral("text"),
                              QStringLiteral("--computer"), QStringLiteral("./Logs"),
                              QStringLiteral("Select * from Win32_NTLogEvent Where RecordNumber "
                                             "= 1 and Logfile = 'Application'")};
  const ProgramRun shifted = RunQuery(dir.path(), QStringList{QStringLiteral("--local")} + report,
                                      QStringLiteral("America/New_York"));
  // The same zone without --local. It must print the time in UTC, which shows that the default
  // does not follow the machine even when the machine is set to another zone.
  const ProgramRun kept = RunQuery(dir.path(), report, QStringLiteral("America/New_York"));
  ASSERT_EQ(shifted.exitCode, 0) << shifted.err.toStdString();
  EXPECT_TRUE(shifted.out.contains("31 Dec 2023 19:00:01")) << shifted.out.toStdString();
  EXPECT_TRUE(kept.out.contains("1 Jan 2024 00:00:01")) << kept.out.toStdString();
  // The two options contradict each other, so naming both is an error of the command line instead
  // of the last one winning.
  EXPECT_EQ(RunQuery(dir.path(), {QStringLiteral("--utc"), QStringLiteral("--local"),
                                  QLatin1String(kAllEvents)})
                .exitCode,
            1);
}

// With a bulk index, every ECS document follows the action line a _bulk request takes.
TEST(CorvaneQuery, BulkActionLinesStandBeforeEachDocument) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_NO_FATAL_FAILURE(WriteFolder(dir.filePath(QStringLiteral("Logs"))));
  // The name of the index contains quotes on purpose: it is placed inside a JSON string on each
  // action line, and unescaped quotes would make that line invalid.
  const ProgramRun run =
      RunQuery(dir.path(),
               {QStringLiteral("--computer"), QStringLiteral("./Logs"), QStringLiteral("--format"),
                QStringLiteral("ecs"), QStringLiteral("--bulk"), QStringLiteral("case-\"7\""),
                QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='System'")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  // The output ends with a line end, so split() yields one empty element after it. Three events
  // with two lines each and that element make 7.
  const QList<QByteArray> lines = run.out.split('\n');
  ASSERT_EQ(lines.size(), 2 * 3 + 1);  // three System events the damage leaves, and the end
  // Steps over pairs of action line and document. The condition i + 1 < size stops at i = 6, the
  // empty element at the end, which has no partner.
  for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
    EXPECT_EQ(lines[i], R"({"create":{"_index":"case-\"7\""}})");
    EXPECT_TRUE(lines[i + 1].startsWith(R"({"@timestamp":")")) << lines[i + 1].toStdString();
  }
}

// Takes the run with one thread as the reference and requires the same bytes on both outputs and
// the same exit code from the runs with more. The order of the records and the order of the
// warnings are thus part of what is checked.
TEST(CorvaneQuery, ThreadsPrintWhatOneThreadPrints) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString logs = dir.filePath(QStringLiteral("Logs"));
  ASSERT_TRUE(QDir().mkpath(logs));
  QList<WrittenEvent> application;
  for (quint64 id = 1; id <= 90; ++id) {
    WrittenEvent e = BaseEvent(id, QStringLiteral("Application"), quint16(id % 7));
    e.data = {
        EvtxDataItem{QStringLiteral("N"), EvtxValue::UInt32(quint32(id))},
        EvtxDataItem{QStringLiteral("Text"), EvtxValue::String(QStringLiteral("<%1>").arg(id))}};
    application << e;
  }
  testing::EvtxWriterOptions options;
  // Two records per chunk spread the 90 events over 45 chunks, which gives several threads
  // something to divide. The damage is placed early, in the middle and late, so that warnings can
  // arise in different parts and must still come out in the order of one thread.
  options.maxRecordsPerChunk = 2;
  options.damage = {{testing::EvtxDamage::Kind::BadMagic, 3, 0, false},
                    {testing::EvtxDamage::Kind::GarbageInRecord, 20, 1, true},
                    {testing::EvtxDamage::Kind::BadDataChecksum, 40, 0, false}};
  ASSERT_NO_FATAL_FAILURE(
      WriteLog(logs + QStringLiteral("/Application.evtx"), application, options));
  QList<WrittenEvent> system;
  for (quint64 id = 1; id <= 3; ++id) {
    system << BaseEvent(id, QStringLiteral("System"), quint16(id));
  }
  ASSERT_NO_FATAL_FAILURE(WriteLog(logs + QStringLiteral("/System.evtx"), system));

  const QString computer = QStringLiteral("--computer");
  for (const char* format : {"csv", "jsonl", "xml", "ecs", "timesketch"}) {
    for (const char* query : {kAllEvents, "Select RecordNumber, Message from Win32_NTLogEvent"}) {
      SCOPED_TRACE(std::string(format) + ": " + query);
      const QStringList args = {computer, QStringLiteral("./Logs"), QStringLiteral("--format"),
                                QLatin1String(format), QLatin1String(query)};
      const ProgramRun one = RunQuery(
          dir.path(), QStringList{QStringLiteral("--threads"), QStringLiteral("1")} + args);
      // Damage inside a log is reported as a warning and does not change the exit code. A log that
      // cannot be read at all does, as the last part of this test shows with code 5.
      EXPECT_EQ(one.exitCode, 0);
      EXPECT_TRUE(one.err.contains("damaged data skipped")) << one.err.toStdString();
      // Guards against comparing outputs that are equal because they are nearly empty. 93 events
      // were written and the damage removes a few, so more than 80 line ends remain. CSV ends its
      // lines with a carriage return and a line feed, the other formats with a line feed only.
      EXPECT_GT(one.out.count(format == std::string("csv") ? "\r\n" : "\n"), 80);
      for (const char* threads : {"2", "3"}) {
        const ProgramRun many = RunQuery(
            dir.path(), QStringList{QStringLiteral("--threads"), QLatin1String(threads)} + args);
        EXPECT_EQ(many.exitCode, one.exitCode) << threads;
        EXPECT_EQ(many.out, one.out) << threads;
        EXPECT_EQ(many.err, one.err) << threads;
      }
    }
  }

  // A log that is not one, reached after the others: the same output, and the same words
  // about it.
  QFile security(logs + QStringLiteral("/Security.evtx"));
  ASSERT_TRUE(security.open(QIODevice::WriteOnly));
  // Written only now, because the loop above expects exit code 0 and every run that reads all logs
  // would give 5 with this file in the folder.
  security.write(QByteArray(200, 'x'));
  security.close();
  const QStringList args = {computer, QStringLiteral("./Logs"), QLatin1String(kAllEvents)};
  const ProgramRun one =
      RunQuery(dir.path(), QStringList{QStringLiteral("--threads"), QStringLiteral("1")} + args);
  EXPECT_EQ(one.exitCode, 5);
  EXPECT_TRUE(one.err.contains("the log \"Security\" could not be read: The file"))
      << one.err.toStdString();
  // No --format is given here, and the count expects the line ends of CSV. The readable logs must
  // still be printed although another log fails.
  EXPECT_GT(one.out.count("\r\n"), 80);
  const ProgramRun two =
      RunQuery(dir.path(), QStringList{QStringLiteral("--threads"), QStringLiteral("2")} + args);
  EXPECT_EQ(two.exitCode, one.exitCode);
  EXPECT_EQ(two.out, one.out);
  EXPECT_EQ(two.err, one.err);
}

// For every sample log: the events a query on a data item selects are the events whose event
// XML, read by Qt's XML reader, holds that item; the name and value are the log's most common.
TEST(CorvaneQuery, DataItemQueriesAgreeWithTheEventXml) {
  // The expected numbers are not stored anywhere. They are counted in the program's own XML with
  // an independent reader, so new samples are covered without new files. For each log the test
  // picks a name and a value, counts the events that have them, and asks the program the same by
  // query.
  const QString samples = testing::EvtxSamplesDir();
  if (samples.isEmpty()) GTEST_SKIP() << "the shared samples folder is absent";
  const QStringList files = QDir(samples).entryList({QStringLiteral("*.evtx")}, QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  int compared = 0;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const QString computer = QStringLiteral("./") + file;
    const ProgramRun xml =
        RunQuery(samples, {QStringLiteral("--computer"), computer, QStringLiteral("--format"),
                           QStringLiteral("xml"), QLatin1String(kAllEvents)});
    // The event XML carries an item's control characters as they are, which XML 1.0 cannot
    // hold: they are written visibly for the reader (and such values are not chosen below).
    QByteArray document = "<Events>";
    for (const char c : xml.out) {
      // Without the cast, bytes of UTF-8 above 0x7F would be negative where char is signed. They
      // would pass the test for values under 0x20 and be rewritten as if they were control
      // characters.
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
        // Byte 0x07 becomes the four characters \x07. The backslash in them is what later keeps
        // the value from being chosen, since the changed text no longer equals the one in the log.
        document += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
      } else {
        document += c;
      }
    }
    document += "</Events>";
    // Each event's named EventData items, as the reader sees them.
    std::vector<std::vector<std::pair<QString, QString>>> events;
    QXmlStreamReader reader(document);
    // Set between the start and the end of EventData, so that a Data element elsewhere in the
    // event, for example in UserData, is not counted as a data item.
    bool inEventData = false;
    while (!reader.atEnd()) {
      reader.readNext();
      if (reader.isStartElement() && reader.name() == u"Event" && reader.namespaceUri() != u"") {
        events.emplace_back();
      } else if (reader.isStartElement() && reader.name() == u"EventData") {
        inEventData = true;
      } else if (reader.isEndElement() && reader.name() == u"EventData") {
        inEventData = false;
      } else if (inEventData && reader.isStartElement() && reader.name() == u"Data" &&
                 reader.attributes().hasAttribute(QStringLiteral("Name")) && !events.empty()) {
        // The name has to be read first: readElementText() moves the reader on to the end tag,
        // where the attributes are no longer available. It also raises an error if the element has
        // child elements, which the check after the loop would report.
        const QString name = reader.attributes().value(QStringLiteral("Name")).toString();
        events.back().emplace_back(name, reader.readElementText());
      }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // The most common name, and its most common value that a query can write plainly.
    std::map<QString, int> names;
    for (const auto& event : events) {
      // Names are counted with their case folded, because a query finds an item whatever the case
      // of its name. "Image" and "image" therefore count as one name, and the folded form is also
      // what the queries below use.
      for (const auto& [name, value] : event) ++names[name.toCaseFolded()];
    }
    if (names.empty()) continue;
    // max_element returns the first of several equal maxima, and the map is sorted by name. A tie
    // is therefore decided the same way in every run, and a failure can be repeated.
    const QString name =
        std::max_element(names.begin(), names.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first;
    // Backslashes and single quotes would need escaping in the query, and line ends would break it
    // up, so values with them are passed over. A log in which no value is left is skipped and does
    // not count as compared.
    std::map<QString, int> values;
    for (const auto& event : events) {
      for (const auto& [n, v] : event) {
        if (n.toCaseFolded() == name && !v.contains(u'\\') && !v.contains(u'\'') &&
            !v.contains(u'\n') && !v.contains(u'\r')) {
          ++values[v];
        }
      }
    }
    if (values.empty()) continue;
    const QString value =
        std::max_element(values.begin(), values.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first;
    // Both numbers count events and not items: an event that has the name twice adds one to each
    // at most. A query returns such an event once, so counting items would give too much.
    int holding = 0;
    int named = 0;
    for (const auto& event : events) {
      bool has = false;
      bool equal = false;
      for (const auto& [n, v] : event) {
        if (n.toCaseFolded() != name) continue;
        has = true;
        // Compared with case folded, as the = of a query is expected to ignore case. Choosing the
        // value above counted exact spellings, so `holding` can be larger than the count that made
        // the value the most common.
        equal = equal || v.toCaseFolded() == value.toCaseFolded();
      }
      holding += equal;
      named += has;
    }
    // Counts the events by the lines of the CSV output. This works because a record number never
    // contains a line end. A query that selects nothing gives 0 from the header alone, and a run
    // that prints nothing at all gives -1, which matches no expected number.
    auto count = [&](const QString& where) {
      const ProgramRun run = RunQuery(
          samples, {QStringLiteral("--computer"), computer,
                    QStringLiteral("Select RecordNumber from Win32_NTLogEvent Where ") + where});
      return int(run.out.count('\n')) - 1;  // the header line
    };
    const QString item = QStringLiteral("EventData.") + name;
    EXPECT_EQ(count(item + QStringLiteral(" = '") + value + u'\''), holding)
        << name.toStdString() << " = " << value.toStdString();
    // Every event either has the item or lacks it, so this count and the next must add up to the
    // number of events in the file. An event without the item is expected to count as NULL instead
    // of dropping out of both.
    EXPECT_EQ(count(item + QStringLiteral(" IS NOT NULL")), named) << name.toStdString();
    EXPECT_EQ(count(item + QStringLiteral(" IS NULL")), int(events.size()) - named);
    ++compared;
  }
  // Files without named items or usable values are passed over silently. This bound keeps the test
  // from succeeding with hardly any file compared.
  EXPECT_GT(compared, 10);
}

TEST(CorvaneQuery, ARejectedQueryIsShownWithACaretAndTheHelp) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_NO_FATAL_FAILURE(WriteFolder(dir.filePath(QStringLiteral("Logs"))));
  const ProgramRun run =
      RunQuery(dir.path(), {QStringLiteral("--computer"), QStringLiteral("./Logs"),
                            QStringLiteral("Select * from Win32_NTLogEvent Where Foo = 1")});
  // Characters are counted from 1: "Select * from " has 14, "Win32_NTLogEvent" 16 and " Where " 7,
  // which makes 37 and puts Foo at 38. The caret follows 39 spaces, the 37 and the indent of two
  // that the query is shown with. The text is compared by its beginning only, since the list of
  // properties after it may grow.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(
      run.err.startsWith("corvane-query: Unknown property \"Foo\" at character 38 of the query.\n"
                         "  Select * from Win32_NTLogEvent Where Foo = 1\n"
                         "                                       ^\n"
                         "The properties of Win32_NTLogEvent are Category, "))
      << run.err.toStdString();

  // An error of the source has no caret, only its help.
  const ProgramRun absent = RunQuery(
      dir.path(),
      {QStringLiteral("--computer"), QStringLiteral("./absent"), QLatin1String(kAllEvents)});
  EXPECT_EQ(absent.exitCode, 3);
  EXPECT_EQ(absent.err, QByteArray("corvane-query: The folder or file \"./absent\" does not "
                                   "exist.\nCheck the spelling of the path, and that the disk "
                                   "or network share that holds it is mounted.\n"));
}

// Descriptions from the Windows tree the logs folder lies in, from a tree named for a log copied
// out of it, from a catalog made of the tree, and none: the Message column of each.
TEST(CorvaneQueryMessages, DescribesEventsFromTheirWindowsTree) {
  QTemporaryDir dir;
  const QString tree = dir.filePath(QStringLiteral("image"));
  QString error;
  bool skip = false;
  // A false result has two meanings. With `skip` set, the tree could not be built for a reason
  // that is no fault of the code under test; without it, the test fails. Both macros leave the
  // test, so nothing below runs without a tree.
  if (!testing::BuildWindowsTree(tree, &error, &skip)) {
    if (skip) GTEST_SKIP() << error.toStdString();
    FAIL() << error.toStdString();
  }
  const QString query = QStringLiteral(
      "Select RecordNumber, SourceName, EventCode, CategoryString, Message from "
      "Win32_NTLogEvent");
  const QString logs = QStringLiteral("./image/Windows/System32/winevt/Logs");
  // No --messages is given: the tree has to be found from the place of the logs folder. This
  // output is the reference for the runs that follow, which reach the same descriptions by other
  // ways. It must come before the log in the tree is replaced further down.
  const ProgramRun inside = RunQuery(dir.path(), {QStringLiteral("--computer"), logs, query});
  EXPECT_EQ(inside.exitCode, 0) << inside.err.toStdString();
  EXPECT_EQ(inside.err, QByteArray());
  EXPECT_TRUE(testing::MatchesExpectedOutput(QStringLiteral("corvane-query/messages-tree.csv"),
                                             inside.out));
  // Names the log file itself instead of its folder, and reads it with one thread. Neither may
  // change the output, so the tree is also found from the path of a single file.
  const ProgramRun oneThread = RunQuery(
      dir.path(), {QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--computer"),
                   logs + QStringLiteral("/Application.evtx"), query});
  EXPECT_EQ(oneThread.out, inside.out);

  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("copied"))));
  // The copy lies beside the tree and not in it, so its place no longer leads to any messages. It
  // also keeps the first version of the log, which the last part of the test still needs after the
  // one in the tree has been overwritten.
  ASSERT_TRUE(QFile::copy(dir.filePath(logs + QStringLiteral("/Application.evtx")),
                          dir.filePath(QStringLiteral("copied/Application.evtx"))));
  const ProgramRun named =
      RunQuery(dir.path(), {QStringLiteral("--messages"), QStringLiteral("./image"),
                            QStringLiteral("--computer"), QStringLiteral("./copied"), query});
  EXPECT_EQ(named.exitCode, 0) << named.err.toStdString();
  EXPECT_EQ(named.out, inside.out);
  // A catalog made of the tree serves the log copied alone: the same descriptions, also when
  // named second after a catalog that knows none of them.
  const ProgramRun made =
      RunQuery(dir.path(), {QStringLiteral("--make-catalog"), QStringLiteral("./image"),
                            QStringLiteral("tree.catalog")});
  EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
  EXPECT_EQ(made.err, QByteArray());
  // An empty System32 is enough for the folder to be accepted as a Windows tree, but it has no
  // messages to offer. The program then writes an empty catalog and warns, with exit code 0, and
  // that catalog serves below as the one that knows nothing.
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bare/Windows/System32"))));
  const ProgramRun madeEmpty =
      RunQuery(dir.path(), {QStringLiteral("--make-catalog"), QStringLiteral("./bare"),
                            QStringLiteral("empty.catalog")});
  EXPECT_EQ(madeEmpty.exitCode, 0);
  EXPECT_TRUE(madeEmpty.err.contains("damaged data skipped: The Windows tree"))
      << madeEmpty.err.toStdString();
  // The ways of naming catalogs: one alone, two in a list with commas, and two by repeating the
  // option. In both pairs the empty catalog comes first, so the descriptions appear only if the
  // search goes on to the next one.
  for (const QStringList& messages :
       {QStringList{QStringLiteral("--messages"), QStringLiteral("tree.catalog")},
        QStringList{QStringLiteral("--messages"), QStringLiteral("empty.catalog,tree.catalog")},
        QStringList{QStringLiteral("--messages"), QStringLiteral("empty.catalog"),
                    QStringLiteral("--messages"), QStringLiteral("tree.catalog")}}) {
    SCOPED_TRACE(messages.join(u' ').toStdString());
    const ProgramRun fromCatalog = RunQuery(
        dir.path(),
        messages + QStringList{QStringLiteral("--computer"), QStringLiteral("./copied"), query});
    EXPECT_EQ(fromCatalog.exitCode, 0) << fromCatalog.err.toStdString();
    EXPECT_EQ(fromCatalog.err, QByteArray());
    EXPECT_EQ(fromCatalog.out, inside.out);
  }
  {
    // The block ends the life of `text`, and its destructor closes the file. The bytes are
    // therefore on disk before the program is started.
    QFile text(dir.filePath(QStringLiteral("notes.catalog")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a catalog\n");
  }
  const ProgramRun damaged =
      RunQuery(dir.path(), {QStringLiteral("--messages"), QStringLiteral("notes.catalog"),
                            QStringLiteral("--computer"), QStringLiteral("./copied"), query});
  // The catalog is opened before any event is printed, so the output is empty and not cut short. A
  // bad --messages argument counts as an error of the command line, hence code 1.
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_EQ(damaged.out, QByteArray());
  EXPECT_TRUE(
      damaged.err.startsWith("corvane-query: The file \"notes.catalog\" is not a message "
                             "catalog: it is no SQLite database.\n"))
      << damaged.err.toStdString();
  const ProgramRun unwritable =
      RunQuery(dir.path(), {QStringLiteral("--make-catalog"), QStringLiteral("./image"),
                            QStringLiteral("./absent/tree.catalog")});
  // The folder "absent" does not exist, and the program is expected not to create it. The code is
  // the same 4 as for a report whose file cannot be made.
  EXPECT_EQ(unwritable.exitCode, 4);
  EXPECT_TRUE(
      unwritable.err.contains("The message catalog \"./absent/tree.catalog\" cannot be "
                              "written"))
      << unwritable.err.toStdString();

  // The copied log without any source of messages, and the log in the tree with messages turned
  // off, must look the same. This shows that "none" also stops the search by the place of the
  // logs.
  const ProgramRun alone =
      RunQuery(dir.path(), {QStringLiteral("--computer"), QStringLiteral("./copied"), query});
  const ProgramRun none =
      RunQuery(dir.path(), {QStringLiteral("--messages"), QStringLiteral("none"),
                            QStringLiteral("--computer"), logs, query});
  EXPECT_EQ(none.out, alone.out);
  // Off: no category's name either.
  EXPECT_TRUE(none.out.contains("1,CorvaneApp,100,,\"C:\\Data\r\n42\"")) << none.out.toStdString();
  EXPECT_FALSE(none.out.contains("Backup of"));

  // A report's Message cell is the same description.
  const ProgramRun report =
      RunQuery(dir.path(), {QStringLiteral("--computer"), logs, QStringLiteral("--report"),
                            QStringLiteral("text"), QStringLiteral("--blocks"), query});
  EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
  EXPECT_TRUE(report.out.contains("Message: Access read and write and DELETE to DELETE."))
      << report.out.toStdString();

  // A log of many parts, read by several threads at once, each with its own memo of the
  // tree's answers: the same bytes as one thread.
  {
    // Replaces the Application log in the tree with one of 40000 events. The runs from here on
    // that read `logs` see this log, so checks of the small one belong above.
    testing::EvtxWriter writer;
    for (int i = 0; i < 40000; ++i) {
      // The three kinds of event take turns by the remainder of i divided by 3: one with plain
      // strings, one whose strings refer to parameter messages, and one described by a manifest.
      // Neighbouring records thus need different answers, so an answer kept for the wrong event
      // would show.
      WrittenEvent event =
          i % 3 == 0 ? testing::TreeClassicEvent(100, 0, {QString::number(i), QStringLiteral("7")})
          : i % 3 == 1 ? testing::TreeClassicEvent(
                             103, 0, {QStringLiteral("%%1000"), QStringLiteral("%%1537")})
                       : testing::TreeManifestEvent(1);
      // Record numbers start at 1 while i starts at 0. Record 40000 therefore comes from i =
      // 39999, which has remainder 0 and gives the "Backup of 39999" looked for below.
      event.recordId = quint64(i + 1);
      event.channel = QStringLiteral("Application");
      ASSERT_TRUE(writer.Add(event, &error)) << error.toStdString();
    }
    ASSERT_TRUE(writer.WriteFile(dir.filePath(logs + QStringLiteral("/Application.evtx")), &error));
  }
  const QString many = QStringLiteral("Select RecordNumber, Message from Win32_NTLogEvent");
  const ProgramRun serial = RunQuery(dir.path(), {QStringLiteral("--threads"), QStringLiteral("1"),
                                                  QStringLiteral("--computer"), logs, many});
  const ProgramRun parallel = RunQuery(
      dir.path(),
      {QStringLiteral("--threads"), QStringLiteral("4"), QStringLiteral("--computer"), logs, many});
  EXPECT_EQ(parallel.exitCode, 0) << parallel.err.toStdString();
  EXPECT_EQ(parallel.out, serial.out);
  // The line end in front makes sure that the number begins a line and is not the tail of a longer
  // one. Record 39998 comes from i = 39997, with remainder 1. Remainder 2 occurs for i = 2, 5, up
  // to 39998, which is 13333 times.
  EXPECT_TRUE(parallel.out.contains("\r\n40000,Backup of 39999 finished in 7 seconds.\r\n"));
  EXPECT_TRUE(parallel.out.contains("\r\n39998,Access read and write to DELETE.\r\n"));
  EXPECT_EQ(parallel.out.count("The task nightly ran for 5 s."), 13333);

  // "./copied" exists but holds neither Windows/System32 nor a catalog. The program must refuse it
  // instead of printing events without descriptions, since the user asked for messages from that
  // place.
  const ProgramRun wrong =
      RunQuery(dir.path(), {QStringLiteral("--messages"), QStringLiteral("./copied"),
                            QStringLiteral("--computer"), logs, query});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, QByteArray("corvane-query: --messages takes \"none\", a folder that "
                                  "holds Windows/System32 or message catalogs; \"./copied\" is "
                                  "none\n"));

  // A damaged message file is skipped with a warning, and the catalog is written without it.
  {
    QFile dll(dir.filePath(QStringLiteral("image/Windows/System32/corvanemore.dll")));
    // ReadWrite keeps the content, whereas WriteOnly would empty the file on opening. After
    // resize() the first 300 bytes are still the real beginning of the file, so it breaks off
    // instead of being garbage from the start. This spoils the tree for good and therefore comes
    // after all the runs that need it whole.
    ASSERT_TRUE(dll.open(QIODevice::ReadWrite));
    ASSERT_TRUE(dll.resize(300));
  }
  const ProgramRun damagedTree =
      RunQuery(dir.path(), {QStringLiteral("--make-catalog"), QStringLiteral("./image"),
                            QStringLiteral("damaged.catalog")});
  EXPECT_EQ(damagedTree.exitCode, 0);
  EXPECT_TRUE(damagedTree.err.startsWith("corvane-query: damaged data skipped: corvanemore.dll: "))
      << damagedTree.err.toStdString();
  // Reads the copied log, which still has the small set of events; the one in the tree was
  // replaced above. Descriptions from the other message files must still be there, and only the
  // text that came from the damaged one may be gone.
  const ProgramRun withoutIt =
      RunQuery(dir.path(), {QStringLiteral("--messages"), QStringLiteral("damaged.catalog"),
                            QStringLiteral("--computer"), QStringLiteral("./copied"), query});
  EXPECT_EQ(withoutIt.exitCode, 0) << withoutIt.err.toStdString();
  EXPECT_TRUE(
      withoutIt.out.contains("\r\n1,CorvaneApp,100,Backup,Backup of C:\\Data finished in 42 "
                             "seconds.\r\n"))
      << withoutIt.out.toStdString();
  EXPECT_FALSE(withoutIt.out.contains("Service Spooler started."));
}

}  // namespace
}  // namespace corvane
