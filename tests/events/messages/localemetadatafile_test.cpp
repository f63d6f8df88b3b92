// The choice of a log's LocaleMetaData file among those beside it, and the LCID of a locale.
#include "events/messages/localemetadatafile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace corvane::messages {
namespace {

// Runs the search for a log's metadata file against real temporary folders, one per case, and
// checks the number a locale maps to. Each row of the table becomes its own test, which creates
// the folder and its files, asks for a log named Setup.evtx beside them, and compares the returned
// path. The log itself is not created, so the search has only its path to go by. Two plain tests
// cover dotted log names and the locale numbers.
struct Choice {
  const char* name;
  const char* folder;  // the folder beside the log
  QStringList files;   // in it
  quint32 preferred;
  const char* chosen;  // empty: none
};

// The number in a file name is a Windows LCID whose low ten bits give the language. For 3079
// (0x0c07) the file 2055 (0x0807) wins over 1033 (0x0409), as both have 7 in those bits. With
// neither the user's language nor English, 1036 is expected although 1041 is listed first.
const Choice kChoices[] = {
    {"the user's language",
     "LocaleMetaData",
     {"Setup_1031.MTA", "Setup_1033.MTA"},
     1031,
     "Setup_1031.MTA"},
    {"US English without the user's",
     "LocaleMetaData",
     {"Setup_1036.MTA", "Setup_1033.MTA"},
     1031,
     "Setup_1033.MTA"},
    {"a language like the user's",
     "LocaleMetaData",
     {"Setup_2055.MTA", "Setup_1033.MTA"},
     3079,
     "Setup_2055.MTA"},
    {"any when neither",
     "LocaleMetaData",
     {"Setup_1041.MTA", "Setup_1036.MTA"},
     1031,
     "Setup_1036.MTA"},
    {"names of another case", "localemetadata", {"setup_1033.mta"}, 1031, "setup_1033.mta"},
    {"another log's files", "LocaleMetaData", {"System_1033.MTA", "Setup2_1033.MTA"}, 1033, ""},
    {"names that are no LCID",
     "LocaleMetaData",
     {"Setup_en-US.MTA", "Setup_.MTA", "Setup_1033.txt"},
     1033,
     ""},
    {"no folder", "Other", {"Setup_1033.MTA"}, 1033, ""},
};

class LocaleMetaDataChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(LocaleMetaDataChoice, PicksTheBestLanguage) {
  const Choice& choice = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkdir(QString::fromLatin1(choice.folder));
  for (const QString& name : choice.files) {
    QFile file(dir.filePath(QString::fromLatin1(choice.folder) + u'/' + name));
    // Opening for writing creates an empty file, which is enough because the choice rests on names
    // alone.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString found = FindLocaleMetaDataFile(dir.filePath("Setup.evtx"), choice.preferred);
  if (*choice.chosen == 0) {
    EXPECT_TRUE(found.isEmpty()) << found.toStdString();
  } else {
    EXPECT_EQ(found, dir.filePath(QString::fromLatin1(choice.folder) + u'/' +
                                  QString::fromLatin1(choice.chosen)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocaleMetaDataChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "no folder" becomes "no_folder". The cast matters because
                             // std::isalnum is undefined for a negative char.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A channel's log is named with its channel's path; only the last suffix is the file's kind.
TEST(LocaleMetaDataFile, LogNamesWithDotsAndPercents) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkdir(QStringLiteral("LocaleMetaData"));
  // Cutting at the first dot would leave "Microsoft-Windows-Setup" and miss the file.
  const QString name = QStringLiteral("Microsoft-Windows-Setup.Main%4Operational");
  QFile file(dir.filePath(QStringLiteral("LocaleMetaData/") + name + QStringLiteral("_1033.MTA")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_EQ(FindLocaleMetaDataFile(dir.filePath(name + QStringLiteral(".evtx")), 1031),
            file.fileName());
}

// Locales without a number of their own here, such as "C" and "sw_KE", are expected to give US
// English, 1033, not 0.
TEST(LocaleMetaDataFile, LcidOfLocale) {
  const struct {
    const char* locale;
    quint32 lcid;
  } kCases[] = {{"en_US", 1033}, {"en_GB", 2057}, {"de_DE", 1031}, {"de_AT", 3079},
                {"fr_CA", 3084}, {"fr_FR", 1036}, {"pt_BR", 1046}, {"zh_TW", 1028},
                {"zh_CN", 2052}, {"ja_JP", 1041}, {"C", 1033},     {"sw_KE", 1033}};
  for (const auto& c : kCases) {
    EXPECT_EQ(LcidOfLocale(QLocale(QString::fromLatin1(c.locale))), c.lcid) << c.locale;
  }
}

}  // namespace
}  // namespace corvane::messages
