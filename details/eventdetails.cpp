// The details window's rows, values, steps and layout.
#include "details/eventdetails.h"

#include "events/recordtext.h"

#include <algorithm>

namespace corvane {

EventDetails::EventDetails(const ColumnSet& columns) : m_columns(columns) {
  for (int position = 0; position < columns.columnCount; ++position) {
    const FieldId field = columns.FieldAt(position);
    if (field != Field::Message) {
      m_rows.push_back({FieldCaption(field), field, position});
    }
  }
  for (FieldId field = 1; field <= kFieldCount; ++field) {
    if (field != Field::Message && columns.fieldColumn[field] == -1) {
      m_rows.push_back({FieldCaption(field), field, -1});
    }
  }
}

DetailValues EventDetails::Fill(const EventList& list) const {
  DetailValues out;
  const std::optional<ViewRow> row = list.selectedRow();
  if (!row) {
    out.values.resize(m_rows.size());
    return out;
  }
  if (m_columns.fieldColumn[Field::Message] != -1) {
    out.message = list.RowMessage(*row);
    out.messageOrigin = list.RowMessageOrigin(*row);
  }
  list.store()->VisitData(list.IndexAt(*row), [&](QStringView name, QStringView value) {
    out.data.emplace_back(name.toString(), value.toString());
    return true;
  });
  std::optional<QString> recordText;  // built once, when a hidden field needs it
  for (const DetailRow& detail : m_rows) {
    if (detail.column >= 0) {
      out.values.push_back(list.Cell(*row, detail.column));
    } else {
      if (!recordText) {
        recordText = list.RecordText(*row);
      }
      out.values.push_back(GetRecordField(*recordText, detail.field));
    }
    // The Type stays the Windows type; a level the provider names otherwise follows it.
    if (detail.field == Field::Type) {
      const QString level = list.RowLevelName(*row);
      if (!level.isEmpty() && out.values.back().compare(level, Qt::CaseInsensitive) != 0) {
        out.values.back() += QStringLiteral(" (level: %1)").arg(level);
      }
    }
  }
  return out;
}

ViewRow EventDetails::StepFrom(DetailStep step, std::optional<ViewRow> current, qint32 rowCount) {
  const qint32 last = std::max(rowCount - 1, 0);
  const qint32 at = current ? current->value : 0;
  switch (step) {
    case DetailStep::First:
      return ViewRow{0};
    case DetailStep::Previous:
      return ViewRow{at == 0 ? last : at - 1};
    case DetailStep::Next:
      return ViewRow{at >= last ? 0 : at + 1};
    case DetailStep::Last:
      return ViewRow{last};
  }
  return ViewRow{at};
}

DetailsLayout EventDetails::Layout(int w, int h) {
  DetailsLayout layout;
  layout.listWidth = w - 230;
  layout.listHeight = h - 2000;
  layout.detailTop = h - 1800;
  layout.detailWidth = w - 230;
  layout.buttonTop = h - 475;
  layout.okLeft = w - 1550;
  layout.gripLeft = w - 255;
  layout.gripTop = h - 255;
  return layout;
}

int EventDetails::OpenInnerHeight(int fieldListHeight) {
  return std::max(4555, fieldListHeight + 2000);
}

int EventDetails::LeastInnerWidth(int buttonsRight) {
  return std::max(kMinWidth, buttonsRight + 105 + 1550);
}

}  // namespace corvane
