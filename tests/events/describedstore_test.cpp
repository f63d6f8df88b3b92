// Loads that take descriptions: what the store keeps of a described message reads back as the
// backend delivered it (from a Windows tree, from a log's LocaleMetaData, from the record),
// with where it came from; and the line that says so.
#include "events/eventstore.h"
#include "events/loader.h"
#include "events/messageorigin.h"
#include "events/messages/localemetadata.h"
#include "events/source/backends.h"
#include "events/source/evtx/evtxbackend.h"
#include "support/evtxwriter.h"
#include "support/mtawriter.h"
#include "support/samples.h"
#include "support/windowstreebuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = MessageOrigin::Kind;

SourceResolver Described(size_t chunksPerPart = DiskBackend::kEvtxChunksPerPart,
                         evtx::Descriptions::Mode mode = evtx::Descriptions::Mode::Automatic) {
  return MakeDefaultResolver(chunksPerPart, {}, 0, evtx::Descriptions{mode, {}, {}, {}});
}

LoadOutcome Load(const SourceResolver& resolver, const QString& path) {
  LoadRequest request;
  request.monikerText = PlainMoniker(path);
  request.queryText = QStringLiteral("Select * from Win32_NTLogEvent");
  LoadJob job(resolver, std::move(request));
  job.Run();
  return std::move(job.outcome());
}

// What one walk of the backend delivers for each event, as corvane-query prints it.
struct Delivered {
  QString message;
  Kind kind = Kind::Unknown;
  QString file;
  QString category;
  QString level;
};

std::vector<Delivered> Walk(const SourceResolver& resolver, const QString& path) {
  std::vector<Delivered> out;
  Result<std::unique_ptr<EventService>> service = resolver.Connect(PlainMoniker(path));
  EXPECT_TRUE(service);
  if (!service) return out;
  std::unique_ptr<EventCursor> cursor =
      service.value()->ExecQuery(QStringLiteral("Select * from Win32_NTLogEvent"));
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    EXPECT_TRUE(next);
    if (!next || !next.value()) break;
    const MessageOrigin origin = next.value()->OriginOfMessage();
    out.push_back(
        Delivered{next.value()->Get(Property::Message).text(), origin.kind, origin.file.toString(),
                  next.value()->Get(Property::CategoryString).text(), next.value()->LevelName()});
  }
  return out;
}

// The store read back equals the walk, event for event (a load in parts keeps the walk's order).
void ExpectSameAsWalk(const EventStore& store, const std::vector<Delivered>& walked) {
  ASSERT_EQ(store.size(), walked.size());
  for (quint32 i = 0; i < store.size(); ++i) {
    const StoreIndex index{i};
    ASSERT_EQ(store.Message(index), walked[i].message) << "event " << i;
    ASSERT_EQ(store.DescriptionKind(index), walked[i].kind) << "event " << i;
    ASSERT_EQ(store.DescriptionFile(index), walked[i].file) << "event " << i;
    ASSERT_EQ(store.pool().At(store.profile(store.record(index)).categoryString),
              walked[i].category)
        << "event " << i;
    ASSERT_EQ(store.LevelName(index), walked[i].level) << "event " << i;
  }
}

class TreeLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    bool skip = false;
    if (!testing::BuildWindowsTree(m_dir.filePath(QStringLiteral("image")), &error, &skip)) {
      if (skip) GTEST_SKIP() << error.toStdString();
      FAIL() << error.toStdString();
    }
  }
  QString Logs() const {
    return m_dir.filePath(QStringLiteral("image/Windows/System32/winevt/Logs"));
  }
  QTemporaryDir m_dir;
};

