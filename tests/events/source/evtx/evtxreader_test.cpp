// The reader on odd and damaged files: chunk order, checksums, damage reports, files that are
// not EVTX or are cut short.
#include "events/source/evtx/crc32.h"
#include "readback.h"
#include "support/evtxwriter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimeZone>

#include <optional>

namespace corvane::evtx {
namespace {

using testing::EvtxDamage;
using testing::EvtxDataItem;
using testing::EvtxValue;
using testing::EvtxWriter;
using testing::EvtxWriterOptions;
using WrittenEvent = testing::EvtxEvent;

// Most of these tests build a file in memory with thirty numbered records, ten to a chunk, vary
// its layout or damage through the writer's options, and check what the reader gives back. Read in
// order, the first chunk holds ids 1 to 10, the second 11 to 20 and the third 21 to 30, and the
// expected ids in the tests are worked out from that split. Some tests read everything at once and
// compare ids and warnings; others open an EvtxFile and walk it with one or more EvtxReaders over
// ranges of its chunk order. The last two tests work on hand-made bytes instead, for the checksum
// function and for templates shared between chunks.
constexpr int kPerChunk = 10;
constexpr int kEvents = 30;

QByteArray ThreeChunks(EvtxWriterOptions options) {
  // Overwrites whatever limit the caller set, so that a record's chunk and index can be computed
  // from its id in all the tests.
  options.maxRecordsPerChunk = kPerChunk;
  EvtxWriter writer(options);
  for (int i = 1; i <= kEvents; ++i) {
    WrittenEvent e;
    e.recordId = quint64(i);
    // The id doubles as the seconds of the time, so kEvents has to stay below 60: QTime(0, 0, 60)
    // is not a valid time.
    e.timeCreated =
        testing::ToFileTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0, i), QTimeZone::utc()));
    e.providerName = QStringLiteral("P");
    e.channel = QStringLiteral("Application");
    e.computer = QStringLiteral("c");
    e.eventId = quint16(i);
    e.data = {EvtxDataItem{QStringLiteral("N"), EvtxValue::UInt32(quint32(i))}};
    EXPECT_TRUE(writer.Add(e));
  }
  return writer.Finish();
}

std::vector<quint64> Ids(const test::ReadBack& read) {
  std::vector<quint64> ids;
  for (const test::ReadRecord& r : read.records) ids.push_back(r.id);
  return ids;
}

// Both ends are included. When `from` is above `to` the result is empty, which the truncation test
// relies on: no records read gives Range(1, 0).
std::vector<quint64> Range(quint64 from, quint64 to) {
  std::vector<quint64> ids;
  for (quint64 i = from; i <= to; ++i) ids.push_back(i);
  return ids;
}

TEST(EvtxReader, ReadsOddButValidLayoutsCompletelyInOrder) {
  struct Case {
    const char* what;
    EvtxWriterOptions options;
  };
  EvtxWriterOptions wrapped;
  wrapped.wrapOldestChunk = 1;
  EvtxWriterOptions underCounted;
  // The header claims one chunk where three were written, so the records of chunks 1 and 2 are
  // found only if the reader goes by the file's contents. The zero chunks behind them must not
  // raise a warning.
  underCounted.headerChunkCount = 1;
  underCounted.trailingZeroChunks = 2;
  EvtxWriterOptions noCrc;
  noCrc.minorVersion = 2;
  noCrc.noCrcFlag = true;
  noCrc.writeChecksums = false;
  EvtxWriterOptions dirtyFull;
  dirtyFull.dirty = true;
  dirtyFull.full = true;
  dirtyFull.fillChunksToTheEnd = true;
  for (const Case& c : {Case{"plain", {}}, Case{"wrapped: oldest chunk in the middle", wrapped},
                        Case{"header under-counts its chunks, zero chunks follow", underCounted},
                        Case{"format 3.2 with the no-CRC flag and no checksums", noCrc},
                        Case{"dirty, full, records up to the chunk end", dirtyFull}}) {
    const test::ReadBack read = test::ReadBytes(ThreeChunks(c.options));
    EXPECT_EQ(Ids(read), Range(1, kEvents)) << c.what;
    EXPECT_TRUE(read.warnings.isEmpty())
        << c.what << ": " << read.warnings.join(u'\n').toStdString();
  }
}

