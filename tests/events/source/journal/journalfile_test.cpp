// The direct reader of journal files checked against libsystemd's reader of the same files, and
// fed damaged copies of a good file.
#include "events/source/journal/journalfile.h"
#include "events/source/journal/journalbackend.h"
#include "events/source/journal/journalentry.h"
#include "events/source/journal/journalfileset.h"
#include "events/source/journal/journalhash.h"
#include "events/source/journal/sdjournalsource.h"
#include "journalexport.h"

#include <systemd/sd-journal.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <lz4.h>
#include <lzma.h>
#include <zstd.h>

#include <cstring>
#include <functional>
#include <map>

namespace corvane {
namespace {

using journal::JournalFile;
using journal::JournalFileSet;
using testing::ExportEntry;

// Microseconds, the unit of the journal's realtime stamps. The generated entries count up from
// this fixed value, so the wall clock plays no part in the results.
constexpr std::uint64_t kBase = 1700000000000000;

// One entry as a reader delivers it: its place and every field, in the order given.
struct RawEntry {
  std::uint64_t seqnum = 0;
  std::uint64_t realtime = 0;
  std::vector<std::string> fields;
  // Compares the fields in order as well as the two numbers, so two readers that deliver the same
  // fields in a different order count as different.
  bool operator==(const RawEntry&) const = default;
};

// gtest finds this by argument-dependent lookup when a comparison fails. It prints the number of
// fields and not their contents, which may be binary or thousands of bytes long.
void PrintTo(const RawEntry& e, std::ostream* os) {
  *os << "{seqnum " << e.seqnum << ", realtime " << e.realtime << ", " << e.fields.size()
      << " fields}";
}

// Reads the files as one merged journal through libsystemd, which gives the reference result for
// the direct reader. A failure to open is recorded as a test failure and yields an empty list.
std::vector<RawEntry> ReadWithLibrary(const std::vector<std::string>& files) {
  std::vector<const char*> paths;
  for (const std::string& file : files) paths.push_back(file.c_str());
  // sd_journal_open_files takes no count; it finds the end of the array by this null pointer.
  paths.push_back(nullptr);
  sd_journal* j = nullptr;
  std::vector<RawEntry> entries;
  if (sd_journal_open_files(&j, paths.data(), 0) < 0) {
    ADD_FAILURE() << "libsystemd could not open the files";
    return entries;
  }
  // A threshold of 0 lifts the library's limit on field size. Otherwise it may hand out large
  // compressed fields shortened, and they would differ from the direct reader's.
  sd_journal_set_data_threshold(j, 0);
  journal::SdJournalSource source(j);
  while (sd_journal_next(j) > 0) {
    RawEntry e;
    // The number comes through the project's own wrapper around the same handle; an absent one
    // becomes 0.
    e.seqnum = source.SequenceNumber().value_or(0);
    sd_journal_get_realtime_usec(j, &e.realtime);
    const void* data = nullptr;
    size_t size = 0;
    SD_JOURNAL_FOREACH_DATA(j, data, size) {
      // The library's pointer lasts only until the next call on the journal, so the bytes are
      // copied here. The explicit size keeps embedded zero bytes.
      e.fields.emplace_back(static_cast<const char*>(data), size);
    }
    entries.push_back(std::move(e));
  }
  sd_journal_close(j);
  return entries;
}

// The counterpart of ReadWithLibrary for a single file: entries and fields in the order
// JournalFile gives them. It is meant for good files, as a step other than Entry or a problem left
// at the end fails the test.
std::vector<RawEntry> ReadDirect(const std::string& path) {
  std::vector<RawEntry> entries;
  auto file = JournalFile::Open(path);
  if (!file) {
    ADD_FAILURE() << file.error().message.toStdString();
    return entries;
  }
  JournalFile& f = *file.value();
  // Only End stops the loop. Another step that is not Entry fails the expectation below, yet the
  // walk goes on.
  for (JournalFile::Step step; (step = f.Next()) != JournalFile::Step::End;) {
    EXPECT_EQ(step, JournalFile::Step::Entry) << f.problem();
    RawEntry e{f.current().seqnum, f.current().realtime, {}};
    std::string_view datum;
    while (f.NextField(&datum) == JournalFile::Step::Entry) e.fields.emplace_back(datum);
    entries.push_back(std::move(e));
  }
  EXPECT_EQ(f.problem(), "");
  return entries;
}

// Varied entries: small and large (compressed) messages, binary values, repeated fields.
std::vector<ExportEntry> Generated(int count, std::uint64_t first, std::uint64_t step,
                                   const std::string& tag, const std::string& boot = {}) {
  std::vector<ExportEntry> entries;
  for (int i = 0; i < count; ++i) {
    // Stamps are evenly spaced: with first = kBase and step = 30, entry 2 gets kBase + 60. A step
    // of 0 would break the rule that realtime grows from entry to entry.
    ExportEntry e{first + std::uint64_t(i) * step, {}};
    if (!boot.empty()) e.fields.emplace_back("_BOOT_ID", boot);
    e.fields.emplace_back("PRIORITY", std::to_string(i % 8));
    // Entries 0, 3, 6 and so on get "0", the others "1000".
    e.fields.emplace_back("_UID", i % 3 ? "1000" : "0");
    e.fields.emplace_back("_PID", std::to_string(100 + i));
    e.fields.emplace_back("SYSLOG_IDENTIFIER", tag);
    // Facility 10 is one of the two values the field index test counts as Security, so entries 0,
    // 5, 10 and so on qualify there.
    if (i % 5 == 0) e.fields.emplace_back("SYSLOG_FACILITY", "10");
    // Entries 3, 10, 17 and so on get at least 3000 bytes of repeated text, which is long and
    // regular enough for the writer to compress.
    if (i % 7 == 3) {
      std::string big;
      while (big.size() < 3000) big += tag + " large message " + std::to_string(i) + "; ";
      e.fields.emplace_back("MESSAGE", big);
    } else {
      e.fields.emplace_back("MESSAGE", tag + " message " + std::to_string(i));
    }
    // The length 4 is needed: without it the string would end at the zero byte and hold just "a".
    if (i % 4 == 1) e.fields.emplace_back("BLOB", std::string("a\0b\xff", 4));
    if (i % 6 == 2) e.fields.emplace_back("CODE_LINE", std::to_string(i));
    entries.push_back(std::move(e));
  }
  return entries;
}

// Reads the 32-bit incompatible flags, which follow the 8-byte signature and the 4 bytes of
// compatible flags in the header. A file that can't be opened or is shorter than 16 bytes gives 0,
// the same as no flag set.
std::uint32_t IncompatibleFlags(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray header = file.read(16);
  std::uint32_t flags = 0;
  if (header.size() == 16) std::memcpy(&flags, header.constData() + 12, 4);
  return flags;
}

// Bit 4 of the incompatible flags. When set, offsets in entry arrays and entry items take 4 bytes,
// otherwise 8.
constexpr std::uint32_t kCompactFlag = 16;

// Gives each test its own temporary folder, removed when the test ends, and skips the tests where
// the writer program is not installed.
class JournalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_JOURNAL_REMOTE();
    ASSERT_TRUE(m_dir.isValid());
  }
  // Writes one file below the temporary folder and returns its path. A folder named in `name` must
  // exist already. A writer error is recorded but does not stop the caller, which still gets the
  // path.
  QString Write(const QString& name, const std::vector<ExportEntry>& entries,
                const QStringList& environment = {}) {
    const QString path = m_dir.path() + u'/' + name;
    const QString error = testing::WriteJournal(path, entries, environment);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return path;
  }
  QTemporaryDir m_dir;
};

