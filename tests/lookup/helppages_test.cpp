// Finding a help page beside the program (a build tree) or in the installed data folder.
#include "lookup/helppages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(HelpPagePath, BesideTheProgramThenInstalledElseNothing) {
  const struct {
    const char* name;
    QStringList files;     // under the temporary folder
    const char* expected;  // relative to it; empty: no page
  } cases[] = {
      {"a build tree", {"app/help/main.html"}, "app/help/main.html"},
      {"installed", {"usr/share/corvane/help/main.html"}, "usr/share/corvane/help/main.html"},
      {"the program's own folder first",
       {"usr/bin/help/main.html", "usr/share/corvane/help/main.html"},
       "usr/bin/help/main.html"},
      {"another page only", {"usr/share/corvane/help/options.html", "app/help/options.html"}, ""},
      {"no help folder", {}, ""},
      {"a folder by the page's name", {"usr/share/corvane/help/main.html/index.html"}, ""},
  };
  for (const auto& c : cases) {
    QTemporaryDir root;
    for (const QString& file : c.files) {
      ASSERT_TRUE(QDir(root.path()).mkpath(QFileInfo(root.filePath(file)).path()));
      QFile page(root.filePath(file));
      ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    const bool inBuildTree = c.files.isEmpty() || c.files.first().startsWith(u"app/");
    const QString programFolder = root.filePath(inBuildTree ? "app" : "usr/bin");
    const QString expected = *c.expected ? root.filePath(c.expected) : QString();
    EXPECT_EQ(HelpPagePath(programFolder, kMainHelpPage), expected) << c.name;
  }
}

}  // namespace
}  // namespace corvane
