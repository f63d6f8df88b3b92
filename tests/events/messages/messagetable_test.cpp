// Message tables: ones the MinGW-w64 message compiler made (Unicode and ANSI, several
// languages), the ones Wine's compiler made for its system DLLs, and damaged ones.
#include "events/messages/messagetable.h"
#include "events/messages/peresources.h"
#include "support/mingwtools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

using namespace corvane;
using namespace corvane::messages;
using corvane::testing::DllOptions;
using corvane::testing::MessageDllBuilder;

namespace {

// Reads message tables from three sources and checks which ids and texts come out. Compiled DLLs
// go the whole way: build, open as a PE file, pick the table for the user's language, parse it and
// look up ids. Wine's DLLs take the same way without the build, and tests that need outside tools
// or files are skipped where those are absent. Handwritten tables go straight to the parser, so
// that single bytes can be damaged at known offsets; the parser must then keep the entries it can
// still reach and give a warning.
const QString kMessages = QStringLiteral(
    "LanguageNames=(German=0x407:MSG00407)\n"
    "LanguageNames=(Russian=0x419:MSG00419)\n"
    "MessageId=1\nLanguage=English\nAccount %1 failed to log on.%n Reason: %2!d!\n.\n"
    "Language=German\nAnmeldung von Konto %1 für Übung fehlgeschlagen.\n.\n"
    "Language=Russian\nОшибка входа %1\n.\n"
    "MessageId=0x1000\nSeverity=Error\nFacility=Application\nLanguage=English\nSecond\n.\n"
    "Language=German\nZweite\n.\nLanguage=Russian\nВторое\n.\n");

constexpr quint16 kGerman = 0x0407;
constexpr quint16 kRussian = 0x0419;

// One question put to the same DLL: the language asked for, the language of the table that must be
// picked, and the text of message 1 in it.
struct LanguageCase {
  const char* name;
  quint16 user;
  quint16 expectedLanguage;
  const char16_t* expectedFirst;
};

class MingwMessageTableTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

// Each combination of PE32 or PE32+ and Unicode or ANSI texts gives the same messages in each
// language, chosen by the user's language.
TEST_P(MingwMessageTableTest, ReadsEveryLanguageOfACompiledTable) {
  // The message compiler is an outside program, so a machine without it skips this test and does
  // not fail.
  const std::optional<MessageDllBuilder> tools = MessageDllBuilder::Find();
  if (!tools) GTEST_SKIP() << MessageDllBuilder::kMissing;
  const auto [pe32, ansi] = GetParam();
  QTemporaryDir dir;
  const QString path = tools->Build(dir.path(), QStringLiteral("app.dll"), kMessages,
                                    DllOptions{.pe32 = pe32, .ansi = ansi});
  ASSERT_FALSE(path.isEmpty());
  Result<PeResources> pe = PeResources::Open(path);
  ASSERT_TRUE(pe) << pe.error().message.toStdString();
  EXPECT_EQ(pe.value().isPe32Plus(), !pe32);
  EXPECT_TRUE(pe.value().warnings().isEmpty()) << pe.value().warnings().join(u'\n').toStdString();

  // Austrian German, 0x0c07, has no table of its own but shares the low ten bits (7) with 0x0407,
  // so it gets the German one. French has no relative in the file and falls back to English, as
  // does 0, which stands for no language.
  const LanguageCase cases[] = {
      {"user_german", kGerman, kGerman, u"Anmeldung von Konto %1 für Übung fehlgeschlagen.\n"},
      {"austrian_takes_german", 0x0c07, kGerman,
       u"Anmeldung von Konto %1 für Übung fehlgeschlagen.\n"},
      {"russian_in_its_code_page", kRussian, kRussian, u"Ошибка входа %1\n"},
      {"french_falls_back_to_english", 0x040c, kLanguageEnUs,
       u"Account %1 failed to log on.%n Reason: %2!d!\n"},
      {"no_user_language", 0, kLanguageEnUs, u"Account %1 failed to log on.%n Reason: %2!d!\n"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourceItem* item = pe.value().Find(ResourceName(kRtMessageTable), c.user);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->language, c.expectedLanguage);
    // The language is passed along because ANSI texts carry no code page of their own; the Russian
    // case would be garbled if they were decoded as Western European.
    const MessageTable table = MessageTable::Parse(item->data, item->language, u"app.dll"_qs);
    EXPECT_TRUE(table.warnings().isEmpty());
    // The %n is still there: parsing a table leaves the insertions and escapes in the text as they
    // are.
    EXPECT_EQ(table.Find(1), QString::fromUtf16(c.expectedFirst));
    // Severity Error (3 << 30), the customer bit unset, facility Application (0xfff).
    EXPECT_TRUE(table.Find(0xcfff1000).has_value());
    EXPECT_FALSE(table.Find(2).has_value());
    // The comparison covers order as well, so the ids must come in ascending unsigned order,
    // without repeats.
    EXPECT_EQ(table.Ids(), (std::vector<quint32>{1, 0xcfff1000}));
  }
}

// Combine yields four builds, and the name lambda must give each a different name, as GoogleTest
// refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Builds, MingwMessageTableTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "pe32" : "pe32plus") +
                                  (std::get<1>(info.param) ? "_ansi" : "_unicode");
                         });