// The merged entries of the files as both readers give them, compared field by field as the
// mapping keeps them; the count of entries.
size_t CompareMerged(const std::vector<std::string>& files) {
  JournalFileSet set;
  // The library's full list is read up front, then the set is walked in step with it, with `at` as
  // the index into that list.
  EXPECT_TRUE(set.Open(files, QStringLiteral("test")));
  const std::vector<RawEntry> library = ReadWithLibrary(files);
  journal::JournalEntry entry;
  journal::JournalEntry expected;
  QString problem;
  size_t at = 0;
  double progress = 0;
  for (; set.Next(entry, &problem) == JournalFileSet::Step::Entry; ++at) {
    // Progress counts the entries walked in every file (each file's next entry is read ahead),
    // so it only grows, and stays below the end while more entries remain than files.
    const double now = set.Progress().value_or(-1);
    EXPECT_GE(now, progress);
    // With two files of 40 entries the check covers entries 0 to 77. For the last two, reading
    // ahead may already have reached the end of both files.
    if (at + files.size() < library.size()) {
      EXPECT_LT(now, 1.0);
    }
    progress = now;
    // Stops before library[at] would be read past its end.
    if (at >= library.size()) {
      ADD_FAILURE() << "more entries than libsystemd gives";
      break;
    }
    SCOPED_TRACE(at);
    // The library's raw fields go through the same AddDatum as the set's own, so both sides drop
    // and map fields alike. The object is reused, hence the Clear, or fields of the previous entry
    // would remain.
    expected.Clear();
    for (const std::string& field : library[at].fields)
      expected.AddDatum(field.data(), field.size());
    EXPECT_EQ(set.SequenceNumber(), library[at].seqnum);
    EXPECT_EQ(entry.realtime, library[at].realtime);
    for (int f = 0; f < journal::kFieldCount; ++f) {
      EXPECT_EQ(entry.field(journal::Field(f)), expected.field(journal::Field(f)));
    }
    EXPECT_EQ(entry.items().size(), expected.items().size());
    // The size check above does not end the test, so the loop is bounded by the shorter list.
    for (size_t i = 0; i < std::min(entry.items().size(), expected.items().size()); ++i) {
      EXPECT_EQ(entry.Text(entry.items()[i].datum), expected.Text(expected.items()[i].datum));
    }
    // Looks the field up by name, apart from the mapping. The dereference relies on every entry
    // having a _PID, which Generated writes without condition.
    EXPECT_EQ(set.FieldValue("_PID"),
              std::optional<std::string>(*expected.field(journal::Field::Pid)));
  }
  // Catches a set that ends too early; one that gives too many entries was caught inside the loop.
  EXPECT_EQ(at, library.size());
  EXPECT_EQ(set.Progress(), std::optional<double>(1.0));
  EXPECT_TRUE(set.TakeWarnings().isEmpty());
  return at;
}