TEST_F(TreeLoad, StoredMessagesAreTheDescriptionsTheBackendGives) {
  const SourceResolver resolver = Described();
  const LoadOutcome outcome = Load(resolver, Logs());
  ASSERT_FALSE(outcome.error) << outcome.error->message.toStdString();
  const std::vector<Delivered> walked = Walk(resolver, Logs());
  ExpectSameAsWalk(*outcome.store, walked);
  // In record order (see windowstreebuilder.h): the manifest's "no message" and the unknown
  // source fall back to the data, the forwarded event keeps its own rendering.
  const std::vector<Kind> kinds = {Kind::MessageFile, Kind::MessageFile, Kind::MessageFile,
                                   Kind::MessageFile, Kind::MessageFile, Kind::Data,
                                   Kind::Data,        Kind::Record,      Kind::MessageFile};
  ASSERT_EQ(outcome.store->size(), kinds.size());
  for (quint32 i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(outcome.store->DescriptionKind(StoreIndex{i}), kinds[i]) << "record " << i + 1;
  }
  EXPECT_TRUE(outcome.store->Message(StoreIndex{0}).startsWith(u"Backup of "));
  EXPECT_TRUE(outcome.store->DescriptionFile(StoreIndex{0}).endsWith(u".dll"));
  // Categories from the category file and the manifest's task; a level the manifest names.
  const EventStore& store = *outcome.store;
  const auto category = [&store](quint32 i) {
    return store.pool().At(store.profile(store.record(StoreIndex{i})).categoryString);
  };
  const QString categories[] = {
      "Backup", "Service Control", "", "", "Nightly Jobs", "Nightly Jobs", "", "", ""};
  const QString levels[] = {"", "", "", "", "", "Diagnostic", "", "", ""};
  for (quint32 i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(category(i), categories[i]) << "record " << i + 1;
    EXPECT_EQ(store.LevelName(StoreIndex{i}), levels[i]) << "record " << i + 1;
  }
  // Kept whole: the formatted number of record 9; the others are their template and pooled
  // strings (record 4's with its parameters' texts pooled too).
  EXPECT_EQ(outcome.store->descriptionsKeptWhole(), 1u);

  const LoadOutcome off =
      Load(Described(DiskBackend::kEvtxChunksPerPart, evtx::Descriptions::Mode::None), Logs());
  ASSERT_EQ(off.store->size(), kinds.size());
  EXPECT_EQ(
      off.store->pool().At(off.store->profile(off.store->record(StoreIndex{0})).categoryString),
      u"");
  // Off says so: no description was looked for, so none is "not found".
  EXPECT_EQ(off.store->DescriptionKind(StoreIndex{0}), Kind::Off);
  EXPECT_FALSE(off.store->Message(StoreIndex{0}).startsWith(u"Backup of "));
}

// Many events read in parts by several threads, each part a segment of its own with its own
// templates: every message as one walk gives it.
TEST_F(TreeLoad, ALoadInPartsKeepsEveryDescription) {
  testing::EvtxWriter writer;
  QString error;
  for (int i = 0; i < 6000; ++i) {
    testing::EvtxEvent event =
        i % 3 == 0 ? testing::TreeClassicEvent(100, 0, {QString::number(i), QStringLiteral("7")})
        : i % 3 == 1
            // Parameters the tree knows, among other text, and one it does not know.
            ? testing::TreeClassicEvent(
                  103, 0,
                  {i % 2 ? QStringLiteral("%%1000") : QStringLiteral("to %%1537, %%1000%%1537."),
                   i % 5 ? QStringLiteral("x") : QStringLiteral("%%4242 %%")})
            : i % 2 ? testing::TreeManifestEvent(1)
                    : testing::TreeManifestEvent(2);  // no message; a named level and task
    if (i % 3 == 2 && i % 2 == 0) {
      event.task = 1;
      event.level = 16;
    }
    event.recordId = quint64(i + 1);
    event.channel = QStringLiteral("Application");
    ASSERT_TRUE(writer.Add(event, &error)) << error.toStdString();
  }
  ASSERT_TRUE(writer.WriteFile(Logs() + QStringLiteral("/Application.evtx"), &error));
  const SourceResolver resolver = Described(2);
  const LoadOutcome outcome = Load(resolver, Logs());
  ASSERT_FALSE(outcome.error);
  ExpectSameAsWalk(*outcome.store, Walk(resolver, Logs()));
  EXPECT_EQ(outcome.store->descriptionsKeptWhole(), 0u);
  // The parameters are resolved in the messages, and the insertion strings stay as recorded.
  EXPECT_TRUE(outcome.store->Message(StoreIndex{4}).contains(u"to DELETE, read and writeDELETE."));
  QString strings;
  outcome.store->AppendInsertionStrings(StoreIndex{4}, strings);
  EXPECT_EQ(strings, QStringLiteral("to %%1537, %%1000%%1537. x "));
}

