// The journal backend read through libsystemd's real reader, over journal files that
// systemd-journal-remote builds from export streams written here.
#include "events/source/journal/journalbackend.h"

#include "events/source/journal/journalcontext.h"
#include "journalexport.h"

#include <systemd/sd-journal.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <map>

namespace corvane {
namespace {

using testing::ExportEntry;

// Microseconds since the epoch, the unit of the journal's timestamps. The last six digits are
// zero, so the fraction in an expected time is just the offset a test adds to this base.
constexpr std::uint64_t kBase = 1700000000000000;                    // 2023-11-14 22:13:20 UTC
// The numeric expectations come from the front of this id: its first eight hex digits give the
// EventIdentifier 0x39f53479, and the low 16 bits of that give the EventCode 0x3479.
constexpr char kUnitStarted[] = "39f53479d3a045ac8e11786248231fbf";  // a catalogued id

// Every property of one delivered event, kept past the cursor's next step.
using Snapshot = std::map<Property, Value>;

// Reads each property of kLogEventProperties, with or without a value. A test can therefore use
// at() on the snapshot without a lookup failure, and a property the event lacks shows up as a null
// Value.
Snapshot Take(const EventObject& object) {
  Snapshot snapshot;
  for (Property property : kLogEventProperties) {
    snapshot[property] = object.Get(property);
  }
  return snapshot;
}

// localFolders: where "." looks for this machine's journal; empty for journald's own folders.
Result<std::unique_ptr<EventService>> ConnectTo(const QString& computer,
                                                const QStringList& localFolders = {}) {
  // The backend ends with this function while the service it returned lives on in the caller, so a
  // service must not depend on its backend object after Connect().
  JournalBackend backend(JournalBackend::FileReader::Direct, localFolders);
  Moniker moniker;
  moniker.computer = computer;
  moniker.nameSpace = QStringLiteral("root\\cimv2");
  return backend.Connect(moniker);
}

// What one query delivered. Entries of raw and events at the same index belong to the same event.
// Events read before a failure stay in the lists beside the error, so a test that expects success
// has to check error first.
struct Walk {
  std::vector<Snapshot> events;
  QStringList raw;  // each event as its journal holds it
  std::optional<Error> error;
  QStringList warnings;
  std::optional<double> progress;
};

// Runs one query from connection to last event and copies everything out, so tests compare plain
// values. A refused connection and a failed step both end up in Walk::error; after a refused
// connection the warnings and the progress stay empty, because there was no cursor to ask.
Walk WalkQuery(const QString& computer, const QString& query,
               const QStringList& localFolders = {}) {
  Walk walk;
  auto service = ConnectTo(computer, localFolders);
  if (!service) {
    walk.error = service.error();
    return walk;
  }
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(query);
  // Next() has three outcomes: an error, a null pointer at the end of the events, or an event. The
  // error has to be tested before value() is looked at.
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    if (!next) {
      walk.error = next.error();
      break;
    }
    if (next.value() == nullptr) {
      break;
    }
    // Both copies are taken before the loop calls Next() again, because the event is borrowed from
    // the cursor.
    walk.events.push_back(Take(*next.value()));
    walk.raw.append(next.value()->RawText());
  }
  // Asked for after the loop, whether it ended normally or with an error, so the warnings of the
  // whole walk are collected.
  walk.warnings = cursor->TakeWarnings();
  walk.progress = cursor->Progress();
  return walk;
}

// Builds the expected time text: 14 digits of date and time, a dot, six digits of microseconds and
// the offset. For example 1700000001000001 becomes 20231114221321.000001+000, 25 characters in
// all.
QString Cim(std::uint64_t usec) {
  // The division by 1000 loses the last three digits, which does no harm: this value supplies
  // whole seconds, and the fraction below is taken from usec itself.
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(usec / 1000), Qt::UTC);
  return time.toString(QStringLiteral("yyyyMMddHHmmss")) + u'.' +
         QStringLiteral("%1").arg(usec % 1000000, 6, 10, QLatin1Char('0')) + QStringLiteral("+000");
}

// One row of the mapping table: the entry's fields and what the event must show.
struct Case {
  const char* what;
  // A list of pairs and not a map, because a journal entry has an order and may hold the same
  // field more than once.
  std::vector<std::pair<std::string, std::string>> fields;
  const char* logfile;
  const char* type;
  // A null pointer and an empty text are different expectations: null asks for a property without
  // a value, while "" would ask for a value that is an empty text.
  const char* sourceName;  // nullptr: no value
  const char* user;        // nullptr: no value
  // With a message id this is the low 16 bits of eventIdentifier, as 0x3479 is of 0x39f53479. In
  // the audit rows with a numeric type both numbers are that type, such as 1100.
  qint64 eventCode;
  qint64 eventIdentifier;
  // The syslog facility plus one, so that 0 is left to mean an entry without a facility: facility
  // 0 (kern) gives 1 and facility 10 (authpriv) gives 11.
  qint64 category;
  const char* categoryString;
  std::uint64_t sourceTime = 0;  // _SOURCE_REALTIME_TIMESTAMP when not 0
};

// The first MESSAGE field of the row, or an empty text when it has none. Tests use it to recognise
// which row an event came from.
QString MessageOf(const Case& c) {
  for (const auto& [name, value] : c.fields) {
    if (name == "MESSAGE") return QString::fromStdString(value);
  }
  return {};
}