// Every property of every event of a folder, read by one of the two readers.
std::vector<std::map<Property, Value>> Events(const QString& folder,
                                              JournalBackend::FileReader reader) {
  JournalBackend backend(reader);
  Moniker moniker;
  // The folder path takes the place of a computer name in the moniker; that is how the backend is
  // pointed at files.
  moniker.computer = folder;
  std::vector<std::map<Property, Value>> out;
  auto service = backend.Connect(moniker);
  EXPECT_TRUE(service);
  if (!service) return out;
  auto cursor = service.value()->ExecQuery(QStringLiteral("SELECT * FROM Win32_NTLogEvent"));
  for (;;) {
    auto next = cursor->Next();
    EXPECT_TRUE(next);
    // A null value is the normal end of the query. A failed result also ends the loop, but has
    // already failed the expectation above.
    if (!next || next.value() == nullptr) break;
    auto& props = out.emplace_back();
    for (Property p : kLogEventProperties) props[p] = next.value()->Get(p);
  }
  EXPECT_TRUE(cursor->TakeWarnings().isEmpty());
  return out;
}

TEST_F(JournalFiles, DirectReaderMatchesLibsystemd) {
  // One boot in two files, the compact layout and the older one: their entries go by monotonic
  // time before wall-clock time, and the two clocks advance at different rates so the orders
  // differ. Another boot beside the first file: by wall-clock time.
  ASSERT_TRUE(QDir(m_dir.path()).mkpath("oneboot"));
  ASSERT_TRUE(QDir(m_dir.path()).mkpath("twoboots"));
  // Neither file of this folder names a boot, so they share one. The first spans kBase to kBase +
  // 1170, the second kBase + 10 to kBase + 283, so their wall-clock times overlap.
  const QString compact = Write("oneboot/system.journal", Generated(40, kBase, 30, "alpha"));
  const QString regular = Write("oneboot/user-1000.journal", Generated(40, kBase + 10, 7, "beta"),
                                {QStringLiteral("SYSTEMD_JOURNAL_COMPACT=0")});
  const QString first = Write("twoboots/system.journal", Generated(40, kBase, 30, "alpha"));
  // The explicit boot id sets this file apart from its neighbour. Its entry 5 and the neighbour's
  // entry 8 both fall on kBase + 240, so the two readers must also agree on the order of a tie.
  const QString other =
      Write("twoboots/system@other.journal",
            Generated(25, kBase + 5, 47, "gamma", "00112233445566778899aabbccddeeff"));
  // Without these two checks a writer that produced one layout for both files would leave the
  // other untested unnoticed.
  ASSERT_NE(IncompatibleFlags(compact) & kCompactFlag, 0u);
  ASSERT_EQ(IncompatibleFlags(regular) & kCompactFlag, 0u) << "the writer ignored the setting";

  // The large messages are stored compressed (their text is not in the file as it stands).
  QFile compactFile(compact);
  ASSERT_TRUE(compactFile.open(QIODevice::ReadOnly));
  // Entry 3 is the first large one. The phrase is searched for twice in a row because a compressed
  // block may still hold its first copy as plain bytes.
  EXPECT_FALSE(compactFile.readAll().contains("alpha large message 3; alpha large message 3"));

  auto names = [](const QStringList& paths) {
    std::vector<std::string> out;
    for (const QString& path : paths) out.push_back(QFile::encodeName(path).toStdString());
    return out;
  };
  // `first` is left out: it is generated with the same arguments as `compact`.
  for (const std::string& file : names({compact, regular, other})) {
    SCOPED_TRACE(file);
    const std::vector<RawEntry> direct = ReadDirect(file);
    EXPECT_EQ(direct, ReadWithLibrary({file}));
    // Two empty lists would compare equal, so the match alone proves nothing.
    EXPECT_FALSE(direct.empty());
  }

  // Merged: the same entries in the same order, with the fields the mapping keeps; and through
  // the backend, every property of every event the same.
  EXPECT_EQ(CompareMerged(names({compact, regular})), 80u);
  EXPECT_EQ(CompareMerged(names({first, other})), 65u);
  for (const char* folder : {"oneboot", "twoboots"}) {
    SCOPED_TRACE(folder);
    const auto direct = Events(m_dir.path() + u'/' + folder, JournalBackend::FileReader::Direct);
    EXPECT_FALSE(direct.empty());
    EXPECT_TRUE(direct ==
                Events(m_dir.path() + u'/' + folder, JournalBackend::FileReader::Library));
  }
}

