// Reports read back by the programs people read them with: xmllint takes every XML report as
// well-formed and gives back its values, Python's csv module and LibreOffice read the CSV
// report, LibreOffice reads the RTF one, and headless Chromium's page holds the HTML one's
// values. A reader that is not installed skips its test (scripts/deps.sh test installs them).
#include "reports/reportwriter.h"

#include "tablemodel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::TableModel;
using Rows = std::vector<QStringList>;

// Separators, quotes, markup, RTF's braces and backslash, line ends, formulas, and text beyond
// ASCII, Windows-1252 and the Basic Multilingual Plane.
TableModel ReaderModel() {
  TableModel model;
  model.heads = {QStringLiteral("Source Name"), QStringLiteral("User"), QStringLiteral("Message")};
  model.message = 2;
  model.rows = {
      {QStringLiteral("Disk, \"quoted\""), QStringLiteral("Ж Cyrillic € Ünïcode"), QString()},
      {QStringLiteral("=1+2"), QStringLiteral("-5"), QString()},
      {QStringLiteral("😀 emoji"), QStringLiteral("@SUM(A1)"), QString()},
  };
  model.numbers = {1, 2, 3};
  model.messages = {{1, QStringLiteral("Line one\r\nline two, with a comma")},
                    {2, QStringLiteral("{x}\\y <b>&amp;</b> 'single'")},
                    {3, QStringLiteral("semi; colon")}};
  return model;
}

struct ProgramRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

ProgramRun RunProgram(const QString& program, const QStringList& args,
                      const QByteArray& input = {}) {
  QProcess process;
  process.start(program, args);
  ProgramRun run;
  if (!process.waitForStarted()) return run;
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(240000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

#define CORVANE_REQUIRE_PROGRAM(var, name)                                  \
  const QString var = QStandardPaths::findExecutable(QStringLiteral(name)); \
  if (var.isEmpty()) GTEST_SKIP() << name << " is not installed (scripts/deps.sh test)"

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a CSV reader must give back: the header and each row, line ends flattened to spaces and
// formulas kept as text behind an apostrophe.
const Rows kCsvValues = {
    {"Source Name", "User", "Message"},
    {"Disk, \"quoted\"", "Ж Cyrillic € Ünïcode", "Line one line two, with a comma"},
    {"'=1+2", "-5", "{x}\\y <b>&amp;</b> 'single'"},
    {"😀 emoji", "'@SUM(A1)", "semi; colon"},
};

// RFC 4180 records, for what LibreOffice writes back.
Rows ParseCsv(const QString& text) {
  Rows rows(1);
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        field += c;
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',') {
      rows.back().append(field);
      field.clear();
    } else if (c == u'\n' || c == u'\r') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      rows.back().append(field);
      field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
  }
  if (rows.back().isEmpty()) rows.pop_back();
  return rows;
}

TEST(ReportReaders, XmlLintTakesEveryXmlReportAndGivesBackItsValues) {
  CORVANE_REQUIRE_PROGRAM(xmllint, "xmllint");
  TableModel model = ReaderModel();
  // Characters XML 1.0 cannot hold, in their visible form.
  model.rows.push_back(
      {QStringLiteral("bell\aend"), QString::fromUtf16(u"unit\x1fsep non\uFFFEchar"), QString()});
  model.numbers.push_back(4);
  model.messages.insert(4, QString::fromUtf16(u"tab\tand \uFFFF"));
  QTemporaryDir dir;
  const QString path = WriteFile(dir, QStringLiteral("report.xml"),
                                 BuildReport(model, {ReportFormat::Xml, true, false, false}, true));
  const ProgramRun lint = RunProgram(xmllint, {QStringLiteral("--noout"), path});
  EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
  // Read, then written again as UTF-8: every value as the report meant it (XML readers take
  // each CRLF as one line feed).
  const ProgramRun again =
      RunProgram(xmllint, {QStringLiteral("--encode"), QStringLiteral("UTF-8"), path});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  const QString text = QString::fromUtf8(again.out);
  const Rows values = {
      {"Disk, \"quoted\"", "Ж Cyrillic € Ünïcode", "Line one\nline two, with a comma"},
      {"=1+2", "-5", "{x}\\y &lt;b&gt;&amp;amp;&lt;/b&gt; 'single'"},
      {"😀 emoji", "@SUM(A1)", "semi; colon"},
      {"bell\\x07end", "unit\\x1fsep non\\uFFFEchar", "tab\tand \\uFFFF"},
  };
  const QStringList names = {"Source_Name", "User", "Message"};
  for (const QStringList& row : values) {
    for (int c = 0; c < 3; ++c) {
      const QString element =
          u'<' + names[c] + u'>' + row[c] + QStringLiteral("</") + names[c] + u'>';
      EXPECT_TRUE(text.contains(element)) << element.toStdString();
    }
  }
}