// Without descriptions an event's message is its data's lines, which the store keeps by the
// event's own names: values that look like lines or names, items without a name, a name
// that repeats, a lone empty item (no message at all) and UserData all read back as delivered.
TEST(DataLinesLoad, MessagesOfTheDataReadBackAsDelivered) {
  using testing::EvtxValue;
  const auto s = [](const char* text) { return EvtxValue::String(QString::fromUtf8(text)); };
  const QList<QList<testing::EvtxDataItem>> cases = {
      {{QStringLiteral("User"), s("alice")}, {QStringLiteral("Note"), s("a: b\r\nc: d")}},
      {{QString(), s("Name: value")}, {QStringLiteral("Name"), s("value")}},
      {{QStringLiteral("Group"), s("x")},
       {QStringLiteral("Group"), s("y")},
       {QStringLiteral("Other"), s("")}},
      {{QString(), s("")}},
      {{QString(), s("")}, {QString(), s("")}},
      {{QStringLiteral("Count"), EvtxValue::UInt32(7)}, {QStringLiteral("Empty"), s("")}},
  };
  QTemporaryDir dir;
  testing::EvtxWriter writer;
  QString error;
  quint64 id = 1;
  for (int round = 0; round < 2; ++round) {  // the second time through, the shapes are known
    for (const QList<testing::EvtxDataItem>& data : cases) {
      testing::EvtxEvent event;
      event.recordId = id++;
      event.providerName = QStringLiteral("Lines");
      event.channel = QStringLiteral("Application");
      event.computer = QStringLiteral("pc");
      event.eventId = 5;
      event.data = data;
      ASSERT_TRUE(writer.Add(event, &error)) << error.toStdString();
    }
  }
  testing::EvtxEvent user;
  user.recordId = id++;
  user.providerName = QStringLiteral("Lines");
  user.channel = QStringLiteral("Application");
  user.eventId = 6;
  user.userData = testing::EvtxElement{
      QStringLiteral("Cleared"),
      {},
      {},
      {testing::EvtxElement{QStringLiteral("Who"), {}, QStringLiteral("bob: x"), {}}}};
  ASSERT_TRUE(writer.Add(user, &error)) << error.toStdString();
  ASSERT_TRUE(writer.WriteFile(dir.filePath(QStringLiteral("Application.evtx")), &error));
  const SourceResolver resolver =
      Described(DiskBackend::kEvtxChunksPerPart, evtx::Descriptions::Mode::None);
  const LoadOutcome outcome = Load(resolver, dir.path());
  ASSERT_FALSE(outcome.error);
  const std::vector<Delivered> walked = Walk(resolver, dir.path());
  ExpectSameAsWalk(*outcome.store, walked);
  ASSERT_EQ(walked.size(), size_t(2 * cases.size() + 1));
  EXPECT_EQ(walked[0].message, QStringLiteral("User: alice\r\nNote: a: b\r\nc: d"));
  EXPECT_EQ(walked[3].message, QString());
}

// A log with its LocaleMetaData beside it: the record's own rendering first, then the file's
// description for the event's number, then (no tree here) the data.
TEST(LocaleMetaDataLoad, TheFileDescribesTheEventsItNames) {
  QTemporaryDir dir;
  testing::EvtxWriter writer;
  QString error;
  for (quint64 id = 1; id <= 4; ++id) {
    testing::EvtxEvent event = testing::TreeClassicEvent(100, 0, {QStringLiteral("v")});
    event.recordId = id;
    event.channel = QStringLiteral("Application");
    event.task = id == 1 ? 1 : 0;
    event.level = id == 2 ? 1 : 4;
    if (id == 3) {
      event.renderingInfo = testing::EvtxRenderingInfo{};
      event.renderingInfo->message = QStringLiteral("Forwarded text.");
    }
    ASSERT_TRUE(writer.Add(event, &error)) << error.toStdString();
  }
  ASSERT_TRUE(writer.WriteFile(dir.filePath(QStringLiteral("Application.evtx")), &error));
  testing::MtaContent content;
  messages::MtaProvider app;
  app.name = QStringLiteral("CorvaneApp");
  app.tasks = {{1u << 16, QStringLiteral("Backup Jobs")}};  // task 1, as Windows packs it
  content.providers = {app, testing::SharedMtaProvider()};
  content.events = {{1, QStringLiteral("First, as Windows said it.")},
                    {3, QStringLiteral("Not shown: the record has its own.")},
                    {2, QStringLiteral("Second %1 stays as stored.")}};
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LocaleMetaData")));
  QFile mta(dir.filePath(QStringLiteral("LocaleMetaData/Application_1033.MTA")));
  ASSERT_TRUE(mta.open(QIODevice::WriteOnly));
  mta.write(testing::WriteMta(content));
  mta.close();

  const SourceResolver resolver = Described();
  const LoadOutcome outcome = Load(resolver, dir.path());
  ASSERT_FALSE(outcome.error);
  ExpectSameAsWalk(*outcome.store, Walk(resolver, dir.path()));
  const EventStore& store = *outcome.store;
  ASSERT_EQ(store.size(), 4u);
  EXPECT_EQ(store.Message(StoreIndex{0}), u"First, as Windows said it.");
  EXPECT_EQ(store.Message(StoreIndex{1}), u"Second %1 stays as stored.");
  EXPECT_EQ(store.Message(StoreIndex{2}), u"Forwarded text.");
  EXPECT_EQ(store.Message(StoreIndex{3}), u"v");
  const std::vector<Kind> kinds = {Kind::LocaleMetaData, Kind::LocaleMetaData, Kind::Record,
                                   Kind::Data};
  for (quint32 i = 0; i < 4; ++i) {
    EXPECT_EQ(store.DescriptionKind(StoreIndex{i}), kinds[i]) << i;
  }
  // The provider's task name, and the level names every provider shares.
  EXPECT_EQ(store.pool().At(store.profile(store.record(StoreIndex{0})).categoryString),
            u"Backup Jobs");
  EXPECT_EQ(store.LevelName(StoreIndex{0}), u"Information");
  EXPECT_EQ(store.LevelName(StoreIndex{1}), u"Critical");
  EXPECT_EQ(store.DescriptionFile(StoreIndex{0}), u"LocaleMetaData/Application_1033.MTA");

  // Descriptions off: the file is not read.
  const LoadOutcome off =
      Load(Described(DiskBackend::kEvtxChunksPerPart, evtx::Descriptions::Mode::None), dir.path());
  EXPECT_EQ(off.store->Message(StoreIndex{0}), u"v");
  EXPECT_EQ(off.store->DescriptionKind(StoreIndex{0}), Kind::Off);
}

