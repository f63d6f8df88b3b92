// corvane-query: prints the events a WQL query selects from a folder of Windows logs or one
// .evtx file, as CSV, JSON lines or event XML. Scriptable, and what the cross-checks drive.
#include "cli/utf8buffer.h"
#include "events/source/backends.h"
#include "events/source/eventsource.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxxml.h"
#include "events/source/evtx/evtxxmlwriter.h"
#include "events/source/property.h"
#include "events/source/wql/query.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

using namespace corvane;

namespace {

constexpr int kExitQuery = 2;
constexpr int kExitSource = 3;

const char kHelp[] =
    "Usage: corvane-query [--computer COMPUTER] [--format csv|jsonl|xml] \"WQL text\"\n"
    "\n"
    "Runs a WQL query over the Windows event logs of a computer and prints every matching\n"
    "object with the properties the query selects: all of them for \"Select *\", or those\n"
    "named (\"Select TimeGenerated, EventCode, Message from ...\") in that order.\n"
    "\n"
    "  --computer PATH  a folder of .evtx files (Application.evtx, Security.evtx,\n"
    "                   System.evtx and any other log, e.g. a copy of winevt\\Logs), one\n"
    "                   .evtx file, or a folder or file of systemd journal files (e.g. a\n"
    "                   copy of /var/log/journal). \".\", the default, is this machine's\n"
    "                   own journal as the Application, Security and System logs.\n"
    "  --format FORMAT  csv (default): a header line, then one line per object (RFC 4180;\n"
    "                   InsertionStrings joined by line feeds, Data as hexadecimal);\n"
    "                   jsonl: one JSON object per line;\n"
    "                   xml: the event XML of each event (for journal entries, or when\n"
    "                   the query names its properties, an Event element with one\n"
    "                   child per property).\n"
    "  --help           shows this text.\n"
    "\n"
    "Examples:\n"
    "  corvane-query --computer ~/Logs \"Select * from Win32_NTLogEvent Where Logfile='System'\"\n"
    "  corvane-query --computer ~/Logs \"Select * from Win32_NTEventlogFile\"\n"
    "  corvane-query --computer Security.evtx \"Select TimeGenerated, EventCode from\n"
    "      Win32_NTLogEvent Where EventCode = 4625\"\n"
    "\n"
    "Damaged chunks and records are skipped and reported on standard error.\n"
    "Exit status: 0 success, 1 bad arguments, 2 the query was rejected, 3 the source failed.\n";

enum class Format { Csv, Jsonl, Xml };

// Collects output as UTF-8 and writes it in blocks small enough to stay in the processor's
// cache. Every format is written into the bytes directly; only the XML of an object without
// event XML of its own is built as text first.
class Output {
 public:
  ~Output() { Flush(); }
  cli::Utf8Buffer& bytes() { return m_bytes; }
  QString& text() { return m_text; }
  // Called after each object: writes a block once enough has gathered.
  void EndObject() {
    TakeText();
    if (m_bytes.size() >= kBlock) {
      Flush();
    }
  }
  void Flush() {
    TakeText();
    std::fwrite(m_bytes.data(), 1, m_bytes.size(), stdout);
    m_bytes.clear();
  }

 private:
  void TakeText() {
    if (!m_text.isEmpty()) {
      m_bytes.AppendUtf16(m_text);
      m_text.resize(0);
    }
  }

