// Descriptions from a Windows tree that the tests lay out (windowstreebuilder.h): the lookup's
// rules as a table of events, the user's language, the EVTX backend's Message, and hives and
// message files that are damaged; catalogs made of the tree.
#include "events/messages/descriptionresolver.h"
#include "events/messages/messagecatalog.h"
#include "events/messages/registryhive.h"
#include "events/source/evtx/evtxbackend.h"
#include "events/source/evtx/evtxevent.h"
#include "support/hivebuilder.h"
#include "support/windowstreebuilder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace corvane;
using namespace corvane::messages;
using corvane::testing::kTreeManifestGuid;

namespace {

// The tree is built once and shared by the suite's tests, so a test that changes files must work
// on a copy, as DamagedFilesAreReadAsFarAsSound does.
class DescriptionResolverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir;
    bool skip = false;
    // The outcome is only noted here and reported by SetUp, so that each test is skipped or failed
    // with the builder's own message in s_error. The skip flag tells a tree that cannot be built
    // here from one whose building went wrong.
    if (!corvane::testing::BuildWindowsTree(s_dir->path(), &s_error, &skip)) {
      s_skip = skip;
      s_failed = !skip;
    }
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir removes the tree from the disk as well.
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test's body from running, so no test looks
    // into a tree that is half built.
    if (s_skip) GTEST_SKIP() << s_error.toStdString();
    ASSERT_FALSE(s_failed) << s_error.toStdString();
  }
  static QString Root() { return s_dir->path(); }

  static inline QTemporaryDir* s_dir = nullptr;
  static inline QString s_error;
  static inline bool s_skip = false;
  static inline bool s_failed = false;
};

// An event known by its source name alone, without a provider GUID. The qualifiers are the upper
// 16 bits of the full message number: id 101 with qualifiers 0x4000 asks for message 0x40000065.
DescribedEvent Classic(quint16 id, quint16 qualifiers = 0,
                       QString source = QStringLiteral("CorvaneApp")) {
  DescribedEvent event;
  event.providerName = std::move(source);
  event.log = QStringLiteral("Application");
  event.eventId = id;
  event.qualifiers = qualifiers;
  return event;
}

// The GUID and the id 7 stay the same and the version alone decides: 1 has a message, 2 is listed
// without one, and 3 is not listed. The two last must both give no description.
DescribedEvent Manifest(quint8 version) {
  DescribedEvent event;
  event.providerName = QStringLiteral("Corvane-Tasks");
  event.providerGuid = kTreeManifestGuid;
  event.log = QStringLiteral("Application");
  event.eventId = 7;
  event.version = version;
  return event;
}

// One event with the strings to be put into its message. Where text is null, file is not looked
// at.
struct LookupCase {
  const char* name;
  DescribedEvent event;
  QStringList insertions;
  const char16_t* text;  // null: no description
  const char16_t* file;
};

