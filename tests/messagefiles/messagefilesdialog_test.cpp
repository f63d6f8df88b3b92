// The Message Files dialog offscreen: it opens on the choice in force, each kind's inputs are
// in use only while it is chosen, the catalog buttons follow the selection, and OK refuses a
// choice that cannot be used, saying why in the dialog, without closing it.
#include "messagefiles/messagefilesdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = MessageFileChoice::Kind;

// Drives a real, shown dialog through clicks and typed keys, then checks both the widgets and the
// form behind them. A choice goes in through the form and comes out through change(), which stays
// empty until OK accepts. The tests share one application object, while each has its own dialogs
// and temporary folder.
class MessageFilesDialogTest : public ::testing::Test {
 protected:
  // Widgets need a QApplication, and a process can have only one, so an existing one is reused.
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
      // static rather than locals of this function.
      static int argc = 1;
      static char name[] = "messagefilesdialog_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  // Shows the dialog before handing it over, because the tests check visibility and focus, which a
  // hidden dialog could not have.
  std::unique_ptr<MessageFilesDialog> Open(MessageFileChoice choice) {
    auto dialog = std::make_unique<MessageFilesDialog>(
        MessageFilesForm(std::move(choice), QStringLiteral("en-US")));
    dialog->show();
    return dialog;
  }
  QTemporaryDir m_dir;
};

TEST_F(MessageFilesDialogTest, OpensOnTheChoiceInForceWithOnlyItsInputsInUse) {
  auto dialog = Open({Kind::Catalogs, QStringLiteral("/mnt/image"), {"a.catalog", "b.catalog"}});
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Message Files"));
  EXPECT_TRUE(dialog->option(Kind::Catalogs)->isChecked());
  EXPECT_EQ(dialog->treeInput()->text(), QStringLiteral("/mnt/image"));
  // The folder stays filled in while its input is off, so switching kinds loses nothing.
  EXPECT_FALSE(dialog->treeInput()->isEnabled());
  ASSERT_EQ(dialog->catalogList()->count(), 2);
  EXPECT_TRUE(dialog->catalogList()->isEnabled());
  EXPECT_EQ(dialog->catalogList()->currentRow(), 0);
  EXPECT_TRUE(dialog->removeButton()->isEnabled());
  // Row 0 of two is selected: it can move down or be removed, but not up.
  EXPECT_FALSE(dialog->upButton()->isEnabled());
  EXPECT_TRUE(dialog->downButton()->isEnabled());
  EXPECT_TRUE(dialog->okButton()->isDefault());
  EXPECT_TRUE(dialog->refusal()->text().isEmpty());

  // Down moves the selected catalog and keeps it selected.
  QTest::mouseClick(dialog->downButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->catalogList()->item(0)->text(), QStringLiteral("b.catalog"));
  EXPECT_EQ(dialog->catalogList()->currentRow(), 1);
  EXPECT_TRUE(dialog->upButton()->isEnabled());
  EXPECT_FALSE(dialog->downButton()->isEnabled());
  // The selection followed a.catalog to row 1, so this removes that one; b.catalog remains and
  // becomes the selected row 0.
  QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->form().choice().catalogs, QStringList{"b.catalog"});
  EXPECT_EQ(dialog->catalogList()->currentRow(), 0);

  // click() acts as a user's click would, so the dialog's own handlers run.
  dialog->option(Kind::Tree)->click();
  EXPECT_EQ(dialog->form().choice().kind, Kind::Tree);
  EXPECT_TRUE(dialog->treeInput()->isEnabled());
  EXPECT_FALSE(dialog->catalogList()->isEnabled());
  EXPECT_FALSE(dialog->addButton()->isEnabled());
  // A catalog is still listed, yet the button is off because the kind is now Tree.
  EXPECT_FALSE(dialog->removeButton()->isEnabled());
}

TEST_F(MessageFilesDialogTest, OkRefusesWhatCannotBeUsedAndTakesWhatCan) {
  ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("image/Windows/System32/config"))));
  // An empty file is enough here: this choice is accepted below with no content in the hive.
  QFile hive(m_dir.filePath(QStringLiteral("image/Windows/System32/config/SOFTWARE")));
  ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
  hive.close();

  auto dialog = Open({Kind::Tree, m_dir.path(), {}});
  // Selecting all first makes the typed path replace the old text instead of adding to it.
  dialog->treeInput()->selectAll();
  QTest::keyClicks(dialog->treeInput(), m_dir.filePath(QStringLiteral("plain")));
  dialog->TryAccept();
  // Rejected is also the result of a dialog that has not finished, so the visibility check below
  // is what shows it stayed open.
  EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->change());
  EXPECT_TRUE(dialog->refusal()->text().contains(QStringLiteral("does not exist")))
      << dialog->refusal()->text().toStdString();
  // Where the platform gives no window the focus, focusWidget() is null and there is nothing to
  // compare.
  EXPECT_TRUE(dialog->treeInput()->hasFocus() || !QApplication::focusWidget());
  // Typing again clears the reason.
  dialog->treeInput()->selectAll();
  QTest::keyClicks(dialog->treeInput(), m_dir.filePath(QStringLiteral("image/Windows")));
  EXPECT_TRUE(dialog->refusal()->text().isEmpty());
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
  ASSERT_TRUE(dialog->change());
  EXPECT_EQ(dialog->change()->choice.kind, Kind::Tree);
  EXPECT_EQ(dialog->change()->descriptions.mode, evtx::Descriptions::Mode::Tree);
  // The typed folder was image/Windows, but the tree used is its parent, the installation's root.
  // cleanPath keeps differences in separators from failing the comparison.
  EXPECT_EQ(QDir::cleanPath(dialog->change()->descriptions.tree),
            QDir::cleanPath(m_dir.filePath(QStringLiteral("image"))));

  // Catalogs with none listed: refused, the list takes the focus.
  auto catalogs = Open({Kind::Catalogs, {}, {}});
  catalogs->TryAccept();
  EXPECT_FALSE(catalogs->change());
  EXPECT_TRUE(catalogs->refusal()->text().contains(QStringLiteral("No message catalog")));

  auto none = Open({Kind::Automatic, {}, {}});
  // Starting from Automatic makes the click a real change of kind.
  none->option(Kind::None)->click();
  QTest::mouseClick(none->okButton(), Qt::LeftButton);
  ASSERT_TRUE(none->change());
  EXPECT_EQ(none->change()->descriptions.mode, evtx::Descriptions::Mode::None);
}

}  // namespace
}  // namespace corvane
