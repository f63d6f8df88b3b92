// Compares whole outputs with the expected files under tests/expected/ and keeps each actual
// output under the build's tests/actual/ for scripts/expected.sh.
#include "support/expectedoutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <string>

namespace corvane::testing {
namespace {

constexpr qsizetype kExcerptBytes = 120;
constexpr qsizetype kExcerptLead = 40;  // bytes shown before the first difference

QString ExpectedRoot() {
  return QStringLiteral(CORVANE_SOURCE_DIR "/tests/expected");
}
QString ActualRoot() {
  return QStringLiteral(CORVANE_BINARY_DIR "/tests/actual");
}

// The script's command as typed in the repository's root, naming this build when it is not
// the default one.
QString ScriptCommand(const char* verb, const QString& name) {
  const QString source = QDir(QStringLiteral(CORVANE_SOURCE_DIR)).canonicalPath();
  const QString build = QDir(QStringLiteral(CORVANE_BINARY_DIR)).canonicalPath();
  QString buildArg;
  if (build != source + QStringLiteral("/build")) {
    const QString relative = QDir(source).relativeFilePath(build);
    buildArg = QStringLiteral(" --build ") + (relative.startsWith(u"..") ? build : relative);
  }
  return QStringLiteral("scripts/expected.sh %1%2 %3").arg(QLatin1String(verb), buildArg, name);
}

// The part of a line around `column`, with control characters written as escapes so that a
// difference in line ends or tabs shows.
std::string Excerpt(QByteArrayView line, qsizetype column) {
  qsizetype begin = 0;
  if (line.size() > kExcerptBytes) {
    begin = std::clamp(column - kExcerptLead, qsizetype(0), line.size() - kExcerptBytes);
    while (begin > 0 && (quint8(line[begin]) & 0xC0) == 0x80) {
      --begin;  // not inside a UTF-8 sequence
    }
  }
  qsizetype end = std::min(line.size(), begin + kExcerptBytes);
  while (end < line.size() && (quint8(line[end]) & 0xC0) == 0x80) {
    ++end;
  }
  std::string text = begin > 0 ? "..." : "";
  for (qsizetype i = begin; i < end; ++i) {
    const char c = line[i];
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (quint8(c) < 0x20 || c == 0x7F) {
      text += QByteArray::number(quint8(c), 16).rightJustified(2, '0').prepend("\\x").toStdString();
    } else {
      text += c;
    }
  }
  if (end < line.size()) {
    text += "...";
  }
  return text;
}

// The first line (1-based) where the two texts differ, with the lines as excerpts.
struct FirstDifference {
  qsizetype line = 0;
  qsizetype column = 0;
  std::string expected;
  std::string actual;
};

FirstDifference FindFirstDifference(QByteArrayView expected, QByteArrayView actual) {
  const qsizetype common =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
      expected.begin();
  const QByteArrayView before = expected.first(common);
  const qsizetype lineStart = before.lastIndexOf('\n') + 1;
  const auto lineAt = [lineStart](QByteArrayView text) -> std::optional<QByteArrayView> {
    if (lineStart >= text.size()) {
      return std::nullopt;
    }
    const qsizetype end = text.indexOf('\n', lineStart);
    return text.sliced(lineStart, (end < 0 ? text.size() : end) - lineStart);
  };
  FirstDifference difference;
  difference.line = before.count('\n') + 1;
  difference.column = common - lineStart + 1;
  const std::optional<QByteArrayView> expectedLine = lineAt(expected);
  const std::optional<QByteArrayView> actualLine = lineAt(actual);
  difference.expected = expectedLine ? Excerpt(*expectedLine, common - lineStart) : "(end of file)";
  difference.actual = actualLine ? Excerpt(*actualLine, common - lineStart) : "(end of file)";
  return difference;
}

}  // namespace

::testing::AssertionResult MatchesExpectedOutput(const QString& name, const QByteArray& actual) {
  const QString actualPath = ActualRoot() + u'/' + name;
  QFile actualFile(actualPath);
  if (!QDir().mkpath(QFileInfo(actualPath).path()) || !actualFile.open(QIODevice::WriteOnly) ||
      actualFile.write(actual) != actual.size()) {
    return ::testing::AssertionFailure()
           << "cannot write the actual output to " << actualPath.toStdString() << ": "
           << actualFile.errorString().toStdString();
  }
  actualFile.close();

  QFile expectedFile(ExpectedRoot() + u'/' + name);
  if (!expectedFile.open(QIODevice::ReadOnly)) {
    return ::testing::AssertionFailure()
           << "no expected file tests/expected/" << name.toStdString() << " yet; the output is in "
           << actualPath.toStdString()
           << ".\n  read it:   " << ScriptCommand("diff", name).toStdString()
           << "\n  accept it: " << ScriptCommand("accept", name).toStdString();
  }
  const QByteArray expected = expectedFile.readAll();
  if (expected == actual) {
    return ::testing::AssertionSuccess();
  }
  const FirstDifference difference = FindFirstDifference(expected, actual);
  return ::testing::AssertionFailure()
         << "the output differs from tests/expected/" << name.toStdString() << " at line "
         << difference.line << ", column " << difference.column
         << ":\n  expected: " << difference.expected << "\n  actual:   " << difference.actual
         << "\n  the whole difference: " << ScriptCommand("diff", name).toStdString()
         << "\n  accept it once read:  " << ScriptCommand("accept", name).toStdString();
}

}  // namespace corvane::testing