TEST_F(DescriptionResolverTest, FollowsTheRegistryToTheMessage) {
  DescribedEvent sourceNamed = Classic(100, 0, QStringLiteral("Some-Provider"));
  // Some-Provider is not the source that owns the message, so the description can be found only
  // through this name.
  sourceNamed.eventSourceName = QStringLiteral("corvaneapp");  // key names without case
  DescribedEvent otherLog = Classic(100);
  otherLog.log = QStringLiteral("Forwarded");  // the source's key is found in another log
  // Message 101 is expected from corvanemore.dll, which holds the full number, although
  // CorvaneApp.dll is the file that answers for the same source elsewhere. For 102 a match of the
  // id without the qualifiers is good enough. In 103 the strings themselves hold references:
  // %%1000 becomes "read and write" and %%1537 becomes "DELETE", also where both stand in one
  // string. With one string for message 100, the second placeholder stays in the text with its
  // format, as %2!d!.
  const LookupCase cases[] = {
      {"classic",
       Classic(100),
       {u"C:\\Data"_qs, u"42"_qs},
       u"Backup of C:\\Data finished in 42 seconds.",
       u"Windows/System32/CorvaneApp.dll"},
      {"full_id_in_any_file_before_a_weak_match",
       Classic(101, 0x4000),
       {u"Spooler"_qs},
       u"Service Spooler started.",
       u"Windows/System32/corvanemore.dll"},
      {"weak_match_in_list_order",
       Classic(102, 0x4000),
       {u"Spooler"_qs},
       u"Service Spooler paused (weak match).",
       u"Windows/System32/CorvaneApp.dll"},
      {"parameters_then_msobjs",
       Classic(103),
       {u"%%1000 and %%1537"_qs, u"%%1537"_qs},
       u"Access read and write and DELETE to DELETE.",
       u"Windows/System32/CorvaneApp.dll"},
      {"event_source_name_first",
       sourceNamed,
       {u"a"_qs, u"1"_qs},
       u"Backup of a finished in 1 seconds.",
       u"Windows/System32/CorvaneApp.dll"},
      {"another_log",
       otherLog,
       {u"b"_qs, u"2"_qs},
       u"Backup of b finished in 2 seconds.",
       u"Windows/System32/CorvaneApp.dll"},
      {"missing_insertion_stays",
       Classic(100),
       {u"c"_qs},
       u"Backup of c finished in %2!d! seconds.",
       u"Windows/System32/CorvaneApp.dll"},
      {"manifest_in_syswow64",
       Manifest(1),
       {u"nightly"_qs, u"5 s"_qs},
       u"The task nightly ran for 5 s.",
       u"Windows/SysWOW64/corvanetasks.dll"},
      {"manifest_says_no_message", Manifest(2), {}, nullptr, nullptr},
      {"manifest_lacks_the_version", Manifest(3), {}, nullptr, nullptr},
      {"unknown_source", Classic(1, 0, u"UnknownSource"_qs), {}, nullptr, nullptr},
      {"unknown_id", Classic(999), {}, nullptr, nullptr},
  };
  const auto resolver = DescriptionResolver::ForTree(Root(), u"en-US"_qs);
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Description> d = resolver->Describe(c.event, c.insertions);
    if (!c.text) {
      // The streamed part is evaluated only when the expectation fails, which is when d holds a
      // value, so reading d->text here does not touch an empty optional.
      EXPECT_FALSE(d) << d->text.toStdString();
      continue;
    }
    ASSERT_TRUE(d);
    EXPECT_EQ(d->text, QStringView(c.text));
    EXPECT_EQ(d->file, QStringView(c.file));
  }
  // The registry names no file that is missing (ControlSet001 is not the current one).
  EXPECT_EQ(resolver->TakeWarnings(), QStringList());
}

TEST_F(DescriptionResolverTest, TakesTheUsersLanguageFileFirst) {
  // The tree's German file lies under de-DE. A user's language with another country and an
  // underscore, de_AT, must still lead to it.
  const auto german = DescriptionResolver::ForTree(Root(), u"de_AT"_qs);
  const std::optional<Description> d = german->Describe(Classic(100), {u"X"_qs, u"3"_qs});
  ASSERT_TRUE(d);
  // The message's file is then the .mui file and not the DLL that the registry names.
  EXPECT_EQ(d->text, u"Sicherung von X nach 3 Sekunden beendet."_qs);
  EXPECT_EQ(d->file, u"Windows/System32/de-DE/CorvaneApp.dll.mui"_qs);
  // A message the language file lacks comes from the file itself.
  const std::optional<Description> english =
      german->Describe(Classic(101, 0x4000), {u"Spooler"_qs});
  ASSERT_TRUE(english);
  EXPECT_EQ(english->text, u"Service Spooler started."_qs);
}

TEST_F(DescriptionResolverTest, TheTreeIsFoundFromItsLogsFolder) {
  const QString logs = Root() + u"/Windows/System32/winevt/Logs"_qs;
  // The search goes upwards from the folder, or from a log file inside it, until it meets the root
  // of a Windows tree; a path that lies in none gives no root.
  EXPECT_EQ(WindowsTree::RootContaining(logs), QDir(Root()).absolutePath());
  EXPECT_EQ(WindowsTree::RootContaining(logs + u"/Application.evtx"_qs),
            QDir(Root()).absolutePath());
  EXPECT_FALSE(WindowsTree::RootContaining(QDir::tempPath() + u"/no-such-tree"_qs));
  const WindowsTree tree(Root());
  // Locate turns a path as Windows writes it into a file of the tree. The result has the spelling
  // on the disk, CorvaneApp.dll for CORVANEAPP.dll, which matters on file systems that tell the
  // cases apart.
  EXPECT_EQ(tree.Locate(u"\\SystemRoot\\System32\\CORVANEAPP.dll"_qs),
            Root() + u"/Windows/System32/CorvaneApp.dll"_qs);
  // The drive letter is that of the machine the tree came from and says nothing here, so D: leads
  // to the same root; the step up with ".." is resolved as well.
  EXPECT_EQ(tree.Locate(u"D:\\windows\\system32\\..\\System32\\msobjs.dll"_qs),
            Root() + u"/Windows/System32/msobjs.dll"_qs);
  // A path that can be understood but whose file is absent gives an empty string, not a path that
  // would fail later.
  EXPECT_EQ(tree.Locate(u"%ProgramFiles%\\absent.dll"_qs), QString());
}

