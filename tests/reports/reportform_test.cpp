// The report dialog's rules without the dialog, and finding a file's default application.
#include "reports/reportform.h"

#include "app/settingsstore.h"
#include "reports/association.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Members are built in declaration order, so the directory exists before the settings path is made
// from it, and is removed after the store is gone. Swapping the two would build the path from an
// unconstructed directory.
class ReportFormTest : public ::testing::Test {
 protected:
  QTemporaryDir m_dir;
  SettingsStore m_settings{m_dir.filePath(QStringLiteral("s.ini"))};
};

// A new fixture has no s.ini yet, so what the form shows here are its defaults. HTML in one-line
// layout leaves the other two boxes disabled.
TEST_F(ReportFormTest, FirstUseIsHtmlInTableLayout) {
  const ReportForm form(m_settings, true);
  EXPECT_EQ(form.format(), ReportFormat::Html);
  EXPECT_TRUE(form.oneLine());
  EXPECT_FALSE(form.indent());
  EXPECT_FALSE(form.includeBlank());
  EXPECT_TRUE(form.oneLineEnabled());
  EXPECT_FALSE(form.indentEnabled());
  EXPECT_FALSE(form.includeBlankEnabled());
  EXPECT_EQ(form.Caption(), QStringLiteral("Create Report - All Events"));
  EXPECT_EQ(ReportForm(m_settings, false).Caption(),
            QStringLiteral("Create Report - Selected Event"));
}

// Indent is marked before the format is chosen, so each case also checks that neither ChooseFormat
// nor SetOneLine clears it. RTF appears with both layouts because its indent and blank boxes stay
// enabled whichever is set, while HTML and text enable them only for blocks.
TEST_F(ReportFormTest, WhichOptionsEachFormatTakes) {
  struct Case {
    ReportFormat format;
    bool oneLine;
    bool oneLineEnabled, indentEnabled, blankEnabled;
  };
  const Case cases[] = {
      {ReportFormat::Html, true, true, false, false},
      {ReportFormat::Html, false, true, true, true},
      {ReportFormat::Text, true, true, false, false},
      {ReportFormat::Text, false, true, true, true},
      {ReportFormat::Xml, false, false, false, false},
      {ReportFormat::Csv, true, false, false, false},
      {ReportFormat::Rtf, true, false, true, true},
      {ReportFormat::Rtf, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.format) << " " << c.oneLine);
    ReportForm form(m_settings, true);
    form.SetIndent(true);
    form.ChooseFormat(c.format);
    form.SetOneLine(c.oneLine);
    EXPECT_EQ(form.oneLineEnabled(), c.oneLineEnabled);
    EXPECT_EQ(form.indentEnabled(), c.indentEnabled);
    EXPECT_EQ(form.includeBlankEnabled(), c.blankEnabled);
    EXPECT_TRUE(form.indent());  // a disabled box keeps its mark
  }
}

TEST_F(ReportFormTest, SettingsReadBackAndAStrangeFormatChoosesNone) {
  ReportForm form(m_settings, true);
  form.ChooseFormat(ReportFormat::Rtf);
  form.SetOneLine(false);
  form.SetIndent(true);
  form.SetIncludeBlank(true);
  form.SaveOptions(m_settings);
  // The stored text is checked besides the round trip: a changed number would still read back
  // within this test but would choose another format for settings saved earlier.
  EXPECT_EQ(m_settings.GetSetting("Options", "ReportFormat"), QStringLiteral("3"));
  const ReportForm again(m_settings, false);
  EXPECT_EQ(again.format(), ReportFormat::Rtf);
  EXPECT_FALSE(again.oneLine());
  EXPECT_TRUE(again.indent());
  EXPECT_TRUE(again.includeBlank());

  // Two numbers that name no format and a text that is no number load alike, as None, which leaves
  // only the catch-all filter and a .txt name.
  for (const char* stored : {"5", "-1", "x"}) {
    m_settings.SaveSetting("Options", "ReportFormat", stored);
    const ReportForm none(m_settings, true);
    EXPECT_EQ(none.format(), ReportFormat::None) << stored;
    EXPECT_EQ(none.SaveFilters(), QStringList{"All Files (*)"});
    EXPECT_EQ(none.ProposedFileName(), QStringLiteral("Event Report.txt"));
  }
}

TEST_F(ReportFormTest, SaveProposesTheFormatsOwnNameAndExtension) {
  ReportForm form(m_settings, true);
  form.ChooseFormat(ReportFormat::Csv);
  EXPECT_EQ(form.SaveFilters(), (QStringList{"CSV Files (*.csv)", "All Files (*)"}));
  EXPECT_EQ(form.ProposedFileName(), QStringLiteral("Event Report.csv"));
}

