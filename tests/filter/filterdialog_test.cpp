// The filter dialog offscreen: its opening state, inputs that select their kinds, the custom
// list's editing, and OK refusing input that does not pass its check, saying why beside it.
#include "filter/filterdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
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

// The custom list is one stop of the Tab chain: Tab from a value being typed keeps the value
// and goes on to OK, then Cancel; the value's editor is framed.
TEST_F(FilterDialogTest, TabLeavesTheCustomListForOkAndCancel) {
  auto dialog = Open();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  QTableWidget* custom = dialog->customList();
  EXPECT_FALSE(custom->tabKeyNavigation());
  custom->setFocus();
  custom->editItem(custom->item(1, 0));
  auto* editor = custom->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->hasFrame());
  editor->setFocus();
  QTest::keyClicks(editor, QStringLiteral("Error"));
  QTest::keyClick(editor, Qt::Key_Tab);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), dialog->okButton());
  EXPECT_EQ(custom->item(1, 0)->text(), QStringLiteral("Error"));
  QTest::keyClick(dialog->okButton(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("cmdCancel"));
}

// Where each visible control stands, the reason aside; a radio button by what it draws.
std::vector<QRect> ControlPlaces(const FilterDialog& dialog) {
  std::vector<QRect> places;
  for (const QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == dialog.reason() || !child->isVisible()) continue;
    places.push_back(qobject_cast<const QRadioButton*>(child)
                         ? QRect(child->pos(), child->sizeHint())
                         : child->geometry());
  }
  return places;
}

TEST_F(FilterDialogTest, ARefusedOkSaysWhyBesideTheInputAndFocusesIt) {
  struct Case {
    const char* name;
    std::function<void(FilterDialog&)> input;
    std::function<bool(FilterDialog&)> focused;
    std::function<void(FilterDialog&)> mend;
  };
  const auto typeInto = [](QLineEdit* (FilterDialog::*box)() const, const char* text) {
    return [box, text](FilterDialog& d) {
      (d.*box)()->clear();
      QTest::keyClicks((d.*box)(), QString::fromLatin1(text));
    };
  };
  const auto hasFocus = [](QLineEdit* (FilterDialog::*box)() const) {
    return [box](FilterDialog& d) { return (d.*box)()->hasFocus(); };
  };
  const auto editingRow = [](int row) {
    return [row](FilterDialog& d) {
      QTableWidget* custom = d.customList();
      // The value's editor has the focus.
      const QWidget* focus = QApplication::focusWidget();
      return custom->currentRow() == row && focus && focus->parent() == custom->viewport();
    };
  };
  // Typed into the Event Number row's editor, opened when it is not open yet.
  const auto customValue = [](const char* text) {
    return [text](FilterDialog& d) {
      QTableWidget* custom = d.customList();
      auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      if (!editor || editor->parent() != custom->viewport()) {
        custom->editItem(custom->item(0, 0));
        editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      }
      ASSERT_NE(editor, nullptr);
      editor->selectAll();
      QTest::keyClicks(editor, QString::fromLatin1(text));
    };
  };
  const Case cases[] = {
      {"no 31 February",
       [&](FilterDialog& d) {
         typeInto(&FilterDialog::start, "2018-02-31")(d);
         typeInto(&FilterDialog::end, "3/6/2018")(d);
       },
       hasFocus(&FilterDialog::start), typeInto(&FilterDialog::start, "2018-02-28")},
      {"the end in another locale's order",
       [&](FilterDialog& d) {
         typeInto(&FilterDialog::start, "3/1/2018")(d);
         typeInto(&FilterDialog::end, "31/12/2018")(d);
       },
       hasFocus(&FilterDialog::end), typeInto(&FilterDialog::end, "12/31/2018")},
      {"a word as the event number", customValue("abc"), editingRow(0), customValue("42")},
      {"no free text", [](FilterDialog&) {}, hasFocus(&FilterDialog::freeText),
       typeInto(&FilterDialog::freeText, "disk")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = Open();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    c.input(*dialog);
    const QLabel* reason = dialog->reason();
    EXPECT_FALSE(reason->isVisible());
    const std::vector<QRect> before = ControlPlaces(*dialog);

    dialog->okButton()->click();
    EXPECT_FALSE(dialog->change());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(dialog->form().refusal());
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), dialog->form().refusal()->reason);
    EXPECT_TRUE(c.focused(*dialog));
    // Shown whole, inside the dialog, over no control, and no control moved for it.
    EXPECT_TRUE(dialog->rect().contains(reason->geometry()));
    const QRect needed = reason->fontMetrics().boundingRect(QRect(0, 0, reason->width(), 1000),
                                                            Qt::TextWordWrap, reason->text());
    EXPECT_LE(needed.height(), reason->height());
    EXPECT_LE(needed.width(), reason->width());
    EXPECT_EQ(ControlPlaces(*dialog), before);
    for (const QRect& place : before) EXPECT_FALSE(place.intersects(reason->geometry()));

    c.mend(*dialog);
    EXPECT_FALSE(reason->isVisible());
  }
}

TEST_F(FilterDialogTest, AReasonGoesWhenAnotherKindIsChosen) {
  auto dialog = Open();
  dialog->start()->setText(QStringLiteral("soon"));
  dialog->okButton()->click();
  ASSERT_TRUE(dialog->reason()->isVisible());
  QTest::keyClicks(dialog->start(), QStringLiteral("er"));  // still no date
  EXPECT_TRUE(dialog->reason()->isVisible());
  dialog->option(FilterKind::EventType)->click();
  EXPECT_FALSE(dialog->reason()->isVisible());
  dialog->option(FilterKind::DateRange)->click();
  EXPECT_FALSE(dialog->reason()->isVisible());  // until OK is pressed again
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
