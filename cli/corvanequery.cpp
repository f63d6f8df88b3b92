// corvane-query: prints the events a WQL query selects from a folder of Windows logs, one
// .evtx file or a remote Windows computer, as CSV, JSON lines or event XML, or writes their
// report in one of the window's five report formats. Scriptable, and what the cross-checks
// drive.
#include "app/settingsstore.h"
#include "cli/password.h"
#include "cli/utf8buffer.h"
#include "connect/remotelogin.h"
#include "events/source/backends.h"
#include "events/source/eventsource.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxxml.h"
#include "events/source/evtx/evtxxmlwriter.h"
#include "events/source/property.h"
#include "events/source/wql/query.h"
#include "events/source/wsman/wsmanbackend.h"
#include "mainwindow/eventlist.h"
#include "reports/eventlistreportmodel.h"
#include "reports/reportfile.h"
#include "reports/reportwriter.h"

#include <QFile>
#include <QStringList>
#include <QThread>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace corvane;

namespace {

constexpr int kExitQuery = 2;
constexpr int kExitSource = 3;
constexpr int kExitOutput = 4;
constexpr int kExitSomeLogs = 5;

const char kHelp[] =
    "Usage: corvane-query [--computer COMPUTER [--user NAME [--password-fd N]] [--batch N]]\n"
    "                     [--format csv|jsonl|xml] \"WQL text\"\n"
    "       corvane-query [--computer COMPUTER] --report html|xml|csv|rtf|text\n"
    "                     [--columns normal|full] [--table|--blocks] [--indent]\n"
    "                     [--skip-blank] [--output FILE] \"WQL text\"\n"
    "\n"
    "Runs a WQL query over the Windows event logs of a computer and prints every matching\n"
    "object with the properties the query selects: all of them for \"Select *\", or those\n"
    "named (\"Select TimeGenerated, EventCode, Message from ...\") in that order; or\n"
    "the report of the matching events.\n"
    "\n"
    "  --computer NAME  a remote Windows computer: a host name (win1, win1:5986,\n"
    "                   https://win1.example.org:5986/wsman or http://win1:5985/wsman),\n"
    "                   read over WinRM's HTTPS listener or its HTTP listener with every\n"
    "                   message encrypted (a name alone: 5986, then 5985 when nothing\n"
    "                   listens or answers there); or a path (with a \"/\": ./Logs,\n"
    "                   ~/Logs, /mnt/c/...) to a folder of .evtx files (Application.evtx,\n"
    "                   Security.evtx, System.evtx and any other log, e.g. a copy of\n"
    "                   winevt\\Logs), one .evtx file, or a folder or file of systemd\n"
    "                   journal files (e.g. a copy of /var/log/journal). \".\", the\n"
    "                   default, is this machine's own journal as the Application,\n"
    "                   Security and System logs.\n"
    "  --format FORMAT  csv (default): a header line, then one line per object (RFC 4180;\n"
    "                   InsertionStrings joined by line feeds, Data as hexadecimal);\n"
    "                   jsonl: one JSON object per line;\n"
    "                   xml: the event XML of each event (for journal entries, or when\n"
    "                   the query names its properties, an Event element with one\n"
    "                   child per property).\n"
    "  --threads N      reads N parts of the logs at once and writes them in order; the\n"
    "                   output is the same whatever N. The default is the number of\n"
    "                   processors this process may run on.\n"
    "  --report FORMAT  the report the window writes, of every event in the order the\n"
    "                   query returns them: html, xml (ISO-8859-1), csv (UTF-8, with a\n"
    "                   byte order mark when it holds more than ASCII), rtf, or text (UTF-8).\n"
    "                   Cells are the list's texts, dates in this user's locale.\n"
    "  --columns SET    the list's Normal (default) or Full column set.\n"
    "  --table          one table row or line per event (default; XML and CSV always);\n"
    "  --blocks         one block per event, a field a line (HTML, RTF, text).\n"
    "  --indent         blocks: the fields after the first indented under it.\n"
    "  --skip-blank     blocks: fields without a value left out.\n"
    "  --output FILE    the report goes to FILE instead of standard output.\n"
    "  --user NAME      logs in to a remote computer as NAME (DOMAIN\\user or user@REALM);\n"
    "                   the password is asked for on the terminal, without echo. Without\n"
    "                   --user, the Kerberos ticket of the current user logs in.\n"
    "  --password-fd N  reads the password from file descriptor N (up to a line end)\n"
    "                   instead; never give a password as an argument.\n"
    "  --batch N        asks a remote computer for N events at a time (1 to 32000; 1000\n"
    "                   by default); a batch too large for the computer's envelope is\n"
    "                   asked for again smaller.\n"
    "  --help           shows this text.\n"
    "\n"
    "Examples:\n"
    "  corvane-query --computer ~/Logs \"Select * from Win32_NTLogEvent Where Logfile='System'\"\n"
    "  corvane-query --computer ~/Logs \"Select * from Win32_NTEventlogFile\"\n"
    "  corvane-query --computer ./Security.evtx \"Select TimeGenerated, EventCode from\n"
    "      Win32_NTLogEvent Where EventCode = 4625\"\n"
    "\n"
    "Damaged chunks and records are skipped and reported on standard error.\n"
    "Exit status: 0 success, 1 bad arguments, 2 the query was rejected, 3 the source failed\n"
    "(nothing was read), 4 the report could not be written, 5 some logs could not be read;\n"
    "the others were written (each log that failed is named on standard error).\n";

enum class Format { Csv, Jsonl, Xml };

QString ValueAsText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return {};
    case Value::Kind::Integer:
      return QString::number(value.integer());
    case Value::Kind::Text:
      return value.text();
    case Value::Kind::Bytes:
      return QString::fromLatin1(value.bytes().toHex().toUpper());
    case Value::Kind::TextArray:
      return value.textArray().join(QLatin1Char('\n'));
  }
  return {};
}