TEST(EvtxReader, DamageIsSkippedCountedAndReported) {
  struct Case {
    const char* what;
    // The initialisers below give the kind, the chunk, the record within that chunk, both counted
    // from zero, and whether the checksums are made to match again after the damage. Chunk 1,
    // record 3 is thus id 10 + 3 + 1 = 14.
    EvtxDamage damage;
    std::vector<quint64> ids;
    // A piece of text that must occur somewhere in the joined warnings, not a whole warning.
    const char* warning;
  };
  std::vector<quint64> withoutChunk1 = Range(1, 10);
  for (quint64 i = 21; i <= 30; ++i) withoutChunk1.push_back(i);
  std::vector<quint64> withoutRecord14 = Range(1, 13);
  for (quint64 i = 15; i <= 30; ++i) withoutRecord14.push_back(i);
  // What is lost depends on the damage. A missing chunk signature costs all ten records of the
  // chunk, a broken record costs only itself, and a checksum that fails costs nothing but is
  // reported. In the last case chunk 2, record 0 is id 21, so 22 to 30 must still arrive although
  // the chunk's checksum is wrong as well.
  const std::vector<Case> cases = {
      {"bad chunk signature",
       {EvtxDamage::Kind::BadMagic, 1, 0, false},
       withoutChunk1,
       "no chunk signature"},
      {"bad header checksum",
       {EvtxDamage::Kind::BadHeaderChecksum, 1, 0, false},
       Range(1, 30),
       "header checksum"},
      {"bad records checksum",
       {EvtxDamage::Kind::BadDataChecksum, 1, 0, false},
       Range(1, 30),
       "records checksum"},
      {"garbage Binary XML",
       {EvtxDamage::Kind::GarbageInRecord, 1, 3, true},
       withoutRecord14,
       "record 14"},
      {"record size copy disagrees",
       {EvtxDamage::Kind::RecordSizeMismatch, 1, 3, true},
       withoutRecord14,
       "no valid record header"},
      {"garbage, checksum left stale",
       {EvtxDamage::Kind::GarbageInRecord, 2, 0, false},
       [] {
         auto v = Range(1, 20);
         for (quint64 i = 22; i <= 30; ++i) v.push_back(i);
         return v;
       }(),
       "records checksum"},
  };
  for (const Case& c : cases) {
    EvtxWriterOptions options;
    options.damage = {c.damage};
    const test::ReadBack read = test::ReadBytes(ThreeChunks(options));
    EXPECT_EQ(Ids(read), c.ids) << c.what;
    ASSERT_FALSE(read.warnings.isEmpty()) << c.what;
    EXPECT_TRUE(read.warnings.join(u'\n').contains(QLatin1String(c.warning)))
        << c.what << ": " << read.warnings.join(u'\n').toStdString();
    // Some kinds are damage to a chunk and others to a record, so only the sum of the two counters
    // is required to rise.
    EXPECT_GT(read.damagedChunks + read.damagedRecords, 0) << c.what;
  }
}

