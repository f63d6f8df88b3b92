// A report model over plain tables, for the writers' tests.
#pragma once

#include "reports/reportmodel.h"

#include <QHash>

#include <functional>
#include <set>
#include <vector>

namespace corvane::testing {

struct TableModel : ReportModel {
  QStringList heads;
  std::vector<QStringList> rows;
  std::set<qint64> selected;
  int message = -1;                 // the Message column's position
  std::vector<qint32> numbers;      // record number of each row
  QHash<qint32, QString> messages;  // stored messages by record number
  // Rows made on demand instead of `rows`, for long lists.
  qint64 generatedRows = 0;
  std::function<QStringList(qint64)> generate;

  qint64 rowCount() const override { return generate ? generatedRows : qint64(rows.size()); }
  bool IsSelected(qint64 row) const override { return selected.count(row) > 0; }
  QStringList captions() const override { return heads; }
  int messageColumn() const override { return message; }
  QString Cell(qint64 row, int column) const override {
    return (generate ? generate(row) : rows[size_t(row)]).value(column);
  }
  RecordNumber GetRecordNumber(qint64 row) const override {
    return RecordNumber{size_t(row) < numbers.size() ? numbers[size_t(row)] : 0};
  }
  QString GetRecordMessage(RecordNumber number) const override {
    return messages.value(number.value);
  }
};

// The list of the worked examples: Event Number, Source Name and Message; one row, selected,
// record 1042 of "Disk Watch", whose stored message ends with a CRLF.
inline TableModel DiskWatchModel() {
  TableModel model;
  model.heads = {QStringLiteral("Event Number"), QStringLiteral("Source Name"),
                 QStringLiteral("Message")};
  model.rows = {{QStringLiteral("1042"), QStringLiteral("Disk Watch"),
                 QStringLiteral("the cell, not the stored message")}};
  model.selected = {0};
  model.message = 2;
  model.numbers = {1042};
  model.messages = {{1042, QStringLiteral("Drive C: < 5% free & slow, check\r\n")}};
  return model;
}

}  // namespace corvane::testing