// One CSV field straight from the value, without building its text first.
void AppendCsvValue(cli::Utf8Buffer* out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return;
    case Value::Kind::Integer:
      out->AppendInteger(value.integer());
      return;
    case Value::Kind::Text:
      out->AppendCsvField(value.text());
      return;
    case Value::Kind::Bytes:
      out->AppendHex(value.bytes());
      return;
    case Value::Kind::TextArray:
      out->AppendCsvItems(value.textArray());
      return;
  }
}

void AppendJsonValue(cli::Utf8Buffer* out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out->AppendAscii("null");
      return;
    case Value::Kind::Integer:
      out->AppendInteger(value.integer());
      return;
    case Value::Kind::Text:
      out->AppendJsonString(value.text());
      return;
    case Value::Kind::Bytes:
      out->AppendChar('"');
      out->AppendHex(value.bytes());
      out->AppendChar('"');
      return;
    case Value::Kind::TextArray: {
      out->AppendChar('[');
      bool first = true;
      for (const QString& item : value.textArray()) {
        if (!first) {
          out->AppendChar(',');
        }
        first = false;
        out->AppendJsonString(item);
      }
      out->AppendChar(']');
      return;
    }
  }
}

// A property read straight from an EVTX record, in the form AppendCsvValue and AppendJsonValue
// give its Value. ASCII parts need no escape in either format.
using PartKind = evtx::TextPart::Kind;

// The bytes the texts of an event's InsertionStrings became. The message made of the same
// items repeats each of those texts, in the same order, and copies their bytes rather than
// encoding them again: neither format's encoding of a text depends on what surrounds it (a
// CSV text with a quote is quoted wherever it stands).
class RepeatedTexts {
 public:
  void Clear() {
    m_texts.clear();
    m_next = 0;
  }
  void Note(const evtx::TextPart& part, size_t at, size_t end) {
    m_texts.push_back({part.data, part.length, at, end - at});
  }
  // Writes a text part through `encode` (noting the bytes it becomes when `note`), or copies
  // the bytes it became before.
  template <typename Encode>
  void Write(cli::Utf8Buffer* out, const evtx::TextPart& part, bool note, Encode encode) {
    if (!note && Copy(out, part)) {
      return;
    }
    const size_t at = out->size();
    encode(part.Utf16());
    if (note) {
      Note(part, at, out->size());
    }
  }

 private:
  // Copies the bytes of the part when it is the next text noted.
  bool Copy(cli::Utf8Buffer* out, const evtx::TextPart& part) {
    if (m_next >= m_texts.size() || m_texts[m_next].data != part.data ||
        m_texts[m_next].length != part.length) {
      return false;
    }
    out->AppendCopy(m_texts[m_next].at, m_texts[m_next].size);
    ++m_next;
    return true;
  }

  struct Text {
    const void* data;
    quint32 length;
    size_t at;
    size_t size;
  };
  std::vector<Text> m_texts;
  size_t m_next = 0;
};

static_assert(cli::Utf8Buffer::kPieceSlack <= evtx::TextPart::kSlack);

void AppendAsciiPart(cli::Utf8Buffer* out, const evtx::TextPart& part) {
  if (part.padded) {
    out->AppendPiece(static_cast<const char*>(part.data), part.length);
  } else {
    out->AppendAscii(part.Ascii());
  }
}

void AppendCsvPart(cli::Utf8Buffer* out, const evtx::TextPart& part, bool quoted,
                   RepeatedTexts* repeated, bool note) {
  switch (part.kind) {
    case PartKind::Ascii:
      AppendAsciiPart(out, part);
      return;
    case PartKind::LineEnd:
      out->AppendAscii("\r\n");
      return;
    case PartKind::Utf16:
      repeated->Write(out, part, note, [&](QStringView text) {
        if (quoted) {
          out->AppendCsvQuoted(text);
        } else {
          out->AppendUtf16(text);
        }
      });
      return;
  }
}

void AppendCsvParts(cli::Utf8Buffer* out, std::span<const evtx::TextPart> parts,
                    RepeatedTexts* repeated, bool note) {
  bool quoted = false;
  for (size_t i = 0; i < parts.size() && !quoted; ++i) {
    quoted =
        parts[i].kind == PartKind::LineEnd ||
        (parts[i].kind == PartKind::Utf16 && cli::Utf8Buffer::CsvNeedsQuotes(parts[i].Utf16()));
  }
  if (quoted) {
    out->AppendChar('"');
  }
  for (const evtx::TextPart& part : parts) {
    AppendCsvPart(out, part, quoted, repeated, note);
  }
  if (quoted) {
    out->AppendChar('"');
  }
}