// Consecutive ranges of the reading order, each read by its own reader, give the records and
// the damage reports of one reader of the whole file, and their bytes add up to the file.
TEST(EvtxReader, RangesOfChunksReadInTurnGiveTheWholeFile) {
  EvtxWriterOptions wrapped;
  wrapped.wrapOldestChunk = 1;
  EvtxWriterOptions damaged;
  damaged.damage = {{EvtxDamage::Kind::BadMagic, 1, 0, false},
                    {EvtxDamage::Kind::GarbageInRecord, 2, 3, true}};
  EvtxWriterOptions trailing;
  trailing.trailingZeroChunks = 2;
  for (const EvtxWriterOptions& options : {EvtxWriterOptions{}, wrapped, damaged, trailing}) {
    QByteArray bytes = ThreeChunks(options);
    // This gives even the undamaged variants a warning that belongs to the file and not to a
    // chunk. The ranges below must report it once between them, not once per reader.
    bytes[124] = char(bytes[124] ^ 0x5a);  // the file header's checksum no longer matches
    auto file = EvtxFile::FromBytes(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(),
                                    QStringLiteral("t.evtx"));
    ASSERT_TRUE(file);
    const auto walk = [&](EvtxReader& reader, std::vector<quint64>* ids, QStringList* warnings) {
      while (const EvtxRecord* record = reader.Next()) ids->push_back(record->id);
      // Holds only after Next() has returned null; the loop above must run to its end first, and
      // the warnings are likewise collected after it.
      EXPECT_EQ(reader.bytesDone(), reader.bytesToRead());
      *warnings += reader.TakeWarnings();
    };
    std::vector<quint64> wholeIds;
    QStringList wholeWarnings;
    EvtxReader whole(*file.value());
    walk(whole, &wholeIds, &wholeWarnings);
    ASSERT_FALSE(wholeWarnings.isEmpty());
    const size_t n = file.value()->chunkOrder().size();
    // Tries each way to cut the order into three consecutive ranges, empty ones included. For n =
    // 3 that is ten cuts, from (0, 0), where the third range is the whole file, to (3, 3), where
    // the first is.
    for (size_t a = 0; a <= n; ++a) {
      for (size_t b = a; b <= n; ++b) {
        std::vector<quint64> ids;
        QStringList warnings;
        // Hides the outer byte array inside this loop; here `bytes` is the sum of what the three
        // readers have to read.
        qint64 bytes = 0;
        for (const auto& [first, end] :
             {std::pair{size_t(0), a}, std::pair{a, b}, std::pair{b, n}}) {
          EvtxReader part(*file.value(), first, end);
          walk(part, &ids, &warnings);
          bytes += part.bytesToRead();
        }
        EXPECT_EQ(ids, wholeIds) << a << ", " << b;
        EXPECT_EQ(warnings.join(u'\n').toStdString(), wholeWarnings.join(u'\n').toStdString())
            << a << ", " << b;
        // The sum comes out only if the file header and the chunks that yield no records are also
        // counted, and counted by one of the three readers alone.
        EXPECT_EQ(bytes, file.value()->size()) << a << ", " << b;
      }
    }
  }
}

struct PlaceCase {
  const char* name;
  EvtxWriterOptions options;
  quint64 id;
  // An index into chunkOrder(), not a position in the file; nullopt where no starting place can be
  // promised.
  std::optional<size_t> place;
};

