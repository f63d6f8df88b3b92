// The event manifest reader on manifests the tests' writer lays out, whole, cut short and
// damaged, and the same bytes in a DLL held to the outside reader of the format.
#include "events/messages/wevttemplate.h"
#include "events/messages/messageformat.h"
#include "events/messages/messagetable.h"
#include "events/messages/peresources.h"
#include "support/mingwtools.h"
#include "support/pebuilder.h"
#include "support/wevtbuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

using namespace corvane;
using namespace corvane::messages;
using namespace corvane::testing;

namespace {

const QUuid kSecurity(u"{54849625-5478-4994-a5ba-3e3b0328c30d}"_qs);
const QUuid kOther(u"{b0aa8734-56f7-41cc-b2f4-de228e98b946}"_qs);

// The shared input of the tests: the first provider has four events and entries in all the element
// lists, the second just one event, so a whole read gives 2 providers and 4 + 1 = 5 events. The
// counts, ids and list positions used further down rest on this data, so a change here has to be
// carried into them.
std::vector<WevtProvider> Providers() {
  WevtProvider security;
  security.guid = kSecurity;
  security.messageId = 0x90000001;
  // 4624 is listed with version 1 before version 0, so a lookup by id alone that took the first
  // listed entry would give the wrong message for version 0. 4799 carries kNoMessage, which must
  // come back as it is, not as a missing event.
  security.events = {
      {4625, 0, 11, 0, 0, 12544, 0x8010000000000000, 0xb0001211},
      {4624, 1, 11, 0, 0, 12544, 0x8020000000000000, 0xb0011210},
      {4624, 0, 11, 0, 0, 12544, 0x8020000000000000, 0xb0001210},
      {4799, 0, 11, 0, 0, 13826, 0x8020000000000000, kNoMessage},
  };
  security.channels = {{11, 0x90000010, u"Security"_qs}};
  security.levels = {{0, 0x50000000, u"win:LogAlways"_qs},
                     {4, 0x50000004, u"win:Informational"_qs}};
  security.tasks = {{12544, 0x70003100, u"Logon"_qs},
                    {13826, 0x70003602, u"Security Group Management"_qs}};
  // An opcode's value holds the opcode in the high 16 bits and its task in the low 16: 20 << 16 |
  // 12544 is 0x143100. Task 0 in the low half makes the opcode hold for every task.
  security.opcodes = {{quint64(0) << 16, 0x30000000, u"win:Info"_qs},
                      {quint64(20) << 16 | 12544, 0x30143100, u"Retry"_qs}};
  // The two masks share their top bit (0x8010... & 0x8020... is 0x8000...), so a lookup that
  // accepted any common bit would name both keywords for either event.
  security.keywords = {{0x8010000000000000, 0x10000034, u"Audit Failure"_qs},
                       {0x8020000000000000, 0x10000035, u"Audit Success"_qs}};
  WevtProvider other;
  other.guid = kOther;
  other.events = {{1, 0, 0, 2, 0, 0, 0, 0x10}};
  return {security, other};
}

TEST(WevtTemplate, ReadsWhatTheWriterLaysOut) {
  const WevtTemplate manifest = WevtTemplate::Parse(BuildWevtTemplate(Providers()), u"m.dll"_qs);
  EXPECT_TRUE(manifest.warnings().isEmpty()) << manifest.warnings().join(u'\n').toStdString();
  ASSERT_EQ(manifest.providers().size(), 2u);
  const WevtProvider* security = manifest.Find(kSecurity);
  ASSERT_NE(security, nullptr);
  EXPECT_EQ(security->messageId, 0x90000001);
  ASSERT_EQ(security->events.size(), 4u);

  // Id and version choose the message; a version the manifest lacks has none.
  ASSERT_NE(security->FindEvent(4624, 0), nullptr);
  EXPECT_EQ(security->FindEvent(4624, 0)->messageId, 0xb0001210);
  EXPECT_EQ(security->FindEvent(4624, 1)->messageId, 0xb0011210);
  EXPECT_EQ(security->FindEvent(4624, 2), nullptr);
  EXPECT_EQ(security->FindEvent(4799, 0)->messageId, kNoMessage);
  const WevtEvent& failed = *security->FindEvent(4625, 0);
  EXPECT_EQ(failed.channel, 11);
  EXPECT_EQ(failed.task, 12544);
  EXPECT_EQ(failed.keywords, 0x8010000000000000);

  EXPECT_EQ(security->Task(12544)->name, u"Logon"_qs);
  EXPECT_EQ(security->Task(12544)->messageId, 0x70003100);
  EXPECT_EQ(security->Level(4)->name, u"win:Informational"_qs);
  EXPECT_EQ(security->Channel(11)->messageId, 0x90000010);
  EXPECT_EQ(security->Opcode(12544, 20)->name, u"Retry"_qs);
  // 13826 has no opcode 0 of its own, so the lookup falls back to the entry with task 0. Opcode 20
  // exists just for task 12544 and has no such entry, hence the null below.
  EXPECT_EQ(security->Opcode(13826, 0)->name, u"win:Info"_qs);
  EXPECT_EQ(security->Opcode(13826, 20), nullptr);
  // One name is expected because the whole mask of a keyword must be set in the value, not merely
  // the top bit it shares with the other.
  const std::vector<const WevtName*> keywords = security->Keywords(0x8010000000000000);
  ASSERT_EQ(keywords.size(), 1u);
  EXPECT_EQ(keywords[0]->name, u"Audit Failure"_qs);

  const WevtProvider* other = manifest.Find(kOther);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->FindEvent(1, 0)->level, 2);
  EXPECT_EQ(manifest.Find(QUuid()), nullptr);
}

