// The five report writers over a report model.
#include "reports/reportwriter.h"

#include <QBuffer>

namespace corvane {
namespace {

constexpr std::string_view kCrLf = "\r\n";

bool Contains(const QString& text, std::initializer_list<char16_t> units) {
  for (const QChar c : text) {
    for (const char16_t u : units) {
      if (c.unicode() == u) {
        return true;
      }
    }
  }
  return false;
}

// Each CRLF, then each lone LF, then each lone CR as one space.
void FlattenLineEnds(QString& text) {
  if (!Contains(text, {u'\r', u'\n'})) {
    return;
  }
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(u'\n', u' ');
  text.replace(u'\r', u' ');
}

// "12", "-3", "+4.5", "-.5": what a spreadsheet reads as a number, not as a formula.
bool IsPlainNumber(QStringView text) {
  qsizetype i = 0;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    ++i;
  }
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    if (u >= u'0' && u <= u'9') {
      digits = true;
    } else if (u == u'.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

bool StartsAsFormula(const QString& text) {
  if (text.isEmpty()) {
    return false;
  }
  switch (text.front().unicode()) {
    case u'=':
    case u'@':
    case u'\t':
    case u'\r':
      return true;
    case u'+':
    case u'-':
      return text != u"-" && !IsPlainNumber(text);
    default:
      return false;
  }
}

// Element names are the captions with their spaces as underscores.
QString ElementName(const QString& caption) {
  QString name = caption;
  name.replace(u' ', u'_');
  return name;
}

class Writer {
 public:
  Writer(const ReportModel& model, const ReportOptions& options, ReportSink& sink)
      : m_model(model), m_options(options), m_sink(sink), m_captions(model.captions()) {
    if (options.format == ReportFormat::Xml) {
      for (const QString& caption : m_captions) {
        m_elementNames.append(ElementName(caption));
      }
    }
  }

  void Run(bool reportAllEvents) {
    if (m_options.format == ReportFormat::None || m_model.rowCount() == 0) {
      return;
    }
    WriteDocumentHead();
    const qint64 rows = m_model.rowCount();
    const int columns = int(m_captions.size());
    for (qint64 row = 0; row < rows; ++row) {
      if (!reportAllEvents && !m_model.IsSelected(row)) {
        continue;
      }
      WriteEventHead();
      for (int column = 0; column < columns; ++column) {
        const QString value = ReportFieldValue(m_model, row, column);
        if (m_options.skipBlankFields && value.isEmpty()) {
          continue;
        }
        WriteField(column, value);
      }
      WriteEventTail();
    }
    WriteDocumentTail();
  }

 private:
  void Put(const char* ascii) { m_sink.AppendAscii(ascii); }
  void Put(std::string_view ascii) { m_sink.AppendAscii(ascii); }
  void Put(const QString& text) { m_sink.Append(text); }

  void WriteDocumentHead();
  void WriteEventHead();
  void WriteField(int column, const QString& value);
  void WriteEventTail();
  void WriteDocumentTail();

  const ReportModel& m_model;
  const ReportOptions& m_options;
  ReportSink& m_sink;
  const QStringList m_captions;
  QStringList m_elementNames;
};

void Writer::WriteDocumentHead() {
  switch (m_options.format) {
    case ReportFormat::Html:
      Put("<html>\r\n<head>\r\n<title>Event Report</title>\r\n<style type=\"text/css\">\r\n"
          "<!--\r\n"
          "a:link { TEXT-DECORATION: none; }\r\n"
          "a:visited { TEXT-DECORATION: none; }\r\n"
          "a:hover { TEXT-DECORATION: underline; }\r\n"
          "body\r\n{\r\nFONT-SIZE: 11px; FONT-FAMILY: Verdana, Arial, Helvetica, sans-serif\r\n}\r\n"
          "tr\r\n{\r\nFONT-SIZE: 11px; FONT-FAMILY: Verdana, Arial, Helvetica, sans-serif\r\n}\r\n"
          "//-->\r\n</style>\r\n</head>\r\n<body>\r\n");
      if (m_options.tableLayout) {
        Put("<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\" bordercolor=\"#EAEAEA\">\r\n"
            "<tr>\r\n");
        for (const QString& caption : m_captions) {
          Put("<td><b>");
          Put(caption);
          Put("</b></td>\r\n");
        }
        Put("</tr>");
      }
      return;
    case ReportFormat::Xml:
      Put("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<event_report>\r\n");
      return;
    case ReportFormat::Csv:
      for (qsizetype c = 0; c < m_captions.size(); ++c) {
        if (c > 0) {
          Put(",");
        }
        Put(QuoteCsv(m_captions[c]));
      }
      Put(kCrLf);
      return;
    case ReportFormat::Rtf:
      Put("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\deflang1033 ");
      return;
    case ReportFormat::Text:
    case ReportFormat::None:
      return;
  }
}

void Writer::WriteEventHead() {
  if (m_options.format == ReportFormat::Html && m_options.tableLayout) {
    Put("<tr>\r\n");
  } else if (m_options.format == ReportFormat::Xml) {
    Put("<event_document>\r\n");
  }
}

void Writer::WriteField(int column, const QString& value) {
  const QString& caption = m_captions[column];
  switch (m_options.format) {
    case ReportFormat::Html:
      if (m_options.tableLayout) {
        if (value.isEmpty()) {
          Put("<td>&nbsp;</td>\r\n");
        } else {
          Put("<td>");
          Put(EscapeHtml(value));
          Put("</td>\r\n");
        }
      } else if (column == 0) {
        Put("<b>");
        Put(caption);
        Put(": ");
        Put(EscapeHtml(value));
        Put("</b><br>");
      } else {
        if (m_options.indent) {
          Put("&nbsp;&nbsp;&nbsp;");
        }
        Put(caption);
        Put(": ");
        Put(EscapeHtml(value));
        Put("<br>\r\n");
      }
      return;
    case ReportFormat::Xml:
      Put("   <");
      Put(m_elementNames[column]);
      Put(">");
      Put(EscapeXml(value));
      Put("</");
      Put(m_elementNames[column]);
      Put(">\r\n");
      return;
    case ReportFormat::Csv:
      Put(QuoteCsv(value));
      if (column + 1 != m_captions.size()) {
        Put(",");
      }
      return;
    case ReportFormat::Rtf:
      if (column == 0) {
        Put("\\pard\\par\\pard {\\b ");
        Put(caption);
        Put(": ");
        Put(EscapeRtf(value));
        Put("}\r\n\\par\\pard\\par \r\n");
      } else {
        Put(m_options.indent ? "\\pard\\li420 " : "\\pard ");
        Put(caption);
        Put(": ");
        Put(EscapeRtf(value));
        Put("\\par \r\n");
      }
      return;
    case ReportFormat::Text:
      if (m_options.tableLayout) {
        Put(FlattenText(value));
        Put("\t");
      } else {
        if (column > 0 && m_options.indent) {
          Put("\t");
        }
        Put(caption);
        Put(": ");
        Put(TrimTrailingLineEnds(value));
        Put(kCrLf);
      }
      return;
    case ReportFormat::None:
      return;
  }
}

void Writer::WriteEventTail() {
  switch (m_options.format) {
    case ReportFormat::Html:
      Put(m_options.tableLayout ? "</tr>\r\n" : "<br>\r\n");
      return;
    case ReportFormat::Xml:
      Put("</event_document>\r\n");
      return;
    case ReportFormat::Csv:
    case ReportFormat::Text:
      Put(kCrLf);
      return;
    case ReportFormat::Rtf:
    case ReportFormat::None:
      return;
  }
}

void Writer::WriteDocumentTail() {
  switch (m_options.format) {
    case ReportFormat::Html:
      Put(m_options.tableLayout ? "</table>\r\n</body>\r\n" : "</body>\r\n");
      return;
    case ReportFormat::Xml:
      Put("</event_report>");
      return;
    case ReportFormat::Rtf:
      Put("}");
      return;
    case ReportFormat::Csv:
    case ReportFormat::Text:
    case ReportFormat::None:
      return;
  }
}

}  // namespace

ReportEncoding EncodingOf(ReportFormat format) {
  switch (format) {
    case ReportFormat::Html: return ReportEncoding::Html;
    case ReportFormat::Xml: return ReportEncoding::Xml;
    case ReportFormat::Rtf: return ReportEncoding::Rtf;
    case ReportFormat::Csv: return ReportEncoding::Utf8MarkedWhenNotAscii;
    case ReportFormat::Text:
    case ReportFormat::None: return ReportEncoding::Utf8;
  }
  return ReportEncoding::Utf8;
}

void WriteReport(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
                 ReportSink& sink) {
  Writer(model, options, sink).Run(reportAllEvents);
}

Status WriteReport(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
                   QIODevice& device) {
  ReportSink sink(device, EncodingOf(options.format));
  WriteReport(model, options, reportAllEvents, sink);
  return sink.Finish();
}

QByteArray BuildReport(const ReportModel& model, const ReportOptions& options,
                       bool reportAllEvents) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadWrite);
  (void)WriteReport(model, options, reportAllEvents, buffer);  // memory does not fail
  return bytes;
}

