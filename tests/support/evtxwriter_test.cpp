// Tests of the EVTX test writer: its files are read back by two independent readers, libevtx's
// evtxexport and python3-evtx's evtx_dump.py, with the events that were written.
#include "support/evtxwriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <tuple>

namespace corvane::testing {
namespace {

// Both values share the top bit with the default keywords and differ in one further bit, 0x0010...
// for failure and 0x0020... for success. The tests compare the full 64-bit number, so a reader
// that lost either bit would be noticed.
constexpr quint64 kAuditFailure = 0x8010000000000000ULL;
constexpr quint64 kAuditSuccess = 0x8020000000000000ULL;

// Reads four little-endian bytes by starting at the highest one: 2a 2a 00 00 gives 0x2a2a. The
// quint8 cast keeps a byte such as 0xff from being sign-extended into the upper bits. There is no
// range check, so the caller must make sure that at + 3 lies inside the array.
quint32 U32At(const QByteArray& b, qsizetype at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | quint8(b[at + i]);
  return v;
}
// The low half is stored first. The high half is widened before the shift, because shifting a
// 32-bit value by 32 is undefined.
quint64 U64At(const QByteArray& b, qsizetype at) {
  return quint64(U32At(b, at)) | quint64(U32At(b, at + 4)) << 32;
}

// One event as a reader printed it: leaf element texts and attributes by name ("EventID",
// "Provider@Name"), the EventData/UserData items in order.
struct ReadEvent {
  // Holds one value per key. An absent key reads back as an empty string through Field, so the
  // tests expect an empty string where an optional attribute was not written.
  QHash<QString, QString> fields;
  // A list rather than a hash, since payload items may repeat a name or have none and their order
  // is part of what is compared.
  QList<QPair<QString, QString>> data;  // (Name attribute or element name, text)
  QString Field(const QString& key) const { return fields.value(key); }
};

// Walks the XML with a stack of open elements. Attributes are stored when an element opens, its
// text when it closes and turns out to be a leaf. Leaves below EventData or UserData go to the
// ordered list, the others to the hash.
QList<ReadEvent> ParseEvents(QString xml) {
  // Both readers print a sequence of <Event> documents; make them one document.
  xml.remove(QRegularExpression(QStringLiteral("<\\?xml[^>]*\\?>")));
  // Has to come before the search below, which looks for "<Event" and would otherwise stop at an
  // "<Events>" wrapper instead of the first event.
  xml.remove(QRegularExpression(QStringLiteral("</?Events>")));
  // Cuts off whatever a reader prints ahead of its first event. With no event at all the text
  // becomes an empty <Events> document, which parses without error to an empty list, so a failed
  // reader run shows up as a wrong event count.
  const qsizetype first = xml.indexOf(QStringLiteral("<Event"));
  xml = QStringLiteral("<Events>") + (first >= 0 ? xml.mid(first) : QString()) +
        QStringLiteral("</Events>");
  QList<ReadEvent> events;
  QXmlStreamReader reader(xml);
  // What must be remembered about an element until its end tag: the name for the hash, the name
  // for the payload list, and whether a child was seen, which rules it out as a leaf.
  struct Open {
    QString name;
    QString dataName;
    bool hasChildren = false;
  };
  QList<Open> stack;
  QString text;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      const QString name = reader.name().toString();
      if (name == QLatin1String("Event")) events.append(ReadEvent{});
      // Skips the added <Events> root, which opens before the first event exists and so is not put
      // on the stack.
      if (events.isEmpty()) continue;
      for (const QXmlStreamAttribute& a : reader.attributes()) {
        // A later element of the same name overwrites an earlier attribute here, whereas leaf
        // texts below keep the first value.
        events.last().fields.insert(name + QLatin1Char('@') + a.name().toString(),
                                    a.value().toString());
      }
      // Marks the parent, so it must run before the new element is pushed; afterwards last() would
      // be the element itself and no leaf would be recognised.
      if (!stack.isEmpty()) stack.last().hasChildren = true;
      // A Data item is known by its Name attribute, which is empty for unnamed items. Other
      // payload leaves, such as Binary or the children of UserData, are known by their element
      // name.
      const QString dataName = name == QLatin1String("Data")
                                   ? reader.attributes().value(QLatin1String("Name")).toString()
                                   : name;
      stack.append({name, dataName, false});
      // Drops the indentation between a parent's start tag and its child, so a leaf's text holds
      // nothing but its own characters.
      text.clear();
    } else if (reader.isCharacters()) {
      // Appends because the parser may deliver one element's text in several pieces.
      text += reader.text();
    } else if (reader.isEndElement()) {
      // The closing tag of the added root arrives with an empty stack, and takeLast would fail on
      // it.
      if (events.isEmpty() || stack.isEmpty()) continue;
      const Open open = stack.takeLast();
      if (open.hasChildren) continue;
      // The element itself has already been popped, so this looks at its ancestors. An empty
      // EventData element therefore counts as an ordinary leaf and adds no payload item.
      const bool inPayload = std::any_of(stack.begin(), stack.end(), [](const Open& o) {
        return o.name == QLatin1String("EventData") || o.name == QLatin1String("UserData");
      });
      if (inPayload) {
        events.last().data.append({open.dataName, text});
      } else if (!events.last().fields.contains(open.name)) {
        events.last().fields.insert(open.name, text);
      }
      text.clear();
    }
  }
  // atEnd also turns true on a parse error, so the loop stops there. The test is marked failed,
  // but the events read so far are still returned.
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  return events;
}