// Cut anywhere, the manifest gives what lies before the cut, says so, and never reads past.
TEST(WevtTemplate, EveryCutIsReadAsFarAsItIsSound) {
  const QByteArray whole = BuildWevtTemplate(Providers());
  size_t lastEvents = 0;
  for (qsizetype size = 0; size < whole.size(); ++size) {
    // A copy of exactly `size` bytes, so AddressSanitizer would see a read past the cut.
    const QByteArray cut = whole.first(size);
    const WevtTemplate manifest = WevtTemplate::Parse(cut, u"m.dll"_qs);
    size_t events = 0;
    for (const WevtProvider& provider : manifest.providers()) events += provider.events.size();
    EXPECT_FALSE(manifest.warnings().isEmpty()) << "cut at " << size;
    EXPECT_LE(events, 5u);
    // Overwritten on each pass, so after the loop it holds the count for the longest cut,
    // whole.size() - 1 bytes.
    lastEvents = events;
  }
  EXPECT_EQ(lastEvents, 4u);  // one byte short: only the last provider's event is lost
}

// Overwrites four bytes in place, little-endian as the format stores them. The length stays the
// same, so offsets elsewhere in the manifest remain valid. There is no bounds check: `at` + 4 must
// lie within the array.
void Set32(QByteArray& bytes, qsizetype at, quint32 value) {
  qToLittleEndian(value, bytes.data() + at);
}

