// What the clipboard receives when rows of the event list are copied: tab-separated text with
// a header line and each row's message on a line of its own after the row, and the same rows
// as an HTML table for a mail or a document. Also the one-line form of a message that the
// Message column shows.
#pragma once

#include "mainwindow/eventlist.h"
#include "widgets/notice.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

struct CopiedRows {
  QString text;
  QString html;
  qint32 rows = 0;  // how many rows the texts hold
};

// More selected rows than this are not copied: the texts of a whole large log would take
// gigabytes, and a report writes them to a file instead.
inline constexpr qint32 kMostCopiedRows = 100000;

// The selected rows in the order shown. columnOrder gives the column positions left to right as
// the header shows them (after drags); empty means position order. The Message column's cell is
// not repeated in the row: the message follows on its own line, whether the column is shown or
// not. Empty texts when nothing is selected or more than kMostCopiedRows rows are.
CopiedRows CopySelectedRows(const EventList& list, const std::vector<int>& columnOrder = {});

// The box that refuses to copy `selected` rows, more than kMostCopiedRows; none for fewer.
std::optional<Notice> CopyRefusal(qint64 selected);

// A message on one line: each of its lines with runs of blanks and tabs made one blank, empty
// lines left out, the lines joined by " | ".
QString OneLineMessage(const QString& message);

}  // namespace corvane