// The data of one entry as the reader hands them on: a mapped field by its first occurrence,
// an item for each name without "_", and what is no field left out: no "=", or nothing at all
// (a field that decompresses to nothing comes without a pointer).
TEST(JournalEntry, KeepsFieldsAndItemsAndLeavesOutWhatIsNoField) {
  journal::JournalEntry entry;
  // The first two are both empty but differ in their pointer: a default string_view holds null,
  // the one made from "" does not.
  for (const std::string_view datum :
       {std::string_view(), std::string_view(""), std::string_view("NOEQUALS"),
        std::string_view("MESSAGE=one"), std::string_view("MESSAGE=two"),
        std::string_view("_PID=7"), std::string_view("_HIDDEN=x"), std::string_view("KEY=")}) {
    entry.AddDatum(datum.data(), datum.size());
  }
  EXPECT_EQ(entry.field(journal::Field::Message), "one");
  EXPECT_EQ(entry.field(journal::Field::Pid), "7");
  std::vector<std::pair<std::string_view, std::string_view>> items;
  for (const journal::JournalEntry::Item& item : entry.items()) {
    items.emplace_back(entry.ItemName(item), entry.ItemValue(item));
  }
  // The first MESSAGE went to the mapped field, so its repeat "two" becomes an item. _PID and
  // _HIDDEN start with "_" and give none, while "KEY=" is kept with an empty value.
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {{"MESSAGE", "two"},
                                                                               {"KEY", ""}};
  EXPECT_EQ(items, expected);
}

TEST(JournalHash, MatchesPublishedVectors) {
  // SipHash-2-4's reference vectors: key 00..0f, messages 00..(n-1).
  std::uint8_t key[16];
  std::uint8_t message[15];
  for (int i = 0; i < 16; ++i) key[i] = std::uint8_t(i);
  for (int i = 0; i < 15; ++i) message[i] = std::uint8_t(i);
  EXPECT_EQ(journal::SipHash24(message, 0, key), 0x726fdb47dd0e0e31ULL);
  // 15 bytes make one full 8-byte word and a tail of 7, the longest there can be, so both the
  // block loop and the tail handling are exercised.
  EXPECT_EQ(journal::SipHash24(message, 15, key), 0xa129ca6149be45e5ULL);
  // lookup3's own self-test values for hashlittle2 with both seeds 0.
  EXPECT_EQ(journal::JenkinsHash64("", 0), 0xdeadbeefdeadbeefULL);
  // 30 bytes pass through lookup3 as two 12-byte blocks and a tail of 6; the empty text above
  // returns the start values unmixed.
  EXPECT_EQ(journal::JenkinsHash64("Four score and seven years ago", 30), 0x17770551ce7226e6ULL);
}