// FILETIME as the two readers print it: "2016-06-29T15:24:34.346000000Z" (libevtx) or
// "2016-06-29 15:24:34.345999" (python3-evtx); given back in microseconds since 1601.
qint64 MicrosFromText(const QString& text) {
  static const QRegularExpression re(
      QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d)[T ](\\d\\d:\\d\\d:\\d\\d)(?:\\.(\\d+))?Z?$"));
  const auto m = re.match(text);
  // No test event has a time of -1, so an unreadable time fails the comparison instead of passing
  // as a real one.
  if (!m.hasMatch()) return -1;
  const QDateTime t =
      QDateTime::fromString(m.captured(1) + QLatin1Char('T') + m.captured(2), Qt::ISODate);
  // Pads or cuts the fraction to exactly six digits: "346000000" becomes 346000, "5" becomes
  // 500000 and a missing fraction becomes 0. Cutting rather than rounding matches the integer
  // division by 10 that the tests apply to FILETIME ticks.
  QString fraction = (m.captured(3) + QStringLiteral("000000")).left(6);
  // The text was parsed without its zone, which Qt takes as local time. Rebuilding from date and
  // time as UTC keeps the result independent of the machine's time zone.
  QDateTime utc(t.date(), t.time(), Qt::UTC);
  // 11644473600 is the number of seconds from 1601 to 1970. The time 1970-01-01T00:00:00.5Z gives
  // 11644473600 * 1000000 + 500000.
  return (utc.toMSecsSinceEpoch() / 1000 + 11644473600LL) * 1000000LL + fraction.toLongLong();
}

