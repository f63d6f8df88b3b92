// Column sets from the settings store and the column chooser's rules.
#include "mainwindow/columnset.h"

#include "app/settingsstore.h"
#include "support/eventfixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

class ColumnSetTest : public ::testing::Test {
 protected:
  QTemporaryDir m_dir;
  SettingsStore m_settings{m_dir.filePath(QStringLiteral("settings.ini"))};
  const QString kSection = QStringLiteral("ColumnHeader");
};

TEST_F(ColumnSetTest, ModeSelectsTheSet) {
  ColumnSet set;
  EXPECT_EQ(LoadColumnSet(m_settings, set), ColumnMode::Normal);  // no key: Normal
  EXPECT_EQ(set, NormalColumnSet());
  EXPECT_EQ(set.columnCount, 12);
  EXPECT_EQ(set.fieldColumn[Field::EventNumber], 0);
  EXPECT_EQ(set.fieldColumn[Field::Message], 5);
  EXPECT_EQ(set.fieldColumn[Field::TimeWritten], -1);

  m_settings.SaveSetting(kSection, QStringLiteral("Mode"), QStringLiteral("1"));
  EXPECT_EQ(LoadColumnSet(m_settings, set), ColumnMode::Full);
  EXPECT_EQ(set.columnCount, 16);
  EXPECT_EQ(set.fieldColumn[Field::InsertionStrings], 15);
  EXPECT_EQ(set.fieldColumn[Field::Category], 11);

  // An unknown mode leaves the set as it was.
  m_settings.SaveSetting(kSection, QStringLiteral("Mode"), QStringLiteral("01"));
  EXPECT_FALSE(LoadColumnSet(m_settings, set));
  EXPECT_EQ(set, FullColumnSet());
}

TEST_F(ColumnSetTest, CustomSetReadsTheSixteenKeys) {
  m_settings.SaveSetting(kSection, QStringLiteral("Mode"), QStringLiteral("2"));
  m_settings.SaveSetting(kSection, QStringLiteral("Col05"), QStringLiteral("0"));
  m_settings.SaveSetting(kSection, QStringLiteral("Col11"), QStringLiteral("1"));
  m_settings.SaveSetting(kSection, QStringLiteral("Col16"), QStringLiteral("x"));
  ColumnSet set;
  EXPECT_EQ(LoadColumnSet(m_settings, set), ColumnMode::Custom);
  EXPECT_EQ(set.columnCount, 2);
  EXPECT_EQ(set.FieldAt(0), Field::EventCode);
  EXPECT_EQ(set.FieldAt(1), Field::SourceName);
  EXPECT_EQ(set.fieldColumn[Field::DataText], -1);
  EXPECT_EQ(set.FieldAt(2), 0);
}

std::vector<QString> Captions(const std::vector<ColumnChooser::Item>& items) {
  std::vector<QString> out;
  for (const auto& item : items) out.push_back(item.caption);
  return out;
}