TEST(ReportReaders, PythonsCsvModuleReadsTheValuesBack) {
  CORVANE_REQUIRE_PROGRAM(python, "python3");
  QTemporaryDir dir;
  const QByteArray report =
      BuildReport(ReaderModel(), {ReportFormat::Csv, true, false, false}, true);
  ASSERT_TRUE(report.startsWith("\xEF\xBB\xBF"));
  const QString path = WriteFile(dir, QStringLiteral("report.csv"), report);
  const ProgramRun run = RunProgram(
      python, {QStringLiteral("-c"),
               QStringLiteral("import csv, json, sys\n"
                              "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                              "    print(json.dumps(list(csv.reader(f))))\n"),
               path});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  Rows rows;
  for (const QJsonValue& row : QJsonDocument::fromJson(run.out).array()) {
    rows.push_back(row.toVariant().toStringList());
  }
  EXPECT_EQ(rows, kCsvValues);
}

// One soffice start per file type: its import filter is given for every file of a call, and
// the CSV needs its options.
TEST(ReportReaders, LibreOfficeReadsTheCsvAndRtfReportsBack) {
  CORVANE_REQUIRE_PROGRAM(soffice, "soffice");
  QTemporaryDir dir;
  const TableModel model = ReaderModel();
  const QString csv = WriteFile(dir, QStringLiteral("csvreport.csv"),
                                BuildReport(model, {ReportFormat::Csv, true, false, false}, true));
  const QString rtf = WriteFile(dir, QStringLiteral("rtfreport.rtf"),
                                BuildReport(model, {ReportFormat::Rtf, false, false, true}, true));
  const QString profile =
      QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile"));
  const QString out = dir.filePath(QStringLiteral("out"));
  // Calc takes the encoding from the import options (UTF-8 as a person picks it in the import
  // dialog), not from the byte order mark; comma-separated, quotes, from the first line.
  const ProgramRun calc =
      RunProgram(soffice, {profile, QStringLiteral("--headless"),
                           QStringLiteral("--infilter=Text - txt - csv (StarCalc):44,34,76,1"),
                           QStringLiteral("--convert-to"),
                           QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                           QStringLiteral("--outdir"), out + QStringLiteral("/calc"), csv});
  ASSERT_EQ(calc.exitCode, 0) << calc.err.toStdString();
  const ProgramRun writer = RunProgram(
      soffice, {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), out, rtf});
  ASSERT_EQ(writer.exitCode, 0) << writer.err.toStdString();

  EXPECT_EQ(ParseCsv(QString::fromUtf8(ReadFile(out + QStringLiteral("/calc/csvreport.csv")))),
            kCsvValues);
  QString text = QString::fromUtf8(ReadFile(out + QStringLiteral("/rtfreport.txt")));
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  QStringList paragraphs;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r?\n")))) {
    if (!line.trimmed().isEmpty()) paragraphs.append(line.trimmed());
  }
  const QStringList expected = {"Source Name: Disk, \"quoted\"",
                                "User: Ж Cyrillic € Ünïcode",
                                "Message: Line one",
                                "line two, with a comma",
                                "Source Name: =1+2",
                                "User: -5",
                                "Message: {x}\\y <b>&amp;</b> 'single'",
                                "Source Name: 😀 emoji",
                                "User: @SUM(A1)",
                                "Message: semi; colon"};
  EXPECT_EQ(paragraphs, expected);
}

TEST(ReportReaders, ChromiumShowsTheHtmlReportsValues) {
  CORVANE_REQUIRE_PROGRAM(chromium, "chromium");
  QTemporaryDir dir;
  const QString path =
      WriteFile(dir, QStringLiteral("report.html"),
                BuildReport(ReaderModel(), {ReportFormat::Html, true, false, false}, true));
  const ProgramRun run = RunProgram(
      chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                 QStringLiteral("--disable-gpu"),
                 QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                 QStringLiteral("--dump-dom"), QStringLiteral("file://") + path});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  // The page as the browser holds it once parsed: each cell's text, line breaks as "\n".
  Rows cells(1);
  const QRegularExpression cell(QStringLiteral("<td>(.*?)</td>|</tr>"),
                                QRegularExpression::DotMatchesEverythingOption);
  for (const QRegularExpressionMatch& m : cell.globalMatch(QString::fromUtf8(run.out))) {
    if (m.captured(1).isNull()) {
      cells.emplace_back();
      continue;
    }
    QString text = m.captured(1);
    text.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    text.remove(QRegularExpression(QStringLiteral("</?b>")));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    cells.back().append(text);
  }
  if (cells.back().isEmpty()) cells.pop_back();
  const Rows expected = {
      {"Source Name", "User", "Message"},
      {"Disk, \"quoted\"", "Ж Cyrillic € Ünïcode", "Line one\nline two, with a comma"},
      {"=1+2", "-5", "{x}\\y <b>&amp;</b> 'single'"},
      {"😀 emoji", "@SUM(A1)", "semi; colon"},
  };
  EXPECT_EQ(cells, expected);
}

}  // namespace
}  // namespace corvane