TEST(EvtxReader, PlaceAfterARecordIsPromisedOnlyByCheckedHeadersBeforeIt) {
  EvtxWriterOptions wrapped;
  wrapped.wrapOldestChunk = 1;
  EvtxWriterOptions trailing;
  trailing.trailingZeroChunks = 2;
  EvtxWriterOptions badMagic;
  badMagic.damage = {{EvtxDamage::Kind::BadMagic, 1, 0, false}};
  EvtxWriterOptions badHeader;
  badHeader.damage = {{EvtxDamage::Kind::BadHeaderChecksum, 0, 0, false}};
  // The place is that of the chunk holding the id, even when the id is its last: 20 gives 1, not
  // 2. With the signature of chunk 1 destroyed, 25 has no place because an unreadable chunk comes
  // before it, while 5 keeps place 0 because the damage comes later. In the last case the order
  // becomes 11 to 20, 21 to 30, 1 to 10, which puts 25 at place 1.
  const PlaceCase cases[] = {
      {"first chunk", {}, 4, 0},
      {"a chunk's last record", {}, 20, 1},
      {"last chunk", {}, 25, 2},
      {"beyond every record", {}, 31, std::nullopt},
      {"wrapped", wrapped, 25, 2},
      {"zero chunks after", trailing, 30, 2},
      {"damaged chunk before", badMagic, 25, std::nullopt},
      {"damaged chunk itself", badMagic, 15, std::nullopt},
      {"before the damage", badMagic, 5, 0},
      // A chunk whose header fails its checksum does not lead the order: it is read last.
      {"oldest chunk's header damaged", badHeader, 25, 1},
  };
  for (const PlaceCase& c : cases) {
    const QByteArray bytes = ThreeChunks(c.options);
    auto file = EvtxFile::FromBytes(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(),
                                    QStringLiteral("t.evtx"));
    ASSERT_TRUE(file) << c.name;
    const std::optional<size_t> place = file.value()->PlaceAfter(c.id);
    EXPECT_EQ(place, c.place) << c.name;
    if (!place) continue;
    // From there on, every record numbered above the id is met, in the whole walk's order.
    std::vector<quint64> wanted, got;
    EvtxReader whole(*file.value());
    while (const EvtxRecord* record = whole.Next()) {
      if (record->id > c.id) wanted.push_back(record->id);
    }
    EvtxReader from(*file.value(), *place, file.value()->chunkOrder().size());
    while (const EvtxRecord* record = from.Next()) {
      // The chunk at the place usually starts below the id: for 25 it starts at 21, so 21 to 25
      // are dropped and 26 to 30 remain to be compared.
      if (record->id > c.id) got.push_back(record->id);
    }
    EXPECT_EQ(got, wanted) << c.name;
  }
}

