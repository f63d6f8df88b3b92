// The report writers: the worked examples of each format byte for byte, the layouts and
// options, the escapes, the encodings that let each reader show every character, and the
// streamed output against one built whole.
#include "reports/reportwriter.h"

#include "tablemodel.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::DiskWatchModel;
using testing::TableModel;

// Builds small in-memory table models, runs them through the report code and compares the bytes
// with literals. The early tests go through BuildReport and the case table of ExpectReports, and
// the constants from here on are the heads those cases share. The escape functions are then called
// directly, one value at a time. The later tests use BuildReport's result as the reference for the
// streamed routes, WriteReport and ReportStream into a ReportSink. On those routes the report is
// complete only after the sink's Finish, so that call comes before each comparison with the whole.
const char kHtmlHead[] =
    "<html>\r\n<head>\r\n<title>Event Report</title>\r\n<style type=\"text/css\">\r\n<!--\r\n"
    "a:link { TEXT-DECORATION: none; }\r\na:visited { TEXT-DECORATION: none; }\r\n"
    "a:hover { TEXT-DECORATION: underline; }\r\nbody\r\n{\r\n"
    "FONT-SIZE: 11px; FONT-FAMILY: Verdana, Arial, Helvetica, sans-serif\r\n}\r\ntr\r\n{\r\n"
    "FONT-SIZE: 11px; FONT-FAMILY: Verdana, Arial, Helvetica, sans-serif\r\n}\r\n//-->\r\n"
    "</style>\r\n</head>\r\n<body>\r\n";
// Leaves the header row open: the heading cells follow, then "</tr>". That is why a table with
// rows goes on with "</tr><tr>" and one without rows with "</tr></table>".
const char kTableStart[] =
    "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\" bordercolor=\"#EAEAEA\">\r\n<tr>\r\n";
// The outer brace stays open here, so each expected RTF report has to end in "}", even one with no
// rows.
const char kRtfHead[] = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\deflang1033 ";

// Fills ReportOptions by position, so the order format, table, skipBlank, indent must match the
// struct's. The flags arrive as given, without DeriveReportOptions adjusting them, which lets a
// case pair any flags with any format.
ReportOptions Options(ReportFormat format, bool table, bool skipBlank = false,
                      bool indent = false) {
  return ReportOptions{format, table, skipBlank, indent};
}

// One BuildReport call and its exact bytes. With all false only the model's selected rows are in
// scope; with true every row is. The what text labels a failure, as many cases share one test.
struct Case {
  const char* what;
  ReportOptions options;
  bool all;
  QByteArray expected;
};

// Uses EXPECT rather than ASSERT, so one wrong format does not hide the results of the cases after
// it.
void ExpectReports(const ReportModel& model, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(BuildReport(model, c.options, c.all).toStdString(), c.expected.toStdString())
        << c.what;
  }
}

TEST(ReportWriter, WorkedExamplesOfEachFormat) {
  // The stored message ends in a line end, and each format treats it differently: XML keeps it
  // inside the element, CSV turns it into a space within the quotes, and HTML and text drop it.
  const TableModel model = DiskWatchModel();
  const QByteArray html = kHtmlHead;
  // Every case here passes false for all, so the one row reported, 1042, is in scope through the
  // model's selection.
  ExpectReports(
      model,
      {
          {"HTML table", Options(ReportFormat::Html, true), false,
           html + kTableStart +
               "<td><b>Event Number</b></td>\r\n<td><b>Source Name</b></td>\r\n"
               "<td><b>Message</b></td>\r\n</tr><tr>\r\n<td>1042</td>\r\n<td>Disk Watch</td>\r\n"
               "<td>Drive C: &lt; 5% free &amp; slow, check</td>\r\n</tr>\r\n</table>\r\n"
               "</body>\r\n"},
          {"HTML blocks, indented", Options(ReportFormat::Html, false, false, true), false,
           html + "<b>Event Number: 1042</b><br>&nbsp;&nbsp;&nbsp;Source Name: Disk Watch<br>\r\n"
                  "&nbsp;&nbsp;&nbsp;Message: Drive C: &lt; 5% free &amp; slow, check<br>\r\n"
                  "<br>\r\n</body>\r\n"},
          {"XML", Options(ReportFormat::Xml, true), false,
           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<event_report>\r\n"
           "<event_document>\r\n   <Event_Number>1042</Event_Number>\r\n"
           "   <Source_Name>Disk Watch</Source_Name>\r\n"
           "   <Message>Drive C: &lt; 5% free &amp; slow, check\r\n</Message>\r\n"
           "</event_document>\r\n</event_report>"},
          {"CSV", Options(ReportFormat::Csv, true), false,
           "Event Number,Source Name,Message\r\n"
           "1042,Disk Watch,\"Drive C: < 5% free & slow, check \"\r\n"},
          {"RTF, indented", Options(ReportFormat::Rtf, true, false, true), false,
           QByteArray(kRtfHead) +
               "\\pard\\par\\pard {\\b Event Number: 1042}\r\n\\par\\pard\\par \r\n"
               "\\pard\\li420 Source Name: Disk Watch\\par \r\n"
               "\\pard\\li420 Message: Drive C: < 5% free & slow, check\\par \\par \r\n}"},
          {"Text blocks, indented", Options(ReportFormat::Text, false, false, true), false,
           "Event Number: 1042\r\n\tSource Name: Disk Watch\r\n"
           "\tMessage: Drive C: < 5% free & slow, check\r\n\r\n"},
          {"Text table", Options(ReportFormat::Text, true), false,
           "1042\tDisk Watch\tDrive C: < 5% free & slow, check\t\r\n"},
      });
}