  static constexpr size_t kBlock = 256 * 1024;
  cli::Utf8Buffer m_bytes;
  QString m_text;
};

QString ValueAsText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return {};
    case Value::Kind::Integer: return QString::number(value.integer());
    case Value::Kind::Text: return value.text();
    case Value::Kind::Bytes: return QString::fromLatin1(value.bytes().toHex().toUpper());
    case Value::Kind::TextArray: return value.textArray().join(QLatin1Char('\n'));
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

// XML character data; control characters that XML 1.0 cannot carry are written as \xNN.
void AppendXmlText(QString* out, QStringView text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    switch (u) {
      case u'<': *out += QLatin1String("&lt;"); break;
      case u'>': *out += QLatin1String("&gt;"); break;
      case u'&': *out += QLatin1String("&amp;"); break;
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

void ReportWarnings(EventCursor& cursor) {
  for (const QString& warning : cursor.TakeWarnings()) {
    std::fprintf(stderr, "corvane-query: damaged data skipped: %s\n", qPrintable(warning));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  QString computer;
  bool computerGiven = false;
  Format format = Format::Csv;
  QString queryText;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == u"--help" || arg == u"-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == u"--computer" || arg == u"--format") {
      if (i + 1 >= args.size()) {
        return Fail(1, QStringLiteral("%1 needs a value (see --help)").arg(arg));
      }
      const QString value = args[++i];
      if (arg == u"--computer") {
        computer = value;
        computerGiven = true;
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
  if (!computerGiven) {
    computer = QStringLiteral(".");
  }
  if (ClassifyComputer(computer) == ComputerKind::Remote) {
    // A bare name would be a remote computer; on the command line a folder is meant more often.
    computer = QStringLiteral("./") + computer;
  }

  // Parsed here too, so that a rejected query fails before any file is opened and the CSV
  // header names the columns of the class even when nothing matches.
  Result<wql::Query> parsed = wql::Query::Parse(queryText);
  if (!parsed) {
    return Fail(kExitQuery, parsed.error().Describe(queryText));
  }
  const bool logList = parsed.value().eventClass() == EventClass::NTEventlogFile;
  const bool allProperties = parsed.value().selectsAll();

  Result<std::unique_ptr<EventService>> service =
      MakeDefaultResolver().Connect(PlainMoniker(computer));
  if (!service) {
    return Fail(kExitSource, service.error().Describe());
  }
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(queryText);

  Output output;
  QString& out = output.text();
  cli::Utf8Buffer& bytes = output.bytes();
  const std::vector<Property> properties = parsed.value().selectedProperties();
  // Each JSON object's keys, written once: "{\"Category\":", ",\"CategoryString\":", ...
  std::vector<std::string> jsonKeys;
  for (size_t i = 0; i < properties.size(); ++i) {
    cli::Utf8Buffer key;
    key.AppendChar(i == 0 ? '{' : ',');
    key.AppendJsonString(PropertyName(properties[i]));
    key.AppendChar(':');
    jsonKeys.emplace_back(key.data(), key.size());
  }
  evtx::XmlWriter<cli::Utf8Buffer> xml(bytes);
  if (format == Format::Csv) {
    for (size_t i = 0; i < properties.size(); ++i) {
      if (i > 0) {
        bytes.AppendChar(',');
      }
      bytes.AppendUtf16(PropertyName(properties[i]));
    }
    bytes.AppendAscii("\r\n");
  }
  quint64 count = 0;
  Value scratch;  // for properties an object builds on each read
  for (;;) {
    Result<const EventObject*> next = cursor->Next();
    if (!next) {
      output.Flush();
      ReportWarnings(*cursor);
      const Error& error = next.error();
      return Fail(error.code == ErrorCode::InvalidQuery ? kExitQuery : kExitSource,
                  error.Describe(queryText));
    }
    const EventObject* object = next.value();
    if (!object) {
      break;
    }
    switch (format) {
      case Format::Csv:
        for (size_t i = 0; i < properties.size(); ++i) {
          if (i > 0) {
            bytes.AppendChar(',');
          }
          AppendCsvValue(&bytes, ReadProperty(*object, properties[i], scratch));
        }
        bytes.AppendAscii("\r\n");
        break;
      case Format::Jsonl:
        for (size_t i = 0; i < properties.size(); ++i) {
          bytes.AppendAscii(jsonKeys[i]);
          AppendJsonValue(&bytes, ReadProperty(*object, properties[i], scratch));
        }
        bytes.AppendAscii("}\n");
        break;
      case Format::Xml:
        if (const auto* event = dynamic_cast<const evtx::EvtxEvent*>(object);
            allProperties && event && event->record()) {
          xml.Write(*event->record());
        } else if (!logList) {
          AppendPropertiesXml(&out, *object, properties);
        } else {
          AppendLogXml(&out, *object, properties);
        }
        break;
    }
    output.EndObject();
    if ((++count & 0xFFF) == 0) {
      ReportWarnings(*cursor);
    }
  }
  output.Flush();
  ReportWarnings(*cursor);
  return 0;
}