TEST(EvtxReader, NonEvtxInputIsAnErrorThatSaysSo) {
  QTemporaryDir dir;
  // No bytes at all, enough bytes for a header but the wrong ones, and a correct start with
  // nothing behind it. The explicit length of 8 keeps the NUL, which QByteArray would drop if it
  // measured the string itself.
  const std::vector<std::pair<const char*, QByteArray>> files = {
      {"empty", QByteArray()},
      {"text", QByteArray("This is a plain text file, long enough to hold a header of one hundred "
                          "and twenty-eight bytes, but it is not an event log at all.\n")},
      {"short", QByteArray("ElfFile\0", 8)},
  };
  for (const auto& [name, bytes] : files) {
    const QString path = dir.filePath(QLatin1String(name) + QStringLiteral(".evtx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out what QFile still buffers; ReadPath opens the same path next and could
    // otherwise find the file short.
    file.close();
    const test::ReadBack read = test::ReadPath(path);
    EXPECT_FALSE(read.opened) << name;
    EXPECT_EQ(read.error.code, ErrorCode::DamagedData) << name;
    EXPECT_TRUE(read.error.message.contains(QLatin1String("not an EVTX log file"))) << name;
  }
  const test::ReadBack missing = test::ReadPath(dir.filePath(QStringLiteral("absent.evtx")));
  EXPECT_EQ(missing.error.code, ErrorCode::NotFound);
}

TEST(EvtxReader, TruncatedFilesGiveTheRecordsTheyStillHold) {
  const QByteArray whole = ThreeChunks({});
  const qsizetype chunk = EvtxWriter::kChunkSize;
  const qsizetype header = EvtxWriter::kFileHeaderSize;
  // The cuts fall inside the file header's block, right behind it, shortly into a chunk, in the
  // middle of one, exactly between two, and one byte before the end.
  for (qsizetype length : {qsizetype(130), header, header + 300, header + chunk / 2, header + chunk,
                           header + chunk + 1000, whole.size() - 1}) {
    const test::ReadBack read = test::ReadBytes(whole.left(length));
    ASSERT_TRUE(read.opened) << length;
    const std::vector<quint64> ids = Ids(read);
    // Whole chunks before the cut read completely; nothing is invented.
    const qsizetype fullChunks = std::max<qsizetype>(0, (length - header) / chunk);
    ASSERT_GE(ids.size(), size_t(fullChunks * kPerChunk)) << length;
    // The ids must be an unbroken run from 1, however many the cut chunk adds to the full ones.
    EXPECT_EQ(ids, Range(1, ids.size())) << length;
    // A warning is demanded only when a good part of a chunk is left over. For the cut at 130
    // bytes the remainder is negative, and at 300 bytes into a chunk it is too small, so neither
    // case requires one.
    if ((length - header) % chunk > 512) {
      EXPECT_FALSE(read.warnings.isEmpty()) << length;
    }
  }
}

TEST(EvtxReader, Crc32AgreesWithAPlainImplementationAtEverySizeAndAlignment) {
  QByteArray bytes(70000, Qt::Uninitialized);
  quint32 seed = 12345;
  for (char& c : bytes) {
    // Unsigned arithmetic wraps, so the fixed seed gives the same bytes on each run and a failure
    // can be repeated.
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so a byte is taken from higher
    // up.
    c = char(seed >> 16);
  }
  const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
  // The sizes lie on and around 16, 64, 128 and 256 to meet both whole blocks and leftovers. The
  // largest, at offset 7, ends at 69997, still inside the 70000 bytes; larger entries need a
  // larger buffer.
  for (qsizetype size : {0, 1, 15, 16, 63, 64, 65, 120, 127, 128, 129, 255, 256, 272, 384, 511,
                         1000, 65024, 69990}) {
    for (qsizetype offset : {0, 1, 7}) {
      const quint32 expected = testing::EvtxCrc32(QByteArrayView(bytes.constData() + offset, size));
      EXPECT_EQ(Crc32(data + offset, size_t(size)), expected) << size << " at " << offset;
      // Rounds down, so size 15 is split into 7 and 8, and size 1 into 0 and 1. The result for an
      // empty first part must therefore also be a valid value to continue from.
      const qsizetype half = size / 2;
      EXPECT_EQ(
          Crc32(data + offset + half, size_t(size - half), Crc32(data + offset, size_t(half))),
          expected)
          << size << " in two parts";
    }
  }
}

// ---- templates met in earlier chunks

// A chunk holding one template definition at `definition`: a single empty element whose name
// reference holds `reference`; the name follows inline when `reference` points just past it,
// and is written at `nameAt` otherwise.
std::vector<uchar> ChunkWithTemplate(quint32 definition, quint32 reference, quint32 nameAt,
                                     std::u16string_view name) {
  // The zero fill stands for all that is not written below, such as the name's hash, its link to a
  // next name and its closing NUL.
  std::vector<uchar> chunk(kChunkSize, 0);
  // Copied with memcpy because the offsets need not be aligned: for a definition at 0x300 the
  // element's size field lies at 0x31f.
  auto put16 = [&](quint32 at, quint16 v) { std::memcpy(&chunk[at], &v, 2); };
  auto put32 = [&](quint32 at, quint32 v) { std::memcpy(&chunk[at], &v, 4); };
  auto putName = [&](quint32 at) {  // next (4), hash (2), count (2), characters, NUL
    put16(at + 6, quint16(name.size()));
    std::memcpy(&chunk[at + 8], name.data(), 2 * name.size());
    return quint32(8 + 2 * name.size() + 2);
  };
  const quint32 data = definition + 24;
  // The same GUID goes into each chunk built here, so it cannot tell the test's cases apart.
  for (int i = 0; i < 16; ++i) {
    chunk[definition + 4 + i] = uchar(0xA0 + i);  // the GUID
  }
  quint32 p = data;
  for (uchar b : {0x0f, 0x01, 0x01, 0x00, 0x01, 0xff, 0xff}) {
    chunk[p++] = b;
  }
  // Left open until the element's length is known, which depends on whether the name is inline.
  const quint32 sizeAt = p;
  p += 4;
  put32(p, reference);
  p += 4;
  // Seven bytes, the size and the reference have been passed, so p is definition + 24 + 15, or
  // 0x327 for 0x300. Only an inline name moves p on, by 8 + 10 + 2 = 20 bytes for five characters;
  // a name elsewhere leaves the definition's length alone.
  if (reference == p) {
    p += putName(p);
  } else {
    putName(nameAt);
  }
  // Counts from behind the size field up to and including the closing token, but not the end of
  // the stream. With the name elsewhere that is 4 + 1 = 5, with a five-letter name inline 25.
  put32(sizeAt, p + 1 - (sizeAt + 4));
  chunk[p++] = tok::kCloseEmptyElement;
  chunk[p++] = tok::kEndOfStream;
  // Unlike the element's size this one includes the end-of-stream token: 17 bytes with the name
  // elsewhere.
  put32(definition + 20, p - data);
  return chunk;
}

// The template as its nodes' kinds and texts, or "damaged".
std::string Described(const Result<const Template*>& compiled) {
  if (!compiled) {
    return "damaged";
  }
  std::string text;
  for (const Node& node : compiled.value()->nodes) {
    text += std::to_string(int(node.kind)) + ':' + node.text.ToString().toStdString() + ';';
  }
  return text;
}

TEST(EvtxReader, TemplateMetBeforeIsTakenOnlyWhenItsNamesAreTheSame) {
  struct Case {
    const char* what;
    quint32 definition, reference, nameAt;
    std::u16string_view name;
  };
  // Read in this order by one reader's chunks; each must compile as it does on its own.
  const Case cases[] = {
      {"a name referred back to", 0x300, 0x200, 0x200, u"Alpha"},
      {"the same bytes, another name there", 0x300, 0x200, 0x200, u"Bravo"},
      {"the name inline", 0x300, 0x300 + 24 + 15, 0, u"Alpha"},
      // (to the same name, so that only the way it points tells them apart)
      {"the same bytes elsewhere: the reference now points ahead", 0x280, 0x300 + 24 + 15, 0,
       u"Alpha"},
  };
  // Declared outside the loop so that a later case meets the templates of the earlier ones. The
  // order of the cases matters: "Bravo" tests something only after "Alpha" was compiled from the
  // same definition bytes.
  TemplateCache cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uchar> bytes = ChunkWithTemplate(c.definition, c.reference, c.nameAt, c.name);
    if (c.definition != 0x300) {  // the definition written at 0x300, moved as it stands
      bytes = ChunkWithTemplate(0x300, c.reference, c.nameAt, c.name);
      std::vector<uchar> moved(kChunkSize, 0);
      // The copied bytes still refer to 0x327, which was just behind the reference at 0x300. At
      // 0x280 that spot is 0x2a7, so the reference now points ahead, past the definition's end at
      // 0x2bd, and the name has to be written there as well.
      std::copy(bytes.begin() + 0x300, bytes.begin() + 0x400, moved.begin() + c.definition);
      const quint16 count = quint16(c.name.size());
      std::memcpy(&moved[c.reference + 6], &count, 2);
      std::memcpy(&moved[c.reference + 8], c.name.data(), 2 * c.name.size());
      bytes = moved;
    }
    // Compiled without the cache, this chunk supplies the expected result for the one that shares
    // it.
    Chunk alone(bytes.data(), kChunkSize);
    Chunk shared(bytes.data(), kChunkSize, &cache);
    const std::string expected = Described(alone.TemplateAt(c.definition));
    EXPECT_EQ(Described(shared.TemplateAt(c.definition)), expected);
    // Equal descriptions could also mean that both were "damaged". Finding the name shows that the
    // template compiled and that the cached "Alpha" was not taken for it.
    if (c.name == u"Bravo") {
      EXPECT_NE(expected.find("Bravo"), std::string::npos) << expected;
    }
  }
}

}  // namespace
}  // namespace corvane::evtx