// Gives an empty string when the program is not on the search path; the tests use that to skip a
// peer that is not installed.
QString Tool(const char* name) {
  return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a reader on a file and gives its standard output.
QString RunReader(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // Waits up to two minutes. A reader that cannot start or runs too long gives an empty string,
  // and the exit code and error output are not looked at, so callers must check how many events
  // came back.
  if (!p.waitForFinished(120000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

QList<ReadEvent> ReadWithEvtxExport(const QString& path) {
  return ParseEvents(
      RunReader(Tool("evtxexport"), {QStringLiteral("-f"), QStringLiteral("xml"), path}));
}
QList<ReadEvent> ReadWithPythonEvtx(const QString& path) {
  return ParseEvents(RunReader(Tool("evtx_dump.py"), {path}));
}

// A time with microseconds, the way the test events carry them.
quint64 TimeOf(int i) {
  // Events are seven seconds apart. The integer division by 10 and multiplication back leave whole
  // microseconds, from 0 to 9990 ticks, which stays below one millisecond. For i = 5 that is 35
  // seconds and 185 / 10 * 10 = 180 ticks, or 18 microseconds. Without the rounding, a reader
  // printing microseconds could not give the exact time back.
  const QDateTime base(QDate(2023, 3, 14), QTime(9, 26, 53), Qt::UTC);
  return ToFileTime(base.addSecs(i * 7), (i * 37 % 9999) / 10 * 10);
}

// Combines CR LF pairs, tabs, an ampersand and angle brackets, so a reader must both escape the
// text correctly and keep its layout.
QString MessageWithLineEnds() {
  return QStringLiteral(
      "An account failed to log on.\r\n\r\nSubject:\r\n\tSecurity ID:\t\tS-1-5-18 & <x>");
}

// The chosen events: one of each kind a reader must get right, repeated with changing values
// so they fill many chunks and share their templates.
QList<EvtxEvent> ChosenEvents(int count) {
  QList<EvtxEvent> events;
  for (int i = 0; i < count; ++i) {
    EvtxEvent e;
    // Ids run upwards without gaps. The chunk walk and the damage test rely on this to work out a
    // record's id from its position in the chunk.
    e.recordId = 1000 + quint64(i);
    e.timeCreated = TimeOf(i);
    // Three milliseconds later than the event's own time, so a reader's SystemTime taken from the
    // record header would miss the allowed slack of 0 or 4 microseconds.
    e.timeWritten = e.timeCreated + 10000 * 3;
    e.computer = QStringLiteral("WS-%1.corp.example").arg(i % 3);
    e.processId = 600 + quint32(i % 5);
    e.threadId = 7000 + quint32(i);
    // Seven kinds in rotation, so any seven events in a row hold one of each. The moduli 3 and 5
    // above share no factor with 7, which gives events of one kind changing computers and process
    // ids.
    switch (i % 7) {
      case 0:  // audit failure with named data
        e.providerName = QStringLiteral("Microsoft-Windows-Security-Auditing");
        e.providerGuid = QUuid(QStringLiteral("{54849625-5478-4994-a5ba-3e3b0328c30d}"));
        e.eventId = 4625;
        e.level = 0;
        e.task = 12544;
        e.keywords = kAuditFailure;
        e.channel = QStringLiteral("Security");
        e.data = {
            {QStringLiteral("SubjectUserSid"), EvtxValue::Sid(QStringLiteral("S-1-5-18"))},
            {QStringLiteral("TargetUserName"), EvtxValue::String(QStringLiteral("user%1").arg(i))},
            {QStringLiteral("LogonType"), EvtxValue::UInt32(quint32(i % 11))},
            {QStringLiteral("SubjectLogonId"), EvtxValue::HexInt64(0x3e7 + quint64(i))}};
        break;
      case 1:  // audit success
        e.providerName = QStringLiteral("Microsoft-Windows-Security-Auditing");
        e.eventId = 4624;
        e.level = 0;
        e.task = 12544;
        e.keywords = kAuditSuccess;
        e.channel = QStringLiteral("Security");
        e.data = {
            {QStringLiteral("TargetUserName"), EvtxValue::String(QStringLiteral("admin"))},
            {QStringLiteral("LogonGuid"),
             EvtxValue::Guid(QUuid(0x11223344, 0x5566, 0x7788, 1, 2, 3, 4, 5, 6, 7, quint8(i)))}};
        break;
      case 2:  // classic event: qualifiers, EventSourceName, category 0, unnamed strings, 250 bytes
        e.providerName = QStringLiteral("Service Control Manager");
        e.eventSourceName = QStringLiteral("Service Control Manager");
        e.eventId = 7036;
        e.qualifiers = 16384;
        e.task = 0;
        e.keywords = 0x8080000000000000ULL;
        e.channel = QStringLiteral("System");
        e.userSid = SidFromString(QStringLiteral("S-1-5-21-3623811015-3361044348-30300820-1013"));
        e.dataAsStringArray = true;
        e.data = {{QString(), EvtxValue::String(QStringLiteral("Windows Update"))},
                  {QString(), EvtxValue::String(QStringLiteral("running"))}};
        {
          QByteArray bytes;
          // 7 and 256 share no factor, so the 250 bytes are all different, and i shifts the start.
          // For i = 2 they begin 02 09 10, so a swapped or dropped byte shows in the hex
          // comparison.
          for (int k = 0; k < 250; ++k) bytes.append(char((k * 7 + i) & 0xff));
          e.binary = bytes;
        }
        break;
      case 3:  // an empty source name, unnamed data items
        e.providerName = QString();
        e.eventId = 1;
        e.level = 2;
        e.task = 3;
        e.channel = QStringLiteral("Application");
        // The second item is an empty string and must still come back as an item of its own, or
        // the lists differ in length.
        e.data = {{QString(), EvtxValue::String(QStringLiteral("first"))},
                  {QString(), EvtxValue::String(QString())}};
        break;
      case 4:  // forwarded event with its rendered message
        e.providerName = QStringLiteral("Microsoft-Windows-Security-Auditing");
        e.eventId = 4740;
        e.level = 0;
        e.keywords = kAuditSuccess;
        e.channel = QStringLiteral("ForwardedEvents");
        e.data = {{QStringLiteral("TargetUserName"), EvtxValue::String(QStringLiteral("bob"))}};
        // Creates the optional's value first, since the assignments below need an object to write
        // to. The culture keeps its en-US default.
        e.renderingInfo = EvtxRenderingInfo{};
        e.renderingInfo->message = MessageWithLineEnds();
        e.renderingInfo->level = QStringLiteral("Information");
        e.renderingInfo->task = QStringLiteral("User Account Management");
        e.renderingInfo->opcode = QStringLiteral("Info");
        e.renderingInfo->channel = QStringLiteral("Security");
        e.renderingInfo->provider = QStringLiteral("Microsoft Windows security auditing.");
        e.renderingInfo->keywords = {QStringLiteral("Audit Success")};
        break;
      case 5:  // UserData
        e.providerName = QStringLiteral("Microsoft-Windows-Eventlog");
        e.eventId = 1102;
        e.level = 4;
        e.task = 104;
        e.channel = QStringLiteral("Security");
        // The children's texts become the expected payload in the evtxexport test, while xmlns is
        // an attribute and is not compared.
        e.userData = EvtxElement{
            QStringLiteral("LogFileCleared"),
            {{QStringLiteral("xmlns"),
              QStringLiteral("http://manifests.microsoft.com/win/2004/08/windows/eventlog")}},
            {},
            {EvtxElement{QStringLiteral("SubjectUserName"), {}, QStringLiteral("alice"), {}},
             EvtxElement{QStringLiteral("SubjectDomainName"), {}, QStringLiteral("CORP"), {}}}};
        break;
      default:  // no payload at all, warning level
        e.providerName = QStringLiteral("Microsoft-Windows-Kernel-General");
        e.eventId = 16;
        e.level = 3;
        e.task = 0;
        e.channel = QStringLiteral("System");
        break;
    }
    events.append(e);
  }
  return events;
}

// Adds the events in order and writes the file. An event that is refused fails the test and
// returns before anything is written, leaving `chunks` untouched.
bool WriteEvents(const QString& path, const QList<EvtxEvent>& events,
                 EvtxWriterOptions options = {}, int* chunks = nullptr) {
  EvtxWriter writer(std::move(options));
  QString error;
  for (const EvtxEvent& e : events) {
    if (!writer.Add(e, &error)) {
      ADD_FAILURE() << error.toStdString();
      return false;
    }
  }
  const bool ok = writer.WriteFile(path, &error);
  EXPECT_TRUE(ok) << error.toStdString();
  // Read after WriteFile, because finishing is what closes the last chunk and brings it into the
  // count.
  if (chunks) *chunks = writer.ChunkCount();
  return ok;
}

// Gives each test its own temporary directory, removed with the fixture, and skips the test when
// evtxexport is missing. A test that needs evtx_dump.py checks for it itself.
class EvtxWriterPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Tool("evtxexport").isEmpty()) GTEST_SKIP() << "evtxexport (libevtx-utils) is not installed";
    ASSERT_TRUE(m_dir.isValid());
  }
  QString Path(const QString& name) const { return m_dir.filePath(name); }
  QTemporaryDir m_dir;
};

// The core fields of every written event, compared with what a reader printed.
void ExpectSameEvents(const QList<EvtxEvent>& written, const QList<ReadEvent>& read,
                      qint64 timeSlackMicros) {
  // A failed ASSERT leaves this helper but not the test that called it. A caller that goes on to
  // index the events must compare the sizes again.
  ASSERT_EQ(read.size(), written.size());
  // Pairs events by position, so callers whose reader may print records out of order sort them by
  // record id first.
  for (int i = 0; i < written.size(); ++i) {
    const EvtxEvent& w = written[i];
    const ReadEvent& r = read[i];
    SCOPED_TRACE(QStringLiteral("record %1").arg(w.recordId).toStdString());
    EXPECT_EQ(r.Field(QStringLiteral("EventRecordID")).toULongLong(), w.recordId);
    EXPECT_EQ(r.Field(QStringLiteral("EventID")).toUInt(), w.eventId);
    EXPECT_EQ(r.Field(QStringLiteral("Provider@Name")), w.providerName);
    EXPECT_EQ(r.Field(QStringLiteral("Channel")), w.channel);
    EXPECT_EQ(r.Field(QStringLiteral("Computer")), w.computer);
    EXPECT_EQ(r.Field(QStringLiteral("Task")).toUInt(), w.task);
    EXPECT_EQ(r.Field(QStringLiteral("Level")).toUInt(), w.level);
    // Base 16 accepts the 0x prefix that readers print in front of the keywords.
    EXPECT_EQ(r.Field(QStringLiteral("Keywords")).toULongLong(nullptr, 16), w.keywords);
    const qint64 micros = qint64(w.timeCreated / 10);
    EXPECT_LE(std::abs(MicrosFromText(r.Field(QStringLiteral("TimeCreated@SystemTime"))) - micros),
              timeSlackMicros)
        << r.Field(QStringLiteral("TimeCreated@SystemTime")).toStdString();
  }
}

TEST(EvtxWriterTest, ChecksumAndSidEncodingsFollowTheirStandards) {
  // 0xcbf43926 is the well-known check value of this CRC for the nine digits.
  EXPECT_EQ(EvtxCrc32("123456789"), 0xcbf43926u);
  // The bytes are revision 01, a count of 05, the authority 5 as six big-endian bytes, then five
  // little-endian 32-bit numbers: 21 is 15000000 and 500 is f4010000.
  EXPECT_EQ(SidFromString(QStringLiteral("S-1-5-21-1-2-3-500")).toHex(),
            QByteArray("010500000000000515000000010000000200000003000000f4010000"));
  EXPECT_TRUE(SidFromString(QStringLiteral("not a sid")).isEmpty());
  // The start of 1601 is tick zero, so the extra ticks alone remain.
  EXPECT_EQ(ToFileTime(QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC), 5), 5u);
}