// Every record of the log through the EVTX backend, as corvane-query and the window read it.
TEST_F(DescriptionResolverTest, TheBackendsMessageIsTheDescription) {
  const QString logs = Root() + u"/Windows/System32/winevt/Logs"_qs;
  // Counts over all calls of messagesOf, so it has to be compared before the second call adds to
  // it.
  int directTexts = 0;
  // Connects a new backend with the given way of describing, runs one query over the logs folder
  // and returns the messages in the cursor's order.
  const auto messagesOf = [&](evtx::Descriptions descriptions) {
    evtx::EvtxBackend backend(evtx::EvtxBackend::kChunksPerPart, descriptions);
    Result<std::unique_ptr<EventService>> service =
        backend.Connect(Moniker{logs, {}, false, false});
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a lambda
    // that returns a list. The test of service below does the leaving.
    EXPECT_TRUE(service);
    QStringList texts;
    if (!service) return texts;
    std::unique_ptr<EventCursor> cursor =
        service.value()->ExecQuery(u"Select * from Win32_NTLogEvent"_qs, 0);
    for (;;) {
      Result<const EventObject*> next = cursor->Next();
      // An error ends the loop just as the end of the records does. It would show up as texts
      // missing from the list that is compared.
      if (!next || !next.value()) break;
      texts.append(next.value()->Get(Property::Message).text());
      // The writers' reading of parts gives the same text, where it gives one.
      const auto* event = dynamic_cast<const evtx::EvtxEvent*>(next.value());
      EXPECT_NE(event, nullptr);
      if (!event) continue;
      const evtx::DirectProperty direct = event->Direct(Property::Message);
      // Kind::Other means that the event offers no direct reading of this property. Such a message
      // is left to Get and is not counted.
      if (direct.kind != evtx::DirectProperty::Kind::Other) {
        EXPECT_EQ(evtx::ValueOf(direct).text(), texts.last());
        ++directTexts;
      }
    }
    EXPECT_EQ(cursor->TakeWarnings(), QStringList());
    return texts;
  };
  // The logs folder is the only path given, so the tree must be found from it.
  const QStringList described =
      messagesOf({evtx::Descriptions::Mode::Automatic, {}, u"en-US"_qs, {}});
  // The sixth record has no message to fill and shows its data as names and values. In the last
  // one the number %%99999 has no text and stays as it was written.
  EXPECT_EQ(described,
            (QStringList{u"Backup of C:\\Data finished in 42 seconds."_qs,
                         u"Service Spooler started."_qs, u"Service Spooler paused (weak match)."_qs,
                         u"Access read and write and DELETE to DELETE."_qs,
                         u"The task nightly ran for 5 s."_qs, u"Task: nightly\r\nDuration: 5 s"_qs,
                         u"x"_qs, u"As forwarded."_qs,
                         u"Backup of E: %%99999 finished in 7 seconds."_qs}));
  // Every record as parts but the forwarded one and the number that must be formatted.
  EXPECT_EQ(directTexts, 7);
  // With default descriptions no message file is used: the first record shows its two strings on
  // separate lines, while the forwarded one brings its own text and reads the same. QList::value
  // gives an empty string past the end, so a list that is too short fails the comparison without a
  // crash.
  const QStringList plain = messagesOf({});
  EXPECT_EQ(plain.value(0), u"C:\\Data\r\n42"_qs);
  EXPECT_EQ(plain.value(7), u"As forwarded."_qs);
}

