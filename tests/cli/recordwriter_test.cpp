// The CSV and JSON lines writers on EVTX events, which they write through their templates' words
// where they can, held to the bytes they write for the same event read as Values.
#include "cli/recordwriter.h"
#include "cli/utf8buffer.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/wql/query.h"
#include "support/evtxwriter.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <memory>
#include <string>
#include <vector>

namespace corvane::cli {
namespace {

using testing::EvtxDataItem;
using testing::EvtxValue;
using WrittenEvent = testing::EvtxEvent;

// The same event as an object that is not an EVTX event: a writer reads it only as Values.
class AsValues : public EventObject {
 public:
  explicit AsValues(const EventObject& event) : m_event(event) {}
  Value Get(Property property) const override { return m_event.Get(property); }
  const Value* Peek(Property property) const override { return m_event.Peek(property); }
  std::optional<quint64> DateTimeDigits(Property property) const override {
    return m_event.DateTimeDigits(property);
  }
  void VisitData(DataVisitor& visitor) const override { m_event.VisitData(visitor); }

 private:
  const EventObject& m_event;
};

WrittenEvent Event(quint64 recordId, QList<EvtxDataItem> data) {
  WrittenEvent e;
  e.recordId = recordId;
  e.timeCreated = testing::ToFileTime(
      QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8, 123), QTimeZone::utc()), int(recordId));
  e.providerName = QStringLiteral("Corvane-Test-Provider");
  e.channel = QStringLiteral("Security");
  e.computer = QStringLiteral("host1.example");
  e.eventId = quint16(4600 + recordId % 7);
  e.keywords = recordId % 2 ? 0x8020000000000000ULL : 0x8010000000000000ULL;
  e.data = std::move(data);
  return e;
}