// InsertionStrings note their texts for the message.
void AppendCsvDirect(cli::Utf8Buffer* out, const evtx::DirectProperty& value,
                     RepeatedTexts* repeated) {
  using Kind = evtx::DirectProperty::Kind;
  switch (value.kind) {
    case Kind::Other:
    case Kind::Null:
      return;
    case Kind::Integer:
      out->AppendInteger(value.integer);
      return;
    case Kind::Text:
      AppendCsvParts(out, value.parts, repeated, false);
      return;
    case Kind::Bytes:
      out->AppendHex(value.bytes.data(), value.bytes.size());
      return;
    case Kind::Items: {
      if (value.itemEnds.size() == 1) {
        AppendCsvParts(out, value.parts, repeated, true);
        return;
      }
      // Joined by line feeds, so in quotes.
      out->AppendChar('"');
      quint32 from = 0;
      for (size_t i = 0; i < value.itemEnds.size(); ++i) {
        if (i > 0) {
          out->AppendChar('\n');
        }
        for (; from < value.itemEnds[i]; ++from) {
          AppendCsvPart(out, value.parts[from], true, repeated, true);
        }
      }
      out->AppendChar('"');
      return;
    }
  }
}

void AppendJsonParts(cli::Utf8Buffer* out, std::span<const evtx::TextPart> parts,
                     RepeatedTexts* repeated, bool note) {
  out->AppendChar('"');
  for (const evtx::TextPart& part : parts) {
    switch (part.kind) {
      case PartKind::Ascii:
        AppendAsciiPart(out, part);
        break;
      case PartKind::LineEnd:
        out->AppendAscii("\\r\\n");
        break;
      case PartKind::Utf16:
        repeated->Write(out, part, note, [&](QStringView text) { out->AppendJsonEscaped(text); });
        break;
    }
  }
  out->AppendChar('"');
}

void AppendJsonDirect(cli::Utf8Buffer* out, const evtx::DirectProperty& value,
                      RepeatedTexts* repeated) {
  using Kind = evtx::DirectProperty::Kind;
  switch (value.kind) {
    case Kind::Other:
    case Kind::Null:
      out->AppendAscii("null");
      return;
    case Kind::Integer:
      out->AppendInteger(value.integer);
      return;
    case Kind::Text:
      AppendJsonParts(out, value.parts, repeated, false);
      return;
    case Kind::Bytes:
      out->AppendChar('"');
      out->AppendHex(value.bytes.data(), value.bytes.size());
      out->AppendChar('"');
      return;
    case Kind::Items: {
      out->AppendChar('[');
      quint32 from = 0;
      for (size_t i = 0; i < value.itemEnds.size(); ++i) {
        if (i > 0) {
          out->AppendChar(',');
        }
        AppendJsonParts(out, value.parts.subspan(from, value.itemEnds[i] - from), repeated, true);
        from = value.itemEnds[i];
      }
      out->AppendChar(']');
      return;
    }
  }
}

// XML character data; control characters that XML 1.0 cannot carry are written as \xNN.
void AppendXmlText(QString* out, QStringView text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    switch (u) {
      case u'<':
        *out += QLatin1String("&lt;");
        break;
      case u'>':
        *out += QLatin1String("&gt;");
        break;
      case u'&':
        *out += QLatin1String("&amp;");
        break;
      default:
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') {
          *out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
          *out += c;
        }
    }
  }
}

// An event that has no event XML of its own (a journal entry): one element per property.
void AppendPropertiesXml(QString* out, const EventObject& object,
                         const std::vector<Property>& properties) {
  *out += QLatin1String("<Event>\n");
  for (Property property : properties) {
    const Value value = object.Get(property);
    if (value.isNull()) {
      continue;
    }
    const QString name = PropertyName(property);
    if (value.kind() == Value::Kind::TextArray) {
      for (const QString& item : value.textArray()) {
        *out += QLatin1String("  <") + name + QLatin1Char('>');
        AppendXmlText(out, item);
        *out += QLatin1String("</") + name + QLatin1String(">\n");
      }
      continue;
    }
    *out += QLatin1String("  <") + name + QLatin1Char('>');
    AppendXmlText(out, value.kind() == Value::Kind::Integer ? QString::number(value.integer())
                                                            : ValueAsText(value));
    *out += QLatin1String("</") + name + QLatin1String(">\n");
  }
  *out += QLatin1String("</Event>\n");
}

// A log of Win32_NTEventlogFile: its name and size as attributes, those selected.
void AppendLogXml(QString* out, const EventObject& object,
                  const std::vector<Property>& properties) {
  *out += QLatin1String("<Log");
  for (Property property : properties) {
    if (property == Property::LogfileName) {
      *out += QStringLiteral(" Name=\"%1\"").arg(object.Get(property).text().toHtmlEscaped());
    } else if (property == Property::FileSize) {
      *out += QStringLiteral(" FileSize=\"%1\"").arg(object.Get(property).integer());
    }
  }
  *out += QLatin1String(" />\n");
}