// Records of one shape define their template once per chunk and refer back to it afterwards;
// every chunk's header and records carry valid checksums.
TEST(EvtxWriterTest, RecordsShareTemplatesWithinEachChunk) {
  EvtxWriter writer;
  for (const EvtxEvent& e : ChosenEvents(3000)) ASSERT_TRUE(writer.Add(e));
  const QByteArray file = writer.Finish();
  ASSERT_GE(writer.ChunkCount(), 8);
  // The last chunk also takes up its full 64 KiB, however few records it holds.
  ASSERT_EQ(file.size(),
            EvtxWriter::kFileHeaderSize + writer.ChunkCount() * EvtxWriter::kChunkSize);
  // The checksum covers the first 120 bytes and is itself stored at 124, outside that range.
  EXPECT_EQ(U32At(file, 124), EvtxCrc32(QByteArrayView(file).first(120)));
  int references = 0;
  int definitions = 0;
  for (int c = 0; c < writer.ChunkCount(); ++c) {
    const QByteArray chunk =
        file.mid(EvtxWriter::kFileHeaderSize + c * EvtxWriter::kChunkSize, EvtxWriter::kChunkSize);
    ASSERT_TRUE(chunk.startsWith(QByteArrayLiteral("ElfChnk\0")));
    // The offset just past the last record. Records start at 512, so it bounds both the records
    // checksum and the walk below.
    const quint32 freeOffset = U32At(chunk, 48);
    EXPECT_EQ(U32At(chunk, 52), EvtxCrc32(QByteArrayView(chunk).sliced(512, freeOffset - 512)));
    // The header checksum has two parts, bytes 0 to 119 and 128 to 511, joined by passing the
    // first result as the start value of the second. The eight bytes between them hold the
    // checksum itself at 124 and must stay out.
    EXPECT_EQ(U32At(chunk, 124), EvtxCrc32(QByteArrayView(chunk).sliced(128, 384),
                                           EvtxCrc32(QByteArrayView(chunk).first(120))));
    quint64 expectedId = U64At(chunk, 24);
    // Steps from record to record by their stored sizes. The signature and the size copy at the
    // end are asserted before stepping on, so a wrong size stops the test instead of leading the
    // walk astray.
    for (quint32 at = 512; at < freeOffset;) {
      const quint32 size = U32At(chunk, at + 4);
      ASSERT_EQ(U32At(chunk, at), 0x2a2au);
      ASSERT_EQ(U32At(chunk, at + size - 4), size);
      EXPECT_EQ(U64At(chunk, at + 8), expectedId++);
      // Skips the 24-byte record header, 4 bytes of fragment header and 6 bytes of the template
      // instance to reach the offset of the template definition. For a record at 512 the field is
      // at 546. An offset below the record's start points back to an earlier definition; otherwise
      // the definition lies within this record.
      const quint32 templateAt = U32At(chunk, at + 24 + 4 + 6);
      (templateAt < at ? references : definitions)++;
      at += size;
    }
    // The loop leaves expectedId one past the last record, so this ties the header's last id to
    // the records found.
    EXPECT_EQ(expectedId - 1, U64At(chunk, 32));
  }
  // If eight chunks each defined seven templates, 56 records would define and 2944 would refer
  // back. A writer that repeated definitions would fall far below the factor of ten.
  EXPECT_GT(references, 10 * definitions);
}