bool ReportIsEmpty(const ReportModel& model, const ReportOptions& options, bool reportAllEvents) {
  if (options.format == ReportFormat::None || model.rowCount() == 0) {
    return true;
  }
  if (options.format != ReportFormat::Text || reportAllEvents) {
    return false;  // the other formats have a head; every row in scope writes a line end
  }
  for (qint64 row = 0; row < model.rowCount(); ++row) {
    if (model.IsSelected(row)) {
      return false;
    }
  }
  return true;
}

QString ReportFieldValue(const ReportModel& model, qint64 row, int column) {
  if (column == model.messageColumn()) {
    return model.RowMessage(row);
  }
  return model.Cell(row, column);
}

QString EscapeXml(const QString& text) {
  if (!Contains(text, {u'&', u'<', u'>'})) {
    return text;
  }
  QString out = text;
  out.replace(u'&', QLatin1String("&amp;"));
  out.replace(u'<', QLatin1String("&lt;"));
  out.replace(u'>', QLatin1String("&gt;"));
  return out;
}

QString EscapeHtml(const QString& text) {
  QString out = EscapeXml(text);
  if (out.contains(QLatin1String("\r\n"))) {
    out.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    for (int i = 0; i < 5 && out.size() > 4 && out.endsWith(QLatin1String("<br>")); ++i) {
      out.chop(4);
    }
  }
  return out;
}