TEST_F(JournalFiles, FieldIndexFindsTheSecurityEntries) {
  std::vector<ExportEntry> entries = Generated(60, kBase, 10, "svc");
  // Marks entries 0, 7, ... 56, nine in all. Twelve others have facility 10 by position (0, 5, ...
  // 55), and 0 and 35 have both, so 19 distinct entries qualify and those two must be delivered
  // once.
  for (size_t i = 0; i < entries.size(); i += 7) {
    entries[i].fields.emplace_back("_TRANSPORT", "audit");
  }
  // States the filter given to NarrowTo a second time, on the source entries, so the expected
  // result does not depend on the reader's index. One matching field is enough.
  auto security = [](const ExportEntry& e) {
    for (const auto& [name, value] : e.fields) {
      if ((name == "_TRANSPORT" && value == "audit") ||
          (name == "SYSLOG_FACILITY" && (value == "4" || value == "10"))) {
        return true;
      }
    }
    return false;
  };
  const auto expected = std::count_if(entries.begin(), entries.end(), security);
  ASSERT_GT(expected, 10);
  // Bit 2 of the incompatible flags: the hash tables use SipHash keyed with the file's id instead
  // of lookup3. Finding a field through the index needs the right one of the two.
  constexpr std::uint32_t kKeyedFlag = 4;
  for (const bool compact : {true, false}) {
    for (const bool keyed : {true, false}) {
      SCOPED_TRACE(std::string(compact ? "compact" : "regular") +
                   (keyed ? ", keyed" : ", lookup3"));
      const QString path = Write(QStringLiteral("f%1%2.journal").arg(compact).arg(keyed), entries,
                                 {QStringLiteral("SYSTEMD_JOURNAL_COMPACT=%1").arg(int(compact)),
                                  QStringLiteral("SYSTEMD_JOURNAL_KEYED_HASH=%1").arg(int(keyed))});
      // Makes sure the writer obeyed the setting, or one hash would be tested twice.
      ASSERT_EQ((IncompatibleFlags(path) & kKeyedFlag) != 0, keyed);
      const std::string name = QFile::encodeName(path).toStdString();
      JournalFileSet set;
      ASSERT_TRUE(set.Open({name}, QStringLiteral("test")));
      // Set before the first Next, so the whole walk is narrowed. The two conditions are
      // alternatives: an entry matching either is visited.
      set.NarrowTo({{"_TRANSPORT", [](std::string_view v) { return v == "audit"; }},
                    {"SYSLOG_FACILITY", [](std::string_view v) { return v == "4" || v == "10"; }}});
      // Narrowed: the walk visits the Security entries only, in order.
      std::vector<std::string> got;
      journal::JournalEntry entry;
      QString problem;
      while (set.Next(entry, &problem) == JournalFileSet::Step::Entry) {
        got.emplace_back(*entry.field(journal::Field::Message));
      }
      std::vector<std::string> want;
      for (const ExportEntry& e : entries) {
        if (security(e)) {
          for (const auto& [field, value] : e.fields) {
            if (field == "MESSAGE") want.push_back(value);
          }
        }
      }
      EXPECT_EQ(got, want);
    }
  }
}

// A good file and where its parts lie, for damaging copies of it.
struct Layout {
  // Everything here is taken from the undamaged bytes, so the offsets stay usable after a copy has
  // been changed in place.
  bool compact = false;
  std::uint64_t headerSize = 0;
  std::vector<std::uint64_t> arrays;         // offsets of the entry arrays, in chain order
  std::vector<std::uint64_t> itemPositions;  // where each entry's offset is stored
  std::vector<std::uint64_t> entries;        // entry object offsets