TEST_F(EvtxWriterPeerTest, EvtxExportReadsTheChosenEvents) {
  const QList<EvtxEvent> events = ChosenEvents(1400);
  int chunks = 0;
  ASSERT_TRUE(WriteEvents(Path("chosen.evtx"), events, {}, &chunks));
  ASSERT_GE(chunks, 3);
  const QList<ReadEvent> read = ReadWithEvtxExport(Path("chosen.evtx"));
  ExpectSameEvents(events, read, 0);
  // ExpectSameEvents has already reported a size mismatch but returned only from itself; going on
  // would index past the end of the shorter list.
  if (read.size() != events.size()) return;
  for (int i = 0; i < events.size(); ++i) {
    const EvtxEvent& w = events[i];
    const ReadEvent& r = read[i];
    SCOPED_TRACE(QStringLiteral("record %1").arg(w.recordId).toStdString());
    EXPECT_EQ(r.Field(QStringLiteral("EventID@Qualifiers")),
              w.qualifiers ? QString::number(*w.qualifiers) : QString());
    EXPECT_EQ(r.Field(QStringLiteral("Provider@EventSourceName")),
              w.eventSourceName.value_or(QString()));
    EXPECT_EQ(r.Field(QStringLiteral("Security@UserID")),
              w.userSid.isEmpty() ? QString()
                                  : QStringLiteral("S-1-5-21-3623811015-3361044348-30300820-1013"));
    EXPECT_EQ(r.Field(QStringLiteral("Execution@ThreadID")).toUInt(), w.threadId);
    if (w.renderingInfo) {
      // A copy, because replace changes the string in place. XML parsing turns each CR LF into a
      // single LF, so the expected text is changed the same way.
      QString expected = w.renderingInfo->message;
      EXPECT_EQ(r.Field(QStringLiteral("Message")),
                expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
      EXPECT_EQ(r.Field(QStringLiteral("Keyword")), w.renderingInfo->keywords.value(0));
    }
    QStringList expectedData;
    if (w.userData) {
      for (const EvtxElement& child : w.userData->children) expectedData << child.text;
    }
    for (const EvtxDataItem& item : w.data) {
      // Strings can be compared as they are, but other types are printed in a reader's own form.
      // They are marked "*" so that their place is checked here and their value in
      // TypedValuesReadBack.
      if (item.value.type == EvtxType::String) {
        // The bytes are UTF-16, so the length in code units is half the byte count.
        expectedData << QString::fromUtf16(
            reinterpret_cast<const char16_t*>(item.value.bytes.constData()),
            item.value.bytes.size() / 2);
      } else {
        expectedData << QStringLiteral("*");
      }
    }
    // Comes last, as the Binary element follows the Data items, and evtxexport prints it as
    // upper-case hex.
    if (w.binary) expectedData << QString::fromLatin1(w.binary->toHex().toUpper());
    QStringList readData;
    for (int k = 0; k < r.data.size(); ++k) {
      // Puts "*" where the expected list has one. value(k) gives an empty string past the end, so
      // surplus items stay in the list and make the comparison fail.
      readData << (expectedData.value(k) == QLatin1String("*") ? QStringLiteral("*")
                                                               : r.data[k].second);
    }
    EXPECT_EQ(readData, expectedData);
  }
}

TEST_F(EvtxWriterPeerTest, PythonEvtxReadsTheChosenEvents) {
  if (Tool("evtx_dump.py").isEmpty())
    GTEST_SKIP() << "evtx_dump.py (python3-evtx) is not installed";
  const QList<EvtxEvent> events = ChosenEvents(300);
  ASSERT_TRUE(WriteEvents(Path("chosen.evtx"), events));
  // python3-evtx turns the FILETIME into a double on the way, so it may be microseconds off.
  ExpectSameEvents(events, ReadWithPythonEvtx(Path("chosen.evtx")), 4);
}

// Each typed value, written as a named Data item, is read back as that value. Signed negative
// numbers are checked with python3-evtx: libevtx 20181227 prints them wrong (-5 as an Int8, the
// byte 0xfb, comes out as "-123"; two's complement is the only signed encoding the format has).
// Arrays are checked with evtxexport: python3-evtx has no integer arrays.
TEST_F(EvtxWriterPeerTest, TypedValuesReadBack) {
  enum class Peer { EvtxExport, PythonEvtx };
  const QUuid guid(QStringLiteral("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
  const quint64 fileTime = TimeOf(5);
  // Base 0 lets the prefix decide, so one check reads both "250" and "0xbeef".
  auto number = [](quint64 expected) {
    return [expected](const QString& t) { return t.toULongLong(nullptr, 0) == expected; };
  };
  auto signedNumber = [](qint64 expected) {
    return [expected](const QString& t) { return t.toLongLong(nullptr, 0) == expected; };
  };
  auto real = [](double expected) {
    return [expected](const QString& t) { return std::abs(t.toDouble() - expected) < 1e-3; };
  };
  auto text = [](const QString& expected) {
    // Ignores case because GUIDs and hex digits may be printed either way.
    return [expected](const QString& t) { return t.compare(expected, Qt::CaseInsensitive) == 0; };
  };
  using Check = std::function<bool(const QString&)>;
  // Each row names the peer that checks it, the Data name, the value to write and the test for the
  // printed text. Order matters, as results are matched to rows by position.
  const QList<std::tuple<Peer, QString, EvtxValue, Check>> cases = {
      {Peer::PythonEvtx, QStringLiteral("Int8"), EvtxValue::Int8(-5), signedNumber(-5)},
      {Peer::PythonEvtx, QStringLiteral("Int16"), EvtxValue::Int16(-30000), signedNumber(-30000)},
      {Peer::PythonEvtx, QStringLiteral("Int32"), EvtxValue::Int32(-2000000000),
       signedNumber(-2000000000)},
      {Peer::PythonEvtx, QStringLiteral("Int64"), EvtxValue::Int64(-9000000000000LL),
       signedNumber(-9000000000000LL)},
      {Peer::EvtxExport, QStringLiteral("Int8"), EvtxValue::Int8(100), signedNumber(100)},
      {Peer::EvtxExport, QStringLiteral("UInt8"), EvtxValue::UInt8(250), number(250)},
      {Peer::EvtxExport, QStringLiteral("Int16"), EvtxValue::Int16(30000), signedNumber(30000)},
      {Peer::EvtxExport, QStringLiteral("UInt16"), EvtxValue::UInt16(65000), number(65000)},
      {Peer::EvtxExport, QStringLiteral("Int32"), EvtxValue::Int32(2000000000),
       signedNumber(2000000000)},
      {Peer::EvtxExport, QStringLiteral("UInt32"), EvtxValue::UInt32(4000000000u),
       number(4000000000u)},
      {Peer::EvtxExport, QStringLiteral("Int64"), EvtxValue::Int64(9000000000000LL),
       signedNumber(9000000000000LL)},
      {Peer::EvtxExport, QStringLiteral("UInt64"), EvtxValue::UInt64(18000000000000000000ULL),
       number(18000000000000000000ULL)},
      {Peer::EvtxExport, QStringLiteral("Real32"), EvtxValue::Real32(2.5f), real(2.5)},
      {Peer::EvtxExport, QStringLiteral("Real64"), EvtxValue::Real64(-1234.125), real(-1234.125)},
      {Peer::EvtxExport, QStringLiteral("HexInt32"), EvtxValue::HexInt32(0xbeef), number(0xbeef)},
      {Peer::EvtxExport, QStringLiteral("HexInt64"), EvtxValue::HexInt64(0x1122334455667788ULL),
       number(0x1122334455667788ULL)},
      {Peer::EvtxExport, QStringLiteral("SizeT"), EvtxValue::SizeT(0x4c0, 4), number(0x4c0)},
      {Peer::EvtxExport, QStringLiteral("Guid"), EvtxValue::Guid(guid), text(guid.toString())},
      {Peer::EvtxExport, QStringLiteral("Sid"), EvtxValue::Sid(QStringLiteral("S-1-5-32-544")),
       text(QStringLiteral("S-1-5-32-544"))},
      {Peer::EvtxExport, QStringLiteral("FileTime"), EvtxValue::FileTime(fileTime),
       [fileTime](const QString& t) { return MicrosFromText(t) == qint64(fileTime / 10); }},
      {Peer::EvtxExport, QStringLiteral("SysTime"),
       EvtxValue::SysTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 678), Qt::UTC)),
       text(QStringLiteral("2020-01-02T03:04:05.678Z"))},
      {Peer::EvtxExport, QStringLiteral("AnsiString"), EvtxValue::AnsiString("plain ansi"),
       text(QStringLiteral("plain ansi"))},
      {Peer::EvtxExport, QStringLiteral("Binary"), EvtxValue::Binary(QByteArray::fromHex("00ff10")),
       text(QStringLiteral("00FF10"))},
      {Peer::EvtxExport, QStringLiteral("Bool"), EvtxValue::Bool(1), text(QStringLiteral("true"))},
      {Peer::EvtxExport, QStringLiteral("Array"),
       EvtxValue::Array({EvtxValue::UInt32(7), EvtxValue::UInt32(9)}), number(7)},
      // An array comes back as one element per item; this row, writing nothing, checks the second.
      {Peer::EvtxExport, QStringLiteral("Array"), EvtxValue::Array({}), number(9)},
  };
  // Each peer gets a file holding just its own rows, so a type it cannot read does not disturb the
  // others.
  for (const Peer peer : {Peer::EvtxExport, Peer::PythonEvtx}) {
    if (peer == Peer::PythonEvtx && Tool("evtx_dump.py").isEmpty()) continue;
    // Event 0 has named data and neither a Binary element nor UserData, so after the clear the
    // payload consists of the rows alone.
    EvtxEvent e = ChosenEvents(1).first();
    e.data.clear();
    QList<std::pair<QString, Check>> expected;
    for (const auto& [casePeer, name, value, check] : cases) {
      if (casePeer != peer) continue;
      // An empty array writes nothing but still adds its check. The array {7, 9} is one written
      // item that reads back as two, and the row after it accounts for the second.
      if (!value.isArray || !value.bytes.isEmpty()) e.data.append({name, value});
      expected.append({name, check});
    }
    const QString path =
        Path(peer == Peer::EvtxExport ? "typed-libevtx.evtx" : "typed-python.evtx");
    ASSERT_TRUE(WriteEvents(path, {e}));
    const QList<ReadEvent> read =
        peer == Peer::EvtxExport ? ReadWithEvtxExport(path) : ReadWithPythonEvtx(path);
    ASSERT_EQ(read.size(), 1);
    ASSERT_EQ(read[0].data.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(read[0].data[i].first, expected[i].first);
      EXPECT_TRUE(expected[i].second(read[0].data[i].second))
          << expected[i].first.toStdString() << ": " << read[0].data[i].second.toStdString();
    }
  }
}