QString QuoteCsv(const QString& text) {
  QString out = StartsAsFormula(text) ? u'\'' + text : text;
  if (Contains(out, {u',', u'"'})) {
    out.replace(u'"', QLatin1String("\"\""));
    out = u'"' + out + u'"';
  }
  FlattenLineEnds(out);
  return out;
}

QString EscapeRtf(const QString& text) {
  if (!Contains(text, {u'\\', u'{', u'}', u'\r'})) {
    return text;
  }
  QString out = text;
  out.replace(u'\\', QLatin1String("\\\\"));
  out.replace(u'{', QLatin1String("\\{"));
  out.replace(u'}', QLatin1String("\\}"));
  out.replace(QLatin1String("\r\n"), QLatin1String("\\par "));
  return out;
}

QString FlattenText(const QString& text) {
  QString out = text;
  if (out.contains(QLatin1String("\r\n"))) {
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
  }
  qsizetype begin = 0, end = out.size();
  while (begin < end && out[begin] == u' ') {
    ++begin;
  }
  while (end > begin && out[end - 1] == u' ') {
    --end;
  }
  return begin == 0 && end == out.size() ? out : out.sliced(begin, end - begin);
}

QString TrimTrailingLineEnds(const QString& text) {
  qsizetype size = text.size();
  for (int i = 0; i < 5 && QStringView(text).first(size).endsWith(u"\r\n"); ++i) {
    size -= 2;
  }
  return size == text.size() ? text : text.first(size);
}

}  // namespace corvane