// Events of few shapes, each met again with other values, as a real log holds them: values of
// every kind an item's text is made of (texts with what each format escapes or quotes for, text
// beyond ASCII, numbers, GUIDs, SIDs, times, empty and null values), unnamed items, names
// repeated side by side and apart, names the formats escape, binary data, SIDs of the User, and
// the values that are read as Values (arrays, reals, ANSI texts).
QByteArray Log() {
  testing::EvtxWriter writer;
  const auto text = [](const char* t) { return EvtxValue::String(QString::fromUtf8(t)); };
  for (quint64 round = 0; round < 3; ++round) {
    const quint64 id = 1 + round * 20;
    std::vector<WrittenEvent> events;
    events.push_back(Event(
        id, {{QStringLiteral("SubjectUserName"), text(round ? "bob" : "al\"ice")},
             {QStringLiteral("Path"), text("C:\\a, b\r\nnext\tline \x01")},
             {QStringLiteral("Wide"), text(round == 1 ? "Größe 中 😀" : "plain")},
             {QStringLiteral("Count"), EvtxValue::UInt32(quint32(round) * 7)},
             {QStringLiteral("LogonId"), EvtxValue::HexInt64(0x3e7 + round)},
             {QStringLiteral("Guid"),
              EvtxValue::Guid(QUuid(QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}")))},
             {QStringLiteral("Sid"), EvtxValue::Sid(QStringLiteral("S-1-5-18"))},
             {QStringLiteral("When"), EvtxValue::FileTime(0x01d0000000000000)},
             {QStringLiteral("Flag"), EvtxValue::Bool(quint32(round))},
             {QStringLiteral("Small"), EvtxValue::Int8(-5)},
             {QStringLiteral("Empty"), text("")},
             {QStringLiteral("Missing"), EvtxValue::Null()}}));
    events.back().userSid = testing::SidFromString(round == 2 ? QStringLiteral("S-1-5-21-1-2-3-500")
                                                              : QStringLiteral("S-1-5-18"));
    events.push_back(Event(id + 1, {{QString(), text("unnamed first")},
                                    {QStringLiteral("Name"), text(round ? "x" : "y,\"z\"")},
                                    {QString(), text("unnamed")},
                                    {QStringLiteral("Twice"), text("one")},
                                    {QStringLiteral("Twice"), text("two")},
                                    {QStringLiteral("Odd, \"name\""), text("v")},
                                    {QStringLiteral("Näme"), EvtxValue::UInt16(quint16(round))}}));
    events.back().binary = QByteArray("\x00\x01\xfe", 3);
    events.push_back(Event(id + 2, {{QStringLiteral("A"), text("1")},
                                    {QStringLiteral("B"), text("2")},
                                    {QStringLiteral("A"), text("3")}}));
    events.push_back(Event(id + 3, {}));
    events.push_back(Event(id + 4, {{QStringLiteral("Only"), text(round ? "a\nb" : "c")}}));
    events.push_back(Event(id + 5, {{QStringLiteral("List"),
                                     EvtxValue::Array({text(round ? "p" : "q"), text("r")})}}));
    events.push_back(
        Event(id + 6, {{QStringLiteral("Real"), EvtxValue::Real64(0.5 + double(round))},
                       {QStringLiteral("Ansi"), EvtxValue::AnsiString("ansi")}}));
    // A message of one line, quoted in CSV for its name alone.
    events.push_back(Event(id + 7, {{QStringLiteral("Sole, \"one\""), text("v")}}));
    for (const WrittenEvent& event : events) {
      QString error;
      EXPECT_TRUE(writer.Add(event, &error)) << error.toStdString();
    }
  }
  return writer.Finish();
}

struct Output {
  OutputFormat format;
  const char* query;
};

RecordSelection Selected(const char* query) {
  Result<wql::Query> parsed = wql::Query::Parse(QString::fromLatin1(query));
  EXPECT_TRUE(parsed) << query;
  return parsed ? SelectionOf(parsed.value()) : RecordSelection{};
}

// Writes every record of the log with each writer, as the EVTX event it is and as Values.
void ExpectTheSameBytes(const QByteArray& log, const std::vector<Output>& outputs) {
  Result<std::unique_ptr<evtx::EvtxFile>> file = evtx::EvtxFile::FromBytes(
      reinterpret_cast<const uchar*>(log.constData()), log.size(), QStringLiteral("Security"));
  ASSERT_TRUE(file);
  std::vector<RecordSelection> selections;
  for (const Output& output : outputs) {
    selections.push_back(Selected(output.query));
  }
  std::vector<Utf8Buffer> direct(outputs.size()), values(outputs.size());
  std::vector<std::unique_ptr<RecordWriter>> directWriters, valueWriters;
  for (size_t i = 0; i < outputs.size(); ++i) {
    directWriters.push_back(MakeRecordWriter(outputs[i].format, selections[i], &direct[i]));
    valueWriters.push_back(MakeRecordWriter(outputs[i].format, selections[i], &values[i]));
  }
  evtx::EvtxReader reader(*file.value());
  evtx::EvtxEvent event(QStringLiteral("Security"));
  int records = 0;
  while (const evtx::EvtxRecord* record = reader.Next()) {
    ++records;
    for (size_t i = 0; i < outputs.size(); ++i) {
      event.Reset(record);
      directWriters[i]->Write(event);
      event.Reset(record);
      valueWriters[i]->Write(AsValues(event));
    }
  }
  EXPECT_EQ(records, 24);
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(outputs[i].query);
    const QList<QByteArray> got =
        QByteArray(direct[i].data(), qsizetype(direct[i].size())).split('\n');
    const QList<QByteArray> want =
        QByteArray(values[i].data(), qsizetype(values[i].size())).split('\n');
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype line = 0; line < got.size(); ++line) {
      ASSERT_EQ(got[line].toStdString(), want[line].toStdString()) << "line " << line;
    }
  }
}

constexpr char kAll[] = "Select * from Win32_NTLogEvent";
// Every property the words give, in another order, Message before the items it repeats.
constexpr char kList[] =
    "Select Message, User, Data, TimeWritten, Type, InsertionStrings, EventIdentifier, "
    "RecordNumber, Logfile, Message, CategoryString, TimeGenerated from Win32_NTLogEvent";

TEST(RecordWriterWords, GiveWhatTheValuesGive) {
  const QByteArray log = Log();
  for (const Output& output :
       {Output{OutputFormat::Jsonl, kAll}, Output{OutputFormat::Csv, kAll},
        Output{OutputFormat::Jsonl, kList}, Output{OutputFormat::Csv, kList}}) {
    SCOPED_TRACE(output.format == OutputFormat::Csv ? "csv" : "jsonl");
    ExpectTheSameBytes(log, {output});
  }
}

// Writers of other formats and selections over the same templates each word them their own way.
TEST(RecordWriterWords, AreEachWritersOwn) {
  ExpectTheSameBytes(Log(), {{OutputFormat::Jsonl, kAll},
                             {OutputFormat::Csv, kAll},
                             {OutputFormat::Jsonl, kList},
                             {OutputFormat::Csv, kList}});
}

}  // namespace
}  // namespace corvane::cli