// Wine's DLLs are Windows-format files whose tables Wine's own tools compiled; the system
// error texts sit in kernelbase.dll (kernel32.dll in older releases).
TEST(WineMessageTable, ReadsTheSystemErrorTexts) {
  const QString folder = QStringLiteral("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows");
  // Declared outside the loop because each PE file is gone at the end of its pass. The lookups
  // after the loop rely on the table holding its texts itself.
  std::optional<MessageTable> table;
  for (const QString& name : {u"kernelbase.dll"_qs, u"kernel32.dll"_qs}) {
    Result<PeResources> pe = PeResources::Open(folder + u'/' + name);
    if (!pe) continue;
    EXPECT_TRUE(pe.value().isPe32Plus());
    EXPECT_TRUE(pe.value().warnings().isEmpty());
    if (const ResourceItem* item = pe.value().Find(ResourceName(kRtMessageTable), kLanguageEnUs)) {
      table = MessageTable::Parse(item->data, item->language, name);
      // A DLL may have a message table without the system errors, so the search goes on to the
      // next name unless id 2 is present.
      if (table->Find(2)) break;
    }
  }
  if (!table) GTEST_SKIP() << "Wine's 64-bit DLLs (package wine64) are absent";
  EXPECT_TRUE(table->warnings().isEmpty());
  EXPECT_GT(table->size(), 500);
  // ERROR_FILE_NOT_FOUND and ERROR_ACCESS_DENIED, as Wine words them.
  EXPECT_TRUE(table->Find(2).value_or(QString()).contains(u"not found", Qt::CaseInsensitive));
  EXPECT_TRUE(table->Find(5).value_or(QString()).contains(u"denied", Qt::CaseInsensitive));
}

// A table written by hand: two blocks, the second holding ANSI, UTF-16 and UTF-8 entries.
QByteArray HandTable() {
  // The table starts with the block count, then come 12 bytes for each block: first id, last id
  // and the offset of its entries. Two blocks end at 4 + 2 * 12 = 28, where "one" begins. That
  // entry takes 12 bytes, so the second block's entries start at 40, then 52 and 64, and the table
  // ends at 72. The damage cases below rely on these offsets.
  QByteArray out;
  // Room is appended first and then filled, so the value is little-endian on any host.
  auto u32 = [&out](quint32 v) {
    out.append(4, '\0');
    qToLittleEndian(v, out.data() + out.size() - 4);
  };
  // An entry is a 16-bit length, 16-bit flags and the text, padded with zeros to a multiple of
  // four. The length counts the 4-byte header and the padding: "caf\xe9" with its zero is 5 bytes,
  // padded to 8, so 12 is stored. Entries have no index, and the length is the only way to the
  // next one.
  auto entry = [&out](quint16 flags, QByteArray text) {
    while ((text.size() + 4) % 4) text.append('\0');
    out.append(4, '\0');
    qToLittleEndian(quint16(text.size() + 4), out.data() + out.size() - 4);
    qToLittleEndian(flags, out.data() + out.size() - 2);
    out.append(text);
  };
  u32(2);
  u32(10), u32(10), u32(28);
  u32(20), u32(22), u32(40);
  entry(1, QByteArray("o\0n\0e\0\0\0", 8));
  // Flag 0 marks an ANSI text, where the byte 0xe9 is "é" in the code page of English. Flag 1
  // marks UTF-16 and flag 2 UTF-8.
  entry(0, QByteArray("caf\xe9\0", 5));
  entry(1, QByteArray("t\0w\0o\0", 6));
  entry(2, QByteArray("\xc3\xbc\0", 3));
  return out;
}

TEST(MessageTable, ReadsAHandWrittenTable) {
  const MessageTable table = MessageTable::Parse(HandTable(), kLanguageEnUs, u"t.dll"_qs);
  EXPECT_TRUE(table.warnings().isEmpty()) << table.warnings().join(u'\n').toStdString();
  EXPECT_EQ(table.Find(10), u"one"_qs);
  EXPECT_EQ(table.Find(20), u"café"_qs);
  EXPECT_EQ(table.Find(21), u"two"_qs);
  EXPECT_EQ(table.Find(22), u"ü"_qs);
}

