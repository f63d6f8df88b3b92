// The LocaleMetaData reader: the sample Windows wrote, files the tests' writer makes, and the
// same files damaged.
#include "events/messages/localemetadata.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/evtx/evtxxml.h"
#include "support/mtawriter.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <functional>

namespace corvane::messages {
namespace {

using testing::MtaContent;
using testing::MtaLayout;
using testing::WriteMta;

// These are the values of one real file, so they also check what the tests' own writer might get
// wrong in the same way as the reader.
TEST(LocaleMetaDataSample, GivesWindowsDescriptionsAndNames) {
  const QString dir = testing::MtaSamplesDir();
  if (dir.isEmpty()) GTEST_SKIP() << "the shared samples folder is absent";
  const Result<LocaleMetaData> read =
      LocaleMetaData::Load(dir + QStringLiteral("/LocaleMetaData/Servicing_1033.MTA"));
  ASSERT_TRUE(read) << read.error().message.toStdString();
  const LocaleMetaData& mta = read.value();
  EXPECT_TRUE(mta.warnings().isEmpty()) << mta.warnings().join(u'\n').toStdString();
  // One description for each of the records 10 to 248: 248 - 10 + 1 = 239. The numbers 9 and 249
  // further down are the neighbours on either side.
  EXPECT_EQ(mta.descriptionCount(), 239);
  EXPECT_EQ(mta.Description(10).value_or(QString()),
            QStringLiteral(
                "Initiating changes for package KB5020683. Current state is Absent. Target state "
                "is Installed. Client id: WindowsUpdateAgent."));
  EXPECT_EQ(mta.Description(11).value_or(QString()),
            QStringLiteral("Package KB5020683 was successfully changed to the Installed state."));
  EXPECT_EQ(mta.Description(247).value_or(QString()),
            QStringLiteral(
                "A reboot is necessary before package KB5071959 can be changed to the Installed "
                "state."));
  EXPECT_FALSE(mta.Description(9).has_value());
  EXPECT_FALSE(mta.Description(249).has_value());

  ASSERT_EQ(mta.providers().size(), 2u);
  const QString servicing = QStringLiteral("microsoft-windows-servicing");
  ASSERT_NE(mta.FindProvider(servicing), nullptr);
  EXPECT_EQ(mta.LevelName(servicing, 0), QStringLiteral("Log Always"));
  EXPECT_EQ(mta.LevelName(servicing, 4), QStringLiteral("Information"));
  EXPECT_EQ(mta.TaskName(servicing, 1), QStringLiteral("None"));
  // The opcode comes first and the task second.
  EXPECT_EQ(mta.OpcodeName(servicing, 0, 1), QStringLiteral("Info"));
  EXPECT_EQ(mta.OpcodeName(servicing, 240, 0), QStringLiteral("Receive"));
  // The mask is bit 55 alone. A bit without a name adds nothing to the list, not even its number.
  EXPECT_EQ(mta.KeywordNames(servicing, 0x0080000000000000),
            QStringList{QStringLiteral("Classic")});
  // The events' own keyword is their channel's bit, which has no name.
  EXPECT_TRUE(mta.KeywordNames(servicing, 0x8000000000000000).isEmpty());
}

// Every event of the log saved with the file finds its description, and it names the package
// of the event's data. The file is keyed by the events' own EventRecordID (10 to 248 here),
// which is the record number shown; the saved log's record headers count from 1.
TEST(LocaleMetaDataSample, EveryEventOfTheLogHasItsOwnDescription) {
  const QString dir = testing::MtaSamplesDir();
  if (dir.isEmpty()) GTEST_SKIP() << "the shared samples folder is absent";
  const Result<LocaleMetaData> mta =
      LocaleMetaData::Load(dir + QStringLiteral("/LocaleMetaData/Servicing_1033.MTA"));
  ASSERT_TRUE(mta);
  auto file = evtx::EvtxFile::Open(dir + QStringLiteral("/Servicing.evtx"));
  ASSERT_TRUE(file) << file.error().message.toStdString();
  evtx::EvtxReader reader(*file.value());
  // The number is taken from the rendered XML because record->id is the one in the record's
  // header.
  const QRegularExpression recordId(QStringLiteral("<EventRecordID>([0-9]+)<"));
  const QRegularExpression package(QStringLiteral("<PackageIdentifier>([^<]+)<"));
  int events = 0;
  while (const evtx::EvtxRecord* record = reader.Next()) {
    ++events;
    const QString xml = evtx::RenderXml(*record);
    const QRegularExpressionMatch id = recordId.match(xml), name = package.match(xml);
    // Both must have matched before their captures are used; an empty capture would turn into
    // record 0.
    ASSERT_TRUE(id.hasMatch() && name.hasMatch()) << xml.toStdString();
    // Shows that the sample tells the two numberings apart: its first record has 1 in the header
    // and 10 in the event. If they were equal, a lookup by the wrong number would go unnoticed.
    EXPECT_NE(id.captured(1).toULongLong(), record->id);
    const std::optional<QString> text = mta.value().Description(id.captured(1).toULongLong());
    ASSERT_TRUE(text.has_value()) << "record " << id.captured(1).toStdString();
    // The case is ignored because the word stands inside the sentence in some texts ("for package
    // KB5020683") and begins it in others ("Package KB5020683 was").
    EXPECT_TRUE(text->contains(QStringLiteral("package ") + name.captured(1), Qt::CaseInsensitive))
        << id.captured(1).toStdString() << ": " << text->toStdString();
  }
  // Also makes sure that the loop ran at all, since a log without records would pass everything
  // inside it.
  EXPECT_EQ(events, 239);
}

// The content that most tests here write: the shared provider first, then one of its own, then
// events numbered from 1000. The counts and offsets in kDamages depend on it, so a change here has
// to be followed there.
MtaContent Sample(int events) {
  MtaContent content;
  content.providers.push_back(testing::SharedMtaProvider());
  MtaProvider own;
  // The name has 15 characters, which are 30 bytes in UTF-16. One of the damages blanks the last
  // 30 bytes of the file and needs this provider to stay the last one, under a name of this
  // length.
  own.name = QStringLiteral("Contoso-Billing");
  own.levels = {{4, QStringLiteral("Notice")}};
  // A task may stand in the upper half of its key, as 7 does, or be the key itself, as 9 is. Both
  // ways occur in one provider so that the reader must handle the mixture.
  own.tasks = {{7 << 16, QStringLiteral("Invoices")}, {9, QStringLiteral("Refunds")}};
  // An opcode's key has the opcode in the upper half and its task in the lower: 1 << 16 | 7 is
  // opcode 1 of task 7, while 20 << 16 has task 0 and serves any task.
  own.opcodes = {{1 << 16 | 7, QStringLiteral("Invoice Begun")},
                 {20 << 16, QStringLiteral("Settled")}};
  // Keywords are keyed by the number of their bit, not by their mask.
  own.keywords = {{0, QStringLiteral("Payments")}, {55, QStringLiteral("Legacy")}};
  content.providers.push_back(own);
  for (int i = 0; i < events; ++i) {
    // QString::arg leaves the doubled percent sign as it is, so a reader that formatted the text
    // once more would change it. The umlaut and the euro sign show whether characters beyond ASCII
    // survive, and i makes each text different, so that a mix-up is seen.
    content.events.push_back(
        {quint64(1000 + i),
         QStringLiteral("Invoice %1 of 100%% paid.\r\nÜberweisung: %2 €").arg(i).arg(i * 3)});
  }
  return content;
}

TEST(LocaleMetaData, ReadsWhatTheWriterWrote) {
  const MtaContent content = Sample(250);  // three pages of events and of texts
  const LocaleMetaData mta = LocaleMetaData::Parse(WriteMta(content), QStringLiteral("a.MTA"));
  EXPECT_TRUE(mta.warnings().isEmpty()) << mta.warnings().join(u'\n').toStdString();
  EXPECT_EQ(mta.providers(), content.providers);
  ASSERT_EQ(mta.descriptionCount(), 250);
  for (const testing::MtaEvent& event : content.events) {
    EXPECT_EQ(mta.Description(event.recordId).value_or(QString()), event.description);
  }
  // The numbers given are 1000 to 1249, and these two lie just outside.
  EXPECT_FALSE(mta.Description(999).has_value());
  EXPECT_FALSE(mta.Description(1250).has_value());
}

TEST(LocaleMetaData, ProviderNamesComeBeforeSharedOnes) {
  MtaContent content = Sample(1);
  // Task 1 named by the provider in the plain packing, and by the shared entry shifted.
  content.providers[1].tasks.push_back({1, QStringLiteral("Reminders")});
  const LocaleMetaData mta = LocaleMetaData::Parse(WriteMta(content), QStringLiteral("a.MTA"));
  // Written in another case than in the file, since providers are found without regard to it.
  const QString own = QStringLiteral("CONTOSO-billing");
  EXPECT_EQ(mta.LevelName(own, 4), QStringLiteral("Notice"));
  // The provider names level 4 alone, so level 2 comes from the shared entry, and a provider that
  // the file does not list gets the shared names throughout.
  EXPECT_EQ(mta.LevelName(own, 2), QStringLiteral("Error"));
  EXPECT_EQ(mta.LevelName(QStringLiteral("Other"), 4), QStringLiteral("Information"));
  // Null, and not just empty, tells the caller that there is no name to show.
  EXPECT_TRUE(mta.LevelName(own, 9).isNull());
  EXPECT_EQ(mta.TaskName(own, 7), QStringLiteral("Invoices"));
  EXPECT_EQ(mta.TaskName(own, 9), QStringLiteral("Refunds"));
  EXPECT_EQ(mta.TaskName(own, 1), QStringLiteral("Reminders"));
  EXPECT_EQ(mta.TaskName(QStringLiteral("Other"), 1), QStringLiteral("None"));
  EXPECT_TRUE(mta.TaskName(own, 0).isNull());
  // An opcode named for one task is that task's; the shared ones are any task's.
  EXPECT_EQ(mta.OpcodeName(own, 1, 7), QStringLiteral("Invoice Begun"));
  // "Invoice Begun" belongs to task 7, so for task 3 the shared name of opcode 1 is used.
  EXPECT_EQ(mta.OpcodeName(own, 1, 3), QStringLiteral("Start"));
  EXPECT_EQ(mta.OpcodeName(own, 20, 3), QStringLiteral("Settled"));
  // The mask has the bits 0, 52 and 55 set. Bit 52 is named by the shared entry and the other two
  // by the provider, and the names come in the order of the bits, not grouped by where they were
  // found.
  EXPECT_EQ(mta.KeywordNames(own, 0x0090000000000001),
            (QStringList{QStringLiteral("Payments"), QStringLiteral("Audit Failure"),
                         QStringLiteral("Legacy")}));
}

// The numbers in the file are little endian, and Qt's function reads them at an unaligned address
// too. Neither this nor the setters check a bound: the offset and the bytes behind it must lie
// inside the array, so the damages use them before they cut anything.
quint64 Get64(const QByteArray& bytes, qsizetype at) {
  return qFromLittleEndian<quint64>(bytes.constData() + at);
}
void Set64(QByteArray& bytes, qsizetype at, quint64 value) {
  qToLittleEndian(value, bytes.data() + at);
}
void Set32(QByteArray& bytes, qsizetype at, quint32 value) {
  qToLittleEndian(value, bytes.data() + at);
}
// The offset in the file of slot `slot` of the page at `page` (from its section's start).
qsizetype Slot(qsizetype section, qsizetype page, int slot) {
  // The header of a page holds a table of slots of 8 bytes each.
  return section + page + MtaLayout::kSlots + 8 * slot;
}
// The offset in the file of the record slot `slot` of the section's first page points to.
qsizetype Record(const QByteArray& bytes, qsizetype section, int slot) {
  // A slot holds an offset from the start of the section, so the section's own offset is added to
  // get the place in the file. It has to be called before that slot is overwritten.
  return qsizetype(section + Get64(bytes, Slot(section, 0, slot)));
}
// Where the link to the next page is stored, not where it leads. The value found there counts from
// the start of the section, like the page argument.
qsizetype NextPage(qsizetype section, qsizetype page) {
  return section + page + MtaLayout::kNextPage;
}
// An entry of the table begins with the section's offset; its size follows at 8 and the length of
// its name at 16. The damages below reach these fields by adding to this value.
qsizetype SectionEntry(int section) {
  return MtaLayout::kSectionTable + section * MtaLayout::kSectionEntry;
}

// One change to the sound file, with what the reader must still get out of it: the descriptions
// and providers left, and a warning that tells the reason.
struct Damage {
  const char* name;
  std::function<void(QByteArray&, const MtaLayout&)> damage;
  qsizetype descriptions;
  size_t providers;
  const char* warning;  // a part of one of the warnings
};

// The sample written: 250 events on three pages, 2 providers; EVT page 1 is at 888 + 100 * 24.
constexpr qsizetype kEvtPage1 = MtaLayout::kPageHeader + 100 * 24;

// The numbers follow from the order of the sections, EVT, MSG, PUB: a cut loses what lies behind
// it. In a record the size is at 4. An event's number is at 8 and its text at 16; a text's length
// and a provider's count of names are at 8. Slot 5 of the first page is record 1005, so giving it
// the number 1004 makes a duplicate of its neighbour. Damage to one record costs that one alone,
// 249 of 250, while a broken link costs the pages behind it.
const Damage kDamages[] = {
    {"empty", [](QByteArray& b, const MtaLayout&) { b.clear(); }, 0, 0,
     "not a LocaleMetaData file"},
    {"another kind of file", [](QByteArray& b, const MtaLayout&) { b[0] = 'E'; }, 0, 0,
     "not a LocaleMetaData file"},
    {"cut inside the section table", [](QByteArray& b, const MtaLayout&) { b.truncate(40); }, 0, 0,
     "section table"},
    {"cut after the table", [](QByteArray& b, const MtaLayout& l) { b.truncate(l.evt); }, 0, 0,
     "EVT runs past the end"},
    {"cut inside the texts' first page",
     [](QByteArray& b, const MtaLayout& l) { b.truncate(l.msg + 500); }, 0, 0, "MSG"},
    // The first page of texts holds the 20 names and the first 80 descriptions.
    {"cut after the texts' first page",
     [](QByteArray& b, const MtaLayout& l) {
       // Cuts exactly where the second page of texts begins, so the first page is whole. Its 100
       // slots less the 20 names leave the 80 descriptions that are expected.
       b.truncate(qsizetype(l.msg + Get64(b, NextPage(l.msg, 0))));
     },
     80, 0, "MSG"},
    {"cut before the providers", [](QByteArray& b, const MtaLayout& l) { b.truncate(l.pub); }, 250,
     0, "PUB"},
    {"cut inside the last provider", [](QByteArray& b, const MtaLayout&) { b.chop(3); }, 250, 1,
     "PUB"},
    {"a section past the end",
     [](QByteArray& b, const MtaLayout&) { Set64(b, SectionEntry(0), 1u << 30); }, 0, 2,
     "begins at"},
    {"a section larger than the file",
     [](QByteArray& b, const MtaLayout&) { Set64(b, SectionEntry(2) + 8, ~quint64(0)); }, 250, 2,
     "runs past the end of the file"},
    {"a section's name longer than the table",
     [](QByteArray& b, const MtaLayout&) { Set32(b, SectionEntry(1) + 16, 0xFFFF); }, 0, 0, "name"},
    {"a newer version", [](QByteArray& b, const MtaLayout&) { Set32(b, 8, 2); }, 250, 2,
     "version 2.1"},
    {"pages in a circle",
     [](QByteArray& b, const MtaLayout& l) { Set64(b, NextPage(l.evt, kEvtPage1), 0); }, 200, 2,
     "lead back"},
    {"a page that is its own first record",
     [](QByteArray& b, const MtaLayout& l) { Set64(b, NextPage(l.evt, 0), 888); }, 100, 2,
     "left out"},
    {"a next page past the section",
     [](QByteArray& b, const MtaLayout& l) { Set64(b, NextPage(l.evt, 0), 1u << 31); }, 100, 2,
     "runs past the end of the section"},
    {"a record past the section",
     [](QByteArray& b, const MtaLayout& l) { Set64(b, Slot(l.evt, 0, 5), ~quint64(0) - 4); }, 249,
     2, "1 records"},
    {"a record larger than the section",
     [](QByteArray& b, const MtaLayout& l) { Set32(b, Record(b, l.evt, 5) + 4, 0xFFFFFFF0u); }, 249,
     2, "1 records"},
    {"two slots of one record",
     [](QByteArray& b, const MtaLayout& l) {
       // Slot 6 now leads to the record of slot 5. That record counts once, and event 1006, to
       // which no slot leads any more, is the one that is lost.
       Set64(b, Slot(l.evt, 0, 6), Get64(b, Slot(l.evt, 0, 5)));
     },
     249, 2, "over other records"},
    {"an event record too short",
     [](QByteArray& b, const MtaLayout& l) { Set32(b, Record(b, l.evt, 5) + 4, 8); }, 249, 2,
     "too short"},
    {"an event naming no text",
     [](QByteArray& b, const MtaLayout& l) { Set64(b, Record(b, l.evt, 5) + 16, 1u << 20); }, 249,
     2, "lacks"},
    {"an event listed twice",
     [](QByteArray& b, const MtaLayout& l) { Set64(b, Record(b, l.evt, 5) + 8, 1004); }, 249, 2,
     "listed twice"},
    {"a text longer than its record",
     [](QByteArray& b, const MtaLayout& l) { Set32(b, Record(b, l.msg, 40) + 8, 0x7FFFFFF0u); },
     249, 2, "damaged"},
    {"a provider named by NULs only",
     [](QByteArray& b, const MtaLayout&) {
       // The last provider's name ("Contoso-Billing") ends the file.
       std::fill(b.end() - 30, b.end(), '\0');
     },
     250, 1, "no readable name"},
    {"a provider listing more names than it holds",
     [](QByteArray& b, const MtaLayout& l) { Set32(b, Record(b, l.pub, 1) + 8, 0x20000000u); }, 250,
     1, "more names"},
};

class LocaleMetaDataDamage : public ::testing::TestWithParam<Damage> {};

// Each damage is read twice, from memory with Parse and from a file with Load, and both must come
// to the same result.
TEST_P(LocaleMetaDataDamage, ReadsAsFarAsSoundAndSaysWhat) {
  const Damage& damage = GetParam();
  MtaLayout layout;
  // The layout is filled in by the writer and tells the damage where each section begins.
  QByteArray bytes = WriteMta(Sample(250), &layout);
  damage.damage(bytes, layout);
  const LocaleMetaData mta = LocaleMetaData::Parse(bytes, QStringLiteral("Setup_1033.MTA"));
  EXPECT_EQ(mta.descriptionCount(), damage.descriptions);
  EXPECT_EQ(mta.providers().size(), damage.providers);
  const QString warnings = mta.warnings().join(u'\n');
  EXPECT_TRUE(warnings.contains(QLatin1String(damage.warning))) << warnings.toStdString();
  for (const QString& warning : mta.warnings()) {
    // A caller may show the warnings of several files together, so each must name its own.
    EXPECT_TRUE(warning.startsWith(u"Setup_1033.MTA: ")) << warning.toStdString();
  }
  // What is given is what was written.
  const MtaContent written = Sample(250);
  for (const testing::MtaEvent& event : written.events) {
    // A description may be missing, but one that is given must belong to its event. This catches a
    // reader that takes a wrong offset and returns some other text.
    if (const auto text = mta.Description(event.recordId)) {
      EXPECT_EQ(*text, event.description);
    }
  }
  // Read from a file, which is read a block at a time, the same bytes read the same.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath(QStringLiteral("Setup_1033.MTA")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
  // The bytes must be on the disk before Load opens the file.
  file.close();
  const Result<LocaleMetaData> loaded = LocaleMetaData::Load(file.fileName());
  // Parse has no way to fail and returns an object with warnings, even for bytes of another kind.
  // Load may refuse such a file, and then the code must say that the data is damaged and not, for
  // instance, that the file is absent.
  if (!loaded) {
    EXPECT_EQ(loaded.error().code, ErrorCode::DamagedData) << loaded.error().message.toStdString();
    return;
  }
  EXPECT_EQ(loaded.value().warnings(), mta.warnings());
  EXPECT_EQ(loaded.value().providers(), mta.providers());
  ASSERT_EQ(loaded.value().descriptionCount(), mta.descriptionCount());
  for (const testing::MtaEvent& event : written.events) {
    // Two missing descriptions compare equal as well, so this also checks that the same events
    // were lost.
    EXPECT_EQ(loaded.value().Description(event.recordId), mta.Description(event.recordId));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocaleMetaDataDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in these names.
                           // Each other character becomes one underscore, so "texts' first" turns
                           // into "texts__first". Two cases must not differ in such characters
                           // alone, as names have to be unique.
                           QString name = QString::fromLatin1(info.param.name);
                           name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                        QStringLiteral("_"));
                           return name.toStdString();
                         });

TEST(LocaleMetaData, WarningsOfAManyTimesDamagedFileAreCounted) {
  MtaLayout layout;
  QByteArray bytes = WriteMta(Sample(3000), &layout);
  // Every event page's slots point past the section: one warning a page, 30 pages.
  for (qsizetype page = 0, i = 0; i < 30; ++i) {
    for (int slot = 0; slot < 100; ++slot) Set64(bytes, Slot(layout.evt, page, slot), 1u << 31);
    // The links are left sound, so the reader still gets from page to page and meets the damage on
    // each of them.
    page = qsizetype(Get64(bytes, NextPage(layout.evt, page)));
  }
  const LocaleMetaData mta = LocaleMetaData::Parse(bytes, QStringLiteral("a.MTA"));
  EXPECT_EQ(mta.descriptionCount(), 0);
  // Twenty warnings and one last line that counts the rest, so a badly damaged file cannot fill a
  // window or a log with its problems.
  EXPECT_LE(mta.warnings().size(), 21);
  EXPECT_TRUE(mta.warnings().last().contains(u"more problems"))
      << mta.warnings().last().toStdString();
}

// The texts are read from the file when asked for: a file replaced after the load still reads
// as it was, and one cut short gives nothing for what it lost, the rest as written.
TEST(LocaleMetaData, DescriptionsAreReadFromTheFileAsItWasOpened) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const MtaContent content = Sample(3000);
  const QByteArray bytes = WriteMta(content);
  const QString path = dir.filePath(QStringLiteral("a.MTA"));
  // The file is closed when the lambda returns, so the data is written out before the next step.
  const auto write = [](const QString& name, const QByteArray& data) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
  };
  ASSERT_TRUE(write(path, bytes));
  const Result<LocaleMetaData> replaced = LocaleMetaData::Load(path);
  ASSERT_TRUE(replaced);
  ASSERT_TRUE(write(path + QStringLiteral(".new"), WriteMta(Sample(2))));
  // Another file now has the path, while the one opened by Load must remain readable through its
  // open handle. Opening the path again for a text would reach the new file.
  ASSERT_TRUE(QFile::remove(path) && QFile::rename(path + QStringLiteral(".new"), path));
  // The new file holds just the records 1000 and 1001, so this text can only come from the old
  // one.
  EXPECT_EQ(replaced.value().Description(3999).value_or(QString()),
            content.events[2999].description);

  // Read in either order, as a list sorted either way reads them.
  for (auto event = content.events.rbegin(); event != content.events.rend(); ++event) {
    ASSERT_EQ(replaced.value().Description(event->recordId).value_or(QString()),
              event->description);
  }

  ASSERT_TRUE(write(path, bytes));
  const Result<LocaleMetaData> cut = LocaleMetaData::Load(path);
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut.value().descriptionCount(), 3000);
  // This changes the opened file itself, unlike the replacement above, so the texts behind the cut
  // are gone for the reader too.
  ASSERT_TRUE(QFile::resize(path, bytes.size() / 2));
  qsizetype given = 0;
  for (const testing::MtaEvent& event : content.events) {
    // What Load has read of the events stays as it was, so an event still counts as having a
    // description even when its text can no longer be read.
    EXPECT_TRUE(cut.value().HasDescription(event.recordId));
    if (const std::optional<QString> text = cut.value().Description(event.recordId)) {
      EXPECT_EQ(*text, event.description);
      ++given;
    }
  }
  // Both bounds together show that the cut fell among the texts: some were still there and some
  // were lost.
  EXPECT_GT(given, 0);
  EXPECT_LT(given, 3000);
}