// A desktop of our own: a viewer that claims HTML, a default that names it, an entry removed.
class AssociationTest : public ::testing::Test {
 protected:
  // The folders are made first because opening a QFile for writing does not create missing
  // directories. The user's and the system's folders are separate trees, so a test can set one
  // against the other.
  AssociationTest() {
    m_folders.configHome = m_dir.filePath(QStringLiteral("config"));
    m_folders.dataHome = m_dir.filePath(QStringLiteral("data"));
    m_folders.dataDirs = {m_dir.filePath(QStringLiteral("system"))};
    QDir().mkpath(m_folders.configHome);
    QDir().mkpath(m_folders.dataHome + QStringLiteral("/applications"));
    QDir().mkpath(m_folders.dataDirs[0] + QStringLiteral("/applications"));
  }
  // ASSERT_TRUE needs a function that returns void, and its failure ends this function but not the
  // calling test. Opening with WriteOnly truncates, so a second call for one path replaces the
  // earlier content.
  void Write(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // The content is the same plain word whatever the name, so the file's type has to come from its
  // extension.
  QString Report(const char* name) {
    const QString path = m_dir.filePath(QLatin1String(name));
    Write(path, "content");
    return path;
  }

  QTemporaryDir m_dir;
  XdgFolders m_folders;
};

TEST_F(AssociationTest, TheDefaultApplicationAndItsCommandLine) {
  const QString html = Report("events report.html");
  // Nothing is associated yet, so the success further down comes from the two files written next.
  EXPECT_FALSE(FindAssociatedApplication(html, m_folders));

  Write(m_folders.dataDirs[0] + QStringLiteral("/applications/viewer.desktop"),
        "[Desktop Entry]\nName=Viewer\nExec=\"/opt/my viewer/bin/view\" --new "
        "%U\nType=Application\n");
  // The desktop entry has no MimeType line; this cache is what ties text/html to the viewer. The
  // quoted Exec path keeps its space as one argument, and %U hands over a URL instead of a path.
  Write(m_folders.dataDirs[0] + QStringLiteral("/applications/mimeinfo.cache"),
        "[MIME Cache]\ntext/html=viewer.desktop;\n");
  Result<AssociatedApplication> app = FindAssociatedApplication(html, m_folders);
  ASSERT_TRUE(app);
  EXPECT_EQ(app.value().desktopId, QStringLiteral("viewer.desktop"));
  EXPECT_EQ(app.value().program, QStringLiteral("/opt/my viewer/bin/view"));
  EXPECT_EQ(app.value().arguments, (QStringList{"--new", QUrl::fromLocalFile(html).toString()}));

  // The user's own default wins; an entry the user removed is passed over.
  Write(m_folders.dataHome + QStringLiteral("/applications/editor.desktop"),
        "[Desktop Entry]\nExec=edit\nType=Application\n");
  // No missing.desktop exists in the folders, so the lookup goes on to editor.desktop, ahead of
  // the viewer still listed in the system cache.
  Write(m_folders.configHome + QStringLiteral("/mimeapps.list"),
        "[Default Applications]\ntext/html=missing.desktop;editor.desktop;\n");
  app = FindAssociatedApplication(html, m_folders);
  ASSERT_TRUE(app);
  EXPECT_EQ(app.value().program, QStringLiteral("edit"));
  EXPECT_EQ(app.value().arguments, QStringList{html});  // no field code: the file goes last
  // This replaces the defaults written above, so nothing ties the editor to HTML any longer, and
  // the viewer, although still in the cache, is removed for it.
  Write(m_folders.configHome + QStringLiteral("/mimeapps.list"),
        "[Removed Associations]\ntext/html=viewer.desktop;\n");
  EXPECT_FALSE(FindAssociatedApplication(html, m_folders));
  // A CSV report opens with what opens plain text when nothing claims CSV.
  Write(m_folders.dataDirs[0] + QStringLiteral("/applications/mimeinfo.cache"),
        "[MIME Cache]\ntext/plain=viewer.desktop;\n");
  Write(m_folders.configHome + QStringLiteral("/mimeapps.list"), "");
  EXPECT_TRUE(FindAssociatedApplication(Report("r.csv"), m_folders));
}

TEST(ExecLines, QuotingAndFieldCodes) {
  struct Case {
    const char* exec;
    QStringList args;
  };
  // The path holds a space yet stays one argument, even inside --file=%f. Here %c and %i vanish
  // without leaving an empty argument, and %%x gives a literal %x. An unclosed quote gives an
  // empty list, not a partial command.
  const Case cases[] = {
      {"view %f", {"view", "/a b/r.html"}},
      {"view --file=%f --name %c %i %%x", {"view", "--file=/a b/r.html", "--name", "%x"}},
      {"\"/p q/v\" \"a \\\"b\\\"\" %F", {"/p q/v", "a \"b\"", "/a b/r.html"}},
      {"view \"unclosed", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(ExpandExec(QString::fromLatin1(c.exec), QStringLiteral("/a b/r.html")), c.args);
  }
}

}  // namespace
}  // namespace corvane