// The damage changes a fresh copy of the handwritten table, and the ids are those that must still
// be found afterwards.
struct DamageCase {
  const char* name;
  std::function<void(QByteArray&)> damage;
  std::vector<quint32> expectedIds;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

class MessageTableDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(MessageTableDamageTest, KeepsTheSoundEntriesAndWarns) {
  QByteArray bytes = HandTable();
  GetParam().damage(bytes);
  const MessageTable table = MessageTable::Parse(bytes, kLanguageEnUs, u"t.dll"_qs);
  EXPECT_EQ(table.Ids(), GetParam().expectedIds);
  ASSERT_FALSE(table.warnings().isEmpty());
  // The warning must begin with the source name given to the parser, so that a user can tell which
  // file it is about.
  EXPECT_TRUE(table.warnings().front().startsWith(u"t.dll: the message table "));
}

// Overwrites four bytes in place and does not grow the array, so the offset must leave at least
// four bytes.
void Set32(QByteArray& bytes, int at, quint32 v) {
  qToLittleEndian(v, bytes.data() + at);
}

// Offsets 4, 8 and 12 are the first block's first id, last id and entry offset; 16, 20 and 24 are
// the second's. A zero length at 40 loses the rest of the block, since the next entry cannot be
// found. An unknown kind at 42 loses only id 20, because its length still leads on to 21. When the
// first block claims ids from 0 to 0xffffffff, it reads the four entries from offset 28 as ids 0
// to 3 and stops at the end of the data.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageTableDamageTest,
    ::testing::Values(
        DamageCase{"empty", [](QByteArray& b) { b.clear(); }, {}},
        DamageCase{"block_count_beyond_the_data",
                   [](QByteArray& b) { Set32(b, 0, 0x7fffffff); },
                   {10, 20, 21, 22}},
        DamageCase{"block_running_backwards", [](QByteArray& b) { Set32(b, 20, 19); }, {10}},
        DamageCase{
            "entries_beyond_the_data", [](QByteArray& b) { Set32(b, 24, 0xfffffff0); }, {10}},
        DamageCase{"cut_in_the_second_block", [](QByteArray& b) { b.chop(6); }, {10, 20, 21}},
        DamageCase{"zero_length_entry",
                   [](QByteArray& b) {
                     b[40] = 0;
                     b[41] = 0;
                   },
                   {10}},
        DamageCase{"unknown_text_kind", [](QByteArray& b) { b[42] = 7; }, {10, 21, 22}},
        DamageCase{"block_naming_more_ids_than_entries",
                   // 4 billion ids from the first entry on: ended where the data ends.
                   [](QByteArray& b) {
                     Set32(b, 4, 0);
                     Set32(b, 8, 0xffffffff);
                     Set32(b, 12, 28);
                   },
                   {0, 1, 2, 3, 20, 21, 22}},
        DamageCase{"same_id_twice",
                   [](QByteArray& b) { Set32(b, 4, 21), Set32(b, 8, 21); },
                   {20, 21, 22}}),
    [](const auto& info) { return std::string(info.param.name); });

// Blocks that all cover the same entries would name blocks x entries messages from a few
// bytes; the reader stops at what the table's size can hold.
TEST(MessageTable, OverlappingBlocksAreBoundedByTheSize) {
  constexpr int kBlocks = 200;
  constexpr int kEntries = 200;
  // The array has 4 + 2400 + 800 = 3204 bytes but names 200 * 200 = 40000 messages.
  QByteArray bytes(4 + 12 * kBlocks + 4 * kEntries, '\0');
  Set32(bytes, 0, kBlocks);
  for (int b = 0; b < kBlocks; ++b) {
    // Each block gets its own range of ids, 0 to 199, then 200 to 399 and so on, so dropping
    // repeated ids could not hide the growth.
    Set32(bytes, 4 + 12 * b, b * kEntries);
    Set32(bytes, 8 + 12 * b, b * kEntries + kEntries - 1);
    // The same offset, 2404, for every block.
    Set32(bytes, 12 + 12 * b, 4 + 12 * kBlocks);
  }
  for (int e = 0; e < kEntries; ++e) {
    Set32(bytes, 4 + 12 * kBlocks + 4 * e, 0x00010004);  // 4 bytes, UTF-16, no text
  }
  const MessageTable table = MessageTable::Parse(bytes, kLanguageEnUs, u"t.dll"_qs);
  // An entry needs at least its 4-byte header, so 3204 bytes can hold 801 of them at most.
  EXPECT_EQ(table.size(), bytes.size() / 4);
  EXPECT_TRUE(table.warnings().last().contains(u"more entries than its size can hold"));
  // An entry without text is found and empty, which is not the same as an id that is absent.
  EXPECT_EQ(table.Find(0), QString());
}

}  // namespace