  // Reads a little-endian number of up to 8 bytes into a zeroed value, which relies on a
  // little-endian host. There is no range check: at + size must lie inside the bytes.
  static std::uint64_t Read(const QByteArray& bytes, std::uint64_t at, int size) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes.constData() + at, size);
    return v;
  }
  // Follows the chain of entry arrays from the header and notes each entry slot. It expects a good
  // file, since it trusts the offsets and sizes it reads.
  static Layout Of(const QByteArray& bytes) {
    Layout l;
    l.compact = Read(bytes, 12, 4) & kCompactFlag;
    l.headerSize = Read(bytes, 88, 8);
    const std::uint64_t count = Read(bytes, 152, 8);
    const int itemSize = l.compact ? 4 : 8;
    // Byte 176 holds the offset of the first array, and each array holds the next one's at + 16,
    // with 0 at the end of the chain.
    for (std::uint64_t array = Read(bytes, 176, 8); array != 0 && l.entries.size() < count;
         array = Read(bytes, array + 16, 8)) {
      l.arrays.push_back(array);
      // An array object has 24 bytes before its slots. A size of 56 gives 4 slots of 8 bytes; in
      // the compact layout a size of 40 gives 4 slots of 4.
      const std::uint64_t slotCount = (Read(bytes, array + 8, 8) - 24) / itemSize;
      // The last array may have unused slots, so the header's entry count ends the loop too.
      for (std::uint64_t i = 0; i < slotCount && l.entries.size() < count; ++i) {
        const std::uint64_t position = array + 24 + i * itemSize;
        l.itemPositions.push_back(position);
        l.entries.push_back(Read(bytes, position, itemSize));
      }
    }
    return l;
  }
  // The compact layout puts two more 32-bit fields before the payload of a data object, hence 8
  // bytes more.
  std::uint64_t payloadOffset() const { return compact ? 72 : 64; }
};

// The reverse of Layout::Read: overwrites `size` bytes in place with the low bytes of the value,
// and never grows the array.
void Put(QByteArray& bytes, std::uint64_t at, std::uint64_t value, int size) {
  std::memcpy(bytes.data() + at, &value, size);
}

// Rewrites the data object whose payload is `payload` as a compressed one (flag: 1 xz, 2 lz4,
// 4 zstd without the decompressed size in its frame, which the writer always stores); the
// object's offset, or 0 when that could not be done.
std::uint64_t Recompress(QByteArray& bytes, const Layout& layout, const std::string& payload,
                         int flag) {
  const qsizetype at = bytes.indexOf(QByteArray::fromStdString(payload));
  if (at < 0) return 0;
  // The search finds the payload, and the object starts a fixed distance before it. This works
  // only while the payload is stored uncompressed.
  const std::uint64_t object = std::uint64_t(at) - layout.payloadOffset();
  std::string packed;
  // The journal's lz4 form is the uncompressed size as 8 little-endian bytes, then the raw block,
  // so the block starts at 8.
  if (flag == 2) {
    packed.resize(8 + size_t(LZ4_compressBound(int(payload.size()))));
    const std::uint64_t size = payload.size();
    std::memcpy(packed.data(), &size, 8);
    const int n = LZ4_compress_default(payload.data(), packed.data() + 8, int(payload.size()),
                                       int(packed.size() - 8));
    packed.resize(8 + size_t(n));
  } else if (flag == 4) {
    packed.resize(ZSTD_compressBound(payload.size()));
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // Without the size in the frame the reader can't know beforehand how much room the
    // decompressed field needs.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    const size_t n =
        ZSTD_compress2(cctx, packed.data(), packed.size(), payload.data(), payload.size());
    // Freed before the error check so that the early return does not leak it.
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(n)) return 0;
    packed.resize(n);
  } else {
    // The extra 256 bytes leave room for the xz container around the data. If it still does not
    // fit, the encoder reports an error and the result is 0.
    packed.resize(payload.size() + 256);
    size_t n = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_NONE, nullptr,
                                reinterpret_cast<const std::uint8_t*>(payload.data()),
                                payload.size(), reinterpret_cast<std::uint8_t*>(packed.data()), &n,
                                packed.size()) != LZMA_OK) {
      return 0;
    }
    packed.resize(n);
  }
  // The new payload must fit where the old one was, because moving later objects would invalidate
  // every offset to them.
  if (packed.size() >= payload.size()) return 0;
  std::memcpy(bytes.data() + at, packed.data(), packed.size());
  // Byte 1 of an object is its flags and byte 8 starts its size. The hash stays as it is, since
  // journals hash the uncompressed payload; old bytes past the new size are simply no longer part
  // of the object.
  bytes[qsizetype(object + 1)] = char(flag);
  Put(bytes, object + 8, layout.payloadOffset() + packed.size(), 8);
  return object;
}

struct Outcome {
  std::optional<Error> error;
  QStringList messages;  // MESSAGE of each event, "-" when it has none
  QStringList warnings;
};