// One way to damage the manifest and what must survive it. expectedEvents is the sum over the
// providers still read, and warningPart has to occur in the first warning.
struct DamageCase {
  const char* name;
  std::function<void(QByteArray&)> damage;
  size_t expectedProviders;
  size_t expectedEvents;
  const char* warningPart;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DamageCase. Without it a failing case would be printed as raw bytes, since std::function has no
// printer.
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

class WevtDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(WevtDamageTest, SkipsTheDamagedPartWithAWarning) {
  QByteArray bytes = BuildWevtTemplate(Providers());
  // Each case damages its own freshly built copy, so the cases don't depend on their order.
  GetParam().damage(bytes);
  const WevtTemplate manifest = WevtTemplate::Parse(bytes, u"m.dll"_qs);
  size_t events = 0;
  for (const WevtProvider& provider : manifest.providers()) events += provider.events.size();
  EXPECT_EQ(manifest.providers().size(), GetParam().expectedProviders);
  EXPECT_EQ(events, GetParam().expectedEvents);
  // A fatal check, because front() on an empty list below would be undefined.
  ASSERT_FALSE(manifest.warnings().isEmpty());
  EXPECT_TRUE(manifest.warnings().front().startsWith(u"m.dll: the event manifest "));
  EXPECT_TRUE(manifest.warnings().front().contains(QLatin1String(GetParam().warningPart)))
      << manifest.warnings().front().toStdString();
}

// The first provider's data starts right after the 56-byte directory: WEVT, 20 bytes, then
// its element list (CHAN, LEVL, TASK, OPCO, KEYW, EVNT).
qsizetype FirstProvider(const QByteArray& b) {
  // The directory is a 16-byte header, with the provider count at 12, and a 20-byte entry per
  // provider: a 16-byte GUID, then the data offset. The first offset is thus at 16 + 16 = 32 and
  // the second at 32 + 20 = 52.
  return qFromLittleEndian<quint32>(b.data() + 32);
}
// Gives the offset of element `i` counted from the start of the manifest, not of the provider. The
// list has 8 bytes per element, so TASK (2) is read at FirstProvider + 36 and EVNT (5) at
// FirstProvider + 60. It reads the bytes as they are now, so it has to be called before the
// offsets it follows are damaged.
qsizetype Element(const QByteArray& b, int i) {
  return qFromLittleEndian<quint32>(b.data() + FirstProvider(b) + 20 + 8 * i);
}

// Damage costs no more than what it touches. A bad header loses everything; a first provider
// pointing outside leaves the second with its 1 event; a second provider pointed at the first
// one's data is dropped, leaving 1 and 4. Counts far too large are cut to what is there, so all 5
// events remain. In "element_named_twice" the KEYW entry is pointed at EVNT, and the events still
// count once.
INSTANTIATE_TEST_SUITE_P(
    Cases, WevtDamageTest,
    ::testing::Values(
        DamageCase{"no_crim_header", [](QByteArray& b) { b[0] = 'X'; }, 0, 0, "CRIM header"},
        DamageCase{"provider_count_beyond_the_data",
                   [](QByteArray& b) { Set32(b, 12, 0x10000000); }, 2, 5, "providers where"},
        DamageCase{"provider_data_outside", [](QByteArray& b) { Set32(b, 32, 0x7ffffff0); }, 1, 1,
                   "damaged or cut off"},
        DamageCase{"both_providers_on_the_same_data",
                   [](QByteArray& b) { Set32(b, 52, qFromLittleEndian<quint32>(b.data() + 32)); },
                   1, 4, "named more than once"},
        DamageCase{"element_outside",
                   [](QByteArray& b) { Set32(b, FirstProvider(b) + 20, 0x7ffffff0); }, 2, 5,
                   "lies outside"},
        DamageCase{
            "element_named_twice",
            [](QByteArray& b) { Set32(b, FirstProvider(b) + 20 + 8 * 4, quint32(Element(b, 5))); },
            2, 5, "named more than once"},
        DamageCase{"element_count_beyond_the_data",
                   [](QByteArray& b) { Set32(b, FirstProvider(b) + 12, 0x40000000); }, 2, 5,
                   "elements where"},
        DamageCase{"event_count_beyond_the_element",
                   [](QByteArray& b) { Set32(b, Element(b, 5) + 8, 1000000); }, 2, 5,
                   "entries where"},
        DamageCase{"name_outside",
                   [](QByteArray& b) { Set32(b, Element(b, 2) + 12 + 24, 0x7ffffff0); }, 2, 5,
                   "lies outside"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WevtTemplate, ANameOutsideIsLeftEmpty) {
  QByteArray bytes = BuildWevtTemplate(Providers());
  // Past the element's 12-byte header, 24 bytes into its first entry, is the name offset of task
  // 12544. The second task's entry is untouched and must keep its name.
  Set32(bytes, Element(bytes, 2) + 12 + 24, 0x7ffffff0);
  const WevtTemplate manifest = WevtTemplate::Parse(bytes, u"m.dll"_qs);
  EXPECT_TRUE(manifest.Find(kSecurity)->Task(12544)->name.isEmpty());
  EXPECT_EQ(manifest.Find(kSecurity)->Task(13826)->name, u"Security Group Management"_qs);
}

// A provider's DLL as a manifest provider ships it: the compiled manifest beside the message
// table its ids point into, built by the MinGW-w64 tools around the writer's manifest.
class ProviderDllTest : public ::testing::Test {
 protected:
  // Runs before each test, so each builds its own DLL. A skip or a fatal failure here keeps the
  // test body from running.
  void SetUp() override {
    const std::optional<MessageDllBuilder> tools = MessageDllBuilder::Find();
    if (!tools) GTEST_SKIP() << MessageDllBuilder::kMissing;
    std::vector<WevtProvider> providers = Providers();
    // The ids are replaced by ones the message text below defines: 0x10 and 0x11 for the two
    // versions of 4624, 0x20 for the task. The other ids from Providers() have no text in this
    // DLL.
    providers[0].events = {{4624, 0, 11, 0, 0, 12544, 0x8020000000000000, 0x10},
                           {4624, 1, 11, 0, 0, 12544, 0x8020000000000000, 0x11}};
    providers[0].tasks = {{12544, 0x20, u"Logon"_qs}};
    m_manifest = BuildWevtTemplate(providers);
    m_path =
        tools->Build(m_dir.path(), u"provider.dll"_qs,
                     u"MessageId=0x10\nLanguage=English\nAn account was logged on: %1.\n.\n"
                     "MessageId=0x11\nLanguage=English\nAn account was logged on: %1 (%2!d!).\n.\n"
                     "MessageId=0x20\nLanguage=English\nLogon\n.\n"_qs,
                     DllOptions{.extraResources = {{kWevtTemplateType, 1, 0x0409, m_manifest}}});
    ASSERT_FALSE(m_path.isEmpty());
  }

  QTemporaryDir m_dir;
  QByteArray m_manifest;
  QString m_path;
};

TEST_F(ProviderDllTest, EventVersionLeadsToItsMessage) {
  Result<PeResources> pe = PeResources::Open(m_path);
  ASSERT_TRUE(pe);
  const ResourceItem* manifestItem = pe.value().Find(ResourceName(kWevtTemplateType), 0x0409);
  ASSERT_NE(manifestItem, nullptr);
  // The resource must hold the writer's bytes unchanged; otherwise a failure further down could
  // come from the build rather than from the reader.
  EXPECT_EQ(manifestItem->data.toByteArray(), m_manifest);
  const WevtTemplate manifest = WevtTemplate::Parse(manifestItem->data, u"provider.dll"_qs);
  const ResourceItem* tableItem = pe.value().Find(ResourceName(kRtMessageTable), 0x0409);
  ASSERT_NE(tableItem, nullptr);
  const MessageTable table = MessageTable::Parse(tableItem->data, tableItem->language, u"p"_qs);

  const WevtProvider* provider = manifest.Find(kSecurity);
  ASSERT_NE(provider, nullptr);
  const WevtEvent* event = provider->FindEvent(4624, 1);
  ASSERT_NE(event, nullptr);
  const std::optional<QString> text = table.Find(event->messageId);
  ASSERT_TRUE(text);
  // Only the text of version 1 has a second insert, so "(2)" shows that the version was followed.
  // Its !d! format turns the argument "0x2" into decimal 2.
  EXPECT_EQ(MessageTemplate::Parse(*text).Format({u"alice"_qs, u"0x2"_qs}),
            u"An account was logged on: alice (2).\n"_qs);
  EXPECT_EQ(table.Find(provider->Task(event->task)->messageId), u"Logon\n"_qs);
}

// The outside reader takes the manifest out of the same DLL. Its Linux build here is made
// without its template support; the check runs where a build with it is given.
TEST_F(ProviderDllTest, OutsideReaderExtractsTheSameManifest) {
  // QStringLiteral needs a literal, so the path of the tool is fixed at compile time by the macro.
  const QString tool = QStringLiteral(CORVANE_EVTX_DUMP);
  if (!QFile::exists(tool)) GTEST_SKIP() << "evtx_dump is absent";
  QProcess process;
  const QString cache = m_dir.filePath(u"out.wevtcache"_qs);
  process.start(
      tool, {u"extract-wevt-templates"_qs, u"-i"_qs, m_path, u"-o"_qs, cache, u"--overwrite"_qs});
  // False both when the tool fails to start and when it runs longer than 60 seconds.
  ASSERT_TRUE(process.waitForFinished(60000));
  const QByteArray output = process.readAllStandardError() + process.readAllStandardOutput();
  // Looked for in both output streams, and before the exit code is checked, so that a build
  // without the support skips the test instead of failing it.
  if (output.contains("requires building")) {
    GTEST_SKIP() << "this evtx_dump is built without its template support";
  }
  ASSERT_EQ(process.exitCode(), 0) << output.toStdString();
  QFile file(cache);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Its cache holds each manifest's raw bytes behind a kind and a length.
  const QByteArray written = file.readAll();
  EXPECT_TRUE(written.startsWith("WEVTCACH"));
  EXPECT_TRUE(written.contains(m_manifest));
}

}  // namespace