// A copy of the tree with one file damaged: what is sound still gives its descriptions, the
// damage is a warning, and nothing crashes or reads outside a file.
struct DamageCase {
  const char* name;
  const char* file;  // below the root
  std::function<void(QByteArray&)> damage;
  bool classicDescribed;  // a damaged DLL's German language file still describes it
  bool manifestDescribed;
  const char* warningPart;
};

TEST_F(DescriptionResolverTest, DamagedFilesAreReadAsFarAsSound) {
  // The SYSTEM hive leads to the classic sources and the SOFTWARE hive to the manifest providers,
  // so damage to one must leave the other kind described. A hive's bins begin after its base block
  // of 4096 bytes: cutting at 4096 + 100 leaves the block whole with a scrap of the first bin, and
  // zeroing from 4096 on leaves a sound block in front of nothing.
  const DamageCase cases[] = {
      {"system_hive_garbage", "Windows/System32/config/SYSTEM",
       [](QByteArray& b) { b.fill('\xff'); }, false, true, "SYSTEM"},
      {"system_hive_empty", "Windows/System32/config/SYSTEM", [](QByteArray& b) { b.clear(); },
       false, true, "SYSTEM"},
      {"system_hive_truncated", "Windows/System32/config/SYSTEM",
       [](QByteArray& b) { b.truncate(4096 + 100); }, false, true, "SYSTEM"},
      {"software_hive_bins_zeroed", "Windows/System32/config/SOFTWARE",
       [](QByteArray& b) { std::fill(b.begin() + 4096, b.end(), '\0'); }, true, false, "SOFTWARE"},
      {"message_dll_truncated", "Windows/System32/CorvaneApp.dll",
       [](QByteArray& b) { b.truncate(b.size() / 3); }, true, true, "CorvaneApp.dll"},
      {"message_dll_not_pe", "Windows/System32/CorvaneApp.dll",
       [](QByteArray& b) { b = QByteArray(512, 'M'); }, true, true, "CorvaneApp.dll"},
      {"manifest_dll_resources_scrambled", "Windows/SysWOW64/corvanetasks.dll",
       [](QByteArray& b) {
         // The first half stays as written. Behind it one byte in seven is replaced by the low
         // byte of its offset, which gives the same damage in each run.
         for (qsizetype i = b.size() / 2; i < b.size(); i += 7) b[i] = char(i);
       },
       true, false, "corvanetasks.dll"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir copy;
    QDirIterator it(Root(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString from = it.next();
      const QString to = copy.path() + u'/' + QDir(Root()).relativeFilePath(from);
      // QFile::copy does not make folders, so the target's folder must exist before the copy.
      QDir().mkpath(QFileInfo(to).path());
      ASSERT_TRUE(QFile::copy(from, to));
    }
    const QString target = copy.path() + u'/' + QLatin1String(c.file);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    c.damage(bytes);
    // After readAll the position is at the old end. Without the seek the new bytes would begin
    // there, behind a gap, and without the resize a shortened file would keep its old tail.
    file.resize(0);
    file.seek(0);
    file.write(bytes);
    // Closing writes out what is buffered, which must happen before the resolver opens the same
    // file.
    file.close();

    const auto resolver = DescriptionResolver::ForTree(copy.path(), u"en-US"_qs);
    const std::optional<Description> classic = resolver->Describe(Classic(100), {u"a"_qs, u"1"_qs});
    // One string where the message takes two is enough, as only the presence of a description is
    // checked.
    const std::optional<Description> manifest = resolver->Describe(Manifest(1), {u"t"_qs});
    EXPECT_EQ(bool(classic), c.classicDescribed);
    EXPECT_EQ(bool(manifest), c.manifestDescribed);
    const QStringList warnings = resolver->TakeWarnings();
    EXPECT_TRUE(warnings.join(u'\n').contains(QLatin1String(c.warningPart)))
        << warnings.join(u'\n').toStdString();
    // Each warning once, and taken once.
    EXPECT_EQ(warnings.size(), QSet<QString>(warnings.begin(), warnings.end()).size());
    // The same lookup again meets the same damage, or what was remembered of it, and must not
    // report it a second time.
    resolver->Describe(Classic(100), {});
    EXPECT_EQ(resolver->TakeWarnings(), QStringList());
  }
}

// A catalog made of the tree answers every event as the tree does, in each user's language,
// and keeps the tree's build.
TEST_F(DescriptionResolverTest, ACatalogAnswersAsItsTree) {
  QTemporaryDir out;
  QStringList warnings;
  // The catalog is made without naming a user's language; the language is given later, when a
  // resolver is made from it.
  const MessageCatalog made = MessageCatalog::FromTree(Root(), &warnings);
  EXPECT_EQ(warnings, QStringList());
  const QString file = out.filePath(u"tree.catalog"_qs);
  // Write in the failure message runs only if the first Write failed, to get its error.
  ASSERT_TRUE(made.Write(file)) << made.Write(file).error().message.toStdString();
  Result<MessageCatalog> read = MessageCatalog::Read(file);
  ASSERT_TRUE(read) << read.error().message.toStdString();
  // These comparisons cover what Describe does not show by itself: the list of files and the build
  // must survive the way through the file.
  EXPECT_EQ(read.value().files, made.files);
  EXPECT_EQ(made.build, u"10.0.19045.3803 (Windows 10 Pro)"_qs);
  EXPECT_EQ(read.value().build, made.build);
  // The catalog is moved out of read, which must not be used below this line.
  const auto catalog = std::make_shared<const MessageCatalog>(std::move(read).value());

  DescribedEvent sourceNamed = Classic(100, 0, QStringLiteral("Some-Provider"));
  sourceNamed.eventSourceName = QStringLiteral("corvaneapp");
  DescribedEvent otherLog = Classic(100);
  otherLog.log = QStringLiteral("Forwarded");
  // The first seven events have a description in the tree and the last four have none. The catalog
  // must agree on both.
  const std::pair<DescribedEvent, QStringList> events[] = {
      {Classic(100), {u"C:\\Data"_qs, u"42"_qs}},
      {Classic(101, 0x4000), {u"Spooler"_qs}},
      {Classic(102, 0x4000), {u"Spooler"_qs}},
      {Classic(103), {u"%%1000 and %%1537"_qs, u"%%1537"_qs}},
      {sourceNamed, {u"a"_qs, u"1"_qs}},
      {otherLog, {u"b"_qs, u"2"_qs}},
      {Manifest(1), {u"nightly"_qs, u"5 s"_qs}},
      {Manifest(2), {}},
      {Manifest(3), {}},
      {Classic(1, 0, u"UnknownSource"_qs), {}},
      {Classic(999), {}},
  };
  // One catalog serves both languages, so it must hold the German texts beside the English ones.
  for (const QString& language : {u"en-US"_qs, u"de_AT"_qs}) {
    const auto tree = DescriptionResolver::ForTree(Root(), language);
    const auto fromCatalog = DescriptionResolver::ForCatalogs({catalog}, language);
    int described = 0;
    for (const auto& [event, insertions] : events) {
      SCOPED_TRACE((language + u' ' + event.providerName + u' ' + QString::number(event.eventId))
                       .toStdString());
      // The tree's answer is the expected value, so no text is repeated here.
      const std::optional<Description> expected = tree->Describe(event, insertions);
      const std::optional<Description> d = fromCatalog->Describe(event, insertions);
      // Once this holds, a description in d means that expected has one too and can be read.
      ASSERT_EQ(bool(d), bool(expected));
      if (d) {
        ++described;
        EXPECT_EQ(d->text, expected->text);
        EXPECT_EQ(d->file, expected->file);
      }
    }
    // Without this count the test would also pass if tree and catalog both described nothing.
    EXPECT_EQ(described, 7);
    EXPECT_EQ(fromCatalog->TakeWarnings(), QStringList());
  }
}

// Of several catalogs the first that knows a message gives it, with its own parameters.
TEST_F(DescriptionResolverTest, TheFirstCatalogThatKnowsAMessageWins) {
  QStringList warnings;
  auto original = std::make_shared<MessageCatalog>(MessageCatalog::FromTree(Root(), &warnings));
  // A separate object: the reversed order below relies on the original keeping its own text.
  auto changed = std::make_shared<MessageCatalog>(*original);
  // The changed catalog knows only its own text of message 100 (no other message or source).
  for (MessageCatalog::Table& table : changed->tables) {
    std::erase_if(table.messages, [](const auto& m) { return m.first != 100; });
    // The text is changed in each table that has message 100, so it does not matter which table
    // the lookup reaches.
    for (auto& [id, text] : table.messages) text = u"Changed %1."_qs;
  }
  std::erase_if(changed->manifests, [](const auto&) { return true; });
  const auto both = DescriptionResolver::ForCatalogs({changed, original}, u"en-US"_qs);
  EXPECT_EQ(both->Describe(Classic(100), {u"x"_qs})->text, u"Changed x."_qs);
  // The changed catalog holds no message but 100, so message 103 and the texts for %%1000 and
  // %%1537 have to come from the second one.
  EXPECT_EQ(both->Describe(Classic(103), {u"%%1000"_qs, u"%%1537"_qs})->text,
            u"Access read and write to DELETE."_qs);
  EXPECT_EQ(both->Describe(Manifest(1), {u"n"_qs, u"1 s"_qs})->text, u"The task n ran for 1 s."_qs);
  const auto reversed = DescriptionResolver::ForCatalogs({original, changed}, u"en-US"_qs);
  EXPECT_EQ(reversed->Describe(Classic(100), {u"x"_qs, u"1"_qs})->text,
            u"Backup of x finished in 1 seconds."_qs);
}

// A file that is no catalog, or a damaged one, is refused with its reason; never read in part.
TEST_F(DescriptionResolverTest, ADamagedCatalogIsRefusedWithItsReason) {
  QTemporaryDir out;
  QStringList warnings;
  const QString good = out.filePath(u"good.catalog"_qs);
  ASSERT_TRUE(MessageCatalog::FromTree(Root(), &warnings).Write(good));
  // Copies the good catalog under a new name, damages the copy and returns its path, so that the
  // cases do not affect one another.
  const auto variant = [&](const char* name, const std::function<void(const QString&)>& change) {
    const QString path = out.filePath(QLatin1String(name));
    QFile::copy(good, path);
    // QFile::copy carries the permissions over, so the copy is made writable before it is changed.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    change(path);
    return path;
  };
  const auto sql = [](const char* statement) {
    // The lambda keeps just the pointer. That is enough because the statements passed in are
    // string literals, which live as long as the program.
    return [statement](const QString& path) {
      sqlite3* db = nullptr;
      // Without SQLITE_OPEN_CREATE a missing copy is an error here and not a new, empty database.
      ASSERT_EQ(
          sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
          SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
      // The connection must be closed before Read opens the file, so that no lock of this one
      // stands in its way.
      sqlite3_close(db);
    };
  };
  // The variants are made while this table is being filled, so the files are ready before the loop
  // begins. The messages go from the outside in: no file, no database, no catalog, another format,
  // then contents that do not fit together.
  const struct {
    const char* name;
    QString path;
    const char* message;
  } cases[] = {
      {"absent", out.filePath(u"absent.catalog"_qs), "does not exist"},
      {"not_sqlite",
       variant("text.catalog",
               [](const QString& path) {
                 QFile f(path);
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                 f.write("Backup of %1 finished.\n");
               }),
       "is not a message catalog: it is no SQLite database"},
      {"other_database",
       variant("other.catalog", sql("DROP VIEW provider_messages; DROP VIEW "
                                    "event_messages; DROP TABLE catalog;")),
       "is not a message catalog: it has no catalog table"},
      {"newer_format",
       variant("newer.catalog", sql("UPDATE catalog SET value = '9' WHERE key = "
                                    "'format'")),
       "its format 9 is not the one this program reads (1)"},
      {"missing_table",
       variant("partial.catalog", sql("DROP VIEW event_messages; DROP TABLE "
                                      "events;")),
       "its tables are not a catalog's (no such table: events)"},
      {"dangling_reference", variant("dangling.catalog", sql("UPDATE tables SET file = 999")),
       "is damaged: a row names a file or table it does not hold"},
      {"truncated",
       variant("truncated.catalog",
               [](const QString& path) {
                 QFile f(path);
                 // The half that is left still begins with SQLite's header, so the file passes as
                 // a database and the damage shows only when a page behind the cut is needed.
                 ASSERT_TRUE(f.resize(f.size() / 2));
               }),
       "cannot be used: database disk image is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<MessageCatalog> read = MessageCatalog::Read(c.path);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.contains(QLatin1String(c.message)))
        << read.error().message.toStdString();
    // The path belongs in the message, because a user may have given several catalogs.
    EXPECT_TRUE(read.error().message.contains(c.path)) << read.error().message.toStdString();
  }
}

}  // namespace
