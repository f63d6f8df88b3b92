// The five report writers over a report model.
#include "reports/reportwriter.h"

#include <QBuffer>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {
namespace {

// Turns the rows of a report model into HTML, XML, CSV, RTF or plain text. ReportStream forwards
// to its Writer, which puts the document head out once before the first row, fetches each value
// into one reused buffer and passes it through the format's escape into the sink, and writes the
// tail only if a head went out. The escapes are templates over their output, so the functions that
// return a QString run the same code as the writers. The sink must be finished after the stream,
// as the last bytes may still sit in its buffer; the device overload of WriteReport does this
// itself.
constexpr std::string_view kCrLf = "\r\n";

// The escapes write to an output with Append (text) and AppendAscii (the format's own marks):
// the sink, or a text for the functions that return one. Each is one pass that hands on the
// runs between the characters it replaces, so a value with nothing to escape costs one scan.
struct TextOut {
  QString text;
  void Append(QStringView piece) { text += piece; }
  void AppendAscii(std::string_view ascii) {
    text += QLatin1StringView(ascii.data(), qsizetype(ascii.size()));
  }
};

// An escape's output as a text.
template <void (*Write)(TextOut&, QStringView)>
QString AsText(QStringView text) {
  // The escape is a template argument, so it has to be named in its TextOut instantiation, as in
  // AsText<WriteXmlEscaped<TextOut>>.
  TextOut out;
  Write(out, text);
  return out.text;
}

// Copies a text with replacements without touching the unchanged parts. Calls to Replace must come
// in rising order and not overlap, and Finish must follow, or the text after the last mark is
// lost. For "a<b", Replace(1, 1, "&lt;") hands on "a" and the mark and sets m_runStart to 2;
// Finish(3) then hands on "b". It holds a reference and a view, so the output and the text must
// outlive it.
template <typename Out>
class RunWriter {
 public:
  RunWriter(Out& out, QStringView text) : m_out(out), m_text(text) {}
  // Hands on the text up to `at` and puts `mark` in place of `skip` characters there.
  void Replace(qsizetype at, qsizetype skip, std::string_view mark) {
    if (at > m_runStart) m_out.Append(m_text.sliced(m_runStart, at - m_runStart));
    m_out.AppendAscii(mark);
    m_runStart = at + skip;
  }
  // `end` may lie before the end of the text: WriteHtmlEscaped leaves out trailing line ends this
  // way.
  void Finish(qsizetype end) {
    if (end > m_runStart) m_out.Append(m_text.sliced(m_runStart, end - m_runStart));
  }

 private:
  Out& m_out;
  QStringView m_text;
  qsizetype m_runStart = 0;
};

// The first place at or after `from`, before `end`, that holds one of the four units, or `end`:
// the escapes step over plain runs eight units at a time, as most values have nothing to escape.
qsizetype FindAnyOf(QStringView text, qsizetype from, qsizetype end, char16_t a, char16_t b,
                    char16_t c, char16_t d) {
  const char16_t* p = text.utf16();
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(short(a)), vb = _mm_set1_epi16(short(b));
  const __m128i vc = _mm_set1_epi16(short(c)), vd = _mm_set1_epi16(short(d));
  // A block is read only while eight whole units remain before `end`, so the load stays inside the
  // text; it is the unaligned load because `from` can be any position.
  for (; end - from >= 8; from += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)),
                                     _mm_or_si128(_mm_cmpeq_epi16(v, vc), _mm_cmpeq_epi16(v, vd)));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
      // The mask has two bits per UTF-16 unit, so the lowest set bit is halved: a first hit in
      // unit 3 sets bits 6 and 7, and 6 / 2 gives 3.
      return from + __builtin_ctz(unsigned(mask)) / 2;
    }
  }
#endif
  // Takes the last units, up to seven after the block loop, or the whole range where SSE2 is not
  // available.
  for (; from < end; ++from) {
    const char16_t u = p[from];
    if (u == a || u == b || u == c || u == d) return from;
  }
  return end;
}

