// Every shared sample file read by our reader, with its record count and damage, and compared
// record by record with libevtx's evtxexport where that is installed.
#include "readback.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <set>

namespace corvane::evtx {
namespace {

struct Sample {
  const char* file;
  size_t records;  // what our reader delivers
  int damage;      // warnings at least
  // Why the count differs from the larger of the two counts of the samples' README, decided
  // from the bytes; null where it is the same.
  const char* why;
};

// Chunks whose records checksum fails hold a record whose framing is broken (its size copy
// disagrees); the other readers stop the chunk there. Scanning on to the next record header
// whose size and size copy agree finds records that follow it: their ids occur nowhere else
// in the file, they parse completely, and in the zero-size file they continue the chunk's
// sequence (3 is the broken record, 4, 5, ... follow). They are good records.
constexpr const char* kResync =
    "records after a broken record in a chunk with a bad records checksum are good: found by "
    "their record header, unique ids, complete Binary XML";

const Sample kSamples[] = {
    {"2-system-Microsoft-Windows-LiveId%4Operational.evtx", 399, 0, nullptr},
    {"2-vss_0-Microsoft-Windows-RemoteDesktopServices-RdpCoreTS%4Operational.evtx", 1975, 2,
     kResync},
    {"2-vss_0-Microsoft-Windows-TerminalServices-RemoteConnectionManager%4Operational.evtx", 1795,
     2, kResync},
    {"2-vss_7-System.evtx", 1160, 0, nullptr},
    {"Application_no_crc32.evtx", 17, 0, nullptr},
    {"E_ShadowCopy6_windows_system32_winevt_logs_Microsoft-Windows-CAPI2%4Operational.evtx", 459, 0,
     nullptr},
    {"E_Windows_system32_winevt_logs_Microsoft-Windows-CAPI2%4Operational.evtx", 340, 0, nullptr},
    {"E_Windows_system32_winevt_logs_Microsoft-Windows-Shell-Core%4Operational.evtx", 1146, 0,
     nullptr},
    {"MSExchange_Management_wec.evtx", 1, 0, nullptr},
    // The README's "other" count 6 is 5 good records plus 1 error: the one damaged record.
    {"Microsoft-Windows-HelloForBusiness%4Operational.evtx", 5, 1, nullptr},
    // Likewise 17 is 16 good records plus the damaged one.
    {"Microsoft-Windows-LanguagePackSetup%4Operational.evtx", 16, 1, nullptr},
    {"Security_short_selected.evtx", 7, 0, nullptr},
    {"Security_with_size_t.evtx", 636, 0, nullptr},
    {"issue_201.evtx", 1, 0, nullptr},
    {"new-user-security.evtx", 4, 0, nullptr},
    {"post-Security.evtx", 126, 0, nullptr},
    {"sample-with-irregular-bool-values.evtx", 3028, 0, nullptr},
    {"sample-with-zero-data-size-event.evtx", 449, 1, kResync},
    // Chunks 6 and 10 have zeroed headers over record data ("bad magic"): skipped and reported.
    // The two further records of the "other" count (270) and 28 more come from the three chunks
    // with a bad records checksum, read past their broken record.
    {"sample_with_a_bad_chunk_magic.evtx", 298, 5, kResync},
    {"security.evtx", 2261, 0, nullptr},
    {"security_bad_string_cache.evtx", 2261, 1, nullptr},
    {"sysmon.evtx", 358, 8, nullptr},
    {"system.evtx", 1881, 0, nullptr},
};

TEST(EvtxSamples, EveryFileGivesItsGoodRecordsAndReportsItsDamage) {
  CORVANE_REQUIRE_SAMPLES(dir);
  for (const Sample& sample : kSamples) {
    const test::ReadBack read = test::ReadPath(QDir(dir).filePath(QLatin1String(sample.file)));
    ASSERT_TRUE(read.opened) << sample.file << ": " << read.error.message.toStdString();
    EXPECT_EQ(read.records.size(), sample.records) << sample.file << (sample.why ? sample.why : "");
    EXPECT_GE(read.warnings.size(), sample.damage) << sample.file;
    if (sample.damage == 0) {
      EXPECT_TRUE(read.warnings.isEmpty())
          << sample.file << ": " << read.warnings.join(u'\n').toStdString();
    }
    std::set<quint64> ids;
    for (const test::ReadRecord& r : read.records) {
      EXPECT_TRUE(ids.insert(r.id).second) << sample.file << ": record " << r.id << " twice";
      EXPECT_FALSE(r.xml.isEmpty());
      EXPECT_EQ(r[Property::TimeGenerated].text().size(), 25) << sample.file << " " << r.id;
    }
  }
}

// The event XML is written straight from the templates; the tree of the same record (which the
// details window's fields are read from) must give the same text, on every record of every
// sample, damaged ones included.
TEST(EvtxSamples, XmlWrittenFromTheTemplatesIsTheTreesText) {
  CORVANE_REQUIRE_SAMPLES(dir);
  size_t compared = 0;
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    Result<std::unique_ptr<EvtxFile>> file =
        EvtxFile::Open(QDir(dir).filePath(QLatin1String(sample.file)));
    ASSERT_TRUE(file.ok());
    EvtxReader reader(*file.value());
    while (const EvtxRecord* record = reader.Next()) {
      const QString tree = RenderXml(ResolveRecord(*record));
      ASSERT_EQ(RenderXml(*record), tree) << "record " << record->id;
      ++compared;
    }
  }
  EXPECT_GT(compared, 15000u);
}

// A reader takes a template it compiled in an earlier chunk for one defined again the same way
// in a later chunk; every record of every sample must read as it does when each chunk is read
// on its own, compiling its own templates.
TEST(EvtxSamples, TemplatesMetInEarlierChunksReadAsTheChunksOwn) {
  CORVANE_REQUIRE_SAMPLES(dir);
  size_t compared = 0;
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    Result<std::unique_ptr<EvtxFile>> file =
        EvtxFile::Open(QDir(dir).filePath(QLatin1String(sample.file)));
    ASSERT_TRUE(file.ok());
    const test::ReadBack whole = test::ReadFile(*file.value());
    const test::ReadBack alone = test::ReadFile(*file.value(), true, 1);
    ASSERT_EQ(whole.records.size(), alone.records.size());
    for (size_t i = 0; i < whole.records.size(); ++i) {
      const test::ReadRecord& a = whole.records[i];
      const test::ReadRecord& b = alone.records[i];
      ASSERT_EQ(a.id, b.id);
      ASSERT_EQ(a.xml, b.xml) << "record " << a.id;
      for (Property p : kLogEventProperties) {
        ASSERT_EQ(a[p], b[p]) << "record " << a.id << ", " << PropertyName(p).toStdString();
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 15000u);
}

// The computers a file's templates name are the ones its records name, on every sample that
// can be told that way; the files whose records name several computers are among them.
TEST(EvtxSamples, TemplatesNameTheComputersTheRecordsName) {
  CORVANE_REQUIRE_SAMPLES(dir);
  size_t told = 0;
  size_t several = 0;
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    Result<std::unique_ptr<EvtxFile>> file =
        EvtxFile::Open(QDir(dir).filePath(QLatin1String(sample.file)));
    ASSERT_TRUE(file.ok());
    const std::optional<QStringList> byTemplates = ComputersOfTemplates(*file.value());
    if (!byTemplates) {
      continue;
    }
    std::set<QString> named;
    for (const test::ReadRecord& record : test::ReadFile(*file.value()).records) {
      named.insert(record[Property::ComputerName].text());
    }
    const std::set<QString> given(byTemplates->begin(), byTemplates->end());
    EXPECT_EQ(given, named);
    ++told;
    several += named.size() > 1;
  }
  EXPECT_GT(told, 15u);
  EXPECT_GT(several, 3u);
}

// Writers of bytes read most properties straight from the record; on every record of every
// sample that reading must give what the Value gives.
TEST(EvtxSamples, DirectReadingsAreTheValues) {
  CORVANE_REQUIRE_SAMPLES(dir);
  int direct = 0;
  int records = 0;
  for (const Sample& sample : kSamples) {
    Result<std::unique_ptr<EvtxFile>> file =
        EvtxFile::Open(QDir(dir).filePath(QLatin1String(sample.file)));
    ASSERT_TRUE(file.ok());
    EvtxReader reader(*file.value());
    EvtxEvent event(QStringLiteral("Security"));
    while (const EvtxRecord* record = reader.Next()) {
      event.Reset(record);
      direct += test::ExpectDirectIsValue(
          event, records % 2 == 0,
          QStringLiteral("%1 record %2").arg(QLatin1String(sample.file)).arg(record->id));
      ++records;
    }
  }
  // The path is taken: all but User and the odd message or payload the records carry.
  EXPECT_GT(direct, records * 12);
}

TEST(EvtxSamples, MappingOfKnownEvents) {
  CORVANE_REQUIRE_SAMPLES(dir);
  const test::ReadBack security =
      test::ReadPath(QDir(dir).filePath(QStringLiteral("new-user-security.evtx")));
  ASSERT_EQ(security.records.size(), 4u);
  const test::ReadRecord& first = security.records[0];
  EXPECT_EQ(first[Property::RecordNumber], Value(qint64(111)));
  EXPECT_EQ(first[Property::EventCode], Value(qint64(4728)));
  EXPECT_EQ(first[Property::SourceName].text(),
            QStringLiteral("Microsoft-Windows-Security-Auditing"));
  EXPECT_EQ(first[Property::ComputerName].text(), QStringLiteral("IE8Win7"));
  EXPECT_EQ(first[Property::Type].text(), QStringLiteral("audit success"));
  EXPECT_EQ(first[Property::Category], Value(qint64(13826)));
  EXPECT_EQ(first[Property::TimeGenerated].text(), QStringLiteral("20131023162239.973500+000"));
  const QStringList strings = first[Property::InsertionStrings].textArray();
  ASSERT_EQ(strings.size(), 10);
  EXPECT_EQ(strings[1], QStringLiteral("S-1-5-21-3463664321-2923530833-3546627382-1000"));
  EXPECT_EQ(strings[8], QStringLiteral("0x3e7"));
  EXPECT_TRUE(first[Property::Message].text().startsWith(
      QStringLiteral("MemberName: -\r\nMemberSid: S-1-5-21-")));

  const test::ReadBack audit =
      test::ReadPath(QDir(dir).filePath(QStringLiteral("Security_with_size_t.evtx")), false);
  int failures = 0;
  for (const test::ReadRecord& r : audit.records) {
    failures += r[Property::Type].text() == QLatin1String("audit failure");
  }
  EXPECT_EQ(failures, 26);

  // A collected classic event: its provider name is value text in the template, its items
  // have no names, so the message is the items one per line.
  const test::ReadBack collected =
      test::ReadPath(QDir(dir).filePath(QStringLiteral("issue_201.evtx")));
  ASSERT_EQ(collected.records.size(), 1u);
  const test::ReadRecord& classic = collected.records[0];
  EXPECT_EQ(classic[Property::SourceName].text(), QStringLiteral("MSExchange CmdletLogs"));
  EXPECT_EQ(classic[Property::EventIdentifier], Value(qint64(0x40000001)));
  EXPECT_EQ(classic[Property::InsertionStrings].textArray().size(), 27);
  EXPECT_TRUE(classic[Property::Message].text().startsWith(
      QStringLiteral("Set-Mailbox\r\n-Identity \"Administrateur\"")));
}

struct PeerRecord {
  QString eventId;
  QString provider;
  QString time;  // 7 fraction digits
};

QString NormalTime(const QString& time) {
  static const QRegularExpression pattern(QStringLiteral("^(.*T\\d\\d:\\d\\d:\\d\\d)\\.?(\\d*)Z$"));
  const QRegularExpressionMatch m = pattern.match(time);
  return m.hasMatch() ? m.captured(1) + u'.' + (m.captured(2) + QStringLiteral("0000000")).left(7)
                      : time;
}

std::map<quint64, PeerRecord> RecordsOfXml(const QString& xml) {
  static const QRegularExpression event(QStringLiteral("<Event [^>]*>(.*?)</Event>"),
                                        QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression id(QStringLiteral("<EventRecordID>(\\d+)<"));
  static const QRegularExpression eventId(QStringLiteral("<EventID[^>]*>(\\d+)<"));
  static const QRegularExpression provider(QStringLiteral("<Provider Name=\"([^\"]*)\""));
  static const QRegularExpression time(QStringLiteral("SystemTime=\"([^\"]*)\""));
  std::map<quint64, PeerRecord> records;
  for (auto it = event.globalMatch(xml); it.hasNext();) {
    const QString body = it.next().captured(1);
    const QRegularExpressionMatch idMatch = id.match(body);
    if (!idMatch.hasMatch()) continue;
    records[idMatch.captured(1).toULongLong()] =
        PeerRecord{eventId.match(body).captured(1), provider.match(body).captured(1),
                   NormalTime(time.match(body).captured(1))};
  }
  return records;
}

// Records that evtxexport does not give, and why ours are right.
const std::map<QString, const char*> kPeerGaps = {
    {QStringLiteral("2-vss_0-Microsoft-Windows-RemoteDesktopServices-RdpCoreTS%4Operational.evtx"),
     kResync},
    {QStringLiteral(
         "2-vss_0-Microsoft-Windows-TerminalServices-RemoteConnectionManager%4Operational.evtx"),
     kResync},
    {QStringLiteral("sample-with-zero-data-size-event.evtx"), kResync},
    {QStringLiteral("sample_with_a_bad_chunk_magic.evtx"), kResync},
    // evtxexport stops the whole export at the first record whose nested Binary XML values it
    // cannot read ("unable to read binary XML document"). The records are sound: framed by their
    // sizes and copies, parsed to the end, ids in sequence, and the README's two counts (459,
    // 340) are ours.
    {QStringLiteral(
         "E_ShadowCopy6_windows_system32_winevt_logs_Microsoft-Windows-CAPI2%4Operational.evtx"),
     "evtxexport stops at nested Binary XML"},
    {QStringLiteral("E_Windows_system32_winevt_logs_Microsoft-Windows-CAPI2%4Operational.evtx"),
     "evtxexport stops at nested Binary XML"},
    // The forwarded event's template holds an attribute whose value is a plain value-text token
    // (0x05); the format allows value text in attribute data, libevtx rejects it ("unsupported
    // type: 0x05") and exports nothing.
    {QStringLiteral("MSExchange_Management_wec.evtx"),
     "evtxexport rejects value text in an attribute"},
    {QStringLiteral("issue_201.evtx"), "evtxexport rejects value text in an attribute"},
};

TEST(EvtxSamples, AgreesWithEvtxexportRecordByRecord) {
  CORVANE_REQUIRE_SAMPLES(dir);
  const QString peer = QStandardPaths::findExecutable(QStringLiteral("evtxexport"));
  if (peer.isEmpty()) GTEST_SKIP() << "evtxexport (libevtx-utils) is not installed";
  for (const Sample& sample : kSamples) {
    const QString path = QDir(dir).filePath(QLatin1String(sample.file));
    QProcess process;
    process.start(peer, {QStringLiteral("-f"), QStringLiteral("xml"), path});
    ASSERT_TRUE(process.waitForFinished(120000)) << sample.file;
    const std::map<quint64, PeerRecord> theirs =
        RecordsOfXml(QString::fromUtf8(process.readAllStandardOutput()));
    const test::ReadBack read = test::ReadPath(path);
    QString ourXml;
    for (const test::ReadRecord& r : read.records) ourXml += r.xml;
    const std::map<quint64, PeerRecord> ours = RecordsOfXml(ourXml);
    ASSERT_EQ(ours.size(), read.records.size()) << sample.file;
    for (const auto& [id, record] : theirs) {
      const auto it = ours.find(id);
      ASSERT_NE(it, ours.end()) << sample.file << ": evtxexport has record " << id << ", we do not";
      EXPECT_EQ(it->second.eventId, record.eventId) << sample.file << " " << id;
      EXPECT_EQ(it->second.provider, record.provider) << sample.file << " " << id;
      EXPECT_EQ(it->second.time, record.time) << sample.file << " " << id;
    }
    if (ours.size() != theirs.size()) {
      EXPECT_TRUE(kPeerGaps.count(QLatin1String(sample.file)))
          << sample.file << ": we give " << ours.size() << " records, evtxexport " << theirs.size();
    }
  }
}

}  // namespace
}  // namespace corvane::evtx