// The message on standard error; an error's help, or the query with a caret under the place
// it names, follows on lines of their own.
int Fail(int code, const QString& message) {
  std::fprintf(stderr, "corvane-query: %s\n", qPrintable(message));
  return code;
}

void ReportWarnings(const QStringList& warnings) {
  for (const QString& warning : warnings) {
    std::fprintf(stderr, "corvane-query: damaged data skipped: %s\n", qPrintable(warning));
  }
}

// Whether a log of the result could not be read while the others were: the exit status says so.
std::atomic<bool>& AnyLogSkipped() {
  static std::atomic<bool> skipped{false};
  return skipped;
}

void ReportSkippedLogs(const std::vector<SkippedLog>& logs) {
  for (const SkippedLog& log : logs) {
    AnyLogSkipped() = true;
    std::fprintf(stderr, "corvane-query: the log \"%s\" could not be read: %s\n",
                 qPrintable(log.log), qPrintable(log.error.Describe()));
  }
}

// A walk that ended well, but without some of its logs, ends with its own status.
int WithSkippedLogs(int status) {
  return status == 0 && AnyLogSkipped() ? kExitSomeLogs : status;
}

struct ReportRequest {
  ReportFormat format = ReportFormat::None;
  ColumnSet columns = NormalColumnSet();
  bool table = true;
  bool indent = false;
  bool skipBlank = false;
  QString output;  // standard output when empty
};

std::optional<ReportFormat> ReportFormatNamed(const QString& name) {
  for (ReportFormat format : {ReportFormat::Html, ReportFormat::Xml, ReportFormat::Csv,
                              ReportFormat::Rtf, ReportFormat::Text}) {
    if (name == FormatTexts(format).caption.toLower()) {
      return format;
    }
  }
  return std::nullopt;
}

// What a remote computer is reached with: the login given with --user (without one, the
// Kerberos ticket) and the certificates trusted in the window's settings. Empty for a path.
std::shared_ptr<wsman::RemoteAccess>& CommandLineRemote() {
  static std::shared_ptr<wsman::RemoteAccess> remote;
  return remote;
}

// The enumeration of a remote computer as the command line sets it: its --batch, and no
// record counts first, since nothing here shows progress.
wsman::EnumerationOptions& CommandLineEnumeration() {
  static wsman::EnumerationOptions enumeration = [] {
    wsman::EnumerationOptions options;
    options.countRecords = false;
    return options;
  }();
  return enumeration;
}

// The program's backends, with the command line's login, trust and batch for a remote computer.
SourceResolver Resolver(size_t evtxChunksPerPart = DiskBackend::kEvtxChunksPerPart) {
  SourceResolver resolver = MakeDefaultResolver(evtxChunksPerPart);
  if (CommandLineRemote()) {
    resolver.SetBackend(ComputerKind::Remote, std::make_shared<wsman::WsmanBackend>(
                                                  CommandLineRemote(), wsman::TransportOptions(),
                                                  CommandLineEnumeration()));
  }
  return resolver;
}

// The end of a walk: the error that ended it, as the exit status and its message.
int EndWith(const Error& error, const QString& queryText) {
  return Fail(error.code == ErrorCode::InvalidQuery ? kExitQuery : kExitSource,
              error.Describe(queryText));
}

// The events of a query read on a thread of their own into small event stores, handed over in
// the order they were read: the report is written while the next events are read, and memory
// holds a few batches whatever the size of the logs.
class StoreBatches {
 public:
  static constexpr quint32 kBatchEvents = 16384;
  static constexpr size_t kBatchesAhead = 2;

  explicit StoreBatches(std::unique_ptr<EventCursor> cursor)
      : m_cursor(std::move(cursor)), m_reader([this] { Read(); }) {}

  ~StoreBatches() {
    {
      const std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_cursor->Interrupt();
    m_reader.join();
  }

  // The next batch in reading order, or null once every event has been handed over.
  std::shared_ptr<EventStore> Next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_ready.empty() || m_done; });
    if (m_ready.empty()) {
      return nullptr;
    }
    std::shared_ptr<EventStore> batch = std::move(m_ready.front());
    m_ready.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return batch;
  }

  // Why the walk ended before the end of the result, once it has ended.
  std::optional<Error> error() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
  }

 private:
  void Read() {
    auto batch = std::make_shared<EventStore>(EventStore::Unindexed{});
    quint64 count = 0;
    std::optional<Error> error;
    for (;;) {
      Result<const EventObject*> next = m_cursor->Next();
      if (!next) {
        error = next.error();
        break;
      }
      if (!next.value()) {
        break;
      }
      batch->Append(*next.value());
      if ((++count & 0xFFF) == 0) {
        ReportWarnings(m_cursor->TakeWarnings());
      }
      if (batch->size() >= kBatchEvents) {
        if (!Hand(std::move(batch))) {
          return;
        }
        batch = std::make_shared<EventStore>(EventStore::Unindexed{});
      }
    }
    ReportWarnings(m_cursor->TakeWarnings());
    ReportSkippedLogs(m_cursor->TakeSkippedLogs());
    if (batch->size() > 0) {
      Hand(std::move(batch));
    }
    {
      const std::lock_guard lock(m_mutex);
      m_error = std::move(error);
      m_done = true;
    }
    m_changed.notify_all();
  }

  // Waits for room; false when the reader is to stop.
  bool Hand(std::shared_ptr<EventStore> batch) {
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_stop || m_ready.size() < kBatchesAhead; });
      if (m_stop) {
        return false;
      }
      m_ready.push_back(std::move(batch));
    }
    m_changed.notify_all();
    return true;
  }

  std::unique_ptr<EventCursor> m_cursor;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<EventStore>> m_ready;
  std::optional<Error> m_error;
  bool m_done = false;
  bool m_stop = false;
  std::thread m_reader;  // last: it starts reading at once
};

