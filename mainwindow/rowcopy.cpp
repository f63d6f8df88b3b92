// The texts of copied rows.
#include "mainwindow/rowcopy.h"

#include "events/fieldcatalogue.h"

#include <QRegularExpression>

namespace corvane {

// Without a line end or tab the message comes back unchanged. Otherwise each line is cut out,
// tidied and joined: "a\r\n\r\n b\tc" becomes "a | b c", the empty line between leaving no bar.
QString OneLineMessage(const QString& message) {
  if (!message.contains(u'\n') && !message.contains(u'\r') && !message.contains(u'\t')) {
    return message;
  }
  QString out;
  qsizetype start = 0;
  const qsizetype n = message.size();
  // start may equal n, after a message that ends in a line break; the last pass then reads an
  // empty line, which is dropped, and ends the loop with start at n + 1.
  while (start <= n) {
    qsizetype end = start;
    while (end < n && message[end] != u'\n' && message[end] != u'\r') ++end;
    const QString line = message.mid(start, end - start).simplified();
    if (!line.isEmpty()) {
      if (!out.isEmpty()) out += QStringLiteral(" | ");
      out += line;
    }
    if (end < n && message[end] == u'\r' && end + 1 < n && message[end + 1] == u'\n') ++end;
    start = end + 1;
  }
  return out;
}

namespace {

// A cell on one line of tab-separated text.
QString TextCell(const QString& cell) {
  // Each tab or line end is replaced by one blank; left in, a tab would push the later cells a
  // column on and a line end would split the row.
  QString out = cell;
  for (QChar& c : out) {
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  }
  return out;
}

// A message in HTML with its own line ends.
QString HtmlMessage(const QString& message) {
  // Escaping comes first, or the <br> tags put in below would be escaped too. "\r\n" is reduced
  // before the lone "\r", so a pair gives one break and not two.
  QString escaped = message.toHtmlEscaped();
  escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  escaped.replace(u'\r', u'\n');
  escaped.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
  return escaped;
}

}  // namespace

CopiedRows CopySelectedRows(const EventList& list, const std::vector<int>& columnOrder) {
  CopiedRows copied;
  const qint32 count = list.selectedCount();
  // Both cases return with rows at 0 and empty texts; CopyRefusal words the second one for the
  // person.
  if (count == 0 || count > kMostCopiedRows) {
    return copied;
  }
  std::vector<int> positions;
  const int columns = list.columnCount();
  const int messageColumn = list.columns().fieldColumn[Field::Message];
  const auto take = [&](int position) {
    if (position >= 0 && position < columns && position != messageColumn &&
        (list.columns().FieldAt(position) != 0 || list.columns().DataAt(position))) {
      positions.push_back(position);
    }
  };
  if (columnOrder.empty()) {
    for (int c = 0; c < columns; ++c) take(c);
  } else {
    for (int c : columnOrder) take(c);
  }

  QString& text = copied.text;
  QString& html = copied.html;
  html = QStringLiteral(
      "<html><head><meta charset=\"utf-8\"></head><body>"
      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<tr>");
  for (size_t i = 0; i < positions.size(); ++i) {
    const QString caption = list.columns().CaptionAt(positions[i]);
    if (i > 0) text += u'\t';
    text += caption;
    html += QStringLiteral("<th>") + caption.toHtmlEscaped() + QStringLiteral("</th>");
  }
  text += u'\n';
  html += QStringLiteral("</tr>\n");
  // At least 1, for a list where no column but Message is shown.
  const QString span = QString::number(std::max<size_t>(positions.size(), 1));
  for (const EventList::RowRun& run : list.SelectedRuns()) {
    for (qint32 r = run.first.value; r <= run.last.value; ++r) {
      const ViewRow row{r};
      html += QStringLiteral("<tr>");
      for (size_t i = 0; i < positions.size(); ++i) {
        const QString cell = list.Cell(row, positions[i]);
        if (i > 0) text += u'\t';
        text += TextCell(cell);
        html += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
      }
      const QString message = list.RowMessage(row);
      // The message takes a line even when it is empty, so each row fills two lines: three rows
      // under the header make seven.
      text += u'\n';
      text += OneLineMessage(message);
      text += u'\n';
      html += QStringLiteral("</tr>\n<tr><td colspan=\"") + span + QStringLiteral("\">") +
              HtmlMessage(message) + QStringLiteral("</td></tr>\n");
      ++copied.rows;
    }
  }
  html += QStringLiteral("</table></body></html>\n");
  return copied;
}

// Exactly 100000 rows still pass, the same limit that CopySelectedRows tests.
std::optional<Notice> CopyRefusal(qint64 selected) {
  if (selected <= kMostCopiedRows) {
    return std::nullopt;
  }
  return Notice{QStringLiteral("%1 rows are selected; at most %2 rows can be copied. Report > "
                               "Selected Event... writes them all to a file.")
                    .arg(selected)
                    .arg(kMostCopiedRows),
                QStringLiteral("Corvane"), Notice::Icon::Warning};
}

}  // namespace corvane
