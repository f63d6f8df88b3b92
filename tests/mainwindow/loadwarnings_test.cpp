// The Load Warnings rows taken from the readers' sentences.
#include "mainwindow/loadwarnings.h"

#include "support/eventfixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(LoadWarnings, TheReadersSentencesAreTakenApart) {
  struct Case {
    const char* sentence;
    QStringList row;  // file, chunk, offset, skipped, records lost
  };
  const Case cases[] = {
      {"System.evtx: chunk 1 (at offset 0x11000) has no chunk signature; its records were "
       "skipped.",
       {"System.evtx", "1", "0x11000", "has no chunk signature; its records were skipped", ""}},
      // The offset in the file, from the chunk's place and the offset inside it.
      {"a.evtx: chunk 7: the record at chunk offset 0x1e68 is damaged (no valid record header); "
       "reading went on at 0x61d0.",
       {"a.evtx", "7", "0x72e68",
        "the record at chunk offset 0x1e68 is damaged (no valid record header); reading went on "
        "at 0x61d0",
        ""}},
      {"b.EVTX: chunk 0: record 12 at chunk offset 0x200 is damaged (a bad token); skipped.",
       {"b.EVTX", "0", "0x1200",
        "record 12 at chunk offset 0x200 is damaged (a bad token); skipped", "1"}},
      {"c.evtx: the file header's checksum does not match; the chunks are read as they are.",
       {"c.evtx", "", "",
        "the file header's checksum does not match; the chunks are read as they "
        "are",
        ""}},
      // Another reader's sentence is kept whole.
      {"The journal file \"/var/log/journal/x/system.journal\" is cut off; the entries in its "
       "last part were left out.",
       {"", "", "",
        "The journal file \"/var/log/journal/x/system.journal\" is cut off; the entries in its "
        "last part were left out.",
        ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    const std::vector<LoadWarningRow> rows = LoadWarningRows({QString::fromUtf8(c.sentence)}, {});
    ASSERT_EQ(rows.size(), 1u);
    const LoadWarningRow& r = rows[0];
    EXPECT_EQ((QStringList{r.file, r.chunk, r.offset, r.skipped, r.recordsLost}), c.row);
  }

  // A log that could not be read comes first, named by its log.
  const std::vector<LoadWarningRow> rows = LoadWarningRows(
      {QString::fromUtf8(cases[0].sentence)},
      {SkippedLog{QStringLiteral("Application"),
                  Error{ErrorCode::DamagedData, QStringLiteral("The file is no log."),
                        QStringLiteral("Copy it again.")}}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file, QStringLiteral("Application"));
  EXPECT_EQ(rows[0].skipped, QStringLiteral("the whole log: The file is no log."));
  EXPECT_EQ(rows[1].chunk, QStringLiteral("1"));
}

TEST(LoadWarnings, TheRecordNumbersALogLacksAreCountedAsLost) {
  EventStore store;
  for (const auto& [number, log] :
       std::vector<std::pair<qint64, const char*>>{{5, "Application"},
                                                   {1, "System"},
                                                   {1, "Application"},
                                                   {2, "System"},
                                                   {2, "Application"},
                                                   {6, "Application"},
                                                   {3, "System"},
                                                   {6, "Application"}}) {
    store.Append(testing::MakeEvent({number, QString::fromLatin1(log)}));
  }
  const std::vector<LoadWarningRow> rows = MissingRecordRows(store);
  ASSERT_EQ(rows.size(), 1u);  // System's numbers run without a gap; a number read twice is one
  EXPECT_EQ(rows[0].file, QStringLiteral("Application"));
  EXPECT_EQ(rows[0].skipped, QStringLiteral("in all, the record numbers absent between 1 and 6"));
  EXPECT_EQ(rows[0].recordsLost, QStringLiteral("2"));
  EXPECT_TRUE(MissingRecordRows(EventStore()).empty());
}

// In a case every computer numbers its own records: WS02's gap is not filled by WS01's numbers,
// and WS01's own numbers are no gap because WS02 lacks them.
TEST(LoadWarnings, EachComputerOfACaseCountsItsOwnLostRecords) {
  EventStore store;
  for (const auto& [number, computer] : std::vector<std::pair<qint64, const char*>>{{1, "WS01"},
                                                                                    {2, "WS01"},
                                                                                    {3, "WS01"},
                                                                                    {4, "WS01"},
                                                                                    {1, "WS02"},
                                                                                    {4, "WS02"},
                                                                                    {10, "WS03"},
                                                                                    {11, "WS03"}}) {
    store.Append(testing::MakeEvent({number, QStringLiteral("Security")})
                     .Set(Property::ComputerName, QString::fromLatin1(computer)));
  }
  const std::vector<LoadWarningRow> rows = MissingRecordRows(store, true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file, QStringLiteral("Security of WS02"));
  EXPECT_EQ(rows[0].skipped, QStringLiteral("in all, the record numbers absent between 1 and 4"));
  EXPECT_EQ(rows[0].recordsLost, QStringLiteral("2"));
  // Taken as one computer's log, the numbers 1 to 11 lack 5 to 9.
  ASSERT_EQ(MissingRecordRows(store).size(), 1u);
  EXPECT_EQ(MissingRecordRows(store)[0].recordsLost, QStringLiteral("5"));
}

}  // namespace
}  // namespace corvane