TEST(LocaleMetaDataLoad, DamagedFileIsAWarningAndTheLogStillLoads) {
  QTemporaryDir dir;
  testing::EvtxWriter writer;
  QString error;
  testing::EvtxEvent event = testing::TreeClassicEvent(100, 0, {QStringLiteral("v")});
  event.channel = QStringLiteral("Application");
  ASSERT_TRUE(writer.Add(event, &error));
  ASSERT_TRUE(writer.WriteFile(dir.filePath(QStringLiteral("Application.evtx")), &error));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LocaleMetaData")));
  QFile mta(dir.filePath(QStringLiteral("LocaleMetaData/Application_1033.MTA")));
  ASSERT_TRUE(mta.open(QIODevice::WriteOnly));
  mta.write(testing::WriteMta({{}, {{1, QStringLiteral("x")}}}).left(40));
  mta.close();
  const LoadOutcome outcome = Load(Described(), dir.path());
  ASSERT_FALSE(outcome.error);
  ASSERT_EQ(outcome.store->size(), 1u);
  EXPECT_EQ(outcome.store->Message(StoreIndex{0}), u"v");
  ASSERT_FALSE(outcome.warnings.isEmpty());
  EXPECT_TRUE(outcome.warnings.join(u'\n').contains(u"Application_1033.MTA"))
      << outcome.warnings.join(u'\n').toStdString();
}

TEST(LocaleMetaDataLoad, TheSampleLogShowsTheDescriptionsItsFileHolds) {
  const QString dir = testing::MtaSamplesDir();
  if (dir.isEmpty()) GTEST_SKIP() << "the shared samples folder is absent";
  const QString log = dir + QStringLiteral("/Servicing.evtx");
  const SourceResolver resolver = Described(1);
  const LoadOutcome outcome = Load(resolver, log);
  ASSERT_FALSE(outcome.error) << outcome.error->message.toStdString();
  const EventStore& store = *outcome.store;
  ExpectSameAsWalk(store, Walk(resolver, log));
  Result<messages::LocaleMetaData> mta =
      messages::LocaleMetaData::Load(dir + QStringLiteral("/LocaleMetaData/Servicing_1033.MTA"));
  ASSERT_TRUE(mta);
  ASSERT_GT(store.size(), 0u);
  quint32 described = 0;
  for (quint32 i = 0; i < store.size(); ++i) {
    const StoreIndex index{i};
    const std::optional<QString> expected = mta.value().Description(
        quint64(*store.Number(store.record(index), EventStore::kRecordNumberSlot)));
    if (!expected || store.DescriptionKind(index) == Kind::Record) continue;
    ++described;
    EXPECT_EQ(store.Message(index), *expected) << i;
    EXPECT_EQ(store.DescriptionKind(index), Kind::LocaleMetaData);
    EXPECT_EQ(store.DescriptionFile(index), u"LocaleMetaData/Servicing_1033.MTA");
  }
  EXPECT_EQ(described, store.size());
}

TEST(MessageOriginLine, SaysWhereTheDescriptionCameFrom) {
  struct Case {
    Kind kind;
    QString file;
    QString line;
  };
  const Case cases[] = {
      {Kind::Unknown, {}, {}},
      {Kind::Record, {}, QStringLiteral("Description: from the event record")},
      {Kind::LocaleMetaData, QStringLiteral("LocaleMetaData/Security_1033.MTA"),
       QStringLiteral("Description: from the log's LocaleMetaData file "
                      "LocaleMetaData/Security_1033.MTA")},
      {Kind::MessageFile, QStringLiteral("Windows/System32/msaudite.dll"),
       QStringLiteral("Description: from Windows/System32/msaudite.dll")},
      {Kind::Data, {}, QStringLiteral("Description: no description found: the event's data")},
      {Kind::Off, {}, QStringLiteral("Description: off")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOriginLine(c.kind, c.file), c.line) << int(c.kind);
  }
}

}  // namespace
}  // namespace corvane