// Writes the report of every event the query returns as the window's writers write the list's
// (listed with the column set's cells, in the order read), each event as it is read.
int WriteQueryReport(const QString& computer, const QString& queryText,
                     const ReportRequest& request) {
  Result<std::unique_ptr<EventService>> service = Resolver().Connect(PlainMoniker(computer));
  if (!service) {
    return Fail(kExitSource, service.error().Describe());
  }
  StoreBatches batches(service.value()->ExecQuery(queryText));
  const ReportOptions options =
      DeriveReportOptions(request.format, request.table, !request.skipBlank, request.indent);
  EventList list;
  list.RedrawColumns(request.columns);
  const EventListReportModel model(list);
  const auto write = [&](QIODevice& device) {
    ReportSink sink(device, EncodingOf(options.format));
    ReportStream stream(model.captions(), model.messageColumn(), options, sink);
    while (std::shared_ptr<EventStore> batch = batches.Next()) {
      list.SetStore(batch);
      for (qint64 row = 0; row < list.rowCount(); ++row) {
        stream.WriteRow(model, row);
      }
    }
    list.SetStore(nullptr);
    stream.Finish();
    const Status finished = sink.Finish();
    if (std::optional<Error> error = batches.error(); finished && error) {
      return Status(std::move(*error));  // a walk that failed leaves no report file behind
    }
    return finished;
  };
  Status written;
  if (request.output.isEmpty()) {
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
      return Fail(kExitOutput,
                  QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
    }
    written = write(out);
  } else {
    written = WriteReportFile(request.output, write);
  }
  if (const std::optional<Error> error = batches.error()) {
    return EndWith(*error, queryText);
  }
  if (!written) {
    return Fail(kExitOutput, written.error().message);
  }
  return 0;
}

constexpr size_t kBlock = 256 * 1024;
constexpr size_t kChunksPerPart = 16;  // output is written in blocks that stay in the cache

// Writes objects in one format into a UTF-8 buffer: every format straight into the bytes; only
// the XML of an object without event XML of its own is built as text first.
class ObjectWriter {
 public:
  ObjectWriter(Format format, const std::vector<Property>& properties, bool allProperties,
               bool logList, cli::Utf8Buffer* out)
      : m_format(format),
        m_properties(properties),
        m_allProperties(allProperties),
        m_logList(logList),
        m_out(out),
        m_xml(*out) {
    // Each JSON object's keys, worded once: "{\"Category\":", ",\"CategoryString\":", ...
    // in one text with room after it for the buffer's block copies.
    cli::Utf8Buffer keys;
    for (size_t i = 0; i < properties.size(); ++i) {
      const size_t at = keys.size();
      keys.AppendChar(i == 0 ? '{' : ',');
      keys.AppendJsonString(PropertyName(properties[i]));
      keys.AppendChar(':');
      m_jsonKeys.push_back({at, keys.size() - at});
    }
    m_jsonKeyText.assign(keys.data(), keys.size());
    m_jsonKeyText.append(cli::Utf8Buffer::kPieceSlack, ' ');
  }

  void Header() {
    if (m_format != Format::Csv) {
      return;
    }
    for (size_t i = 0; i < m_properties.size(); ++i) {
      if (i > 0) {
        m_out->AppendChar(',');
      }
      m_out->AppendUtf16(PropertyName(m_properties[i]));
    }
    m_out->AppendAscii("\r\n");
  }

