// The PE resource reader on files laid out by the tests' own writer (sound and damaged at
// known places), the language order, and the MUI data of a DLL and its .mui language file
// built by the MinGW-w64 tools.
#include "events/messages/peresources.h"
#include "events/messages/languageids.h"
#include "events/messages/muiinfo.h"
#include "support/mingwtools.h"
#include "support/muibuilder.h"
#include "support/pebuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>

using namespace corvane;
using namespace corvane::messages;
using namespace corvane::testing;

namespace {

// Checks the reading of resources from PE files, the order in which languages are preferred, and
// the MUI data that ties a DLL to its language files. Most tests build a small file in memory from
// the resources listed here, and the damage tests overwrite chosen fields in it before parsing.
// Damage inside the resource tree must cost only the resources it touches and leave a warning,
// while damage to the PE headers must fail as a whole. The last test opens a compiled DLL and its
// .mui file and reads the MUI data and messages through the same calls.
const std::vector<PeResource> kResources = {
    {QString(), kRtMessageTable, 1, 0x0409, "english table"},
    {QString(), kRtMessageTable, 1, 0x0407, "german table"},
    {kWevtTemplateType, 0, 1, 0x0000, "manifest bytes"},
    {QString(), 16, 1, 0x0409, "version"},
};

// The marker for a missing resource differs from every text in the list, so a failed search shows
// up in the comparison instead of a null pointer being followed.
QByteArray ItemData(const PeResources& pe, const ResourceName& type, quint16 language) {
  const ResourceItem* item = pe.Find(type, language);
  return item ? item->data.toByteArray() : QByteArray("<none>");
}

TEST(PeResources, ReadsTheResourceTreeOfBothFormats) {
  // PE32 and PE32+ have optional headers of different sizes, which moves the data directories, so
  // both are read.
  for (bool pe32Plus : {true, false}) {
    SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
    Result<PeResources> pe =
        PeResources::FromBytes(BuildPeFile(kResources, pe32Plus).bytes, u"t.dll"_qs);
    ASSERT_TRUE(pe) << pe.error().message.toStdString();
    EXPECT_EQ(pe.value().isPe32Plus(), pe32Plus);
    EXPECT_TRUE(pe.value().warnings().isEmpty());
    EXPECT_EQ(pe.value().items().size(), kResources.size());
    EXPECT_EQ(ItemData(pe.value(), ResourceName(kRtMessageTable), 0x0407), "german table");
    // French, 0x040c, is not in the file, so the search gives the English table.
    EXPECT_EQ(ItemData(pe.value(), ResourceName(kRtMessageTable), 0x040c), "english table");
    // Named types match without regard to case, as Windows matches them.
    EXPECT_EQ(ItemData(pe.value(), ResourceName(u"wevt_template"_qs), 0x0407), "manifest bytes");
    EXPECT_EQ(pe.value().Find(ResourceName(kMuiType), 0), nullptr);
    // The list has the message table only under name 1. Asking for name 2 must give nothing, not
    // fall back to another name as a language does.
    EXPECT_EQ(pe.value().Find(ResourceName(kRtMessageTable), ResourceName(2), 0), nullptr);
  }
}

// The available languages are given in file order, which decides among those that have no better
// claim.
struct OrderCase {
  const char* name;
  std::vector<quint16> available;
  quint16 user;
  std::vector<quint16> expected;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class LanguageOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LanguageOrderTest, UserThenEnglishThenNeutralThenAny) {
  EXPECT_EQ(PreferredLanguages(GetParam().available, GetParam().user), GetParam().expected);
}

// Two ids are the same language when their low ten bits match: 0x0807 and 0x0407 both give 7, so a
// user with the first gets the second before English. By the same rule 0x0809 counts as English
// (9) and comes before neutral, 0. The result keeps every available language, so a caller can go
// on to the next.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageOrderTest,
    ::testing::Values(
        OrderCase{"user_first", {0x0409, 0x0000, 0x0407}, 0x0407, {0x0407, 0x0409, 0x0000}},
        OrderCase{"same_primary_language_next", {0x0409, 0x0407}, 0x0807, {0x0407, 0x0409}},
        OrderCase{
            "english_then_neutral", {0x0000, 0x0411, 0x0409}, 0x040c, {0x0409, 0x0000, 0x0411}},
        OrderCase{"other_english_before_neutral", {0x0000, 0x0809}, 0x040c, {0x0809, 0x0000}},
        OrderCase{"any_in_file_order", {0x0411, 0x0412}, 0x040c, {0x0411, 0x0412}},
        OrderCase{"no_user_language", {0x0407, 0x0000, 0x0409}, 0, {0x0409, 0x0000, 0x0407}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LanguageIds, NamesAndNumbersOfWindowsLanguages) {
  // Case does not matter and an underscore serves as a hyphen. A region without an entry of its
  // own falls back to its language, so "de-LU" gives the same number as "de". Unknown, empty or
  // bare "-" names give 0, the value that stands for no language.
  const std::pair<const char16_t*, quint16> cases[] = {{u"de-DE", 0x0407},
                                                       {u"de_de", 0x0407},
                                                       {u"de-AT", 0x0c07},
                                                       {u"de-LU", 0x0407},
                                                       {u"de", 0x0407},
                                                       {u"zh-TW", 0x0404},
                                                       {u"sr-Latn-RS", 0x241a},
                                                       {u"en", 0x0409},
                                                       {u"xx-YY", 0},
                                                       {u"", 0},
                                                       {u"-", 0}};
  for (const auto& [name, id] : cases) {
    EXPECT_EQ(WindowsLanguageId(QStringView(name)), id) << QString::fromUtf16(name).toStdString();
  }
  EXPECT_EQ(WindowsLanguageName(0x0c07), u"de-AT"_qs);
  EXPECT_EQ(WindowsLanguageName(0x0419), u"ru-RU"_qs);
  // A number that is not known gives an empty name.
  EXPECT_TRUE(WindowsLanguageName(0x7fff).isEmpty());
}

// Offsets into a file the writer laid out, for damaging it at chosen places.
struct Places {
  explicit Places(const PeLayout& layout) : layout(layout) {}
  // Only a reference is kept, so the layout must outlive this object; the damage test declares it
  // first for that reason.
  const PeLayout& layout;
  // PE fields are little-endian. There is no bounds check, so the offset must lie within the
  // bytes.
  quint32 Read(const QByteArray& bytes, quint32 at) const {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
  }
  // File offset of entry `i` of the directory at resource offset `directory`.
  quint32 Entry(quint32 directory, int i) const {
    // A directory has a 16-byte header followed by entries of 8 bytes each, so entry 1 of the root
    // lies 24 bytes into the section.
    return layout.sectionOffset + directory + 16 + 8 * i;
  }
  // The second half of an entry says where it leads. Its top bit marks a subdirectory and is
  // masked off, which leaves an offset from the start of the section that can be passed back in as
  // the directory. Going from type to name to language takes two such steps, and a third gives the
  // data entry.
  quint32 Target(const QByteArray& bytes, quint32 directory, int i) const {
    return Read(bytes, Entry(directory, i) + 4) & 0x7fffffff;
  }
};

// Writes in place, so the four bytes must already exist.
void Set32(QByteArray& bytes, quint32 at, quint32 value) {
  qToLittleEndian(value, bytes.data() + at);
}

struct DamageCase {
  const char* name;
  std::function<void(QByteArray&, const Places&)> damage;
  size_t expectedItems;     // the resources still read
  const char* warningPart;  // in the first warning; null: no warning expected
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

class PeDamageTest : public ::testing::TestWithParam<DamageCase> {};

// The root lists WEVT_TEMPLATE (named), then 11, then 16.
TEST_P(PeDamageTest, ReadsWhatIsSoundAndWarns) {
  // The layout stays as built while its bytes are copied and damaged, so the offsets in it remain
  // valid for the damage functions.
  const PeLayout layout = BuildPeFile(kResources);
  QByteArray bytes = layout.bytes;
  const Places places(layout);
  GetParam().damage(bytes, places);
  Result<PeResources> pe = PeResources::FromBytes(bytes, u"t.dll"_qs);
  // Every case here must still open, since the headers are intact and only the resources are
  // damaged.
  ASSERT_TRUE(pe) << pe.error().message.toStdString();
  EXPECT_EQ(pe.value().items().size(), GetParam().expectedItems);
  for (const ResourceItem& item : pe.value().items()) {
    // The comparison of addresses works because the reader shares this array's buffer instead of
    // copying it. Reading through constData() keeps it shared, where a non-const data() could
    // detach it.
    EXPECT_GE(item.data.data(), bytes.constData());  // never outside the file
    EXPECT_LE(item.data.data() + item.data.size(), bytes.constData() + bytes.size());
  }
  if (GetParam().warningPart) {
    ASSERT_FALSE(pe.value().warnings().isEmpty());
    EXPECT_TRUE(pe.value().warnings().front().startsWith(u"t.dll: "));
    // The part may be in any of the warnings, as one damaged field can lead to several.
    const QString all = pe.value().warnings().join(u'\n');
    EXPECT_TRUE(all.contains(QLatin1String(GetParam().warningPart))) << all.toStdString();
  } else {
    EXPECT_TRUE(pe.value().warnings().isEmpty());
  }
}

// Undamaged, the file gives four items. Sending type 11 back to the root loses its two languages
// and leaves two; damage to the single item of another type leaves three. A file without a
// resource directory is sound, so it gives no items and no warning. The cut at 40 bytes into the
// section falls right after the root, 16 + 3 * 8, so all three types can be read but none of their
// subdirectories.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeDamageTest,
    ::testing::Values(
        DamageCase{"no_resource_directory",
                   [](QByteArray& b, const Places& p) { Set32(b, p.layout.directoryEntryAt, 0); },
                   0, nullptr},
        DamageCase{
            "resource_directory_outside",
            [](QByteArray& b, const Places& p) { Set32(b, p.layout.directoryEntryAt, 0x7fff0000); },
            0, "lies outside the file"},
        DamageCase{"root_naming_too_many_entries",
                   [](QByteArray& b, const Places& p) {
                     // The header's last field, at 14, counts the entries with numeric ids. The
                     // real entries come first and must still be read before the reader runs out
                     // of data.
                     qToLittleEndian<quint16>(0xffff, b.data() + p.layout.sectionOffset + 14);
                   },
                   4, "is cut off"},
        DamageCase{"name_directory_pointing_back_to_the_root",
                   [](QByteArray& b, const Places& p) { Set32(b, p.Entry(0, 1) + 4, 0x80000000u); },
                   2, "named more than once"},
        DamageCase{"language_entry_naming_a_directory",
                   [](QByteArray& b, const Places& p) {
                     const quint32 names = p.Target(b, 0, 2);
                     const quint32 languages = p.Target(b, names, 0);
                     // The top bit turns a data entry into a directory, here the very one that
                     // holds it. A reader that followed it without a limit on depth would never
                     // end.
                     Set32(b, p.Entry(languages, 0) + 4, 0x80000000u | languages);
                   },
                   3, "not laid out as type, name and language"},
        DamageCase{"data_outside_the_file",
                   [](QByteArray& b, const Places& p) {
                     const quint32 names = p.Target(b, 0, 0);
                     const quint32 languages = p.Target(b, names, 0);
                     // The first field of a data entry is the address of the data in the loaded
                     // image, not an offset in the section.
                     Set32(b, p.layout.sectionOffset + p.Target(b, languages, 0), 0x10000000);
                   },
                   3, "lie outside the file"},
        DamageCase{"data_size_beyond_the_section",
                   [](QByteArray& b, const Places& p) {
                     const quint32 names = p.Target(b, 0, 0);
                     const quint32 languages = p.Target(b, names, 0);
                     // The size follows the address. Added to an offset in 32 bits, this one would
                     // wrap to a small number and seem to fit, so the range has to be checked
                     // without overflow.
                     Set32(b, p.layout.sectionOffset + p.Target(b, languages, 0) + 4, 0xfffffff0);
                   },
                   3, "lie outside the file"},
        DamageCase{"type_name_outside",
                   [](QByteArray& b, const Places& p) {
                     // In the first half of an entry the top bit means that the type has a name,
                     // and the rest is the offset of its text, here far beyond the section.
                     Set32(b, p.Entry(0, 0), 0x80000000u | 0x00fffff0);
                   },
                   3, "name at"},
        DamageCase{"cut_inside_the_directory",
                   [](QByteArray& b, const Places& p) { b.truncate(p.layout.sectionOffset + 40); },
                   0, "lies outside the resource section"}),
    [](const auto& info) { return std::string(info.param.name); });

// No expected items are needed, since each of these changes must make the whole file unreadable.
struct FatalCase {
  const char* name;
  std::function<void(QByteArray&)> damage;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.name;
}

class PeFatalTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(PeFatalTest, IsNoPeFile) {
  QByteArray bytes = BuildPeFile(kResources).bytes;
  GetParam().damage(bytes);
  Result<PeResources> pe = PeResources::FromBytes(bytes, u"t.dll"_qs);
  ASSERT_FALSE(pe);
  EXPECT_EQ(pe.error().code, ErrorCode::DamagedData);
  EXPECT_TRUE(pe.error().message.startsWith(u"t.dll is not a PE file: "));
}

// The field at 0x3c gives the place of the PE header, which the writer puts at 0x80. The signature
// takes 4 bytes and the file header 20, so the optional header's magic number is at 0x80 + 24, and
// with 0x07 as its low byte it is neither 0x10b (PE32) nor 0x20b (PE32+). The cut at 0x90 falls
// within the file header.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeFatalTest,
    ::testing::Values(
        FatalCase{"empty", [](QByteArray& b) { b.clear(); }},
        FatalCase{"no_mz", [](QByteArray& b) { b[0] = 'X'; }},
        FatalCase{"pe_header_outside", [](QByteArray& b) { Set32(b, 0x3c, 0xfffffff0); }},
        FatalCase{"no_pe_signature", [](QByteArray& b) { b[0x81] = 'X'; }},
        FatalCase{"unknown_optional_header", [](QByteArray& b) { b[0x80 + 24] = 0x07; }},
        FatalCase{"cut_in_the_header", [](QByteArray& b) { b.truncate(0x90); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeResources, OpenSaysWhyAFileCannotBeRead) {
  QTemporaryDir dir;
  Result<PeResources> missing = PeResources::Open(dir.filePath(u"absent.dll"_qs));
  ASSERT_FALSE(missing);
  // An absent file and one that is not a PE file have different codes, so a caller can tell them
  // apart without reading the message.
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
  EXPECT_TRUE(missing.error().message.contains(u"absent.dll"));

  QFile text(dir.filePath(u"notes.dll"_qs));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a program at all");
  // Closing flushes the buffered text, without which the reader could find the file empty.
  text.close();
  Result<PeResources> notPe = PeResources::Open(text.fileName());
  ASSERT_FALSE(notPe);
  EXPECT_EQ(notPe.error().code, ErrorCode::DamagedData);

  // Opened by path, a file gives what its bytes give.
  QFile dll(dir.filePath(u"t.dll"_qs));
  ASSERT_TRUE(dll.open(QIODevice::WriteOnly));
  dll.write(BuildPeFile(kResources).bytes);
  dll.close();
  Result<PeResources> opened = PeResources::Open(dll.fileName());
  ASSERT_TRUE(opened);
  EXPECT_EQ(ItemData(opened.value(), ResourceName(kRtMessageTable), 0x0407), "german table");
}

TEST(MuiInfo, ReadsWhatItsBuilderWrites) {
  // The first value sets the kind of file: 0x11 reads back as the language-neutral main file and
  // 0x12 as a language file. A main file has no language of its own, only the one to fall back to.
  Result<MuiInfo> main = MuiInfo::Parse(BuildMuiResource(0x11, QString(), u"en-US"_qs), u"a"_qs);
  ASSERT_TRUE(main);
  EXPECT_TRUE(main.value().isLanguageNeutralMain());
  EXPECT_TRUE(main.value().language.isEmpty());
  EXPECT_EQ(main.value().ultimateFallbackLanguage, u"en-US"_qs);

  QByteArray bytes = BuildMuiResource(0x12, u"de-DE"_qs, QString());
  Result<MuiInfo> language = MuiInfo::Parse(bytes, u"a"_qs);
  ASSERT_TRUE(language);
  EXPECT_TRUE(language.value().isLanguageFile());
  EXPECT_EQ(language.value().language, u"de-DE"_qs);

  // A text pointing outside is left empty; a cut or foreign header fails.
  qToLittleEndian<quint32>(0xfffffff0, bytes.data() + 0x74);
  EXPECT_TRUE(MuiInfo::Parse(bytes, u"a"_qs).value().language.isEmpty());
  // The same bytes were parsed above, so it is the cut at 0x80 that makes this fail, and below it
  // the changed first byte.
  EXPECT_FALSE(MuiInfo::Parse(bytes.first(0x80), u"a"_qs));
  bytes[0] = 0;
  EXPECT_FALSE(MuiInfo::Parse(bytes, u"a"_qs));
}

TEST(MuiInfo, LanguageFoldersInTheOrderTheyAreTried) {
  const QStringList folders = {u"fr-FR"_qs, u"en-GB"_qs, u"de-AT"_qs, u"en-US"_qs, u"de-DE"_qs};
  // The exact name comes first, then the same language (de-AT), then US English, other English and
  // the rest. The names returned are spelled as the folders are, not as the user's language is.
  EXPECT_EQ(PreferredLanguageNames(folders, u"de-de"_qs),
            (QStringList{u"de-DE"_qs, u"de-AT"_qs, u"en-US"_qs, u"en-GB"_qs, u"fr-FR"_qs}));
  // No folder is Japanese, so the fallback language given by the main file leads. English follows
  // and then the others, both in the order of the folder list, which is why en-GB comes before
  // en-US here.
  EXPECT_EQ(PreferredLanguageNames(folders, u"ja-JP"_qs, u"fr-FR"_qs),
            (QStringList{u"fr-FR"_qs, u"en-GB"_qs, u"en-US"_qs, u"de-AT"_qs, u"de-DE"_qs}));
}

// A language-neutral DLL with no messages of its own and its German .mui beside it, as
// Windows lays them out (<dir>/de-DE/<name>.mui), both made by the MinGW-w64 tools.
TEST(MuiInfo, ReadsAMainFileAndItsLanguageFile) {
  const std::optional<MessageDllBuilder> tools = MessageDllBuilder::Find();
  if (!tools) GTEST_SKIP() << MessageDllBuilder::kMissing;
  QTemporaryDir dir;
  // The main file gets the MUI resource but no message table, so its messages can only come from
  // the language file.
  const QString main = tools->Build(
      dir.path(), u"app.dll"_qs, QString(),
      DllOptions{.messageTable = false,
                 .extraResources = {
                     {kMuiType, 1, 0x0409, BuildMuiResource(0x11, QString(), u"en-US"_qs)}}});
  // Built as PE32, which shows that a language file of that format is read as well; it holds no
  // code, so its format need not match that of the program using it.
  const QString mui = tools->Build(
      dir.filePath(u"de-DE"_qs), u"app.dll.mui"_qs,
      u"LanguageNames=(German=0x407:MSG00407)\n"
      "MessageId=1\nLanguage=German\nHallo %1\n.\n"_qs,
      DllOptions{.pe32 = true,
                 .extraResources = {
                     {kMuiType, 1, 0x0407, BuildMuiResource(0x12, u"de-DE"_qs, QString())}}});
  ASSERT_FALSE(main.isEmpty());
  ASSERT_FALSE(mui.isEmpty());

  Result<PeResources> mainPe = PeResources::Open(main);
  ASSERT_TRUE(mainPe);
  EXPECT_EQ(mainPe.value().Find(ResourceName(kRtMessageTable), 0x0407), nullptr);
  // Language 0 asks for no language in particular, so the MUI data is found whatever language it
  // is stored under: 0x0409 in the main file and 0x0407 in the German one.
  const ResourceItem* mainMui = mainPe.value().Find(ResourceName(kMuiType), 0);
  ASSERT_NE(mainMui, nullptr);
  Result<MuiInfo> mainInfo = MuiInfo::Parse(mainMui->data, u"app.dll"_qs);
  ASSERT_TRUE(mainInfo);
  EXPECT_TRUE(mainInfo.value().isLanguageNeutralMain());
  EXPECT_EQ(mainInfo.value().ultimateFallbackLanguage, u"en-US"_qs);

  Result<PeResources> languagePe = PeResources::Open(mui);
  ASSERT_TRUE(languagePe);
  EXPECT_FALSE(languagePe.value().isPe32Plus());
  const ResourceItem* languageMui = languagePe.value().Find(ResourceName(kMuiType), 0);
  ASSERT_NE(languageMui, nullptr);
  Result<MuiInfo> languageInfo = MuiInfo::Parse(languageMui->data, u"app.dll.mui"_qs);
  ASSERT_TRUE(languageInfo);
  EXPECT_TRUE(languageInfo.value().isLanguageFile());
  EXPECT_EQ(languageInfo.value().language, u"de-DE"_qs);
  const ResourceItem* table = languagePe.value().Find(ResourceName(kRtMessageTable), 0x0407);
  ASSERT_NE(table, nullptr);
  // A search can fall back to another language, so finding a table is not enough and its language
  // is checked too.
  EXPECT_EQ(table->language, 0x0407);
}

}  // namespace
