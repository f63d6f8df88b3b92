// The field table, and the answers for numbers that name no field.
#include "events/fieldcatalogue.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Holds the expected properties of the sixteen fields and compares the catalogue's lookups with
// them row by row. A second test asks the same lookups about numbers outside 1 to 16, where each
// must give a fixed neutral answer.
struct Row {
  FieldId id;
  const char* caption;
  const char* wmiName;
  qint16 width;
  bool numeric, custom, freeText;
};

// Fields 4 and 16 share the WMI name Data, so a WMI name does not identify a field. The last two
// flags are independent: field 7 has only custom, field 9 only freeText, and field 12 neither.
const Row kTable[] = {
    {1, "Category", "Category", 1440, false, true, true},
    {2, "Category Text", "CategoryString", 1100, false, true, true},
    {3, "Computer Name", "ComputerName", 1440, false, true, true},
    {4, "Data Hex", "Data", 1440, false, true, true},
    {5, "Event Code", "EventCode", 800, true, true, true},
    {6, "Event Identifier", "EventIdentifier", 1440, true, true, true},
    {7, "Insertion Strings", "InsertionStrings", 2000, false, true, false},
    {8, "Logfile", "Logfile", 800, false, true, true},
    {9, "Message", "Message", 3000, false, false, true},
    {10, "Event Number", "RecordNumber", 1000, true, true, true},
    {11, "Source Name", "SourceName", 1440, false, true, true},
    {12, "Time Generated", "TimeGenerated", 1440, false, false, false},
    {13, "Time Written", "TimeWritten", 1440, false, false, false},
    {14, "Type", "Type", 1000, false, true, true},
    {15, "User", "User", 1000, false, true, true},
    {16, "Data Text", "Data", 2000, false, false, true},
};

TEST(FieldCatalogue, EveryFieldAsTabled) {
  for (const Row& row : kTable) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(FieldCaption(row.id), QString::fromLatin1(row.caption));
    EXPECT_EQ(FieldWmiName(row.id), QString::fromLatin1(row.wmiName));
    EXPECT_EQ(FieldDefaultWidth(row.id), row.width);
    EXPECT_EQ(IsNumericField(row.id), row.numeric);
    EXPECT_EQ(IsCustomFilterField(row.id), row.custom);
    EXPECT_EQ(IsFreeTextField(row.id), row.freeText);
    // If two rows shared a caption, the lookup could return only one id and the other row would
    // fail.
    EXPECT_EQ(FieldFromCaption(FieldCaption(row.id)), row.id) << "captions must be unique";
  }
}

TEST(FieldCatalogue, NumbersOutsideTheTable) {
  // 0 and 17 are the direct neighbours of the valid range.
  for (FieldId id : {FieldId(0), FieldId(17), FieldId(-1), FieldId(32767)}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(FieldCaption(id).isEmpty());
    EXPECT_TRUE(FieldWmiName(id).isEmpty());
    EXPECT_EQ(FieldDefaultWidth(id), 0);
    EXPECT_FALSE(IsNumericField(id));
    EXPECT_FALSE(IsCustomFilterField(id));
    // Free text is the one flag that holds for an unknown number.
    EXPECT_TRUE(IsFreeTextField(id));
  }
  EXPECT_EQ(FieldFromCaption(QStringLiteral("category")), 0) << "captions compare exactly";
}

}  // namespace
}  // namespace corvane
