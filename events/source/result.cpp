// An error worded for a person, and the query line with a caret under the place it names.
#include "events/source/result.h"

#include <QChar>

#include <algorithm>

namespace corvane {
namespace {

// A line of the query longer than this is shown as an excerpt around the position.
constexpr qsizetype kExcerptWidth = 72;
constexpr qsizetype kBeforePosition = 40;

bool IsLineBreak(QChar c) {
  return c == u'\n' || c == u'\r';
}

// The terminal columns a character takes: none for a combining mark or an invisible format
// character, two for the wide characters of East Asian scripts, else one.
int Columns(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
      return 0;
    default:
      break;
  }
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

QString Error::Describe() const {
  if (help.isEmpty()) {
    return message;
  }
  return message + QLatin1Char('\n') + help;
}

QString Error::Describe(QStringView queryText) const {
  if (!hasPosition()) {
    return Describe();
  }
  const qsizetype at = std::min(position, queryText.size());
  // The line of the text that holds the position.
  qsizetype lineStart = at;
  while (lineStart > 0 && !IsLineBreak(queryText[lineStart - 1])) {
    --lineStart;
  }
  qsizetype lineEnd = at;
  while (lineEnd < queryText.size() && !IsLineBreak(queryText[lineEnd])) {
    ++lineEnd;
  }
  // An excerpt of it when it is long, with "..." where it was cut.
  qsizetype from = lineStart;
  qsizetype to = lineEnd;
  if (to - from > kExcerptWidth) {
    from = std::max(lineStart, at - kBeforePosition);
    to = std::min(lineEnd, from + kExcerptWidth);
    from = std::max(lineStart, to - kExcerptWidth);
  }
  if (from > lineStart && from < queryText.size() && queryText[from].isLowSurrogate()) {
    ++from;  // never start inside a surrogate pair
  }
  if (to < lineEnd && to > from && queryText[to - 1].isHighSurrogate()) {
    --to;
  }
  QString line = QStringLiteral("  ");
  QString caret = QStringLiteral("  ");
  if (from > lineStart) {
    line += QStringLiteral("...");
    caret += QStringLiteral("   ");
  }
  for (qsizetype i = from; i < to; ++i) {
    const QChar c = queryText[i];
    char32_t code = c.unicode();
    qsizetype units = 1;
    if (c.isHighSurrogate() && i + 1 < to && queryText[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(c, queryText[i + 1]);
      units = 2;
    }
    if (c == u'\t') {
      line += c;  // the same tab in both lines keeps them in step
    } else if (code < 0x20 || code == 0x7F) {
      line += QLatin1Char(' ');  // other control characters are not shown
    } else {
      line += queryText.mid(i, units);
    }
    if (i < at) {
      if (c == u'\t') {
        caret += c;
      } else {
        caret += QString(code < 0x20 || code == 0x7F ? 1 : Columns(code), QLatin1Char(' '));
      }
    }
    i += units - 1;
  }
  if (to < lineEnd) {
    line += QStringLiteral("...");
  }
  caret += QLatin1Char('^');
  QString text = message + QLatin1Char('\n') + line + QLatin1Char('\n') + caret;
  if (!help.isEmpty()) {
    text += QLatin1Char('\n') + help;
  }
  return text;
}

}  // namespace corvane