  void Write(const EventObject& object) {
    // An EVTX event gives most properties straight from its record, without Values. The
    // objects of a walk are nearly always of one type, which is looked up once.
    if (const std::type_info* type = &typeid(object); type != m_type) {
      m_type = type;
      m_evtx = dynamic_cast<const evtx::EvtxEvent*>(&object) != nullptr;
    }
    const auto* evtxEvent = m_evtx ? static_cast<const evtx::EvtxEvent*>(&object) : nullptr;
    const evtx::EvtxEvent* event = m_format != Format::Xml ? evtxEvent : nullptr;
    m_repeated.Clear();
    switch (m_format) {
      case Format::Csv:
        for (size_t i = 0; i < m_properties.size(); ++i) {
          if (i > 0) {
            m_out->AppendChar(',');
          }
          if (event) {
            if (const evtx::DirectProperty direct = event->Direct(m_properties[i]);
                direct.kind != evtx::DirectProperty::Kind::Other) {
              AppendCsvDirect(m_out, direct, &m_repeated);
              continue;
            }
          }
          AppendCsvValue(m_out, ReadProperty(object, m_properties[i], m_scratch));
        }
        m_out->AppendAscii("\r\n");
        return;
      case Format::Jsonl:
        for (size_t i = 0; i < m_properties.size(); ++i) {
          m_out->AppendPiece(m_jsonKeyText.data() + m_jsonKeys[i].at, m_jsonKeys[i].length);
          if (event) {
            if (const evtx::DirectProperty direct = event->Direct(m_properties[i]);
                direct.kind != evtx::DirectProperty::Kind::Other) {
              AppendJsonDirect(m_out, direct, &m_repeated);
              continue;
            }
          }
          AppendJsonValue(m_out, ReadProperty(object, m_properties[i], m_scratch));
        }
        m_out->AppendAscii("}\n");
        return;
      case Format::Xml:
        if (m_allProperties && evtxEvent && evtxEvent->record()) {
          m_xml.Write(*evtxEvent->record());
          return;
        }
        m_text.resize(0);
        if (m_logList) {
          AppendLogXml(&m_text, object, m_properties);
        } else {
          AppendPropertiesXml(&m_text, object, m_properties);
        }
        m_out->AppendUtf16(m_text);
        return;
    }
  }

 private:
  Format m_format;
  const std::vector<Property>& m_properties;
  bool m_allProperties;
  bool m_logList;
  cli::Utf8Buffer* m_out;
  evtx::XmlWriter<cli::Utf8Buffer> m_xml;
  static_assert(cli::Utf8Buffer::kPieceSlack <= evtx::XmlMarkup::kSlack);
  struct Key {
    size_t at;
    size_t length;
  };
  std::vector<Key> m_jsonKeys;  // in m_jsonKeyText
  std::string m_jsonKeyText;
  const std::type_info* m_type = nullptr;  // of the object written last
  bool m_evtx = false;                     // whether that type is an EVTX event
  Value m_scratch;                         // for properties an object builds on each read
  RepeatedTexts m_repeated;
  QString m_text;
};

void WriteOut(const cli::Utf8Buffer& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// One thread: the cursor's objects written in blocks as they come.
int WriteAll(EventCursor& cursor, ObjectWriter& writer, cli::Utf8Buffer& bytes,
             const QString& queryText) {
  quint64 count = 0;
  for (;;) {
    Result<const EventObject*> next = cursor.Next();
    if (!next) {
      WriteOut(bytes);
      ReportWarnings(cursor.TakeWarnings());
      ReportSkippedLogs(cursor.TakeSkippedLogs());
      return EndWith(next.error(), queryText);
    }
    const EventObject* object = next.value();
    if (!object) {
      break;
    }
    writer.Write(*object);
    if (bytes.size() >= kBlock) {
      WriteOut(bytes);
      bytes.clear();
    }
    if ((++count & 0xFFF) == 0) {
      ReportWarnings(cursor.TakeWarnings());
    }
  }
  WriteOut(bytes);
  bytes.clear();
  ReportWarnings(cursor.TakeWarnings());
  ReportSkippedLogs(cursor.TakeSkippedLogs());
  return 0;
}

// Several threads: each takes the next part and writes it into blocks; the main thread writes
// the blocks part after part, the part in front as its blocks come, so the output is the one
// thread's. A thread starts a part only while it is among the next `threads` to be written:
// memory holds a few parts' output whatever the size of the logs.
class PartsWriter {
 public:
  PartsWriter(std::vector<std::unique_ptr<EventCursor>> parts, int threads, Format format,
              const std::vector<Property>& properties, bool allProperties, bool logList)
      : m_parts(std::move(parts)),
        m_outputs(m_parts.size()),
        m_threads(size_t(threads)),
        m_format(format),
        m_properties(properties),
        m_allProperties(allProperties),
        m_logList(logList) {}

  int Run(cli::Utf8Buffer& header, const QString& queryText) {
    WriteOut(header);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < std::min(m_threads, m_parts.size()); ++t) {
      workers.emplace_back([this] { Work(); });
    }
    int status = 0;
    for (size_t part = 0; part < m_parts.size() && status == 0; ++part) {
      status = WritePart(part, queryText);
    }
    {
      const std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : workers) {
      worker.join();
    }
    return status;
  }

 private:
  struct PartOutput {
    std::deque<cli::Utf8Buffer> blocks;
    bool done = false;
    std::optional<Error> error;
    QStringList warnings;
    std::vector<SkippedLog> skippedLogs;
  };

  // Writes the part's blocks as they come, then its warnings; an error ends the whole walk.
  int WritePart(size_t part, const QString& queryText) {
    PartOutput& output = m_outputs[part];
    for (;;) {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return !output.blocks.empty() || output.done; });
      if (output.blocks.empty()) {
        break;
      }
      cli::Utf8Buffer block = std::move(output.blocks.front());
      output.blocks.pop_front();
      lock.unlock();
      WriteOut(block);
      block.clear();
      lock.lock();
      m_free.push_back(std::move(block));
    }
    ReportWarnings(output.warnings);
    ReportSkippedLogs(output.skippedLogs);
    {
      const std::lock_guard lock(m_mutex);
      m_written = part + 1;
    }
    m_changed.notify_all();
    return output.error ? EndWith(*output.error, queryText) : 0;
  }

  cli::Utf8Buffer TakeBuffer() {
    const std::lock_guard lock(m_mutex);
    if (m_free.empty()) {
      return {};
    }
    cli::Utf8Buffer buffer = std::move(m_free.back());
    m_free.pop_back();
    return buffer;
  }

  void Hand(size_t part, cli::Utf8Buffer* block) {
    {
      const std::lock_guard lock(m_mutex);
      m_outputs[part].blocks.push_back(std::move(*block));
    }
    m_changed.notify_all();
    *block = TakeBuffer();
  }

  void Work() {
    EventCursor* before = nullptr;  // the part this thread read last
    for (;;) {
      size_t part = 0;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stop || m_next < m_written + m_threads; });
        if (m_stop || m_next >= m_parts.size()) {
          return;
        }
        part = m_next++;
      }
      EventCursor& cursor = *m_parts[part];
      if (before) {
        before->HandOn(cursor);
      }
      before = &cursor;
      cli::Utf8Buffer block = TakeBuffer();
      ObjectWriter writer(m_format, m_properties, m_allProperties, m_logList, &block);
      std::optional<Error> error;
      for (;;) {
        Result<const EventObject*> next = cursor.Next();
        if (!next) {
          error = next.error();
          break;
        }
        if (!next.value()) {
          break;
        }
        writer.Write(*next.value());
        if (block.size() >= kBlock) {
          Hand(part, &block);
        }
      }
      const QStringList warnings = cursor.TakeWarnings();
      std::vector<SkippedLog> skippedLogs = cursor.TakeSkippedLogs();
      {
        const std::lock_guard lock(m_mutex);
        PartOutput& output = m_outputs[part];
        if (block.size() > 0) {
          output.blocks.push_back(std::move(block));
        }
        output.error = std::move(error);
        output.warnings = warnings;
        output.skippedLogs = std::move(skippedLogs);
        output.done = true;
      }
      m_changed.notify_all();
    }
  }

  std::vector<std::unique_ptr<EventCursor>> m_parts;
  std::vector<PartOutput> m_outputs;
  size_t m_threads;
  Format m_format;
  const std::vector<Property>& m_properties;
  bool m_allProperties;
  bool m_logList;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_next = 0;     // the next part a thread takes
  size_t m_written = 0;  // the parts written so far
  bool m_stop = false;
  std::vector<cli::Utf8Buffer> m_free;  // written blocks, for reuse
};

