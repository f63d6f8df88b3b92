// Fuzz target: bytes read as an EVTX file (evtxinput.h), every record appended to an event
// store, the store listed and the list written as a report in each of the five formats, as the
// window and corvane-query --report do; for some inputs with a LocaleMetaData file beside the
// log that describes two records in three (held in memory, or read from a file). Three things must
// agree, or the target aborts: each stored event's cells and message with the row builder's texts
// of the event itself, a report written row by row through a small buffer with the whole report,
// and an XML report with well-formed XML.
//
//   build-fuzz/fuzz/store_fuzz -max_len=140000 CORPUS (seeds: .evtx files cut to a chunk)
#include "evtxinput.h"

#include "events/eventstore.h"
#include "events/messages/localemetadata.h"
#include "events/recordtext.h"
#include "events/source/evtx/evtxevent.h"
#include "mainwindow/eventlist.h"
#include "reports/eventlistreportmodel.h"
#include "reports/reportwriter.h"
#include "support/mtawriter.h"

#include <QBuffer>
#include <QXmlStreamReader>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using namespace corvane;
using namespace corvane::evtx;

namespace {

[[noreturn]] void Fail(const char* why, const QString& detail = {}) {
  std::fprintf(stderr, "%s\n%s\n", why, qPrintable(detail));
  std::abort();
}

// The report as ReportStream writes it for the command line, through a sink of `bufferBytes`.
QByteArray StreamReport(const EventListReportModel& model, const ReportOptions& options,
                        qsizetype bufferBytes) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadWrite);
  ReportSink sink(buffer, EncodingOf(options.format), bufferBytes);
  ReportStream stream(model.captions(), model.messageColumn(), options, sink);
  for (qint64 row = 0; row < model.rowCount(); ++row) {
    stream.WriteRow(model, row);
  }
  stream.Finish();
  if (!sink.Finish()) {
    Fail("a report into memory failed");
  }
  return bytes;
}

// A LocaleMetaData file describing two records of the file in three, each by a text made of
// its insertion strings (so the input's own characters); read from a file when `fromFile`.
std::shared_ptr<const messages::LocaleMetaData> MetaDataFor(const EvtxFile& file, bool fromFile) {
  testing::MtaContent content;
  EvtxReader reader(file);
  EvtxEvent event(QStringLiteral("Application"));
  int n = 0;
  while (const EvtxRecord* record = reader.Next()) {
    event.Reset(record);
    const Value id = event.Get(Property::RecordNumber);
    if (id.kind() != Value::Kind::Integer || id.integer() < 0 || n++ % 3 == 2) continue;
    content.events.push_back(
        {quint64(id.integer()),
         QStringLiteral("Described %1: ").arg(n) +
             event.Get(Property::InsertionStrings).textArray().join(QStringLiteral("\r\n%1 "))});
  }
  const QByteArray bytes = testing::WriteMta(content);
  if (!fromFile) {
    return std::make_shared<const messages::LocaleMetaData>(
        messages::LocaleMetaData::Parse(bytes, QStringLiteral("f_1033.MTA")));
  }
  const int fd = memfd_create("f_1033.MTA", MFD_CLOEXEC);
  if (fd < 0 || write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
    Fail("the LocaleMetaData file cannot be written");
  }
  Result<messages::LocaleMetaData> loaded =
      messages::LocaleMetaData::Load(QStringLiteral("/proc/self/fd/%1").arg(fd));
  close(fd);  // the reader holds a descriptor of its own
  if (!loaded) Fail("a written LocaleMetaData file cannot be read", loaded.error().message);
  return std::make_shared<const messages::LocaleMetaData>(std::move(loaded).value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DateTimeFormats formats =
      DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  // The last byte picks the options, so that the first bytes stay the file's own.
  const uint8_t choice = size > 0 ? data[size - 1] : 0;
  const std::vector<uchar> bytes = EvtxInput(data, size);
  Result<std::unique_ptr<EvtxFile>> file =
      EvtxFile::FromBytes(bytes.data(), qint64(bytes.size()), QStringLiteral("fuzz.evtx"));
  if (!file) {
    return 0;
  }
  EvtxReader reader(*file.value());
  EvtxEvent event(QStringLiteral("Application"));
  if (choice & 32) {
    event.SetLocaleMetaData(MetaDataFor(*file.value(), choice & 64), QStringLiteral("f_1033.MTA"));
  }
  auto store = std::make_shared<EventStore>();
  while (const EvtxRecord* record = reader.Next()) {
    event.Reset(record);
    const StoreIndex index = store->Append(event);
    const FieldTexts expected = MakeFieldTexts(event, formats);
    for (FieldId field = 1; field <= kFieldCount; ++field) {
      const QString stored = store->FieldText(index, field, formats);
      if (stored != expected[field]) {
        Fail("a stored cell is not the row builder's text", stored + u'\n' + expected[field]);
      }
    }
    const QString message = event.Get(Property::Message).text();
    if (store->Message(index) != message) {
      Fail("a stored message is not the event's", store->Message(index) + u'\n' + message);
    }
    QString appended = QStringLiteral("x");
    store->AppendMessage(index, appended, false);
    if (QStringView(appended).sliced(1) != message) {
      Fail("an appended message is not the event's", appended);
    }
  }
  store->FinishAppending();

  EventList list(formats);
  list.RedrawColumns((choice & 1) ? FullColumnSet() : NormalColumnSet());
  list.SetStore(store);
  if (list.rowCount() > 1 && (choice & 2)) {
    list.HeaderClick((choice >> 2) % list.columnCount());
  }
  const EventListReportModel model(list);
  const qsizetype bufferBytes = 1 + (choice >> 4) * 97;
  for (const ReportFormat format : {ReportFormat::Html, ReportFormat::Xml, ReportFormat::Csv,
                                    ReportFormat::Rtf, ReportFormat::Text}) {
    const ReportOptions options =
        DeriveReportOptions(format, choice & 4, !(choice & 8), choice & 16);
    const QByteArray whole = BuildReport(model, options, true);
    const QByteArray streamed = StreamReport(model, options, bufferBytes);
    if (streamed != whole) {
      Fail("a report written row by row is not the whole report",
           QString::fromLatin1(streamed.toHex() + '\n' + whole.toHex()));
    }
    if (format == ReportFormat::Xml && !whole.isEmpty()) {
      QXmlStreamReader xml(whole);
      while (!xml.atEnd()) {
        xml.readNext();
      }
      if (xml.hasError()) {
        Fail("an XML report is not well-formed", xml.errorString());
      }
    }
  }
  return 0;
}