// Two kinds of nothing are kept apart. A list that has rows but none in scope still gets its
// format's head and tail, while a list with no rows gives zero bytes, without even the CSV header
// line.
TEST(ReportWriter, NoRowInScopeKeepsTheHeadAndTailAndAnEmptyListWritesNothing) {
  TableModel unselected = DiskWatchModel();
  unselected.selected.clear();
  ExpectReports(
      unselected,
      {
          {"HTML table", Options(ReportFormat::Html, true), false,
           QByteArray(kHtmlHead) + kTableStart +
               "<td><b>Event Number</b></td>\r\n<td><b>Source Name</b></td>\r\n"
               "<td><b>Message</b></td>\r\n</tr></table>\r\n</body>\r\n"},
          {"HTML blocks", Options(ReportFormat::Html, false), false,
           QByteArray(kHtmlHead) + "</body>\r\n"},
          {"XML", Options(ReportFormat::Xml, true), false,
           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<event_report>\r\n</event_report>"},
          {"CSV", Options(ReportFormat::Csv, true), false, "Event Number,Source Name,Message\r\n"},
          {"RTF", Options(ReportFormat::Rtf, false), false, QByteArray(kRtfHead) + "}"},
          {"Text", Options(ReportFormat::Text, true), false, ""},
          {"no format", Options(ReportFormat::None, true), true, ""},
      });
  // Text has neither head nor tail, so having no row in scope already makes it empty, and widening
  // the scope to all rows fills it. HTML would still write its head, so it does not count as
  // empty. No format is empty whatever the scope.
  EXPECT_TRUE(ReportIsEmpty(unselected, Options(ReportFormat::Text, false), false));
  EXPECT_FALSE(ReportIsEmpty(unselected, Options(ReportFormat::Text, false), true));
  EXPECT_FALSE(ReportIsEmpty(unselected, Options(ReportFormat::Html, true), false));
  EXPECT_TRUE(ReportIsEmpty(unselected, Options(ReportFormat::None, true), true));

  TableModel empty = DiskWatchModel();
  // Only the rows go; the column heads stay, so it is the row count and not missing columns that
  // must silence each format.
  empty.rows.clear();
  for (ReportFormat format : {ReportFormat::Html, ReportFormat::Xml, ReportFormat::Csv,
                              ReportFormat::Rtf, ReportFormat::Text}) {
    // The two calls must agree: a caller that asks ReportIsEmpty first has to get the same answer
    // that BuildReport's output would give.
    EXPECT_TRUE(BuildReport(empty, Options(format, true), true).isEmpty()) << int(format);
    EXPECT_TRUE(ReportIsEmpty(empty, Options(format, true), true)) << int(format);
  }
}

// Two rows: a first column that is blank in the second row, a blank middle column, values with
// line ends.
TableModel BlanksModel() {
  // No row is selected here, so the cases that use this model pass true for all.
  TableModel model;
  model.heads = {QStringLiteral("Type"), QStringLiteral("Time Generated"), QStringLiteral("User")};
  model.rows = {{QStringLiteral("Error"), QString(), QStringLiteral("bob")},
                {QString(), QStringLiteral("1/5/2024 9:30:15 AM"), QStringLiteral("eve")}};
  return model;
}

// In the block layouts the first column is the record's heading and the others are its fields. Row
// two has a blank Type: with blanks skipped its heading disappears, yet the fields keep the indent
// they would have had under it.
TEST(ReportWriter, BlankFieldsAndLayouts) {
  const TableModel model = BlanksModel();
  // Table layouts, CSV and XML keep a place for a blank, or later values would slide under the
  // wrong heading. Row one as a text table is "Error", tab, tab, "bob", tab: the two tabs in a row
  // are the blank Time Generated.
  ExpectReports(
      model,
      {
          {"HTML table: a blank is a non-breaking space", Options(ReportFormat::Html, true), true,
           QByteArray(kHtmlHead) + kTableStart +
               "<td><b>Type</b></td>\r\n<td><b>Time Generated</b></td>\r\n<td><b>User</b></td>\r\n"
               "</tr><tr>\r\n<td>Error</td>\r\n<td>&nbsp;</td>\r\n<td>bob</td>\r\n</tr>\r\n"
               "<tr>\r\n<td>&nbsp;</td>\r\n<td>1/5/2024 9:30:15 AM</td>\r\n<td>eve</td>\r\n"
               "</tr>\r\n</table>\r\n</body>\r\n"},
          {"HTML blocks with blanks", Options(ReportFormat::Html, false), true,
           QByteArray(kHtmlHead) +
               "<b>Type: Error</b><br>Time Generated: <br>\r\nUser: bob<br>\r\n<br>\r\n"
               "<b>Type: </b><br>Time Generated: 1/5/2024 9:30:15 AM<br>\r\nUser: eve<br>\r\n"
               "<br>\r\n</body>\r\n"},
          {"HTML blocks skipping blanks: no bold heading, indentation kept",
           Options(ReportFormat::Html, false, true, true), true,
           QByteArray(kHtmlHead) +
               "<b>Type: Error</b><br>&nbsp;&nbsp;&nbsp;User: bob<br>\r\n<br>\r\n"
               "&nbsp;&nbsp;&nbsp;Time Generated: 1/5/2024 9:30:15 AM<br>\r\n"
               "&nbsp;&nbsp;&nbsp;User: eve<br>\r\n<br>\r\n</body>\r\n"},
          {"RTF skipping blanks: no heading paragraph",
           Options(ReportFormat::Rtf, false, true, true), true,
           QByteArray(kRtfHead) + "\\pard\\par\\pard {\\b Type: Error}\r\n\\par\\pard\\par \r\n"
                                  "\\pard\\li420 User: bob\\par \r\n"
                                  "\\pard\\li420 Time Generated: 1/5/2024 9:30:15 AM\\par \r\n"
                                  "\\pard\\li420 User: eve\\par \r\n}"},
          {"RTF without indent", Options(ReportFormat::Rtf, true, false, false), true,
           QByteArray(kRtfHead) +
               "\\pard\\par\\pard {\\b Type: Error}\r\n\\par\\pard\\par \r\n"
               "\\pard Time Generated: \\par \r\n\\pard User: bob\\par \r\n"
               "\\pard\\par\\pard {\\b Type: }\r\n\\par\\pard\\par \r\n"
               "\\pard Time Generated: 1/5/2024 9:30:15 AM\\par \r\n\\pard User: eve\\par \r\n}"},
          {"Text table: every column, blank or not, whatever the box says",
           DeriveReportOptions(ReportFormat::Text, true, false, false), true,
           "Error\t\tbob\t\r\n\t1/5/2024 9:30:15 AM\teve\t\r\n"},
          {"Text blocks skipping blanks", Options(ReportFormat::Text, false, true, false), true,
           "Type: Error\r\nUser: bob\r\n\r\nTime Generated: 1/5/2024 9:30:15 AM\r\n"
           "User: eve\r\n\r\n"},
          {"XML writes every column; names without spaces", Options(ReportFormat::Xml, true), true,
           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<event_report>\r\n"
           "<event_document>\r\n   <Type>Error</Type>\r\n   <Time_Generated></Time_Generated>\r\n"
           "   <User>bob</User>\r\n</event_document>\r\n<event_document>\r\n   <Type></Type>\r\n"
           "   <Time_Generated>1/5/2024 9:30:15 AM</Time_Generated>\r\n   <User>eve</User>\r\n"
           "</event_document>\r\n</event_report>"},
          {"CSV", Options(ReportFormat::Csv, true), true,
           "Type,Time Generated,User\r\nError,,bob\r\n,1/5/2024 9:30:15 AM,eve\r\n"},
      });
}

TEST(ReportWriter, TheMessageIsTheStoredOneFoundByRecordNumber) {
  TableModel model = DiskWatchModel();
  // The text "cell" must not turn up in the report. The Message column is looked up by the row's
  // number, so this row ends as "77,Other," although its cell holds something.
  model.rows.push_back({QStringLiteral("77"), QStringLiteral("Other"), QStringLiteral("cell")});
  // Numbers run parallel to rows, so a row added to the model needs its number added too.
  model.numbers.push_back(77);  // no stored event has it: a blank field
  // The first row's message is quoted because of its comma. The space before the closing quote is
  // the message's final line end, flattened.
  EXPECT_EQ(BuildReport(model, Options(ReportFormat::Csv, true), true).toStdString(),
            "Event Number,Source Name,Message\r\n"
            "1042,Disk Watch,\"Drive C: < 5% free & slow, check \"\r\n77,Other,\r\n");
}

// Guards the row index against narrowing: held in 16 bits, a count of 70000 would wrap to 4464
// (70000 - 65536) and cut the report short.
TEST(ReportWriter, RowsBeyondSixteenBits) {
  TableModel model;
  model.heads = {QStringLiteral("Event Number")};
  // Rows come from the generate callback instead of being stored, one string list per index.
  model.generatedRows = 70000;
  // Shows row + 1, so the zero-based index 69999 selected below reads "70000" and cannot be
  // mistaken for its neighbour.
  model.generate = [](qint64 row) { return QStringList{QString::number(row + 1)}; };
  model.selected = {69999};
  const QByteArray all = BuildReport(model, Options(ReportFormat::Text, true), true);
  // One line per row, so counting line feeds counts rows; the ending then shows that the last two
  // are the right ones and in order.
  EXPECT_EQ(all.count('\n'), 70000);
  EXPECT_TRUE(all.endsWith("\r\n69999\t\r\n70000\t\r\n"));
  EXPECT_EQ(BuildReport(model, Options(ReportFormat::Text, true), false), "70000\t\r\n");
}

// The escapes share one signature, so a plain function pointer lets a single table drive them all.
struct EscapeCase {
  QString (*escape)(const QString&);
  const char* name;
  QString in;
  QString out;
};

TEST(ReportWriter, Escapes) {
  // Trimming stops after five line ends. Six therefore leave one, which becomes a single "<br>";
  // the case with seven further down leaves two.
  const QString sixBreaks = QStringLiteral("x\r\n\r\n\r\n\r\n\r\n\r\n");
  // For CSV the first character is judged before line ends are flattened: "\r=1" gets its
  // apostrophe first and then the CR becomes a space, giving "' =1". The apostrophe goes inside
  // any quotes. Plain signed numbers and a lone minus stay as they are, so "-5" remains a number
  // while "-2+3" is marked as a formula. Quoting depends on a comma or a quote, not on line ends,
  // since those are gone by then.
  const std::vector<EscapeCase> cases = {
      {EscapeXml, "xml", QStringLiteral("a&b<c>d\r\n"), QStringLiteral("a&amp;b&lt;c&gt;d\r\n")},
      {EscapeXml, "xml, entities not read", QStringLiteral("&lt;"), QStringLiteral("&amp;lt;")},
      {EscapeHtml, "html line ends", QStringLiteral("a\r\nb\nc"), QStringLiteral("a<br>b\nc")},
      {EscapeHtml, "html six trailing", sixBreaks, QStringLiteral("x<br>")},
      {EscapeHtml, "html one CRLF alone", QStringLiteral("\r\n"), QStringLiteral("<br>")},
      {EscapeHtml, "html markup before breaks", QStringLiteral("<br>\r\n\r\n"),
       QStringLiteral("&lt;br&gt;")},
      {EscapeHtml, "html CR before CRLF", QStringLiteral("a\r\r\n"), QStringLiteral("a\r")},
      {EscapeHtml, "html only breaks", QStringLiteral("\r\n\r\n\r\n"), QStringLiteral("<br>")},
      {QuoteCsv, "csv comma", QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
      {QuoteCsv, "csv comma and quotes", QStringLiteral("say \"hi\", bob"),
       QStringLiteral("\"say \"\"hi\"\", bob\"")},
      {QuoteCsv, "csv quote alone", QStringLiteral("6\" pipe"), QStringLiteral("\"6\"\" pipe\"")},
      {QuoteCsv, "csv line ends without comma", QStringLiteral("a\r\nb\nc\rd"),
       QStringLiteral("a b c d")},
      {QuoteCsv, "csv CR before CRLF", QStringLiteral("a\r\r\nb"), QStringLiteral("a  b")},
      {QuoteCsv, "csv formula", QStringLiteral("=1+2"), QStringLiteral("'=1+2")},
      {QuoteCsv, "csv formula with quotes", QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"),
       QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"")},
      {QuoteCsv, "csv plus", QStringLiteral("+cmd|' /C calc'!A0"),
       QStringLiteral("'+cmd|' /C calc'!A0")},
      {QuoteCsv, "csv at", QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
      {QuoteCsv, "csv minus", QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
      {QuoteCsv, "csv tab", QStringLiteral("\t=1"), QStringLiteral("'\t=1")},
      {QuoteCsv, "csv CR", QStringLiteral("\r=1"), QStringLiteral("' =1")},
      {QuoteCsv, "csv negative number", QStringLiteral("-5"), QStringLiteral("-5")},
      {QuoteCsv, "csv signed decimal", QStringLiteral("+12.50"), QStringLiteral("+12.50")},
      {QuoteCsv, "csv lone minus", QStringLiteral("-"), QStringLiteral("-")},
      {QuoteCsv, "csv minus word", QStringLiteral("-x"), QStringLiteral("'-x")},
      {QuoteCsv, "csv equals inside", QStringLiteral("a=1"), QStringLiteral("a=1")},
      {EscapeRtf, "rtf", QStringLiteral("{x}\\y"), QStringLiteral("\\{x\\}\\\\y")},
      {EscapeRtf, "rtf line ends", QStringLiteral("a\r\nb\nc"), QStringLiteral("a\\par b\nc")},
      {FlattenText, "flatten", QStringLiteral("  a\r\nb \r\n"), QStringLiteral("a b")},
      {FlattenText, "flatten CRLF at the ends", QStringLiteral("\r\n a\r\n \r\n"),
       QStringLiteral("a")},
      {FlattenText, "flatten keeps tabs", QStringLiteral("\ta\n "), QStringLiteral("\ta\n")},
      {TrimTrailingLineEnds, "trim three", QStringLiteral("x\r\n\r\n\r\n"), QStringLiteral("x")},
      {TrimTrailingLineEnds, "trim seven keeps two",
       QStringLiteral("x") + QStringLiteral("\r\n").repeated(7), QStringLiteral("x\r\n\r\n")},
      {TrimTrailingLineEnds, "trim lone LF", QStringLiteral("x\n"), QStringLiteral("x\n")},
  };
  // The name goes into the failure text because many cases call the same function.
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(c.escape(c.in).toStdString(), c.out.toStdString()) << c.name;
  }
}

// Each format's bytes for one value beyond ASCII and with control characters.
TEST(ReportWriter, EachReaderGetsEveryCharacter) {
  TableModel model;
  model.heads = {QStringLiteral("Source Name")};
  // One character for each encoding limit: é fits Latin-1, € only Windows-1252, Ж neither, and the
  // emoji needs a surrogate pair. The bell is a control character, and the bar after it shows
  // where the value ends.
  model.rows = {{QStringLiteral("\u00e9\u20ac\u0416\U0001F600\a|")}};
  struct EncodingCase {
    ReportFormat format;
    QByteArray value;
  };
  // RTF writes what Windows-1252 holds as a byte, so € is 80 in hex, and the rest as signed 16-bit
  // units: the emoji's halves are 0xD83D, 55357 - 65536 = -10179, and 0xDE00, 56832 - 65536 =
  // -8704. XML declares ISO-8859-1, so é is the raw byte E9 and anything above 255 is a numeric
  // reference. The CSV value starts at the byte order mark, which pins the mark directly before
  // the header.
  const std::vector<EncodingCase> cases = {
      {ReportFormat::Html, "&#233;&#8364;&#1046;&#128512;\a|"},
      {ReportFormat::Xml, "\xe9&#8364;&#1046;&#128512;\\x07|"},
      {ReportFormat::Rtf, "\\'e9\\'80\\u1046?\\u-10179?\\u-8704?\a|"},
      {ReportFormat::Csv,
       "\xef\xbb\xbfSource Name\r\n\xc3\xa9\xe2\x82\xac\xd0\x96\xf0\x9f\x98\x80\a|"},
      {ReportFormat::Text, "\xc3\xa9\xe2\x82\xac\xd0\x96\xf0\x9f\x98\x80\a|"},
  };
  // Looks for the value inside the report, as heads and tails are compared in full by the tests
  // above.
  for (const EncodingCase& c : cases) {
    const QByteArray report = BuildReport(model, Options(c.format, true), true);
    EXPECT_TRUE(report.contains(c.value)) << int(c.format) << ": " << report.toStdString();
  }
  // XML can hold no other control character, nor U+FFFE and U+FFFF; a lone half of a
  // surrogate pair is no character at all.
  model.rows = {{QString::fromUtf16(u"\x01\x1f\t\uFFFE\uFFFF") + QChar(0xD800) + u'x'}};
  // Tab is allowed in XML and stays as it is, while its neighbours take the visible form. The lone
  // half 0xD800 becomes 65533, which is U+FFFD, the replacement character.
  EXPECT_TRUE(BuildReport(model, Options(ReportFormat::Xml, true), true)
                  .contains("<Source_Name>\\x01\\x1f\t\\uFFFE\\uFFFF&#65533;x</Source_Name>"));
  // A value that ends in half a pair: the replacement character ends the value, in its tags.
  model.rows = {{QString(u'x') + QChar(0xD800)}};
  // The writer cannot know that a half is alone until something follows it. Here that something is
  // the closing tag, so the half has to be settled before the tag goes out.
  EXPECT_TRUE(BuildReport(model, Options(ReportFormat::Xml, true), true)
                  .contains("<Source_Name>x&#65533;</Source_Name>"));
}

TEST(ReportWriter, AllAsciiCsvHasNoByteOrderMark) {
  // The mark depends on the content: this model is plain ASCII, so the report must open with the
  // header text itself.
  EXPECT_TRUE(BuildReport(DiskWatchModel(), Options(ReportFormat::Csv, true), true)
                  .startsWith("Event Number,"));
}

// A list whose first character beyond ASCII comes late, after several buffers have gone out.
TableModel LongModel() {
  TableModel model;
  model.heads = {QStringLiteral("Event Number"), QStringLiteral("Source Name"),
                 QStringLiteral("Message")};
  // Column 2 is filled from the messages by number, which is why the rows below leave that cell
  // blank.
  model.message = 2;
  for (qint32 i = 0; i < 300; ++i) {
    // Holds something for each format to escape: comma and quotes for CSV, braces and backslash
    // for RTF, angle brackets and ampersand for HTML and XML.
    QString source = QStringLiteral("Src, \"%1\" {x}\\ <&>").arg(i);
    // The only row beyond ASCII. A CSV report learns here, 250 rows in, that it needs a byte order
    // mark at its very start.
    if (i == 250) source += QString::fromUtf16(u"\u0416\U0001F600\u20ac");
    model.rows.push_back({QString::number(i), source, QString()});
    model.numbers.push_back(i);
    // Gives messages of zero to six lines: row 7 holds only the bell, row 250 five lines. The
    // closing bell keeps the line ends from being trailing ones, so they are not trimmed away.
    model.messages.insert(i, QStringLiteral("line\r\n").repeated(i % 7) + u'\a');
  }
  model.selected = {3, 250, 299};
  return model;
}

// A device that cannot be sought or read back, as a pipe.
class PipeDevice : public QIODevice {
 public:
  QByteArray bytes;
  // A sequential device has no position to return to, so a sink writing here cannot go back and
  // put the CSV mark in front of bytes already sent.
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // Takes every byte it is offered, so a difference from the whole report comes from the sink and
  // not from a short write.
  qint64 writeData(const char* data, qint64 size) override {
    bytes.append(data, size);
    return size;
  }
};

TEST(ReportSink, StreamedBytesEqualTheWholeReportWhateverTheBuffer) {
  const TableModel model = LongModel();
  for (ReportFormat format : {ReportFormat::Html, ReportFormat::Xml, ReportFormat::Csv,
                              ReportFormat::Rtf, ReportFormat::Text}) {
    for (bool table : {true, false}) {
      const ReportOptions options = Options(format, table, false, true);
      const QByteArray whole = BuildReport(model, options, true);
      // Makes sure that even the 4096-byte buffer fills more than three times; a shorter report
      // might reach the device only in Finish and would not exercise streaming.
      ASSERT_GT(whole.size(), 3 * 4096);  // several of the largest buffers
      // A buffer of 1 forces a boundary at every byte, and 7 lets boundaries fall inside escapes
      // and multi-byte characters at shifting places.
      for (qsizetype bufferBytes : {1, 7, 4096}) {
        SCOPED_TRACE(::testing::Message() << int(format) << (table ? " table" : " blocks")
                                          << ", buffer " << bufferBytes);
        // With seven bytes already in place, a CSV mark belongs at offset 7; written at offset 0
        // it would damage what was there.
        QByteArray bytes("before:");  // the report starts at the device's position
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
        buffer.seek(bytes.size());
        ReportSink sink(buffer, EncodingOf(format), bufferBytes);
        WriteReport(model, options, true, sink);
        ASSERT_TRUE(sink.Finish());
        // Comparing inside EXPECT_TRUE keeps a failure from printing two long reports; the trace
        // above names the case instead.
        EXPECT_TRUE(bytes == "before:" + whole);

        PipeDevice pipe;
        ASSERT_TRUE(pipe.open(QIODevice::WriteOnly));
        ReportSink pipeSink(pipe, EncodingOf(format), bufferBytes);
        // The size is checked before Finish on purpose. With a 4096-byte buffer at most 4111 bytes
        // may still be held back, and with a 1-byte buffer at most 16, so a sink that saved
        // everything for the end would fail.
        WriteReport(model, options, true, pipeSink);
        // Once the CSV's mark is known to be needed, nothing more waits for the end: the
        // report streams on (less than one buffer is still held).
        EXPECT_GT(pipe.bytes.size(), whole.size() - bufferBytes - 16);
        ASSERT_TRUE(pipeSink.Finish());
        EXPECT_TRUE(pipe.bytes == whole);
      }
    }
  }
}

// The command line hands rows over in batches of a model each as they are read: the report is
// the one the whole list gives, its non-ASCII rows far from the first (the CSV mark goes in
// front), and no rows at all write nothing.
TEST(ReportStream, RowsHandedInBatchesWriteTheWholeReport) {
  const TableModel whole = LongModel();
  // Half-open ranges of row indexes, from included and to excluded, that together cover the 300
  // rows once. Row 250, the first beyond ASCII, falls in the last batch as its row 50.
  const std::vector<std::pair<size_t, size_t>> batches = {{0, 1}, {1, 200}, {200, 300}};
  for (ReportFormat format : {ReportFormat::Html, ReportFormat::Xml, ReportFormat::Csv,
                              ReportFormat::Rtf, ReportFormat::Text}) {
    SCOPED_TRACE(int(format));
    // Text is tried in blocks and the others as tables, with blank skipping and indentation on for
    // all of them.
    const ReportOptions options = Options(format, format != ReportFormat::Text, true, true);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    // At 64 bytes the buffer fills many times before row 250, so the late CSV mark is tested
    // against output that is long under way.
    ReportSink sink(buffer, EncodingOf(format), 64);
    ReportStream stream(whole.heads, whole.message, options, sink);
    for (const auto& [from, to] : batches) {
      // Copies the whole model to keep its messages, then narrows rows and numbers by the same
      // range; if the two differed, rows would look up other rows' messages.
      TableModel batch = whole;
      batch.rows.assign(whole.rows.begin() + qsizetype(from), whole.rows.begin() + qsizetype(to));
      batch.numbers.assign(whole.numbers.begin() + qsizetype(from),
                           whole.numbers.begin() + qsizetype(to));
      // Indexes count from 0 within each batch, so the stream has to take a row from the model
      // passed with it and keep no position of its own in the list.
      for (qint64 row = 0; row < batch.rowCount(); ++row) {
        stream.WriteRow(batch, row);
      }
    }
    // The stream finishes first, because it hands the sink the format's tail; the sink's Finish
    // then sends out what is still buffered.
    stream.Finish();
    ASSERT_TRUE(sink.Finish());
    EXPECT_TRUE(bytes == BuildReport(whole, options, true));

    QByteArray none;
    QBuffer empty(&none);
    ASSERT_TRUE(empty.open(QIODevice::ReadWrite));
    ReportSink emptySink(empty, EncodingOf(format));
    // No row is ever written, so finishing must not produce even a head. The stream can therefore
    // not commit the head to the device when it is constructed.
    ReportStream(whole.heads, whole.message, options, emptySink).Finish();
    ASSERT_TRUE(emptySink.Finish());
    EXPECT_TRUE(none.isEmpty());
  }
}

TEST(ReportSink, PairsSplitBetweenPiecesAndWriteFailures) {
  // Five UTF-16 units: "a", the two halves of the emoji, "b", and a high half with nothing after
  // it.
  const QString text = QString::fromUtf16(u"a\U0001F600b") + QChar(0xD83D);
  for (ReportEncoding encoding : {ReportEncoding::Html, ReportEncoding::Utf8}) {
    QByteArray whole, pieces;
    {
      QBuffer buffer(&whole);
      buffer.open(QIODevice::WriteOnly);
      // Three bytes is less than one encoded emoji, which takes four in UTF-8 and nine as
      // "&#128512;", so a single character has to cross a buffer boundary.
      ReportSink sink(buffer, encoding, 3);
      sink.Append(text);
      ASSERT_TRUE(sink.Finish());
    }
    {
      QBuffer buffer(&pieces);
      buffer.open(QIODevice::WriteOnly);
      ReportSink sink(buffer, encoding, 3);
      // Passes one unit per call, so the emoji's halves arrive separately and the sink must hold
      // the first until the next call.
      for (QChar c : text) sink.Append(QStringView(&c, 1));
      ASSERT_TRUE(sink.Finish());
    }
    EXPECT_EQ(pieces, whole);
    const QByteArray replacement = encoding == ReportEncoding::Html ? "&#65533;" : "\xef\xbf\xbd";
    // The final high half can only be judged at Finish, which must write the replacement character
    // instead of dropping it.
    EXPECT_TRUE(whole.endsWith(replacement));
    // A half left at the end of one text is no pair with the markup after it: it is replaced
    // where it stood, not after the markup.
    QByteArray broken;
    {
      QBuffer buffer(&broken);
      buffer.open(QIODevice::WriteOnly);
      ReportSink sink(buffer, encoding, 3);
      sink.Append(QString(u'a') + QChar(0xD83D));
      // Markup takes a different call from text, and it has to settle a waiting half before its
      // own bytes go out.
      sink.AppendAscii("</x>");
      // Begins with the low half that would have completed the pair. With markup in between it is
      // alone as well, so it gets a replacement of its own.
      sink.Append(QString(QChar(0xDE00)) + u'b');
      ASSERT_TRUE(sink.Finish());
    }
    EXPECT_EQ(broken, "a" + replacement + "</x>" + replacement + "b");
  }

  QTemporaryDir dir;
  QFile readOnly(dir.filePath(QStringLiteral("r")));
  // Opened for writing first only to create the file, as opening a missing file for reading would
  // fail.
  ASSERT_TRUE(readOnly.open(QIODevice::WriteOnly));
  readOnly.close();
  ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
  // The 20 characters overflow the 4-byte buffer, so the first write fails during Append.
  ReportSink sink(readOnly, ReportEncoding::Utf8, 4);
  sink.Append(QStringLiteral("more than four bytes"));
  // Append's result is not looked at; the error has to be remembered and come out of Finish, which
  // a caller must therefore check.
  const Status status = sink.Finish();
  ASSERT_FALSE(status);
  // The message has to name the file, so a user can tell which output failed.
  EXPECT_TRUE(status.error().message.contains(readOnly.fileName()))
      << status.error().message.toStdString();
}

}  // namespace
}  // namespace corvane
