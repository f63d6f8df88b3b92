// The report formats' options and names, the preview folder's safety and saved files.
#include "reports/reportfile.h"
#include "reports/reportjob.h"
#include "reports/reportwriter.h"

#include "tablemodel.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using testing::DiskWatchModel;

// Html and Text use the blank and indent boxes only when the one-line box is off: with it on, both
// options come out false. Rtf passes all three boxes through, includeBlank inverted as
// skipBlankFields. Xml, Csv and None ignore the boxes and give a plain table.
TEST(ReportFormat, EachFormatTakesOnlyItsOwnBoxes) {
  struct Case {
    ReportFormat format;
    bool oneLine, includeBlank, indent;
    bool table, skipBlank, indented;
  };
  const Case cases[] = {
      {ReportFormat::Html, true, false, true, true, false, false},
      {ReportFormat::Html, false, false, true, false, true, true},
      {ReportFormat::Html, false, true, false, false, false, false},
      {ReportFormat::Text, true, false, true, true, false, false},
      {ReportFormat::Text, false, false, true, false, true, true},
      {ReportFormat::Rtf, true, false, true, true, true, true},
      {ReportFormat::Rtf, false, true, false, false, false, false},
      {ReportFormat::Xml, false, false, true, true, false, false},
      {ReportFormat::Csv, false, false, true, true, false, false},
      {ReportFormat::None, false, false, true, true, false, false},
  };
  for (const Case& c : cases) {
    const ReportOptions o = DeriveReportOptions(c.format, c.oneLine, c.includeBlank, c.indent);
    EXPECT_EQ(o.format, c.format);
    EXPECT_EQ(o.tableLayout, c.table) << int(c.format) << c.oneLine << c.includeBlank << c.indent;
    EXPECT_EQ(o.skipBlankFields, c.skipBlank) << int(c.format) << c.oneLine << c.includeBlank;
    EXPECT_EQ(o.indent, c.indented) << int(c.format) << c.oneLine << c.indent;
  }
  EXPECT_EQ(ReportFormatFromSetting(QStringLiteral("2")), ReportFormat::Csv);
  // A number outside the known formats and a text that is no number both end as None, so a damaged
  // setting still yields a usable format.
  EXPECT_EQ(ReportFormatFromSetting(QStringLiteral("5")), ReportFormat::None);
  EXPECT_EQ(ReportFormatFromSetting(QStringLiteral("x")), ReportFormat::None);
}

// An extension the user typed is kept, even another format's: report.txt stays as it is for Csv. A
// trailing dot is completed rather than doubled, so "report." becomes "report.xml". Only the file
// name counts, so the dot in "my.dir" does not pass for an extension.
TEST(ReportFormat, SaveAsTakesTheFormatsOwnExtension) {
  struct Case {
    const char* chosen;
    ReportFormat format;
    const char* saved;
  };
  const Case cases[] = {
      {"/home/a/report", ReportFormat::Csv, "/home/a/report.csv"},
      {"/home/a/report", ReportFormat::Rtf, "/home/a/report.rtf"},
      {"/home/a/report", ReportFormat::None, "/home/a/report.txt"},
      {"/home/a/report.", ReportFormat::Xml, "/home/a/report.xml"},
      {"/home/a/report.txt", ReportFormat::Csv, "/home/a/report.txt"},
      {"/home/my.dir/report", ReportFormat::Html, "/home/my.dir/report.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportSaveName(QString::fromUtf8(c.chosen), c.format), QString::fromUtf8(c.saved));
  }
  EXPECT_EQ(FormatTexts(ReportFormat::Csv).proposedName, QStringLiteral("Event Report.csv"));
  EXPECT_EQ(FormatTexts(ReportFormat::Csv).filterEntry, QStringLiteral("CSV Files *.csv"));
  EXPECT_EQ(FormatTexts(ReportFormat::None).proposedName, QStringLiteral("Event Report.txt"));
}

// Uses lstat, not stat, so a link is reported as a link. With stat, the check for a regular file
// below would also pass on a link to one.
mode_t ModeOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_mode;
}

