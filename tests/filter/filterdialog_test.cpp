// The filter dialog offscreen: its opening state, inputs that select their kinds, the custom
// list's editing, and OK refusing input that does not pass its check.
#include "filter/filterdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

class FilterDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "filterdialog_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  std::unique_ptr<FilterDialog> Open() {
    FilterForm form(NormalColumnSet(), QStringLiteral("*!%Beta*!%alpha"),
                    DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)),
                    QDate(2024, 1, 10));
    auto dialog = std::make_unique<FilterDialog>(std::move(form), m_current);
    dialog->show();
    return dialog;
  }
  FilterKind Checked(const FilterDialog& dialog) {
    for (int i = 0; i < 6; ++i) {
      if (dialog.option(FilterKind(i))->isChecked()) return FilterKind(i);
    }
    return FilterKind(-1);
  }
  Globals m_current;
};

TEST_F(FilterDialogTest, OpensOnFreeTextWithEmptyInputsAndTheFirstItems) {
  for (int opening = 0; opening < 2; ++opening) {
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Filter"));
    EXPECT_EQ(Checked(*dialog), FilterKind::FreeText);
    EXPECT_TRUE(dialog->freeText()->text().isEmpty());
    EXPECT_TRUE(dialog->start()->text().isEmpty());
    EXPECT_EQ(dialog->recent()->currentText(), QStringLiteral("Today"));
    EXPECT_EQ(dialog->type()->currentText(), QStringLiteral("Information"));
    EXPECT_EQ(dialog->source()->currentText(), QStringLiteral("alpha"));
    EXPECT_TRUE(dialog->okButton()->isDefault());
    QTableWidget* custom = dialog->customList();
    EXPECT_EQ(custom->horizontalHeaderItem(0)->text(), QStringLiteral("Filter Value"));
    ASSERT_GT(custom->rowCount(), 0);
    EXPECT_TRUE(custom->item(0, 0)->text().isEmpty());
    // What the first opening typed leaves no trace in the second.
    QTest::keyClicks(dialog->freeText(), QStringLiteral("disk"));
    QTest::keyClicks(dialog->start(), QStringLiteral("1/2/2024"));
    custom->item(0, 0)->setText(QStringLiteral("5"));
  }
}

TEST_F(FilterDialogTest, EachInputSelectsItsOwnKind) {
  auto dialog = Open();
  QTest::keyClicks(dialog->start(), QStringLiteral("1"));
  EXPECT_EQ(Checked(*dialog), FilterKind::DateRange);
  dialog->type()->activated(2);
  EXPECT_EQ(Checked(*dialog), FilterKind::EventType);
  dialog->source()->activated(1);
  EXPECT_EQ(Checked(*dialog), FilterKind::EventSource);
  dialog->recent()->activated(3);
  EXPECT_EQ(Checked(*dialog), FilterKind::RecentEvents);
  QTest::keyClicks(dialog->end(), QStringLiteral("2"));
  EXPECT_EQ(Checked(*dialog), FilterKind::DateRange);
  // A click on a custom row begins an edit of its value, which selects the custom kind.
  QTableWidget* custom = dialog->customList();
  const QRect cell = custom->visualRect(custom->model()->index(0, 1));
  QTest::mouseClick(custom->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(Checked(*dialog), FilterKind::Custom);
  EXPECT_NE(custom->viewport()->findChild<QLineEdit*>(), nullptr);  // the value's editor
  QTest::keyClicks(dialog->freeText(), QStringLiteral("x"));
  EXPECT_EQ(Checked(*dialog), FilterKind::FreeText);
}

TEST_F(FilterDialogTest, OkTakesTheOpenEditAndRefusesAFailedCheck) {
  auto dialog = Open();
  dialog->okButton()->click();  // free text empty
  EXPECT_FALSE(dialog->change());
  EXPECT_EQ(dialog->result(), 0);
  EXPECT_TRUE(dialog->isVisible());

  // A value typed into the Event Number row (the first custom row), still being edited.
  QTableWidget* custom = dialog->customList();
  ASSERT_EQ(custom->item(0, 1)->text(), QStringLiteral("Event Number"));
  custom->editItem(custom->item(0, 0));
  auto* editor = custom->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("42"));
  dialog->okButton()->click();
  ASSERT_TRUE(dialog->change());
  EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
  EXPECT_EQ(dialog->change()->clause, QStringLiteral(" and ((RecordNumber=42))"));
  EXPECT_EQ(dialog->change()->description, QStringLiteral("RecordNumber=42"));
}

TEST_F(FilterDialogTest, AReversedRangeShowsItsTextsExchanged) {
  auto dialog = Open();
  dialog->start()->setText(QStringLiteral("1/9/2024"));
  dialog->end()->setText(QStringLiteral("1/2/2024"));
  dialog->okButton()->click();
  ASSERT_TRUE(dialog->change());
  EXPECT_EQ(dialog->start()->text(), QStringLiteral("1/2/2024"));
  EXPECT_EQ(dialog->end()->text(), QStringLiteral("1/9/2024"));
  EXPECT_EQ(dialog->change()->description, QStringLiteral("Date: 1/2/2024 to 1/9/2024"));
}

}  // namespace
}  // namespace corvane