// Runs the full path from backend to event over one file. Messages read before an error stay in
// the outcome, and warnings are collected after the walk, however it ended.
Outcome Walk(const QString& path) {
  Outcome outcome;
  JournalBackend backend;
  Moniker moniker;
  moniker.computer = path;
  auto service = backend.Connect(moniker);
  if (!service) {
    outcome.error = service.error();
    return outcome;
  }
  auto cursor = service.value()->ExecQuery(QStringLiteral("SELECT * FROM Win32_NTLogEvent"));
  for (;;) {
    auto next = cursor->Next();
    if (!next) {
      outcome.error = next.error();
      break;
    }
    if (next.value() == nullptr) break;
    const Value message = next.value()->Get(Property::Message);
    // The dash tells a missing message from an empty one.
    outcome.messages.append(message.isNull() ? QStringLiteral("-") : message.text());
    // Fetches every property, so that damage in a field other than the message would show up too.
    for (Property p : kLogEventProperties) next.value()->Get(p);
  }
  outcome.warnings = cursor->TakeWarnings();
  return outcome;
}

TEST_F(JournalFiles, DamagedFilesGiveTheirGoodEntries) {
  std::vector<ExportEntry> entries;
  const std::string recompressed(400, 'r');  // below the writer's compression threshold
  for (int i = 0; i < 12; ++i) {
    std::string message = "m" + std::to_string(i);
    // A text of its own, so a search for it leads to the data object of entry 5.
    if (i == 5) message = "victim";
    if (i == 8) message = recompressed;
    // MESSAGE must come first: the list of good messages below takes fields[0].
    entries.push_back({kBase + std::uint64_t(i), {{"MESSAGE", message}, {"_UID", "1000"}}});
  }
  QStringList good;
  for (const ExportEntry& e : entries) good.append(QString::fromStdString(e.fields[0].second));

  struct Damage {
    const char* what;
    std::function<void(QByteArray&, const Layout&)> apply;
    int delivered;         // events expected; -1: a shorter prefix of the good ones
    const char* warning;   // a text some warning holds; nullptr: no warning
    const char* message5;  // what entry 5 shows when delivered; nullptr: as written
    bool fails = false;    // the file is refused as a whole
  };
  const Damage damages[] = {
      {"unharmed", [](QByteArray&, const Layout&) {}, 12, nullptr, nullptr},
      {"a field rewritten with lz4",
       [&](QByteArray& b, const Layout& l) {
         // A nonzero offset counts as success. A failing assertion leaves only this lambda, not
         // the test around it.
         ASSERT_TRUE(Recompress(b, l, "MESSAGE=" + recompressed, 2));
       },
       12, nullptr, nullptr},
      {"a field rewritten with xz",
       [&](QByteArray& b, const Layout& l) {
         ASSERT_TRUE(Recompress(b, l, "MESSAGE=" + recompressed, 1));
       },
       12, nullptr, nullptr},
      {"a field rewritten with zstd, its size left out",
       [&](QByteArray& b, const Layout& l) {
         ASSERT_TRUE(Recompress(b, l, "MESSAGE=" + recompressed, 4));
       },
       12, nullptr, nullptr},
      {"cut off in the middle",
       [](QByteArray& b, const Layout& l) { b.truncate(qsizetype(l.entries[7])); }, -1, "cut off",
       nullptr},
      {"garbage in a data object",
       [](QByteArray& b, const Layout& l) {
         // Overwrites the type byte at the start of the object with a value no journal object type
         // has. Entry 5 is still delivered, but without its message.
         b[b.indexOf("MESSAGE=victim") - qsizetype(l.payloadOffset())] = char(0x7F);
       },
       12, "field", "-"},
      {"a data object larger than the file",
       [](QByteArray& b, const Layout& l) {
         // Byte 8 of the object is its size, here set to 2^63 - 1.
         Put(b, std::uint64_t(b.indexOf("MESSAGE=victim")) - l.payloadOffset() + 8, ~0ull >> 1, 8);
       },
       12, "field", "-"},
      {"a compressed field cut short",
       [&](QByteArray& b, const Layout& l) {
         const std::uint64_t object = Recompress(b, l, "MESSAGE=" + recompressed, 2);
         ASSERT_NE(object, 0u);
         // The 8-byte prefix still announces 408 bytes, but the block now lacks its last 4, so
         // decompressing fails and entry 8 loses its message.
         Put(b, object + 8, Layout::Read(b, object + 8, 8) - 4, 8);  // the block ends early
       },
       12, "field", nullptr},
      {"an entry pointing outside the file",
       [](QByteArray& b, const Layout& l) {
         // Both offsets are multiples of 8, so they are wrong by their range and not by their
         // alignment.
         Put(b, l.itemPositions[5], l.compact ? 0xFFFFFFF8u : 1ull << 40, l.compact ? 4 : 8);
       },
       11, "outside", nullptr},
      {"an entry pointing at a data object",
       [](QByteArray& b, const Layout& l) {
         // The target is a real, aligned object inside the file, so only its type tells that it is
         // no entry.
         Put(b, l.itemPositions[5], std::uint64_t(b.indexOf("MESSAGE=m1")) - l.payloadOffset(),
             l.compact ? 4 : 8);
       },
       11, "damaged", nullptr},
      {"an entry whose field points outside the file",
       [](QByteArray& b, const Layout& l) {
         // Items of an entry object start at byte 64, so this changes the first one. The message
         // is expected unchanged: the entry loses one other field and is still delivered.
         Put(b, l.entries[5] + 64, l.compact ? 0x7FFFFFF8u : 1ull << 41, l.compact ? 4 : 8);
       },
       12, "outside", nullptr},
      {"the entry index pointing back at itself",
       [](QByteArray& b, const Layout& l) { Put(b, l.arrays[0] + 16, l.arrays[0], 8); }, -1,
       "loops back", nullptr},
      {"not a journal", [](QByteArray& b, const Layout&) { b = QByteArray(4096, 'x'); }, 0, nullptr,
       nullptr, true},
      {"a format feature from the future",
       [](QByteArray& b, const Layout&) { b[13] = char(b[13] | 0x01); }, 0, nullptr, nullptr, true},
      {"a header size beyond the file",
       [](QByteArray& b, const Layout&) { Put(b, 88, 1ull << 40, 8); }, 0, nullptr, nullptr, true},
  };

  for (const bool compact : {true, false}) {
    const QString original =
        Write(compact ? "compact.journal" : "regular.journal", entries,
              {QStringLiteral("SYSTEMD_JOURNAL_COMPACT=%1").arg(int(compact))});
    QFile source(original);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const Layout layout = Layout::Of(bytes);
    ASSERT_EQ(layout.compact, compact);
    ASSERT_EQ(layout.entries.size(), 12u);
    // The looping link is followed only when entries remain beyond the first array, so one array
    // holding all 12 would never reach it.
    ASSERT_GE(layout.arrays.size(), 2u) << "the chain test needs a second array";

    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(d.what) + (compact ? " (compact)" : " (regular)"));
      // A fresh copy for each case, so one damage does not carry over to the next.
      QByteArray damaged = bytes;
      d.apply(damaged, layout);
      const QString path = m_dir.path() + "/damaged.journal";
      QFile out(path);
      // The path is reused, so the old content must go first, or a shortened copy would keep the
      // tail of the previous one.
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(damaged);
      // Flushes the bytes to disk before Walk opens the same path.
      out.close();

      const Outcome outcome = Walk(path);
      if (d.fails) {
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, ErrorCode::DamagedData);
        EXPECT_TRUE(outcome.error->message.contains("damaged.journal"));
        continue;
      }
      ASSERT_FALSE(outcome.error) << outcome.error->message.toStdString();
      QStringList expected = good;
      if (d.delivered < 0) {
        // How many entries survive depends on the layout, so the test asks for at least one, fewer
        // than all, and exactly the first ones.
        ASSERT_LT(outcome.messages.size(), good.size());
        ASSERT_GT(outcome.messages.size(), 0);
        expected = good.mid(0, outcome.messages.size());
      } else if (d.delivered == 11) {
        // In both cases with 11 events it is the slot of entry 5 that was overwritten, so that
        // entry is missing as a whole.
        expected.removeAt(5);
      } else if (d.message5 != nullptr) {
        expected[5] = QString::fromUtf8(d.message5);
      }
      // This case damages entry 8, which message5 cannot express, so it is picked out by its
      // description; changing that text means changing this line.
      if (d.delivered == 12 && QByteArray(d.what).contains("compressed field cut")) {
        expected[8] = QStringLiteral("-");
      }
      EXPECT_EQ(outcome.messages, expected);
      const QString warnings = outcome.warnings.join('\n');
      if (d.warning == nullptr) {
        EXPECT_TRUE(warnings.isEmpty()) << warnings.toStdString();
      } else {
        EXPECT_TRUE(warnings.contains(QString::fromUtf8(d.warning))) << warnings.toStdString();
      }
      // Only a walk that stopped early says the rest of a file was not read.
      EXPECT_EQ(warnings.contains("The rest of the journal file"), d.delivered < 0)
          << warnings.toStdString();
    }
  }
}

}  // namespace
}  // namespace corvane