TEST(ReportPreview, WritesIntoAnOwnerOnlyFolderAndNeverThroughALink) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const ReportOptions options{ReportFormat::Csv, true, false, false};
  // Asking for the path also makes the folder, whose mode is checked below before any report has
  // been written.
  const Result<QString> path = PreviewReportPath(ReportFormat::Csv, temp.path());
  ASSERT_TRUE(path) << path.error().message.toStdString();
  EXPECT_EQ(QFileInfo(path.value()).fileName(), QStringLiteral("eventreport.csv"));
  const QString folder = QFileInfo(path.value()).path();
  EXPECT_EQ(ModeOf(folder) & 0777, 0700u);

  // A link left where the preview goes, to a file of this user's: replaced, never followed.
  const QString victim = temp.filePath(QStringLiteral("victim"));
  QFile victimFile(victim);
  ASSERT_TRUE(victimFile.open(QIODevice::WriteOnly));
  victimFile.write("keep");
  victimFile.close();
  ASSERT_TRUE(QFile::link(victim, path.value()));

  const Result<QString> written = WritePreviewReport(DiskWatchModel(), options, true, temp.path());
  ASSERT_TRUE(written) << written.error().message.toStdString();
  EXPECT_EQ(written.value(), path.value());
  EXPECT_TRUE(S_ISREG(ModeOf(path.value())));
  // The file is readable by its owner alone in its own right, not just through the folder's 0700.
  EXPECT_EQ(ModeOf(path.value()) & 0777, 0600u);
  QFile preview(path.value());
  ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
  EXPECT_EQ(preview.readAll(), BuildReport(DiskWatchModel(), options, true));
  ASSERT_TRUE(victimFile.open(QIODevice::ReadOnly));
  // Had the link been followed, the report would have replaced "keep" in the target.
  EXPECT_EQ(victimFile.readAll(), "keep");
  // Nothing of the writing is left beside it.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 1);
}

TEST(ReportPreview, RefusesAFolderSomeoneElseMadeFirst) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // The name must be the one the program builds from the effective user id, e.g.
  // corvane-events-1000 for user 1000. Otherwise the cases would occupy a folder that the preview
  // does not use.
  const QString name = QStringLiteral("corvane-events-%1").arg(::geteuid());
  const QString folder = temp.filePath(name);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* says;
  };
  const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
  const std::vector<Case> cases = {
      {"a link to a folder",
       [&] {
         QDir().mkpath(elsewhere);
         // The target is given the owner-only mode the preview asks for, so the link itself is the
         // only ground left for refusing.
         QFile::setPermissions(
             elsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         QFile::link(elsewhere, folder);
       },
       "is a link or a file"},
      {"a file",
       [&] {
         QFile f(folder);
         f.open(QIODevice::WriteOnly);
       },
       "is a link or a file"},
      {"a folder open to others",
       [&] {
         // The mode is set by a separate chmod because the umask would narrow the one given at
         // creation.
         QDir().mkpath(folder);
         ::chmod(QFile::encodeName(folder).constData(), 0777);
       },
       "open to other users"},
      {"another user's folder",
       [&] {
         QDir().mkpath(folder);
         ::chmod(QFile::encodeName(folder).constData(), 0700);
         // Giving a folder away normally takes root. Mode 0000 then serves as a mark that the loop
         // recognises, and the case is skipped instead of failing.
         if (::chown(QFile::encodeName(folder).constData(), ::geteuid() + 1, -1) != 0) {
           ::chmod(QFile::encodeName(folder).constData(), 0000);  // cannot be made: skipped below
         }
       },
       "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the last case left. The file or link has to go first: removeRecursively() on a
    // link to a folder would work on the folder behind it.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    c.make();
    if (std::string(c.says) == "belongs to another user" && (ModeOf(folder) & 0777) == 0) {
      std::printf("skipped \"%s\": only root can give a folder to another user\n", c.what);
      continue;
    }
    const Result<QString> written = WritePreviewReport(
        DiskWatchModel(), {ReportFormat::Html, true, false, false}, true, temp.path());
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message.contains(QLatin1String(c.says)))
        << written.error().message.toStdString();
    // Checked in every case, but it matters for the link: a refusal that came after writing would
    // have left the report in the linked folder.
    EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/eventreport.html")));
  }
}