// The file-level variants a reader meets: every record is still there for evtxexport.
TEST_F(EvtxWriterPeerTest, FileVariantsKeepEveryRecord) {
  struct Case {
    const char* name;
    EvtxWriterOptions options;
  };
  EvtxWriterOptions wrapped;
  // Puts the oldest chunk in the fourth slot, so the newer chunks continue from the start of the
  // file. The assertion of at least five chunks below makes sure that slot exists.
  wrapped.wrapOldestChunk = 3;
  EvtxWriterOptions noCrc;
  noCrc.minorVersion = 2;
  noCrc.noCrcFlag = true;
  noCrc.writeChecksums = false;
  EvtxWriterOptions undercounted;
  // The header claims one chunk although at least five are written, and two empty ones follow
  // them. The reader has to find the records by going on past the stated count.
  undercounted.headerChunkCount = 1;
  undercounted.dirty = true;
  undercounted.trailingZeroChunks = 2;
  const QList<Case> cases = {
      {"plain", {}}, {"wrapped", wrapped}, {"no-crc", noCrc}, {"undercounted", undercounted}};
  const QList<EvtxEvent> events = ChosenEvents(1200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(QString::fromLatin1(c.name) + QStringLiteral(".evtx"));
    int chunks = 0;
    ASSERT_TRUE(WriteEvents(path, events, c.options, &chunks));
    ASSERT_GE(chunks, 5);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(4096);
    if (c.options.wrapOldestChunk >= 0) {
      // Offsets 8 and 16 of the file header hold the oldest and the current chunk number.
      EXPECT_GT(U64At(header, 8), U64At(header, 16));  // oldest chunk number above the current one
      f.seek(4096);
      // 32 bytes of the first chunk are just enough to reach its first record id, stored at 24 to
      // 31.
      EXPECT_GT(U64At(f.read(32), 24),
                events.first().recordId);  // the first physical chunk is not the oldest
    }
    QList<ReadEvent> read = ReadWithEvtxExport(path);
    // A wrapped file may be read in physical order, so the events are put back in id order,
    // compared as numbers, before they are paired with the written ones.
    std::sort(read.begin(), read.end(), [](const ReadEvent& a, const ReadEvent& b) {
      return a.Field(QStringLiteral("EventRecordID")).toULongLong() <
             b.Field(QStringLiteral("EventRecordID")).toULongLong();
    });
    ExpectSameEvents(events, read, 0);
  }
}

