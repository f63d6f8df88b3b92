// The event details window without its widgets: its fifteen rows, the values it shows for the
// main list's selected row (and the event's named data beside them), where its steps go, and its
// layout at a size.
#pragma once

#include "mainwindow/columnset.h"
#include "mainwindow/eventlist.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

struct DetailRow {
  QString caption;  // the "Field" text
  FieldId field = 0;
  int column = -1;  // the main list's column that shows the field, or -1
};

struct DetailValues {
  std::vector<QString> values;     // one per row
  std::optional<QString> message;  // only while Message is one of the list's columns
  QString messageOrigin;           // with the message: where its description came from, or empty
  std::vector<std::pair<QString, QString>> data;  // the event's named data items, in its order
};

enum class DetailStep { First, Previous, Next, Last };

// The places of the window's controls in twips for an inner size W x H.
struct DetailsLayout {
  int listWidth, listHeight;   // lvEvent at 120, 120
  int detailTop, detailWidth;  // txtDetail at left 120, height 1215
  int buttonTop;               // every button
  int okLeft;
  int gripLeft, gripTop;  // the size grip's top-left corner (255 x 255)
};

class EventDetails {
 public:
  // The rows follow the column set at the time the window opens.
  explicit EventDetails(const ColumnSet& columns);

  const std::vector<DetailRow>& rows() const { return m_rows; }

  // The values for the list's selected row: shown fields as their cells show them, the others
  // from the row's record text.
  DetailValues Fill(const EventList& list) const;

  // The row a step selects in the list's current order, wrapping at both ends.
  static ViewRow StepFrom(DetailStep step, std::optional<ViewRow> current, qint32 rowCount);

  static DetailsLayout Layout(int innerWidth, int innerHeight);
  // The inner height that shows a field list of the given height (every row, without
  // scrolling) above the message and the buttons; never below the design height.
  static int OpenInnerHeight(int fieldListHeight);
  // The inner width that keeps OK clear of buttons reaching to `buttonsRight`; never below the
  // smallest width.
  static int LeastInnerWidth(int buttonsRight);
  // Where the buttons after Report begin: the raw page's toggle and its Copy.
  static constexpr int kAfterReportLeft = 3120;

  // Twips: the size the window opens at (its inner design size is 5745 x 4555), and the
  // smallest it can be made.
  static constexpr int kOpenWidth = 5865;
  static constexpr int kOpenHeight = 5310;
  static constexpr int kMinWidth = 4800;
  static constexpr int kMinHeight = 2870;

 private:
  ColumnSet m_columns;
  std::vector<DetailRow> m_rows;
};

}  // namespace corvane