TEST(ReportSave, MakesOrEmptiesTheFileAndSaysWhyItCannot) {
  QTemporaryDir temp;
  const QString path = temp.filePath(QStringLiteral("Event Report.csv"));
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // The old content is long so that a file merely overwritten from its start, and not emptied,
  // would keep a tail of x and fail the comparison.
  old.write(QByteArray(100000, 'x'));
  old.close();
  const ReportOptions options{ReportFormat::Csv, true, false, false};
  ASSERT_TRUE(SaveReportFile(path, DiskWatchModel(), options, true));
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), BuildReport(DiskWatchModel(), options, true));

  // The folder "absent" does not exist and is not made for the user. The message has to name the
  // path that failed.
  const Status failed = SaveReportFile(temp.filePath(QStringLiteral("absent/x.csv")),
                                       DiskWatchModel(), options, true);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.contains(QStringLiteral("absent/x.csv")));
}

// Reports are written by a job off the window's thread: it says how far it has got, and one that
// is stopped leaves no file, neither a saved one nor a preview.
TEST(ReportJob, WritesOrLeavesNothingWhenStopped) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  testing::TableModel model;
  model.heads = {QStringLiteral("Event Number"), QStringLiteral("Source Name")};
  // The rows are made on demand by `generate`, which gives a report of 5000 rows without storing
  // them.
  model.generatedRows = 5000;
  model.generate = [](qint64 row) {
    return QStringList{QString::number(row), QStringLiteral("Disk Watch")};
  };
  const ReportOptions options{ReportFormat::Html, true, false, false};
  const QString path = temp.filePath(QStringLiteral("saved.html"));

  const std::shared_ptr<ReportJob> save = ReportJob::Save(model, options, true, path);
  // Run() is called directly on this thread, so the result and the final progress are there when
  // it returns.
  save->Run();
  ASSERT_TRUE(save->result()) << save->result().error().message.toStdString();
  EXPECT_EQ(save->result().value(), path);
  // All 5000 rows, and 1000 thousandths, meaning complete.
  EXPECT_EQ(save->Progress(), (JobProgress{5000, 1000}));
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), BuildReport(model, options, true));
  saved.close();

  // Stopped: the file it was to replace is gone rather than left half written.
  const std::shared_ptr<ReportJob> stopped = ReportJob::Save(model, options, true, path);
  // Cancelling before Run() makes the stop certain. Cancelling during the run would depend on
  // timing, and the job might finish first.
  stopped->Cancel();
  stopped->Run();
  EXPECT_TRUE(stopped->cancelled());
  EXPECT_FALSE(stopped->result());
  EXPECT_FALSE(QFile::exists(path));

  const std::shared_ptr<ReportJob> preview = ReportJob::Preview(model, options, true, temp.path());
  preview->Cancel();
  preview->Run();
  EXPECT_FALSE(preview->result());
  // Asked only to learn where the folder is. The call writes no report, so the folder must still
  // be empty, hidden files included.
  const Result<QString> previewPath = PreviewReportPath(ReportFormat::Html, temp.path());
  ASSERT_TRUE(previewPath);
  EXPECT_TRUE(QDir(QFileInfo(previewPath.value()).path()).isEmpty(QDir::Files | QDir::Hidden));
}

}  // namespace
}  // namespace corvane