// Each kind of damage hits what it names and nothing else: a chunk with a broken signature loses
// its records, wrong checksums leave every record readable, a record whose size copy disagrees
// is the only one lost when evtxexport recovers what it can (-m all).
TEST_F(EvtxWriterPeerTest, DamageHitsOnlyWhatItNames) {
  struct Case {
    EvtxDamage::Kind kind;
    QStringList mode;
    bool losesChunk;
    bool losesRecord;
  };
  // An empty mode uses evtxexport's normal output. The size mismatch needs "-m all", which also
  // prints recovered records.
  const QList<Case> cases = {
      {EvtxDamage::Kind::BadMagic, {}, true, false},
      {EvtxDamage::Kind::BadHeaderChecksum, {}, false, false},
      {EvtxDamage::Kind::BadDataChecksum, {}, false, false},
      {EvtxDamage::Kind::RecordSizeMismatch,
       {QStringLiteral("-m"), QStringLiteral("all")},
       false,
       true},
  };
  const QList<EvtxEvent> events = ChosenEvents(1200);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    EvtxWriterOptions options;
    // Aims at the second chunk and, for the record kind, at its sixth record. The checksum is not
    // recomputed.
    options.damage = {{c.kind, 1, 5, false}};
    EvtxWriter writer(options);
    for (const EvtxEvent& e : events) ASSERT_TRUE(writer.Add(e));
    const QByteArray file = writer.Finish();
    // With three chunks there is an intact one on each side of the damaged one, so damage
    // spreading either way would be seen.
    ASSERT_GE(writer.ChunkCount(), 3);
    // The id range is taken from the damaged chunk's own header, where the ids at 24 and 32 lie
    // clear of both the signature and the checksums.
    const QByteArray chunk1 = file.mid(EvtxWriter::kFileHeaderSize + EvtxWriter::kChunkSize, 64);
    const quint64 chunkFirst = U64At(chunk1, 24);
    const quint64 chunkLast = U64At(chunk1, 32);
    // Makes sure the record at index 5 exists and is not the chunk's last, so a readable record
    // follows it.
    ASSERT_GT(chunkLast, chunkFirst + 5);
    QFile f(Path("damaged.evtx"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(file);
    f.close();
    QList<EvtxEvent> expected;
    for (const EvtxEvent& e : events) {
      const bool inChunk = e.recordId >= chunkFirst && e.recordId <= chunkLast;
      // Ids are consecutive, so index 5 has the id chunkFirst + 5. The checksum cases set neither
      // flag and expect every event back.
      if ((c.losesChunk && inChunk) || (c.losesRecord && e.recordId == chunkFirst + 5)) continue;
      expected.append(e);
    }
    QList<ReadEvent> read = ParseEvents(RunReader(
        Tool("evtxexport"),
        c.mode + QStringList{QStringLiteral("-f"), QStringLiteral("xml"), Path("damaged.evtx")}));
    // Recovered records may be printed apart from the regular ones, so order is restored by id
    // before comparing.
    std::sort(read.begin(), read.end(), [](const ReadEvent& a, const ReadEvent& b) {
      return a.Field(QStringLiteral("EventRecordID")).toULongLong() <
             b.Field(QStringLiteral("EventRecordID")).toULongLong();
    });
    ExpectSameEvents(expected, read, 0);
  }
}

}  // namespace
}  // namespace corvane::testing