// Whether the text from `from` holds a comma or a quote, and whether it holds a line end, in
// one pass: a message has a line end on every line, and a search that stopped at each of them
// went over the message in a call per line.
void CsvMarks(QStringView text, qsizetype from, bool* quote, bool* lineEnds) {
  const char16_t* p = text.utf16();
  const qsizetype end = text.size();
  bool q = false, l = false;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi16(short(u',')), mark = _mm_set1_epi16(short(u'"'));
  const __m128i cr = _mm_set1_epi16(short(u'\r')), lf = _mm_set1_epi16(short(u'\n'));
  __m128i quotes = _mm_setzero_si128(), breaks = _mm_setzero_si128();
  for (; end - from >= 8; from += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    // Hits are gathered over all the blocks and tested once after the loop, so there is no branch
    // per block.
    quotes =
        _mm_or_si128(quotes, _mm_or_si128(_mm_cmpeq_epi16(v, comma), _mm_cmpeq_epi16(v, mark)));
    breaks = _mm_or_si128(breaks, _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
  }
  q = _mm_movemask_epi8(quotes) != 0;
  l = _mm_movemask_epi8(breaks) != 0;
#endif
  // Goes on from what the blocks found and stops as soon as both answers are yes, since further
  // units cannot change them.
  for (; from < end && !(q && l); ++from) {
    const char16_t u = p[from];
    q = q || u == u',' || u == u'"';
    l = l || u == u'\r' || u == u'\n';
  }
  *quote = q;
  *lineEnds = l;
}

// Needs i to be a valid index; a CR as the last character is not a pair.
bool IsCrLf(QStringView text, qsizetype i) {
  return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
}

// "&", "<", ">" as entities, and with `breaks` each CRLF as "<br>", up to `end`.
template <typename Out>
void WriteMarkupEscaped(Out& out, QStringView text, qsizetype end, bool breaks) {
  RunWriter<Out> runs(out, text);
  // Each search starts one past the last hit. A CR that is not replaced just stays in the current
  // run and goes out unchanged with it.
  for (qsizetype i = 0; (i = FindAnyOf(text, i, end, u'&', u'<', u'>', u'\r')) < end; ++i) {
    switch (text[i].unicode()) {
      case u'&':
        runs.Replace(i, 1, "&amp;");
        break;
      case u'<':
        runs.Replace(i, 1, "&lt;");
        break;
      case u'>':
        runs.Replace(i, 1, "&gt;");
        break;
      case u'\r':
        // IsCrLf looks at the whole text, not only up to `end`. That cannot pair across the cut,
        // because WriteHtmlEscaped removes whole CRLFs and the character at the cut is then a CR,
        // never an LF.
        if (breaks && IsCrLf(text, i)) {
          runs.Replace(i, 2, "<br>");
          // Steps over the LF; the loop's own increment steps over the CR.
          ++i;
        }
        break;
      default:
        break;
    }
  }
  runs.Finish(end);
}

template <typename Out>
void WriteXmlEscaped(Out& out, QStringView text) {
  WriteMarkupEscaped(out, text, text.size(), false);
}

// Up to five trailing "<br>" are dropped while more than the "<br>" itself is left: only
// trailing CRLFs end the escaped text with "<br>", so that is up to five of them, all but one
// when nothing comes before them.
template <typename Out>
void WriteHtmlEscaped(Out& out, QStringView text) {
  // The trimming is done on the source before escaping. "a\r\n\r\n" has its end moved from 5 to 3
  // to 1 and gives "a"; "\r\n\r\n" stops at 2 and gives one "<br>"; "a" with six CRLFs keeps one
  // of them.
  qsizetype end = text.size();
  for (int i = 0; i < 5 && end >= 2 && text[end - 2] == u'\r' && text[end - 1] == u'\n'; ++i) {
    if (end == 2) break;
    end -= 2;
  }
  WriteMarkupEscaped(out, text, end, true);
}

template <typename Out>
void WriteRtfEscaped(Out& out, QStringView text) {
  RunWriter<Out> runs(out, text);
  for (qsizetype i = 0; i < text.size(); ++i) {
    switch (text[i].unicode()) {
      case u'\\':
        runs.Replace(i, 1, "\\\\");
        break;
      case u'{':
        runs.Replace(i, 1, "\\{");
        break;
      case u'}':
        runs.Replace(i, 1, "\\}");
        break;
      case u'\r':
        if (IsCrLf(text, i)) {
          // The space after \par ends the control word and is not shown; without it a following
          // letter would be read as part of the word.
          runs.Replace(i, 2, "\\par ");
          ++i;
        }
        break;
      default:
        break;
    }
  }
  runs.Finish(text.size());
}

// Unlike the HTML trimming, this may leave nothing: a text of one CRLF becomes empty.
QStringView TrimmedOfLineEnds(QStringView text) {
  for (int i = 0; i < 5 && text.endsWith(u"\r\n"); ++i) {
    text.chop(2);
  }
  return text;
}

template <typename Out>
void WriteFlattened(Out& out, QStringView text) {
  // CRLFs become spaces first, so a CRLF at either end is trimmed with the spaces.
  qsizetype begin = 0, end = text.size();
  // Spaces and CRLFs may alternate at the edges, so both are tried until neither matches. "
  // \r\na\r\nb \r\n" is cut to "a\r\nb" here and comes out as "a b".
  for (;;) {
    if (begin < end && text[begin] == u' ') {
      ++begin;
    } else if (begin + 1 < end && IsCrLf(text, begin)) {
      begin += 2;
    } else {
      break;
    }
  }
  for (;;) {
    if (end > begin && text[end - 1] == u' ') {
      // Both tests compare with `begin`, so a text of nothing but spaces and CRLFs ends as an
      // empty slice instead of the two ends crossing.
      --end;
    } else if (end - 2 >= begin && text[end - 2] == u'\r' && text[end - 1] == u'\n') {
      end -= 2;
    } else {
      break;
    }
  }
  const QStringView middle = text.sliced(begin, end - begin);
  RunWriter<Out> runs(out, middle);
  for (qsizetype i = 0; i < middle.size(); ++i) {
    if (IsCrLf(middle, i)) {
      // Each inner CRLF gives its own space, so two in a row give two spaces; a lone CR or LF is
      // left as it is.
      runs.Replace(i, 2, " ");
      ++i;
    }
  }
  runs.Finish(middle.size());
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

// The sign cases need the closer look because negative values and a lone "-" are ordinary cell
// contents, while "+" alone counts as a formula.
bool StartsAsFormula(QStringView text) {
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

template <typename Out>
void WriteCsvField(Out& out, QStringView text) {
  const qsizetype size = text.size();
  const qsizetype first = FindAnyOf(text, 0, size, u',', u'"', u'\r', u'\n');
  bool quote = false, lineEnds = false;
  // Nothing before `first` is a comma, quote or line end, so the second scan can start there, and
  // a plain value never gets it.
  if (first < size) CsvMarks(text, first, &quote, &lineEnds);
  const bool formula = StartsAsFormula(text);
  // The common case: the value goes out as one piece. Line ends alone do not bring quotes, because
  // they are replaced by spaces below.
  if (!quote && !lineEnds && !formula) {
    out.Append(text);
    return;
  }
  if (quote) out.AppendAscii("\"");
  // The apostrophe goes inside the quotes, so a CSV reader takes it as part of the value: =A1,2
  // becomes "'=A1,2".
  if (formula) out.AppendAscii("'");
  RunWriter<Out> runs(out, text);
  // Commas are no longer searched for, as the surrounding quotes cover them; CR is given twice
  // only to fill the fourth place. When only the formula test matched, `first` is the size, so the
  // loop does not run and Finish hands on the whole text.
  for (qsizetype i = first; (i = FindAnyOf(text, i, size, u'"', u'\n', u'\r', u'\r')) < size; ++i) {
    switch (text[i].unicode()) {
      case u'"':
        runs.Replace(i, 1, "\"\"");
        break;
      case u'\n':
        runs.Replace(i, 1, " ");
        break;
      case u'\r':
        runs.Replace(i, IsCrLf(text, i) ? 2 : 1, " ");
        // `i` must still be at the CR when Replace is called; only afterwards is it moved on to
        // the LF, so that a CRLF gives one space and not two.
        i += IsCrLf(text, i) ? 1 : 0;
        break;
      default:
        break;
    }
  }
  runs.Finish(text.size());
  if (quote) out.AppendAscii("\"");
}

// Element names are the captions with their spaces as underscores.
QString ElementName(const QString& caption) {
  QString name = caption;
  name.replace(u' ', u'_');
  return name;
}

}  // namespace

// The writing itself: the head before the first row, then each row, then the tail.
class ReportStream::Writer {
 public:
  Writer(const QStringList& captions, int messageColumn, const ReportOptions& options,
         ReportSink& sink)
      : m_options(options), m_sink(sink), m_captions(captions), m_messageColumn(messageColumn) {
    // Built once here instead of for every cell; the list runs parallel to m_captions, so
    // WriteField can index both by column.
    if (options.format == ReportFormat::Xml) {
      for (const QString& caption : m_captions) {
        m_elementNames.append(ElementName(caption));
      }
    }
  }

  void WriteRow(const ReportModel& model, qint64 row) {
    if (m_options.format == ReportFormat::None) {
      return;
    }
    // Makes sure the head is out before the first row; later rows find m_started set and pass
    // through.
    Start();
    WriteEventHead();
    const int columns = int(m_captions.size());
    for (int column = 0; column < columns; ++column) {
      // Needed for correctness as well: the model's calls append, so without it each cell would
      // begin with the text of the one before.
      m_value.resize(0);  // one buffer for every cell: its room is kept
      // A message column of -1 matches no column, so every value then comes from AppendCell.
      if (column == m_messageColumn) {
        model.AppendRowMessage(row, m_value);
      } else {
        model.AppendCell(row, column, m_value);
      }
      // The test is on the raw value, before any escaping or trimming, so a value of only line
      // ends still counts as filled.
      if (m_options.skipBlankFields && m_value.isEmpty()) {
        continue;
      }
      WriteField(column, m_value);
    }
    WriteEventTail();
  }

  // May be called more than once: WriteReport calls it directly and WriteRow calls it again for
  // each row. For format None m_started stays false, which keeps Finish silent too.
  void Start() {
    if (!m_started && m_options.format != ReportFormat::None) {
      WriteDocumentHead();
      m_started = true;
    }
  }

  // Does not clear m_started, so it is to be called once, after the last row.
  void Finish() {
    if (m_started) {
      WriteDocumentTail();
    }
  }

 private:
  // A string literal converts equally well to string_view and to QString; this exact overload
  // keeps such calls from being ambiguous. Text passed to either char overload must be ASCII,
  // while a QString goes through the sink's encoding of other characters.
  void Put(const char* ascii) { m_sink.AppendAscii(ascii); }
  void Put(std::string_view ascii) { m_sink.AppendAscii(ascii); }
  void Put(const QString& text) { m_sink.Append(text); }

  void WriteDocumentHead();
  void WriteEventHead();
  void WriteField(int column, const QString& value);
  void WriteEventTail();
  void WriteDocumentTail();

  const ReportOptions m_options;
  ReportSink& m_sink;
  const QStringList m_captions;
  const int m_messageColumn;
  QString m_value;  // the cell being written
  QStringList m_elementNames;
  bool m_started = false;
};

void ReportStream::Writer::WriteDocumentHead() {
  switch (m_options.format) {
    case ReportFormat::Html:
      Put("<html>\r\n<head>\r\n<title>Event Report</title>\r\n<style type=\"text/css\">\r\n"
          "<!--\r\n"
          "a:link { TEXT-DECORATION: none; }\r\n"
          "a:visited { TEXT-DECORATION: none; }\r\n"
          "a:hover { TEXT-DECORATION: underline; }\r\n"
          "body\r\n{\r\nFONT-SIZE: 11px; FONT-FAMILY: Verdana, Arial, Helvetica, "
          "sans-serif\r\n}\r\n"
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
      // The encoding named here has to agree with what ReportEncoding::Xml produces, which
      // EncodingOf picks for this format; change one only with the other.
      Put("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<event_report>\r\n");
      return;
    case ReportFormat::Csv:
      for (qsizetype c = 0; c < m_captions.size(); ++c) {
        if (c > 0) {
          Put(",");
        }
        // Captions follow the same quoting rules as values, so a comma in a caption does not add a
        // column.
        WriteCsvField(m_sink, m_captions[c]);
      }
      Put(kCrLf);
      return;
    case ReportFormat::Rtf:
      // The first brace opens the group that holds the whole document; WriteDocumentTail closes
      // it.
      Put("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\deflang1033 ");
      return;
    case ReportFormat::Text:
    case ReportFormat::None:
      return;
  }
}

void ReportStream::Writer::WriteEventHead() {
  if (m_options.format == ReportFormat::Html && m_options.tableLayout) {
    Put("<tr>\r\n");
  } else if (m_options.format == ReportFormat::Xml) {
    Put("<event_document>\r\n");
  }
}

void ReportStream::Writer::WriteField(int column, const QString& value) {
  const QString& caption = m_captions[column];
  switch (m_options.format) {
    case ReportFormat::Html:
      if (m_options.tableLayout) {
        // An empty value gets a non-breaking space so that the cell has content. A value of one
        // CRLF is not empty and gives "<td><br></td>".
        if (value.isEmpty()) {
          Put("<td>&nbsp;</td>\r\n");
        } else {
          Put("<td>");
          WriteHtmlEscaped(m_sink, value);
          Put("</td>\r\n");
        }
      } else if (column == 0) {
        Put("<b>");
        Put(caption);
        Put(": ");
        WriteHtmlEscaped(m_sink, value);
        Put("</b><br>");
      } else {
        if (m_options.indent) {
          Put("&nbsp;&nbsp;&nbsp;");
        }
        Put(caption);
        Put(": ");
        WriteHtmlEscaped(m_sink, value);
        Put("<br>\r\n");
      }
      return;
    case ReportFormat::Xml:
      Put("   <");
      Put(m_elementNames[column]);
      Put(">");
      WriteXmlEscaped(m_sink, value);
      Put("</");
      Put(m_elementNames[column]);
      Put(">\r\n");
      return;
    case ReportFormat::Csv:
      WriteCsvField(m_sink, value);
      // Commas stand between fields only; the line end of the record comes from WriteEventTail.
      if (column + 1 != m_captions.size()) {
        Put(",");
      }
      return;
    case ReportFormat::Rtf:
      if (column == 0) {
        // The inner group keeps \b to this line. Braces in the value are escaped, so they cannot
        // close the group early.
        Put("\\pard\\par\\pard {\\b ");
        Put(caption);
        Put(": ");
        WriteRtfEscaped(m_sink, value);
        Put("}\r\n\\par\\pard\\par \r\n");
      } else {
        // \pard resets the paragraph settings first, so an indent set for one field does not carry
        // over to the next paragraph.
        Put(m_options.indent ? "\\pard\\li420 " : "\\pard ");
        Put(caption);
        Put(": ");
        WriteRtfEscaped(m_sink, value);
        Put("\\par \r\n");
      }
      return;
    case ReportFormat::Text:
      if (m_options.tableLayout) {
        // Flattening keeps a CRLF inside a value from splitting the event's line. Each value is
        // followed by a tab, the last one included.
        WriteFlattened(m_sink, value);
        Put("\t");
      } else {
        if (column > 0 && m_options.indent) {
          Put("\t");
        }
        Put(caption);
        Put(": ");
        // Line ends inside the value stay; up to five CRLFs at its end go, as the line below adds
        // its own.
        m_sink.Append(TrimmedOfLineEnds(value));
        Put(kCrLf);
      }
      return;
    case ReportFormat::None:
      return;
  }
}

void ReportStream::Writer::WriteEventTail() {
  switch (m_options.format) {
    case ReportFormat::Html:
      Put(m_options.tableLayout ? "</tr>\r\n" : "<br>\r\n");
      return;
    case ReportFormat::Xml:
      Put("</event_document>\r\n");
      return;
    case ReportFormat::Csv:
    case ReportFormat::Text:
      // For CSV and the text table this ends the event's line; in the text list, where each field
      // has ended its own line, it makes a blank line between events.
      Put(kCrLf);
      return;
    case ReportFormat::Rtf:
    // RTF needs nothing here, since the first column of the next event opens with its own
    // paragraph marks.
    case ReportFormat::None:
      return;
  }
}

void ReportStream::Writer::WriteDocumentTail() {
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

ReportEncoding EncodingOf(ReportFormat format) {
  switch (format) {
    case ReportFormat::Html:
      return ReportEncoding::Html;
    case ReportFormat::Xml:
      return ReportEncoding::Xml;
    case ReportFormat::Rtf:
      return ReportEncoding::Rtf;
    case ReportFormat::Csv:
      // Rows come one at a time, so whether a character beyond ASCII will appear is not known at
      // the start; the sink therefore decides about the mark.
      return ReportEncoding::Utf8MarkedWhenNotAscii;
    case ReportFormat::Text:
    case ReportFormat::None:
      return ReportEncoding::Utf8;
  }
  return ReportEncoding::Utf8;
}

ReportStream::ReportStream(const QStringList& captions, int messageColumn,
                           const ReportOptions& options, ReportSink& sink)
    : m_writer(std::make_unique<Writer>(captions, messageColumn, options, sink)) {}

// Defined here and not in the header because unique_ptr can delete a Writer only where the class
// is complete.
ReportStream::~ReportStream() = default;

void ReportStream::WriteRow(const ReportModel& model, qint64 row) {
  m_writer->WriteRow(model, row);
}

void ReportStream::Start() {
  m_writer->Start();
}

void ReportStream::Finish() {
  m_writer->Finish();
}

bool WriteReport(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
                 ReportSink& sink, const ReportControl& control) {
  const qint64 rows = model.rowCount();
  if (options.format == ReportFormat::None || rows == 0) {
    return true;
  }
  ReportStream stream(model.captions(), model.messageColumn(), options, sink);
  stream.Start();  // a list with rows has a head even when none of them is selected
  for (qint64 row = 0; row < rows; ++row) {
    // True for row 0 and then every 1024 rows, which keeps the atomics out of most passes. A flag
    // set before the call thus stops the report after the head and before any row.
    if ((row & 1023) == 0) {
      // Relaxed order is enough, as the flag and the counter stand alone and no other data is
      // handed over through them.
      if (control.cancel && control.cancel->load(std::memory_order_relaxed)) {
        // Leaves without the tail, so a cancelled report is an unclosed document.
        return false;
      }
      if (control.rowsDone) {
        control.rowsDone->store(quint64(row), std::memory_order_relaxed);
      }
    }
    if (reportAllEvents || model.IsSelected(row)) {
      stream.WriteRow(model, row);
    }
  }
  stream.Finish();
  if (control.rowsDone) {
    // The loop last stored a multiple of 1024, so this brings the count to the full number: 2500
    // rows give 0, 1024, 2048 and then 2500. Rows that were not selected count as well.
    control.rowsDone->store(quint64(rows), std::memory_order_relaxed);
  }
  return true;
}

Status WriteReport(const ReportModel& model, const ReportOptions& options, bool reportAllEvents,
                   QIODevice& device, const ReportControl& control) {
  ReportSink sink(device, EncodingOf(options.format));
  const bool whole = WriteReport(model, options, reportAllEvents, sink, control);
  // Finished even after a cancel, so what the sink had gathered still goes out. A failed write is
  // reported in preference to the cancel.
  Status finished = sink.Finish();
  if (finished && !whole) {
    return Error{ErrorCode::Io, QStringLiteral("The report was cancelled before it was finished.")};
  }
  return finished;
}

QByteArray BuildReport(const ReportModel& model, const ReportOptions& options,
                       bool reportAllEvents) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // Opened for reading as well, so that the sink can put a late byte order mark in front in place
  // instead of going through a temporary file.
  buffer.open(QIODevice::ReadWrite);
  (void)WriteReport(model, options, reportAllEvents, buffer);  // memory does not fail
  return bytes;
}

// Mirrors the cases in which WriteReport puts out nothing, without building a report, and has to
// be kept in step with it. Text is the one format without head or tail, so only there does the
// selection matter.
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

QString EscapeXml(const QString& text) {
  return AsText<WriteXmlEscaped<TextOut>>(text);
}

QString EscapeHtml(const QString& text) {
  return AsText<WriteHtmlEscaped<TextOut>>(text);
}

QString QuoteCsv(const QString& text) {
  return AsText<WriteCsvField<TextOut>>(text);
}

QString EscapeRtf(const QString& text) {
  return AsText<WriteRtfEscaped<TextOut>>(text);
}

QString FlattenText(const QString& text) {
  return AsText<WriteFlattened<TextOut>>(text);
}

QString TrimTrailingLineEnds(const QString& text) {
  // The trimmed view points into the caller's string, so a copy is returned.
  return TrimmedOfLineEnds(text).toString();
}

}  // namespace corvane