// The rows pin down which rule wins. The auth facilities and the audit transport give Security,
// even for a kernel entry. Of the rest, kernel and driver entries, entries without _UID and those
// of low uids such as 0 and 101 give System, and uids 1000, 1001 and 65534 give Application.
// Outside Security, priorities 1 to 3 are errors, 4 is a warning, and 6, 7 or none is information.
// Row order matters too, since tests match events to rows by position.
std::vector<Case> Cases() {
  return {
      {"kernel error",
       {{"_TRANSPORT", "kernel"},
        {"PRIORITY", "3"},
        {"SYSLOG_FACILITY", "0"},
        {"SYSLOG_IDENTIFIER", "kernel"},
        {"MESSAGE", "usb 1-1: device descriptor read error"},
        {"_HOSTNAME", "web1"}},
       "System",
       "error",
       "kernel",
       nullptr,
       0,
       0,
       1,
       "kern"},
      {"kernel without identifier",
       {{"_TRANSPORT", "kernel"}, {"PRIORITY", "6"}, {"MESSAGE", "Linux version 6.1"}},
       "System",
       "information",
       "kernel",
       nullptr,
       0,
       0,
       0,
       ""},
      {"PID 1 with a message id",
       {{"_PID", "1"},
        {"_UID", "0"},
        {"_COMM", "systemd"},
        {"SYSLOG_IDENTIFIER", "systemd"},
        {"PRIORITY", "6"},
        {"SYSLOG_FACILITY", "3"},
        {"MESSAGE_ID", kUnitStarted},
        {"MESSAGE", "Started foo.service."}},
       "System",
       "information",
       "systemd",
       "0",
       0x3479,
       0x39f53479,
       4,
       "daemon"},
      {"system user service, source from _COMM",
       {{"_PID", "812"},
        {"_UID", "101"},
        {"_COMM", "cron"},
        {"_SYSTEMD_UNIT", "cron.service"},
        {"PRIORITY", "4"},
        {"SYSLOG_FACILITY", "9"},
        {"MESSAGE", "(root) CMD (run-parts)"}},
       "System",
       "warning",
       "cron",
       "101",
       0,
       0,
       10,
       "cron"},
      {"authpriv is Security",
       {{"_PID", "2000"},
        {"_UID", "1000"},
        {"SYSLOG_IDENTIFIER", "sudo"},
        {"PRIORITY", "5"},
        {"SYSLOG_FACILITY", "10"},
        {"MESSAGE", "alice : TTY=pts/0 ; COMMAND=/bin/ls"}},
       "Security",
       "audit success",
       "sudo",
       "1000",
       4648,
       4648,
       11,
       "authpriv"},
      {"auth at warning is a failure",
       {{"_PID", "3000"},
        {"_UID", "0"},
        {"SYSLOG_IDENTIFIER", "sshd"},
        {"PRIORITY", "4"},
        {"SYSLOG_FACILITY", "4"},
        {"MESSAGE", "Connection reset by 203.0.113.9 port 50122"}},
       "Security",
       "audit failure",
       "sshd",
       "0",
       0,
       0,
       5,
       "auth"},
      {"auth from the kernel is still Security",
       {{"_TRANSPORT", "kernel"},
        {"SYSLOG_FACILITY", "4"},
        {"PRIORITY", "6"},
        {"MESSAGE", "audit: enabled"}},
       "Security",
       "audit success",
       "kernel",
       nullptr,
       0,
       0,
       5,
       "auth"},
      {"audit record reporting a failure",
       {{"_TRANSPORT", "audit"},
        {"_AUDIT_TYPE", "1100"},
        {"SYSLOG_IDENTIFIER", "audit"},
        {"AUDIT_FIELD_RES", "failed"},
        {"MESSAGE", "USER_AUTH pid=4242 res=failed"}},
       "Security",
       "audit failure",
       "audit",
       nullptr,
       1100,
       1100,
       0,
       ""},
      {"audit record reporting success",
       {{"_TRANSPORT", "audit"},
        {"_AUDIT_TYPE", "1105"},
        {"SYSLOG_IDENTIFIER", "audit"},
        {"PRIORITY", "6"},
        {"AUDIT_FIELD_RES", "success"},
        {"_UID", "0"},
        {"MESSAGE", "USER_START pid=4242 res=success"}},
       "Security",
       "audit success",
       "audit",
       "0",
       1105,
       1105,
       0,
       ""},
      {"system call that did not succeed",
       {{"_TRANSPORT", "audit"},
        {"_AUDIT_TYPE", "1300"},
        {"AUDIT_FIELD_SUCCESS", "no"},
        {"MESSAGE", "SYSCALL arch=c000003e syscall=2 success=no"}},
       "Security",
       "audit failure",
       nullptr,
       nullptr,
       1300,
       1300,
       0,
       ""},
      {"audit record whose type does not read as a number",
       {{"_TRANSPORT", "audit"},
        {"_AUDIT_TYPE", "USER"},
        {"MESSAGE_ID", kUnitStarted},
        {"PRIORITY", "3"},
        {"MESSAGE", "odd audit record"}},
       "Security",
       "audit failure",
       nullptr,
       nullptr,
       0x3479,
       0x39f53479,
       0,
       ""},
      {"user application error",
       {{"_PID", "5000"},
        {"_UID", "1000"},
        {"_COMM", "firefox"},
        {"_SYSTEMD_UNIT", "user@1000.service"},
        {"PRIORITY", "2"},
        {"MESSAGE", "Crash annotation"}},
       "Application",
       "error",
       "firefox",
       "1000",
       0,
       0,
       0,
       ""},
      {"missing PRIORITY, source from the unit",
       {{"_PID", "5001"},
        {"_UID", "1001"},
        {"_SYSTEMD_UNIT", "user@1001.service"},
        {"MESSAGE", "no priority here"}},
       "Application",
       "information",
       "user@1001.service",
       "1001",
       0,
       0,
       0,
       ""},
      {"uid 65534 is not a system user",
       {{"_PID", "5002"},
        {"_UID", "65534"},
        {"SYSLOG_IDENTIFIER", "nobodyd"},
        {"PRIORITY", "4"},
        {"MESSAGE", "as nobody"}},
       "Application",
       "warning",
       "nobodyd",
       "65534",
       0,
       0,
       0,
       ""},
      {"no _UID at all is System",
       {{"SYSLOG_IDENTIFIER", "myapp"},
        {"PRIORITY", "7"},
        {"SYSLOG_FACILITY", "16"},
        {"MESSAGE", "debug line"}},
       "System",
       "information",
       "myapp",
       nullptr,
       0,
       0,
       17,
       "local0"},
      {"the journal's own messages are System",
       {{"_TRANSPORT", "driver"},
        {"_UID", "1000"},
        {"_PID", "300"},
        {"SYSLOG_IDENTIFIER", "systemd-journald"},
        {"PRIORITY", "6"},
        {"MESSAGE_ID", "ec387f577b844b8fa948f33cad9a75e6"},
        {"MESSAGE", "Journal started"}},
       "System",
       "information",
       "systemd-journald",
       "1000",
       0x7f57,
       0xec387f57,
       0,
       ""},
      {"a source timestamp gives TimeGenerated",
       {{"_PID", "6000"},
        {"_UID", "1000"},
        {"SYSLOG_IDENTIFIER", "app"},
        {"PRIORITY", "1"},
        {"MESSAGE", "written earlier"}},
       "Application",
       "error",
       "app",
       "1000",
       0,
       0,
       0,
       "",
       kBase - 1234567},
  };
}

// Gives each test a temporary folder of its own with one machine's subfolder in it. A test writes
// journals with Write() and then passes folder() or file() as the computer name, so the same
// entries can be read through the folder or through a single file.
class JournalFolder : public ::testing::Test {
 protected:
  // A failed assertion in SetUp() keeps the test body from running, so the tests need not check
  // the temporary folder again.
  void SetUp() override {
    CORVANE_REQUIRE_JOURNAL_REMOTE();
    ASSERT_TRUE(m_dir.isValid());
  }