TEST(LocaleMetaData, LoadSaysWhyAFileCannotBeRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Result<LocaleMetaData> missing = LocaleMetaData::Load(dir.filePath("none.MTA"));
  ASSERT_FALSE(missing);
  // A missing file has a code of its own, apart from a file that is there but cannot be
  // understood.
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
  EXPECT_TRUE(missing.error().message.contains(dir.filePath("none.MTA")));

  QFile other(dir.filePath("other.MTA"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  // The length is given because the literal has a NUL inside, at which the call without a length
  // would stop: 7 characters, the NUL and 9 more are 17 bytes.
  other.write("ElfFile\0 and more", 17);
  other.close();
  const Result<LocaleMetaData> notOne = LocaleMetaData::Load(other.fileName());
  ASSERT_FALSE(notOne);
  EXPECT_EQ(notOne.error().code, ErrorCode::DamagedData);

  QFile good(dir.filePath("good.MTA"));
  ASSERT_TRUE(good.open(QIODevice::WriteOnly));
  good.write(WriteMta(Sample(3)));
  good.close();
  const Result<LocaleMetaData> read = LocaleMetaData::Load(good.fileName());
  ASSERT_TRUE(read);
  // Record 1002 is the third event, 1000 + 2. This last part shows that the refusals above are due
  // to the files and not to Load itself.
  EXPECT_EQ(read.value().Description(1002).value_or(QString()), Sample(3).events[2].description);
}

}  // namespace
}  // namespace corvane::messages