// The processors this process may run on.
int AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1, QThread::idealThreadCount());
}

}  // namespace

int main(int argc, char** argv) {
  // No QCoreApplication: nothing here needs an event loop or the application's settings, and
  // its set-up is a good part of a short run's start-up.
  QStringList args;
  for (int i = 1; i < argc; ++i) {
    args.append(QString::fromLocal8Bit(argv[i]));
  }
  QString computer;
  bool computerGiven = false;
  Format format = Format::Csv;
  bool formatGiven = false;
  std::optional<ReportRequest> report;
  QStringList reportOnly;  // options given that mean something for a report alone
  int threads = 0;
  QString user;
  int passwordFd = -1;
  QString queryText;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == u"--help" || arg == u"-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == u"--table" || arg == u"--blocks" || arg == u"--indent" || arg == u"--skip-blank") {
      reportOnly.append(arg);
      continue;
    }
    if (arg == u"--computer" || arg == u"--format" || arg == u"--threads" || arg == u"--report" ||
        arg == u"--columns" || arg == u"--output" || arg == u"--user" || arg == u"--password-fd" ||
        arg == u"--batch") {
      if (i + 1 >= args.size()) {
        return Fail(1, QStringLiteral("%1 needs a value (see --help)").arg(arg));
      }
      const QString value = args[++i];
      if (arg == u"--report") {
        const std::optional<ReportFormat> reportFormat = ReportFormatNamed(value);
        if (!reportFormat) {
          return Fail(1, QStringLiteral("unknown report format \"%1\": use html, xml, csv, rtf "
                                        "or text")
                             .arg(value));
        }
        report.emplace().format = *reportFormat;
        continue;
      }
      if (arg == u"--columns" || arg == u"--output") {
        reportOnly.append(arg);
        reportOnly.append(value);
        continue;
      }
      if (arg == u"--user") {
        user = value;
        continue;
      }
      if (arg == u"--batch") {
        bool number = false;
        const int batch = value.toInt(&number);
        if (!number || batch < 1 || batch > wsman::EnumerationOptions::kMostElements) {
          return Fail(1, QStringLiteral("--batch takes a number of events from 1 to %1, not \"%2\"")
                             .arg(wsman::EnumerationOptions::kMostElements)
                             .arg(value));
        }
        CommandLineEnumeration().maxElements = batch;
        continue;
      }
      if (arg == u"--password-fd") {
        bool number = false;
        passwordFd = value.toInt(&number);
        if (!number || passwordFd < 0) {
          return Fail(1, QStringLiteral("--password-fd takes a file descriptor number, not \"%1\"")
                             .arg(value));
        }
        continue;
      }
      formatGiven = formatGiven || arg == u"--format";
      if (arg == u"--computer") {
        computer = value;
        computerGiven = true;
      } else if (arg == u"--threads") {
        bool number = false;
        threads = value.toInt(&number);
        if (!number || threads < 1 || threads > 256) {
          return Fail(
              1, QStringLiteral("--threads takes a number from 1 to 256, not \"%1\"").arg(value));
        }
      } else if (value == u"csv") {
        format = Format::Csv;
      } else if (value == u"jsonl") {
        format = Format::Jsonl;
      } else if (value == u"xml") {
        format = Format::Xml;
      } else {
        return Fail(1, QStringLiteral("unknown format \"%1\": use csv, jsonl or xml").arg(value));
      }
    } else if (arg.startsWith(u"--")) {
      return Fail(1, QStringLiteral("unknown option \"%1\" (see --help)").arg(arg));
    } else if (queryText.isEmpty()) {
      queryText = arg;
    } else {
      return Fail(1, QStringLiteral("give the query as one argument, in quotes"));
    }
  }
  if (queryText.isEmpty()) {
    return Fail(1, QStringLiteral("no query given (see --help)"));
  }
  if (report && formatGiven) {
    return Fail(1, QStringLiteral("give either --format or --report"));
  }
  for (qsizetype i = 0; i < reportOnly.size(); ++i) {
    const QString& option = reportOnly[i];
    if (!report) {
      return Fail(1, QStringLiteral("%1 goes with --report (see --help)").arg(option));
    }
    if (option == u"--table" || option == u"--blocks") {
      report->table = option == u"--table";
    } else if (option == u"--indent") {
      report->indent = true;
    } else if (option == u"--skip-blank") {
      report->skipBlank = true;
    } else if (option == u"--output") {
      report->output = reportOnly[++i];
    } else if (const QString& set = reportOnly[++i]; set == u"normal" || set == u"full") {
      report->columns = set == u"normal" ? NormalColumnSet() : FullColumnSet();
    } else {
      return Fail(1, QStringLiteral("unknown column set \"%1\": use normal or full").arg(set));
    }
  }
  if (!computerGiven) {
    computer = QStringLiteral(".");
  }
  const bool remote = ClassifyComputer(computer) == ComputerKind::Remote;
  if (!user.isEmpty() && !remote) {
    return Fail(
        1, QStringLiteral("--user goes with a remote computer; \"%1\" is a path").arg(computer));
  }
  if (passwordFd >= 0 && user.isEmpty()) {
    return Fail(1, QStringLiteral("--password-fd goes with --user"));
  }
  if (remote) {
    CommandLineRemote() = std::make_shared<wsman::RemoteAccess>();
    LoadRemoteAccess(SettingsStore(), *CommandLineRemote());
  }
  if (!user.isEmpty()) {
    Result<wsman::Secret> password =
        passwordFd >= 0 ? cli::ReadPasswordFromFd(passwordFd)
                        : cli::ReadPasswordFromTerminal(
                              QStringLiteral("Password of %1 on %2: ").arg(user, computer));
    if (!password) {
      return Fail(1, password.error().Describe());
    }
    CommandLineRemote()->SetLogin(computer, wsman::Login{user, std::move(password.value())});
  }
  if (threads == 0) {
    threads = AvailableProcessors();
  }

  // Parsed here too, so that a rejected query fails before any file is opened and the CSV
  // header names the columns of the class even when nothing matches.
  Result<wql::Query> parsed = wql::Query::Parse(queryText);
  if (!parsed) {
    return Fail(kExitQuery, parsed.error().Describe(queryText));
  }
  const bool logList = parsed.value().eventClass() == EventClass::NTEventlogFile;
  if (report) {
    if (logList) {
      return Fail(1, QStringLiteral("a report lists events: query Win32_NTLogEvent"));
    }
    return WithSkippedLogs(WriteQueryReport(computer, queryText, *report));
  }
  const bool allProperties = parsed.value().selectsAll();
  const std::vector<Property> properties = parsed.value().selectedProperties();

  // Parts of a megabyte of log: each part's output is held until the parts before it are
  // written, so small parts keep memory small; a part costs little more than its query's parse.
  Result<std::unique_ptr<EventService>> service =
      Resolver(kChunksPerPart).Connect(PlainMoniker(computer));
  if (!service) {
    return Fail(kExitSource, service.error().Describe());
  }
  cli::Utf8Buffer bytes;
  ObjectWriter writer(format, properties, allProperties, logList, &bytes);
  writer.Header();
  if (threads > 1) {
    std::vector<std::unique_ptr<EventCursor>> parts = service.value()->ExecQueryParts(queryText);
    if (parts.size() > 1) {
      PartsWriter partsWriter(std::move(parts), threads, format, properties, allProperties,
                              logList);
      const int status = partsWriter.Run(bytes, queryText);
      std::fflush(stdout);
      return WithSkippedLogs(status);
    }
    return WithSkippedLogs(WriteAll(*parts.front(), writer, bytes, queryText));
  }
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(queryText);
  return WithSkippedLogs(WriteAll(*cursor, writer, bytes, queryText));
}