  // Writes the entries into a machine-id style subfolder, as /var/log/journal holds them.
  void Write(const std::vector<ExportEntry>& entries, const QString& name = "system.journal") {
    // mkpath() also succeeds when the folder is already there, so a test may call Write() several
    // times to put more files into the same subfolder.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(kMachine));
    // The helper reports failure as text, and an empty text means the journal was written.
    const QString error = testing::WriteJournal(file(name), entries);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  QString folder() const { return m_dir.path(); }
  QString file(const QString& name = "system.journal") const {
    return m_dir.path() + u'/' + kMachine + u'/' + name;
  }

  // Turns the table into journal entries, one for each row and in the same order. Entry i, row i
  // and delivered event i belong together, and the comparisons in the tests rest on that.
  static std::vector<ExportEntry> CaseEntries() {
    std::vector<ExportEntry> entries;
    // The times rise from row to row, so a reader that delivers in time order also delivers in
    // table order.
    std::uint64_t time = kBase;
    for (const Case& c : Cases()) {
      ExportEntry entry{time, c.fields};
      // Zero stands for a row without a source time. The field is then left out altogether, and
      // TimeGenerated is expected to fall back to the time the entry was written.
      if (c.sourceTime != 0) {
        entry.fields.emplace_back("_SOURCE_REALTIME_TIMESTAMP", std::to_string(c.sourceTime));
      }
      entries.push_back(std::move(entry));
      time += 1000001;  // a second and a microsecond, so both parts of the time move
    }
    return entries;
  }

  // 32 hex digits, the form of a machine id. It is a fixed value and so does not name this
  // computer's own journal folder.
  static inline const QString kMachine = QStringLiteral("0123456789abcdef0123456789abcdef");
  // QTemporaryDir removes the folder and all journals in it when the fixture is destroyed after
  // the test.
  QTemporaryDir m_dir;
};

// Walks the whole table through the folder and checks each event against the row at the same
// index. Properties whose expected value is the same in all rows or depends on the position, such
// as Data and RecordNumber, are checked in the loop as well.
TEST_F(JournalFolder, MapsEveryEntryAsTheTableSays) {
  const std::vector<ExportEntry> entries = CaseEntries();
  Write(entries);
  const Walk walk = WalkQuery(folder(), QStringLiteral("SELECT * FROM Win32_NTLogEvent"));
  ASSERT_FALSE(walk.error) << walk.error->message.toStdString();
  const std::vector<Case> cases = Cases();
  // Has to stop the test on a mismatch, because the loop below uses the row's index on
  // walk.events.
  ASSERT_EQ(walk.events.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Snapshot& e = walk.events[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(e.at(Property::Logfile).text(), QString::fromUtf8(c.logfile));
    EXPECT_EQ(e.at(Property::Type).text(), QString::fromUtf8(c.type));
    // The null case needs its own branch. QString::fromUtf8() turns a null pointer into a null
    // text, which compares equal to an empty one, so a comparison of texts could not tell a
    // missing value from an empty one.
    if (c.sourceName) {
      EXPECT_EQ(e.at(Property::SourceName).text(), QString::fromUtf8(c.sourceName));
    } else {
      EXPECT_TRUE(e.at(Property::SourceName).isNull());
    }
    if (c.user) {
      // A journal from a path names accounts by number: its user database is not this one.
      EXPECT_EQ(e.at(Property::User).text(), QString::fromUtf8(c.user));
    } else {
      EXPECT_TRUE(e.at(Property::User).isNull());
    }
    EXPECT_EQ(e.at(Property::EventCode), Value(c.eventCode));
    EXPECT_EQ(e.at(Property::EventIdentifier), Value(c.eventIdentifier));
    EXPECT_EQ(e.at(Property::Category), Value(c.category));
    // Compared as a Value and not as text: an entry without a facility must give an empty text
    // here, not a missing value.
    EXPECT_EQ(e.at(Property::CategoryString), Value(QString::fromUtf8(c.categoryString)));
    const std::uint64_t written = entries[i].realtime;
    EXPECT_EQ(e.at(Property::TimeWritten).text(), Cim(written));
    // The two times differ in the last row only. Its source time, kBase - 1234567, gives
    // 20231114221318.765433+000 for TimeGenerated, while TimeWritten stays at the entry's own
    // time.
    EXPECT_EQ(e.at(Property::TimeGenerated).text(), Cim(c.sourceTime ? c.sourceTime : written));
    // Records count from 1 in the order of delivery, so the first event is number 1 and not 0.
    EXPECT_EQ(e.at(Property::RecordNumber), Value(qint64(i + 1)));
    // No journal entry in the table has binary data to offer, and the property is then an empty
    // byte array and not null.
    EXPECT_EQ(e.at(Property::Data), Value(QByteArray()));
  }
  // Fixed texts for two rows, so that a mistake in Cim() cannot hide by being made on both sides
  // of the comparison. The second row was written at kBase + 1000001, which moves the seconds and
  // the microseconds by one each.
  EXPECT_EQ(walk.events[0].at(Property::TimeWritten).text(),
            QStringLiteral("20231114221320.000000+000"));
  EXPECT_EQ(walk.events[1].at(Property::TimeWritten).text(),
            QStringLiteral("20231114221321.000001+000"));
  // The first row has a _HOSTNAME and the second has none. The name is not filled in from the
  // computer the test runs on.
  EXPECT_EQ(walk.events[0].at(Property::ComputerName).text(), QStringLiteral("web1"));
  EXPECT_TRUE(walk.events[1].at(Property::ComputerName).isNull());
  // Reaching the end of the events has to report complete progress, 1.0, and not an unknown one.
  EXPECT_EQ(walk.progress, std::optional<double>(1.0));
}

// Checks how bytes become text. Valid UTF-8 and line breaks stay as they are, while a byte that is
// no valid UTF-8, or a NUL, becomes a visible \xHH with upper-case digits. In the raw text MESSAGE
// stands first though the last entry writes it third, and _PID stands last though it is written
// fifth.
TEST_F(JournalFolder, MessagesKeepEveryByteAndLine) {
  // Two literals need care. The text with a NUL gives its length, 10, because it would otherwise
  // end at the NUL after three characters. BLOB is split in two because the "b" is a hex digit and
  // would be read as part of the \xff escape.
  Write({
      {kBase, {{"MESSAGE", "caf\xc3\xa9 \xff\xfe end"}, {"_UID", "1000"}}},
      {kBase + 1, {{"MESSAGE", "first line\nsecond line\n\tindented third"}, {"_UID", "1000"}}},
      {kBase + 2, {{"MESSAGE", std::string("nul\0inside", 10)}, {"_UID", "1000"}}},
      {kBase + 3, {{"_UID", "1000"}, {"PRIORITY", "3"}}},
      {kBase + 4,
       {{"PRIORITY", "6"},
        {"SYSLOG_IDENTIFIER", "svc"},
        {"MESSAGE", "hello"},
        {"CODE_FILE", "src/main.c"},
        {"_PID", "77"},
        {"BLOB",
         "a\xff"
         "b"},
        {"MESSAGE", "second message"},
        {"PRIORITY", "2"}}},
  });
  // The file itself is the computer name here, so this test also covers reading a single journal
  // outside the folder search.
  const Walk walk = WalkQuery(file(), QStringLiteral("SELECT * FROM Win32_NTLogEvent"));
  ASSERT_FALSE(walk.error) << walk.error->message.toStdString();
  ASSERT_EQ(walk.events.size(), 5u);
  EXPECT_EQ(walk.events[0].at(Property::Message).text(), QStringLiteral(u"café \\xFF\\xFE end"));
  EXPECT_EQ(walk.events[1].at(Property::Message).text(),
            QStringLiteral("first line\nsecond line\n\tindented third"));
  EXPECT_EQ(walk.events[2].at(Property::Message).text(), QStringLiteral("nul\\x00inside"));
  // An entry without MESSAGE has no message at all, which must stay distinguishable from an empty
  // one. Its PRIORITY still appears among the insertion strings, while _UID is left out because of
  // its leading underscore.
  EXPECT_TRUE(walk.events[3].at(Property::Message).isNull());
  EXPECT_EQ(walk.events[3].at(Property::InsertionStrings).textArray(),
            QStringList{QStringLiteral("PRIORITY=3")});

  // The other fields without "_" in the entry's order; a repeated field is one of them, and the
  // first value decides the mapping.
  const Snapshot& last = walk.events[4];
  EXPECT_EQ(last.at(Property::Message).text(), QStringLiteral("hello"));
  // Shows that the first PRIORITY counts: 6 gives information, whereas the later 2 would have
  // given error.
  EXPECT_EQ(last.at(Property::Type).text(), QStringLiteral("information"));
  // The first MESSAGE is missing from this list because it became the Message property. The second
  // one is kept, and so is the second PRIORITY, at the places where the entry holds them.
  EXPECT_EQ(last.at(Property::InsertionStrings).textArray(),
            (QStringList{"PRIORITY=6", "SYSLOG_IDENTIFIER=svc", "CODE_FILE=src/main.c",
                         "BLOB=a\\xFFb", "MESSAGE=second message", "PRIORITY=2"}));
  // As the journal holds it: every field once, repeated ones as often as they stand.
  EXPECT_EQ(walk.raw[4], QStringLiteral("MESSAGE=hello\nPRIORITY=6\nSYSLOG_IDENTIFIER=svc\n"
                                        "CODE_FILE=src/main.c\nBLOB=a\\xFFb\nMESSAGE=second "
                                        "message\nPRIORITY=2\n_PID=77\n"));
}

// The expected text is fetched from the library at run time, since the catalogue differs from
// system to system and a fixed text would fail on some of them.
TEST_F(JournalFolder, CatalogueTextFollowsTheMessage) {
  // The journal library's own rendering of the same entry is the reference.
  Write({{kBase,
          {{"MESSAGE", "Started foo."},
           {"MESSAGE_ID", kUnitStarted},
           {"UNIT", "foo.service"},
           {"JOB_RESULT", "done"},
           {"_UID", "0"}}},
         {kBase + 1, {{"MESSAGE", "no id"}, {"UNIT", "bar.service"}}}});
  sd_journal* journal = nullptr;
  // Kept in a variable because the array below only points into it; the bytes have to outlive the
  // open call.
  const QByteArray path = QFile::encodeName(file());
  const char* paths[] = {path.constData(), nullptr};
  ASSERT_GE(sd_journal_open_files(&journal, paths, 0), 0);
  // An opened journal stands before its first entry. Without this step there is no current entry
  // whose catalogue text could be asked for.
  ASSERT_GT(sd_journal_next(journal), 0);
  char* reference = nullptr;
  // A negative result means there is no text, for example because the catalogue does not know the
  // id. The pointer then still holds null, which free() accepts.
  const int r = sd_journal_get_catalog(journal, &reference);
  // The surrounding white space goes, so that the comparison below expects exactly one blank line
  // between message and catalogue text and nothing after it.
  QString expected = r >= 0 ? QString::fromUtf8(reference).trimmed() : QString();
  // The library allocates the text and leaves it to the caller to free, so it is released only
  // after the copy into a QString.
  free(reference);
  sd_journal_close(journal);
  if (expected.isEmpty()) {
    GTEST_SKIP() << "this system's journal catalogue has no text for the test's message id";
  }

  const Walk walk = WalkQuery(folder(), QStringLiteral("SELECT * FROM Win32_NTLogEvent"));
  ASSERT_FALSE(walk.error) << walk.error->message.toStdString();
  ASSERT_EQ(walk.events.size(), 2u);
  // The catalogue text is a template filled from the entry's fields. Finding foo.service in it
  // shows that the reference really was rendered for this entry.
  EXPECT_TRUE(expected.contains(u"foo.service"));
  EXPECT_EQ(walk.events[0].at(Property::Message).text(),
            QStringLiteral("Started foo.\n\n") + expected);
  // Without a MESSAGE_ID nothing is added, not even the blank line, although the entry does have a
  // UNIT field.
  EXPECT_EQ(walk.events[1].at(Property::Message).text(), QStringLiteral("no id"));
}

// Runs queries over the whole table and computes the expected messages from the rows, so a new row
// needs no change here. Lists are compared in order, which also catches events delivered twice or
// out of turn.
TEST_F(JournalFolder, QueriesSeeOnlyTheirLogs) {
  Write(CaseEntries());
  const std::vector<Case> cases = Cases();
  struct LogQuery {
    const char* query;
    std::vector<const char*> logs;
  };
  // Apart from the choice of log, the rows cover keywords and values in other letter case, missing
  // spaces around the equals sign, two logs joined with Or, and a log the journal does not
  // provide. The last one must give no events and no error.
  const LogQuery queries[] = {
      {"SELECT * FROM Win32_NTLogEvent WHERE Logfile = 'Security'", {"Security"}},
      {"select * from win32_ntlogevent where logfile='security' and (Type='audit failure')",
       {"Security"}},
      {"SELECT * FROM Win32_NTLogEvent WHERE Logfile = 'System' Or Logfile = 'Application'",
       {"System", "Application"}},
      {"SELECT * FROM Win32_NTLogEvent WHERE Logfile = 'Application'", {"Application"}},
      {"SELECT * FROM Win32_NTLogEvent WHERE Logfile = 'Setup'", {}},
  };
  for (const LogQuery& q : queries) {
    SCOPED_TRACE(q.query);
    const Walk walk = WalkQuery(folder(), QString::fromUtf8(q.query));
    ASSERT_FALSE(walk.error) << walk.error->message.toStdString();
    // Decided from the query's own text, so a query that should be limited to failures has to
    // spell "audit failure" in lower case exactly like this.
    const bool failuresOnly = QByteArray(q.query).contains("audit failure");
    std::vector<std::string> expected;
    for (const Case& c : cases) {
      const bool logWanted = std::any_of(q.logs.begin(), q.logs.end(), [&](const char* log) {
        return qstrcmp(log, c.logfile) == 0;
      });
      if (logWanted && (!failuresOnly || qstrcmp(c.type, "audit failure") == 0)) {
        expected.push_back(MessageOf(c).toStdString());
      }
    }
    std::vector<std::string> got;
    // A message may be followed by a blank line and catalogue text, as for the row with
    // kUnitStarted. Cutting at the first blank line gives back the row's message, which works as
    // long as no message in the table contains a blank line itself.
    for (const Snapshot& e : walk.events) {
      // The message without the catalogue text that may follow it.
      got.push_back(
          e.at(Property::Message).text().section(QStringLiteral("\n\n"), 0, 0).toStdString());
    }
    EXPECT_EQ(got, expected);
  }
}

// The second event class: the logs themselves instead of their entries. One service runs both
// queries, each with a cursor of its own.
TEST_F(JournalFolder, ListsTheThreeLogs) {
  Write(CaseEntries());
  auto service = ConnectTo(folder());
  ASSERT_TRUE(service);
  // Returns the log names in the order they are delivered, and checks size and class of each log
  // on the way.
  auto names = [&](const char* query) {
    auto cursor = service.value()->ExecQuery(QString::fromUtf8(query));
    QStringList names;
    for (;;) {
      auto next = cursor->Next();
      EXPECT_TRUE(next);
      // The EXPECT above records a failure but goes on, and an ASSERT cannot be used in a lambda
      // that returns a value. Leaving the loop here keeps a failed result from being read.
      if (!next || next.value() == nullptr) break;
      names.append(next.value()->Get(Property::LogfileName).text());
      EXPECT_GT(next.value()->Get(Property::FileSize).integer(), 0);
      EXPECT_EQ(next.value()->eventClass(), EventClass::NTEventlogFile);
    }
    return names;
  };
  // All three logs are listed in alphabetical order, which is part of what is checked.
  EXPECT_EQ(names("SELECT * FROM Win32_NTEventlogFile"),
            (QStringList{"Application", "Security", "System"}));
  EXPECT_EQ(names("SELECT * FROM Win32_NTEventlogFile WHERE LogfileName <> 'System'"),
            (QStringList{"Application", "Security"}));
}

// The times of the two files interleave at 0, 10, 20 and 30 microseconds after kBase. Reading one
// file after the other would give a1, a3, b2, b4, so the expected order can only come from a
// merge.
TEST_F(JournalFolder, FilesOfOneFolderMergeInTimeOrder) {
  Write({{kBase, {{"MESSAGE", "a1"}}}, {kBase + 20, {{"MESSAGE", "a3"}}}}, "system.journal");
  Write({{kBase + 10, {{"MESSAGE", "b2"}}}, {kBase + 30, {{"MESSAGE", "b4"}}}},
        "user-1000.journal");
  // The files lie one level down in the machine's subfolder, and the folder above has to be
  // recognised all the same.
  ASSERT_TRUE(IsJournalComputer(folder()));
  const Walk walk = WalkQuery(folder(), QStringLiteral("SELECT * FROM Win32_NTLogEvent"));
  ASSERT_FALSE(walk.error);
  QStringList order;
  for (const Snapshot& e : walk.events) order.append(e.at(Property::Message).text());
  EXPECT_EQ(order, (QStringList{"a1", "b2", "a3", "b4"}));
}

// The steps build on each other in one folder: first no files, then a journal without entries,
// then a foreign file and at last a good journal beside it. Moving a step changes what the later
// ones find.
TEST_F(JournalFolder, FailuresAndEmptyJournals) {
  // A path that does not exist.
  const Walk missing = WalkQuery(folder() + "/nothing-here", "SELECT * FROM Win32_NTLogEvent");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->code, ErrorCode::NotFound);
  // The message has to name the path, so that the user sees which one was not found.
  EXPECT_TRUE(missing.error->message.contains("nothing-here"));

  // A folder without journal files: no events and no error.
  const Walk empty = WalkQuery(folder(), "SELECT * FROM Win32_NTLogEvent");
  EXPECT_FALSE(empty.error);
  EXPECT_TRUE(empty.events.empty());

  // A journal file with no entries.
  Write({});
  const Walk noEntries = WalkQuery(file(), "SELECT * FROM Win32_NTLogEvent");
  EXPECT_FALSE(noEntries.error);
  EXPECT_TRUE(noEntries.events.empty());

  // A file that is not a journal: alone it is an error; beside a good file it is left out
  // with a warning, and the good file is read.
  {
    // The inner block closes the file before it is read, so the bytes are on disk by then.
    QFile foreign(file("foreign.journal"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("root:x:0:0:root:/root:/bin/sh\n");
  }
  // With the damaged file as the only source there is nothing to deliver, so the problem is an
  // error and not a warning.
  const Walk alone = WalkQuery(file("foreign.journal"), "SELECT * FROM Win32_NTLogEvent");
  ASSERT_TRUE(alone.error);
  EXPECT_EQ(alone.error->code, ErrorCode::DamagedData);
  // system.journal had no entries up to now, so the single event expected below is this one.
  Write({{kBase, {{"MESSAGE", "kept"}}}});
  const Walk beside = WalkQuery(folder(), "SELECT * FROM Win32_NTLogEvent");
  EXPECT_FALSE(beside.error);
  ASSERT_EQ(beside.events.size(), 1u);
  EXPECT_EQ(beside.events[0].at(Property::Message).text(), QStringLiteral("kept"));
  ASSERT_EQ(beside.warnings.size(), 1);
  EXPECT_TRUE(beside.warnings[0].contains("foreign.journal"));

  // A query the engine rejects fails on the first step, and keeps failing.
  auto service = ConnectTo(folder());
  ASSERT_TRUE(service);
  // ExecQuery() has no way to return an error itself; it hands out a cursor even for a query it
  // cannot run. The class name is unknown, and the cursor reports that at Next().
  auto cursor = service.value()->ExecQuery("SELECT * FROM Win32_Nothing");
  auto first = cursor->Next();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().code, ErrorCode::InvalidQuery);
  EXPECT_FALSE(cursor->Next());
}

// Runs body in a child process that has dropped to the account "nobody" when this test runs
// as root (root may read every file), else in this process; true when body returned true.
template <typename Body>
bool AsUnprivileged(Body body) {
  // Without root there is nothing to drop, and failed expectations inside the body are reported as
  // usual. In the child process they would not reach the test's result, so bodies answer with a
  // bool.
  if (geteuid() != 0) {
    return body();
  }
  const pid_t child = fork();
  if (child == 0) {
    // The order matters: groups first, then the group id, and the user id last, because a process
    // that has given up root may no longer change the other two. Clearing the extra groups keeps
    // one of them from granting access.
    const bool dropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    // _exit() ends the child at once without running destructors or exit handlers. A normal return
    // would let it carry on with the tests and remove the temporary folder the parent still uses.
    // Exit code 0 stands for true.
    _exit(dropped && body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child that was killed by a signal, for instance by a crash in the reader, has no exit code
  // and counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Covers both sides of the rule for files that may not be read: when nothing else is there the
// query fails with AccessDenied, and when another file can be read the closed one only costs a
// warning.
TEST_F(JournalFolder, UnreadableJournalIsAccessDenied) {
  Write({{kBase, {{"MESSAGE", "secret"}}}});
  // The folders must be open to the unprivileged account; the file itself is not.
  ASSERT_EQ(chmod(QFile::encodeName(folder()).constData(), 0755), 0);
  ASSERT_EQ(chmod(QFile::encodeName(folder() + '/' + kMachine).constData(), 0755), 0);
  ASSERT_EQ(chmod(QFile::encodeName(file()).constData(), 0600), 0);
  // An unprivileged test owns the file, and 0600 would still let it read. Taking all the bits away
  // closes the file to the owner too.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(QFile::encodeName(file()).constData(), 0), 0);
  }
  // Taken in the parent, so the bodies below capture plain strings and need nothing from the
  // fixture.
  const QString journalFolder = folder();
  const QString journalFile = file();
  EXPECT_TRUE(AsUnprivileged([&] {
    const Walk byFolder = WalkQuery(journalFolder, "SELECT * FROM Win32_NTLogEvent");
    const Walk byFile = WalkQuery(journalFile, "SELECT * FROM Win32_NTLogEvent");
    return byFolder.error && byFolder.error->code == ErrorCode::AccessDenied && byFile.error &&
           byFile.error->code == ErrorCode::AccessDenied && !byFolder.error->message.isEmpty();
  }));
  // A readable file beside the unreadable one: its entries, and a warning about the other.
  Write({{kBase + 5, {{"MESSAGE", "public"}}}}, "user-1000.journal");
  // Set explicitly, so that the result does not depend on the umask under which the journal was
  // written.
  ASSERT_EQ(chmod(QFile::encodeName(file("user-1000.journal")).constData(), 0644), 0);
  EXPECT_TRUE(AsUnprivileged([&] {
    const Walk walk = WalkQuery(journalFolder, "SELECT * FROM Win32_NTLogEvent");
    return !walk.error && walk.events.size() == 1 &&
           walk.events[0].at(Property::Message).text() == u"public" && walk.warnings.size() == 1;
  }));
}

// This machine's id as journald names its folder, or an empty text when it has none.
QString MachineId() {
  sd_id128_t id;
  // A negative result is an error, such as a missing machine id file in a minimal container.
  if (sd_id128_get_machine(&id) < 0) {
    return {};
  }
  // Large enough for the 32 hex digits and the closing NUL that sd_id128_to_string() writes.
  char text[SD_ID128_STRING_MAX];
  return QString::fromLatin1(sd_id128_to_string(id, text));
}

// "." looked for in the folders of a temporary root laid out as journald lays out its own, so
// that a test can give this computer a journal or take it away.
class LocalFolders : public ::testing::Test {
 protected:
  // Unlike the other fixture this one does not ask for systemd-journal-remote, because the test of
  // missing journals needs just empty folders. The tests that write journals ask for it
  // themselves.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_machine = MachineId();
    if (m_machine.isEmpty()) {
      GTEST_SKIP() << "this computer has no machine id";
    }
    // Open to the unprivileged account that the access tests drop to.
    ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
  }

  // Persistent and runtime folder have the same layout as on a real system but lie below the
  // temporary root, so the host's own journal plays no part.
  QString persistent() const { return m_dir.path() + QStringLiteral("/var/log/journal"); }
  QString runtime() const { return m_dir.path() + QStringLiteral("/run/log/journal"); }
  QStringList folders() const { return {persistent(), runtime()}; }

  // A path below the root, with "{m}" for this machine's id and "{o}" for another machine's.
  QString Path(QString relative) const {
    // With this, "var/log/journal/{m}/system.journal" names the file journald would use on this
    // very computer. The "{o}" id is a valid one with the same 32 digits, so a reader can tell it
    // apart by its value only.
    relative.replace(QStringLiteral("{m}"), m_machine)
        .replace(QStringLiteral("{o}"), QStringLiteral("00000000000000000000000000000001"));
    return m_dir.path() + u'/' + relative;
  }
  // Takes both trees away so that cases in a loop do not see each other's folders.
  // removeRecursively() also succeeds for a folder that does not exist, which is the state before
  // the first case.
  void Clear() {
    ASSERT_TRUE(QDir(m_dir.path() + QStringLiteral("/var")).removeRecursively());
    ASSERT_TRUE(QDir(m_dir.path() + QStringLiteral("/run")).removeRecursively());
  }
  // Creates the parent folders from the path itself, so a test chooses between persistent and
  // runtime folder, and between this machine and another, by the path alone.
  void Write(const QString& relativeFile, const std::vector<ExportEntry>& entries) {
    const QString file = Path(relativeFile);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    const QString error = testing::WriteJournal(file, entries);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  Walk WalkLocal(const QString& query = QStringLiteral("SELECT * FROM Win32_NTLogEvent")) const {
    return WalkQuery(QStringLiteral("."), query, folders());
  }

  QTemporaryDir m_dir;
  QString m_machine;
};

// Draws the line between a computer that keeps no journal and one whose journal is empty. The
// first is an error that explains what was found in both places, the second gives no events, no
// warning and no error.
TEST_F(LocalFolders, NoJournalIsAnErrorAnEmptyOneIsNot) {
  struct NoJournalCase {
    const char* what;
    std::vector<const char*> folders;  // made below the root
    const char* reason;                // nullptr: an empty journal, no error
  };
  // What tips the result is a subfolder named by a machine id. Its mere presence counts as a
  // journal, even without files and even for another machine, while a folder with another name,
  // such as "remote", does not.
  const std::vector<NoJournalCase> cases = {
      {"neither folder", {}, "neither {var} nor {run} exists"},
      {"the persistent folder as Debian installs it, empty",
       {"var/log/journal"},
       "{var} holds no journal files and {run} does not exist"},
      {"only an empty runtime folder",
       {"run/log/journal"},
       "{var} does not exist and {run} holds no journal files"},
      {"both empty, one holding a folder that is not a machine's",
       {"var/log/journal/remote", "run/log/journal"},
       "neither {var} nor {run} holds any journal files"},
      {"this machine's folder, its files gone", {"run/log/journal/{m}"}, nullptr},
      {"another machine's folder", {"var/log/journal/{o}"}, nullptr},
  };
  for (const NoJournalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // An ASSERT inside Clear() leaves just that function. This wrapper makes its failure end the
    // test, which would otherwise run on with the folders of the previous case.
    ASSERT_NO_FATAL_FAILURE(Clear());
    for (const char* folder : c.folders) {
      ASSERT_TRUE(QDir().mkpath(Path(QString::fromLatin1(folder))));
    }
    const Walk walk = WalkLocal();
    if (c.reason == nullptr) {
      EXPECT_FALSE(walk.error) << walk.error->message.toStdString();
      EXPECT_TRUE(walk.events.empty());
      EXPECT_TRUE(walk.warnings.isEmpty());
      continue;
    }
    ASSERT_TRUE(walk.error);
    // The table cannot hold the paths because the root is new for each run, so they are put in
    // here.
    QString reason = QString::fromLatin1(c.reason);
    reason.replace(QStringLiteral("{var}"), persistent())
        .replace(QStringLiteral("{run}"), runtime());
    EXPECT_EQ(walk.error->code, ErrorCode::NotFound);
    EXPECT_EQ(walk.error->message,
              QStringLiteral("This computer keeps no systemd journal: %1.").arg(reason));
    // The advice has to mention the journald setting that decides whether and where a journal is
    // kept.
    EXPECT_TRUE(walk.error->help.contains(QStringLiteral("Storage=")))
        << walk.error->help.toStdString();
  }
}

// Three journals, two of which belong to this machine. The entry under the other id must not show
// up although its file can be read, and leaving it out must not cause a warning.
TEST_F(LocalFolders, ReadsThisMachinesFilesOfBothFolders) {
  CORVANE_REQUIRE_JOURNAL_REMOTE();
  Write("var/log/journal/{m}/system.journal", {{kBase, {{"_UID", "0"}, {"MESSAGE", "kept"}}}});
  Write("run/log/journal/{m}/system.journal", {{kBase + 10, {{"MESSAGE", "until restart"}}}});
  Write("var/log/journal/{o}/system.journal", {{kBase + 5, {{"MESSAGE", "another machine"}}}});
  const Walk walk = WalkLocal();
  ASSERT_FALSE(walk.error) << walk.error->message.toStdString();
  QStringList messages;
  for (const Snapshot& e : walk.events) messages.append(e.at(Property::Message).text());
  // Sorted because this test is about which files are read; the order across the two folders is
  // left open.
  messages.sort();
  EXPECT_EQ(messages, (QStringList{"kept", "until restart"}));
  EXPECT_TRUE(walk.warnings.isEmpty()) << walk.warnings.join('\n').toStdString();
  // The uids of this machine's journal name its accounts.
  for (const Snapshot& e : walk.events) {
    // The other entry has no _UID and so no user to compare. Uid 0 becomes "root" here, where a
    // journal opened by its path would give "0".
    if (e.at(Property::Message).text() == u"kept") {
      EXPECT_EQ(e.at(Property::User).text(), QStringLiteral("root"));
    }
  }
}

// Closes the journal at three depths: the file, the machine's folder and the folder above it. In
// each case the user must be told about missing permission and not that there is no journal, even
// where the reader cannot list the folder to see what is in it.
TEST_F(LocalFolders, UnreadableJournalIsAccessDeniedWithTheGroupsAdvice) {
  CORVANE_REQUIRE_JOURNAL_REMOTE();
  struct ClosedCase {
    const char* what;
    const char* closed;  // below the root
    bool folder;
  };
  const std::vector<ClosedCase> cases = {
      {"this machine's file", "var/log/journal/{m}/system.journal", false},
      {"this machine's folder", "var/log/journal/{m}", true},
      {"the persistent folder itself", "var/log/journal", true},
  };
  const QStringList localFolders = folders();
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Depends on the end of the loop body, which opens the closed path again: an unprivileged test
    // could not empty a folder it may not read.
    ASSERT_NO_FATAL_FAILURE(Clear());
    Write("var/log/journal/{m}/system.journal", {{kBase, {{"MESSAGE", "secret"}}}});
    // Readable by all but for what the case closes.
    ASSERT_EQ(
        chmod(QFile::encodeName(Path("var/log/journal/{m}/system.journal")).constData(), 0644), 0);
    const QByteArray closed = QFile::encodeName(Path(QString::fromLatin1(c.closed)));
    // Root reads whatever the mode says, so the check runs as "nobody"; the owner's own bits
    // close it to a test that runs unprivileged.
    const mode_t open = c.folder ? 0755 : 0644;
    // Run as root, the mode shuts out everybody but root, and the check is done as "nobody". Run
    // unprivileged, the test is the owner itself, so the mode has to be 0.
    ASSERT_EQ(chmod(closed.constData(), geteuid() == 0 ? (c.folder ? 0700 : 0600) : 0), 0);
    EXPECT_TRUE(AsUnprivileged([&] {
      const Walk walk =
          WalkQuery(QStringLiteral("."), "SELECT * FROM Win32_NTLogEvent", localFolders);
      return walk.error && walk.error->code == ErrorCode::AccessDenied &&
             walk.error->message.contains(QStringLiteral("may not read this computer's journal")) &&
             walk.error->help.contains(QStringLiteral("systemd-journal"));
    }));
    // A readable file in the other folder: its entries, and a warning about the rest.
    Write("run/log/journal/{m}/system.journal", {{kBase + 5, {{"MESSAGE", "public"}}}});
    // This file is in the runtime folder, outside the closed part, so it can be written and read
    // while the persistent one stays closed.
    ASSERT_EQ(
        chmod(QFile::encodeName(Path("run/log/journal/{m}/system.journal")).constData(), 0644), 0);
    EXPECT_TRUE(AsUnprivileged([&] {
      const Walk walk =
          WalkQuery(QStringLiteral("."), "SELECT * FROM Win32_NTLogEvent", localFolders);
      return !walk.error && walk.events.size() == 1 &&
             walk.events[0].at(Property::Message).text() == u"public" && walk.warnings.size() == 1;
    }));
    // Gives the normal mode back so that Clear() in the next round, and the removal of the
    // temporary folder at the end, can get in.
    ASSERT_EQ(chmod(closed.constData(), open), 0);
  }
}

// Tells journal paths from other ones by names and depth. The files are created empty, so a true
// result cannot come from their content.
TEST(JournalComputer, RecognisesJournalPaths) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  // Creates an empty file and returns whether that worked; the file is closed when the function
  // returns.
  auto touch = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
  };
  ASSERT_TRUE(QDir(root).mkpath("direct"));
  ASSERT_TRUE(QDir(root).mkpath("nested/0123456789abcdef0123456789abcdef"));
  ASSERT_TRUE(QDir(root).mkpath("evtx"));
  ASSERT_TRUE(QDir(root).mkpath("deep/a/b"));
  ASSERT_TRUE(touch(root + "/direct/system.journal"));
  // The tilde at the end is how journald names a journal file it set aside as not cleanly closed.
  // Such a file makes the folder a journal folder as well.
  ASSERT_TRUE(touch(root + "/nested/0123456789abcdef0123456789abcdef/system@x.journal~"));
  ASSERT_TRUE(touch(root + "/evtx/Application.evtx"));
  ASSERT_TRUE(touch(root + "/deep/a/b/system.journal"));

  EXPECT_TRUE(IsJournalComputer(root + "/direct/system.journal"));
  EXPECT_TRUE(IsJournalComputer(root + "/direct"));
  // Journal files may lie directly in the folder, or one level down in a subfolder named by a
  // machine id.
  EXPECT_TRUE(IsJournalComputer(root + "/nested"));
  EXPECT_FALSE(IsJournalComputer(root + "/evtx"));
  EXPECT_FALSE(IsJournalComputer(root + "/evtx/Application.evtx"));
  EXPECT_FALSE(IsJournalComputer(root + "/deep"));  // two levels down is not a journal folder
  EXPECT_FALSE(IsJournalComputer(root + "/missing"));
}

// The two contexts differ only in the second argument, which decides whether a uid is looked up in
// this computer's accounts or left as a number.
TEST(JournalContext, NamesAccountsOnlyForTheLocalJournal) {
  journal::JournalContext local(nullptr, true);
  journal::JournalContext copied(nullptr, false);
  EXPECT_EQ(local.UserName(0), QStringLiteral("root"));
  EXPECT_EQ(local.UserName(0), QStringLiteral("root"));  // from the cache
  EXPECT_EQ(copied.UserName(0), QStringLiteral("0"));
  // The number is above 2147483647, so the test also notices a uid that is printed through a
  // signed 32-bit type and comes out negative.
  EXPECT_EQ(local.UserName(4000000000u), QStringLiteral("4000000000"));  // unknown account
}

// The same path from end to end: the real program in a process of its own, with the folder as its
// computer and one JSON object per line as output.
TEST_F(JournalFolder, CorvaneQueryReadsTheFolderAsAComputer) {
  Write(CaseEntries());
  QProcess query;
  query.start(
      QStringLiteral(CORVANE_QUERY_PROGRAM),
      {QStringLiteral("--computer"), folder(), QStringLiteral("--format"), QStringLiteral("jsonl"),
       QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='Security'")});
  ASSERT_TRUE(query.waitForFinished(60000));
  EXPECT_EQ(query.exitCode(), 0) << query.readAllStandardError().toStdString();
  // The last line ends with a line break too. Without trimmed() the split would add an empty
  // element at the end and the count would be one too high.
  const QList<QByteArray> lines = query.readAllStandardOutput().trimmed().split('\n');
  const std::vector<Case> cases = Cases();
  const auto securityCount = std::count_if(cases.begin(), cases.end(), [](const Case& c) {
    return qstrcmp(c.logfile, "Security") == 0;
  });
  // Guards the comparison below. Splitting an empty output still gives one empty element, so
  // without rows for Security the line count would mean nothing.
  ASSERT_GT(securityCount, 0);
  EXPECT_EQ(lines.size(), securityCount);
  for (const QByteArray& line : lines) {
    EXPECT_TRUE(line.contains("\"Logfile\":\"Security\"")) << line.toStdString();
  }
}

// corvane-query reading "." from journald's own folders, in a mount namespace of its own where
// the test puts a journal in them or leaves them out: what a computer with or without a journal
// shows, through sd_journal_open as the program reads it.
TEST(SystemJournalFolders, CorvaneQueryTellsWhetherThisComputerKeepsAJournal) {
  CORVANE_REQUIRE_JOURNAL_REMOTE();
  // Making the mount namespace and mounting in it both need root, so an ordinary run leaves this
  // test out.
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting over the journal's folders needs root";
  }
  const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
  const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
  if (unshare.isEmpty()) {
    GTEST_SKIP() << "unshare is not installed";
  }
  const QString machine = MachineId();
  if (machine.isEmpty()) {
    GTEST_SKIP() << "this computer has no machine id";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Lets "nobody" enter the folder, so that in the last case the file's mode is what refuses the
  // journal.
  ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  // This folder is mounted as /var/log/journal itself, so the machine's subfolder has to lie
  // directly in it.
  ASSERT_TRUE(QDir(dir.path()).mkpath(machine));
  const QString journalFile = dir.path() + u'/' + machine + QStringLiteral("/system.journal");
  const QString written = testing::WriteJournal(
      journalFile, {{kBase, {{"_UID", "0"}, {"MESSAGE", "first"}}},
                    {kBase + 10, {{"SYSLOG_FACILITY", "4"}, {"MESSAGE", "second"}}}});
  ASSERT_TRUE(written.isEmpty()) << written.toStdString();
  ASSERT_EQ(chmod(QFile::encodeName(journalFile).constData(), 0600), 0);

  struct SystemCase {
    const char* what;
    bool journal;   // the journal above is mounted on /var/log/journal
    bool asNobody;  // the query runs as "nobody"
    int exitCode;
    const char* stdoutHas;  // nullptr: nothing written
    const char* stderrHas;  // nullptr: nothing written
  };
  // The program answers 3 when it cannot read a journal and 0 when it can. The first and last
  // cases must also differ in their message, so that a missing journal is not mistaken for a
  // closed one.
  const std::vector<SystemCase> cases = {
      {"no journal folder", false, false, 3, nullptr,
       "corvane-query: This computer keeps no systemd journal: neither /var/log/journal nor "
       "/run/log/journal exists.\n"},
      {"a readable journal", true, false, 0, "\"Message\":\"second\"", nullptr},
      {"a journal nobody may read", true, true, 3, nullptr,
       "corvane-query: You may not read this computer's journal."},
  };
  // Empty file systems hide the host's folders; 97 says the namespace could not be made.
  const QString script = QStringLiteral(
      "mount -t tmpfs none /var/log && mount -t tmpfs none /run || exit 97\n"
      "if [ -n \"$1\" ]; then mkdir /var/log/journal && mount --bind \"$1\" /var/log/journal "
      "|| exit 97; fi\n"
      "shift\n"
      "exec \"$@\" --format jsonl \"SELECT * FROM Win32_NTLogEvent\"\n");
  for (const SystemCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asNobody && setpriv.isEmpty()) {
      // Skipping ends the whole test and not just this round. The case for "nobody" is the last in
      // the table, so the others have been checked by then.
      GTEST_SKIP() << "setpriv is not installed";
    }
    // The text after the script becomes $0 of the shell, and the one after that is $1: the folder
    // to mount, or empty for no journal. Private propagation keeps the mounts from reaching the
    // host's own file systems.
    QStringList arguments = {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                             QStringLiteral("private"), QStringLiteral("sh"),
                             QStringLiteral("-c"),      script,
                             QStringLiteral("sh"),      c.journal ? dir.path() : QString()};
    // Put in front of the program but behind the script, so root is dropped after the mounts are
    // made; "nobody" could not make them.
    if (c.asNobody) {
      arguments << setpriv << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
                << QStringLiteral("--clear-groups");
    }
    arguments << QStringLiteral(CORVANE_QUERY_PROGRAM);
    QProcess query;
    query.start(unshare, arguments);
    ASSERT_TRUE(query.waitForFinished(60000));
    const QString out = QString::fromUtf8(query.readAllStandardOutput());
    const QString err = QString::fromUtf8(query.readAllStandardError());
    // 97 is the script's own code for a failed mount. It says nothing about the program, so it
    // must be looked at before the exit code is compared.
    if (query.exitCode() == 97) {
      GTEST_SKIP() << "this system does not let the test make a mount namespace: "
                   << err.toStdString();
    }
    EXPECT_EQ(query.exitCode(), c.exitCode) << err.toStdString();
    if (c.stdoutHas != nullptr) {
      EXPECT_TRUE(out.contains(QString::fromUtf8(c.stdoutHas))) << out.toStdString();
      // Two entries were written and each takes one line, so two line breaks mean that both were
      // delivered and nothing else was printed.
      EXPECT_EQ(out.count(u'\n'), 2) << out.toStdString();
    }
    if (c.stderrHas != nullptr) {
      // Compares just the start, which leaves room for advice after the message.
      EXPECT_TRUE(err.startsWith(QString::fromUtf8(c.stderrHas))) << err.toStdString();
      EXPECT_TRUE(out.isEmpty() || !out.contains(QStringLiteral("\"Message\"")))
          << out.toStdString();
    } else {
      EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    }
  }
}

// Reads the journal of whatever computer runs the tests, so it checks just what must hold
// everywhere: known logs and a full-length time. Having no access or no journal is accepted as a
// result.
TEST(LocalJournal, OpensAndDeliversOnlyTheThreeLogs) {
  auto service = ConnectTo(".");
  if (!service) {
    // A user without the journal groups on a machine whose journal is all system files, or a
    // machine that keeps no journal (a container without journald).
    EXPECT_TRUE(service.error().code == ErrorCode::AccessDenied ||
                service.error().code == ErrorCode::NotFound)
        << service.error().message.toStdString();
    return;
  }
  auto cursor = service.value()->ExecQuery("SELECT * FROM Win32_NTLogEvent");
  // Up to 2000 events are enough for the check and keep the time short on a computer with a large
  // journal.
  for (int i = 0; i < 2000; ++i) {
    auto next = cursor->Next();
    ASSERT_TRUE(next) << next.error().message.toStdString();
    if (next.value() == nullptr) break;
    const QString log = next.value()->Get(Property::Logfile).text();
    EXPECT_TRUE(log == u"Application" || log == u"Security" || log == u"System");
    // 25 characters are 14 for date and time, one for the dot, six for the microseconds and four
    // for the offset.
    EXPECT_EQ(next.value()->Get(Property::TimeWritten).text().size(), 25);
  }
}

}  // namespace
}  // namespace corvane
