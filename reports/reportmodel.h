// What the report writers read of the event list: its rows in their shown order, which are
// selected, the column captions in position order, the cell texts, and the stored message of a
// row. The window's list and the command line both answer it (eventlistreportmodel.h); tests
// answer it with plain tables.
#pragma once

#include "events/eventstore.h"

#include <QString>
#include <QStringList>

namespace corvane {

class ReportModel {
 public:
  virtual ~ReportModel() = default;

  // Rows are numbered from 0 in the order the list shows them; a list may hold millions.
  virtual qint64 rowCount() const = 0;
  virtual bool IsSelected(qint64 row) const = 0;
  // One caption per column, in column-position order.
  virtual QStringList captions() const = 0;
  // The position of the Message column, or -1 when the list does not show it: that column's
  // value is the stored message, not the cell.
  virtual int messageColumn() const = 0;
  // The text of the cell at a row and column position, as the list shows it.
  virtual QString Cell(qint64 row, int column) const = 0;
  // The record number of a row, and the stored message of the first event with that number
  // (empty when none has it).
  virtual RecordNumber GetRecordNumber(qint64 row) const = 0;
  virtual QString GetRecordMessage(RecordNumber number) const = 0;
  // The full stored message of a row's event, what the Message column reports. Found by the
  // row's record number unless the list knows the row's own event: record numbers are unique
  // within one log only, and a list of several logs must not give one log's message to
  // another's row.
  virtual QString RowMessage(qint64 row) const { return GetRecordMessage(GetRecordNumber(row)); }
  // Cell and RowMessage appended to `out`: a model that can compose its texts in place saves a
  // string per cell of a report of millions of rows.
  virtual void AppendCell(qint64 row, int column, QString& out) const { out += Cell(row, column); }
  virtual void AppendRowMessage(qint64 row, QString& out) const { out += RowMessage(row); }
};

}  // namespace corvane