TEST_F(ColumnSetTest, ChooserStartsFromTheShownColumnsInDisplayOrder) {
  ColumnChooser full(FullColumnSet(), std::nullopt);
  EXPECT_EQ(full.current().size(), 16u);
  EXPECT_TRUE(full.available().empty());

  // The Message header (position 5 of the Normal set) dragged to the first place.
  std::vector<int> order = {5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
  ColumnChooser normal(NormalColumnSet(), order);
  EXPECT_EQ(normal.current()[0].caption, QStringLiteral("Message"));
  EXPECT_EQ(normal.current()[1].caption, QStringLiteral("Event Number"));
  EXPECT_EQ(
      Captions(normal.available()),
      (std::vector<QString>{"Category", "Computer Name", "Event Identifier", "Time Written"}));
  normal.PressOK(m_settings);
  EXPECT_EQ(m_settings.GetSetting(kSection, QStringLiteral("Col09")), QStringLiteral("0"));
  EXPECT_EQ(m_settings.GetSetting(kSection, QStringLiteral("Col10")), QStringLiteral("1"));
  EXPECT_EQ(m_settings.GetSetting(kSection, QStringLiteral("Col13")), QStringLiteral("-1"));
}

TEST_F(ColumnSetTest, AddRemoveAndTheButtonsState) {
  ColumnChooser chooser(NormalColumnSet(), std::nullopt);
  for (size_t i = 0; i < chooser.current().size(); ++i) chooser.SelectCurrent(int(i), true);
  chooser.Remove();
  EXPECT_TRUE(chooser.current().empty());
  EXPECT_FALSE(chooser.buttonsEnabled());
  // Removed fields go to the end of the available list, after the four not shown.
  EXPECT_EQ(chooser.available().size(), 16u);
  EXPECT_EQ(chooser.available()[4].caption, QStringLiteral("Event Number"));

  chooser.Add();  // nothing selected: only enables the buttons
  EXPECT_TRUE(chooser.buttonsEnabled());
  EXPECT_TRUE(chooser.current().empty());

  chooser.SelectAvailable(4, true);  // Event Number
  chooser.SelectAvailable(5, true);  // Type
  chooser.Add();
  EXPECT_EQ(Captions(chooser.current()), (std::vector<QString>{"Event Number", "Type"}));
  EXPECT_EQ(chooser.available().size(), 14u);
  for (const auto& item : chooser.available()) EXPECT_FALSE(item.selected);
}

TEST_F(ColumnSetTest, MoveUpAndDownMoveOneItemAndIgnoreTheEnds) {
  ColumnSet set;
  set.fieldColumn.fill(-1);
  set.fieldColumn[Field::EventNumber] = 0;
  set.fieldColumn[Field::Type] = 1;
  set.fieldColumn[Field::Message] = 2;
  set.columnCount = 3;
  ColumnChooser chooser(set, std::nullopt);
  chooser.SelectCurrent(0, true);
  chooser.MoveUp();  // first item: not considered
  EXPECT_EQ(Captions(chooser.current()), (std::vector<QString>{"Event Number", "Type", "Message"}));
  chooser.SelectCurrent(2, true);
  chooser.MoveUp();  // first and third selected: the third moves
  EXPECT_EQ(Captions(chooser.current()), (std::vector<QString>{"Event Number", "Message", "Type"}));
  EXPECT_TRUE(chooser.current()[1].selected);
  EXPECT_FALSE(chooser.current()[2].selected);

  chooser.SelectCurrent(0, false);
  chooser.SelectCurrent(1, false);
  chooser.SelectCurrent(2, true);
  chooser.MoveDown();  // last item: not considered
  EXPECT_EQ(chooser.current()[2].caption, QStringLiteral("Type"));
  chooser.SelectCurrent(2, false);
  chooser.SelectCurrent(0, true);
  chooser.MoveDown();
  EXPECT_EQ(Captions(chooser.current()), (std::vector<QString>{"Message", "Event Number", "Type"}));
  EXPECT_TRUE(chooser.current()[1].selected);

  chooser.PressOK(m_settings);
  ColumnSet read;
  m_settings.SaveSetting(kSection, QStringLiteral("Mode"), QStringLiteral("2"));
  ASSERT_EQ(LoadColumnSet(m_settings, read), ColumnMode::Custom);
  EXPECT_EQ(read.columnCount, 3);
  EXPECT_EQ(read.FieldAt(0), Field::Message);
  EXPECT_EQ(read.FieldAt(1), Field::EventNumber);
  EXPECT_EQ(read.FieldAt(2), Field::Type);
}

TEST_F(ColumnSetTest, ChooserOffersNamesAndOkKeepsThemBesideTheFieldKeys) {
  ColumnChooser chooser(testing::ColumnsOf({Field::EventNumber, Field::Type}), std::nullopt,
                        {"TargetUserName", "IpAddress", "LogonType"});
  ASSERT_EQ(chooser.available().size(), 14u + 3u);
  EXPECT_EQ(chooser.available()[14].caption, u"Data: TargetUserName");
  chooser.SetAvailableFilter(QStringLiteral("addr"));
  for (size_t i = 0; i < chooser.available().size(); ++i) {
    chooser.SelectAvailable(int(i), true);  // only the shown one moves
  }
  chooser.Add();
  chooser.SetAvailableFilter(QString());
  ASSERT_EQ(chooser.current().size(), 3u);
  EXPECT_EQ(chooser.current()[2].caption, u"Data: IpAddress");
  // A data column placed between fields leaves the fields' positions without a gap.
  chooser.SelectCurrent(2, true);
  chooser.MoveUp();
  chooser.PressOK(m_settings);
  EXPECT_EQ(m_settings.GetSetting(kSection, QStringLiteral("Col10"), {}), u"0");
  EXPECT_EQ(m_settings.GetSetting(kSection, QStringLiteral("Col14"), {}), u"1");
  EXPECT_EQ(m_settings.GetSetting(kSection, QStringLiteral("DataColumns"), {}), u"IpAddress");
  SaveColumnMode(m_settings, ColumnMode::Custom);
  ColumnSet set;
  ASSERT_EQ(LoadColumnSet(m_settings, set), ColumnMode::Custom);
  EXPECT_EQ(set.columnCount, 2);
  EXPECT_EQ(set.dataColumns, std::vector<QString>{"IpAddress"});
  EXPECT_EQ(*set.DataAt(2), u"IpAddress");
  // Reopened, the chooser lists the data column as current and no more as available.
  const ColumnChooser again(set, std::nullopt, {"IpAddress", "LogonType"});
  EXPECT_EQ(again.current().back().caption, u"Data: IpAddress");
  EXPECT_EQ(again.available().back().caption, u"Data: LogonType");
}

TEST_F(ColumnSetTest, StoredNamesAreReadOnlyForACustomSet) {
  m_settings.SaveSetting(kSection, QStringLiteral("DataColumns"), QStringLiteral(" A ,,B,A"));
  ColumnSet set;
  SaveColumnMode(m_settings, ColumnMode::Custom);
  LoadColumnSet(m_settings, set);
  EXPECT_EQ(set.dataColumns, (std::vector<QString>{"A", "B"}));
  SaveColumnMode(m_settings, ColumnMode::Normal);
  LoadColumnSet(m_settings, set);
  EXPECT_TRUE(set.dataColumns.empty());
  EXPECT_EQ(set.totalColumns(), 12);
}

}  // namespace
}  // namespace corvane
