// The event list as the report writers read it: column order by position, cells as the list
// shows them, the stored message by record number, the selected row.
#include "reports/eventlistreportmodel.h"
#include "reports/reportwriter.h"

#include "support/eventfixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::EventSpec;
using testing::MakeEvent;

TEST(EventListReportModel, ReportsTheListAsItShowsIt) {
  auto store = std::make_shared<EventStore>();
  store->Append(MakeEvent({7, "System", "error", "Disk", 11, "20240105093015.000000-000",
                           "First line\r\nsecond, \"quoted\"\r\n"}));
  store->Append(MakeEvent(
      {9, "System", "warning", "Tcpip", 4227, "20240106120000.000000-000", "Port exhaustion"}));
  // Positions, not the order fields are numbered in: Message first, Event Number last.
  ColumnSet columns;
  columns.fieldColumn.fill(-1);
  columns.fieldColumn[Field::Message] = 0;
  columns.fieldColumn[Field::TimeGenerated] = 1;
  columns.fieldColumn[Field::Type] = 2;
  columns.fieldColumn[Field::EventNumber] = 3;
  columns.columnCount = 4;
  EventList list(DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
  list.RedrawColumns(columns);
  list.SetStore(store);
  list.HeaderClick(3);  // two clicks on Event Number, as after a load: the highest first
  list.HeaderClick(3);
  ASSERT_EQ(list.Cell(ViewRow{0}, 3), QStringLiteral("9"));
  list.Select(ViewRow{1});

  const EventListReportModel model(list);
  EXPECT_EQ(model.captions(),
            (QStringList{QStringLiteral("Message"), QStringLiteral("Time Generated"),
                         QStringLiteral("Type"), QStringLiteral("Event Number")}));
  const ReportOptions csv{ReportFormat::Csv, true, false, false};
  EXPECT_EQ(BuildReport(model, csv, true).toStdString(),
            "Message,Time Generated,Type,Event Number\r\n"
            "Port exhaustion,1/6/2024 12:00:00 PM,Warning,9\r\n"
            "\"First line second, \"\"quoted\"\" \",1/5/2024 9:30:15 AM,Error,7\r\n");
  EXPECT_EQ(BuildReport(model, {ReportFormat::Text, false, false, false}, false).toStdString(),
            "Message: First line\r\nsecond, \"quoted\"\r\nTime Generated: 1/5/2024 9:30:15 AM\r\n"
            "Type: Error\r\nEvent Number: 7\r\n\r\n");
}

// Record numbers are unique within one log only: with several logs listed, each row still
// reports its own event's message, not the first one stored under its number.
TEST(EventListReportModel, EachRowOfSeveralLogsHasItsOwnMessage) {
  auto store = std::make_shared<EventStore>();
  store->Append(MakeEvent({7, "Application", "information", "A", 1, "20240105093015", "From A"}));
  store->Append(MakeEvent({7, "System", "information", "B", 1, "20240105093015", "From B"}));
  ColumnSet columns;
  columns.fieldColumn.fill(-1);
  columns.fieldColumn[Field::Logfile] = 0;
  columns.fieldColumn[Field::Message] = 1;
  columns.columnCount = 2;
  EventList list;
  list.RedrawColumns(columns);
  list.SetStore(store);
  EXPECT_EQ(BuildReport(EventListReportModel(list), {ReportFormat::Csv, true, false, false}, true)
                .toStdString(),
            "Logfile,Message\r\nApplication,From A\r\nSystem,From B\r\n");
}

}  // namespace
}  // namespace corvane
