// The About box offscreen: its icon, its bold line and its OK button.
#include "lookup/aboutbox.h"

#include "app/programicon.h"
#include "lookup/programversion.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AboutBox, IconBoldVersionAndDefaultOk) {
  static int argc = 1;
  static char name[] = "aboutbox_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QWidget owner;
  owner.setWindowIcon(ProgramIcon());
  owner.resize(600, 400);
  owner.show();

  AboutBox about({2, 1, 5}, &owner);
  EXPECT_EQ(about.objectName(), QStringLiteral("frmAbout"));
  EXPECT_EQ(about.windowTitle(), QStringLiteral("Corvane"));
  EXPECT_FALSE(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(about.versionLabel()->text(), QStringLiteral("Corvane 2.1.5"));
  EXPECT_TRUE(about.versionLabel()->font().bold());
  EXPECT_EQ(about.licenceLabel()->text(),
            QStringLiteral("Free software under the GNU General Public License, version 3 or "
                           "later."));
  const QPixmap icon = about.iconLabel()->pixmap();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.deviceIndependentSize().toSize(), QSize(48, 48));
  EXPECT_EQ(icon.toImage().pixelColor(24, 24),
            owner.windowIcon().pixmap(48, 48).toImage().pixelColor(24, 24));
  EXPECT_TRUE(about.okButton()->isDefault());

  about.show();
  EXPECT_LT(about.iconLabel()->geometry().right(), about.versionLabel()->geometry().left());
  EXPECT_GE(about.versionLabel()->width(), about.versionLabel()->sizeHint().width());
  EXPECT_GE(about.licenceLabel()->width(), about.licenceLabel()->sizeHint().width());
  EXPECT_GT(about.licenceLabel()->geometry().top(), about.versionLabel()->geometry().bottom());
  QTest::keyClick(&about, Qt::Key_Return);
  EXPECT_EQ(about.result(), QDialog::Accepted);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace corvane
