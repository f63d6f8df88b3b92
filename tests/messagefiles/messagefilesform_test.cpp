// The Message Files choice without a window: kept in the settings and read back, what each
// choice makes of descriptions and why one cannot be used, the catalogs' order, and what the
// window starts with when the stored choice no longer works.
#include "messagefiles/messagefilesform.h"
#include "app/settingsstore.h"
#include "events/messages/messagecatalog.h"
#include "messagefiles/messagefilechoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = MessageFileChoice::Kind;
using Mode = evtx::Descriptions::Mode;

// Checks the choice's logic with no widgets: a choice is saved and read through a settings file,
// turned into descriptions or a refusal, and edited through the form. The fixture builds a small
// folder tree in which each folder or file passes or fails one particular check. Form and free
// functions are compared on the same inputs, since the dialog and the window's start must judge a
// choice alike.
class MessageFilesTest : public ::testing::Test {
 protected:
  // Leaves four things to choose from: image passes, nohives has System32 but no hives, plain has
  // no Windows folder, and notes.catalog exists without being a catalog.
  void SetUp() override {
    // A Windows installation as far as the check goes: System32 with a SYSTEM hive.
    ASSERT_TRUE(QDir().mkpath(Path("image/Windows/System32/config")));
    ASSERT_TRUE(QDir().mkpath(Path("image/Windows/System32/winevt/Logs")));
    Write("image/Windows/System32/config/SYSTEM", "regf");
    ASSERT_TRUE(QDir().mkpath(Path("nohives/Windows/System32")));
    ASSERT_TRUE(QDir().mkpath(Path("plain")));
    Write("notes.catalog", "not a database");
    // Writing a catalog needs the SQLite library. Without it empty.catalog is not made, so the
    // test that opens it asks the same question first.
    if (messages::MessageCatalog::LibraryAvailable()) {
      ASSERT_TRUE(messages::MessageCatalog().Write(Path("empty.catalog")));
    }
  }
  QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
  // Returns void because ASSERT_TRUE needs that; a failure leaves only this helper, not the test
  // calling it. The file is flushed and closed when it goes out of scope.
  void Write(const char* name, const QByteArray& bytes) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // Made anew for each test and removed with its contents afterwards, so no settings file carries
  // over from one test to the next.
  QTemporaryDir m_dir;
};

TEST_F(MessageFilesTest, TheChoiceIsKeptInTheSettingsAndReadBack) {
  SettingsStore settings(Path("settings.ini"));
  EXPECT_EQ(ReadMessageFileChoice(settings), MessageFileChoice{});  // automatic when none
  // The kind is Catalogs, yet a folder is given too: inputs of the kinds not chosen must also
  // survive the round trip.
  const MessageFileChoice three{Kind::Catalogs, Path("image"), {"a.catalog", "b.catalog", "c"}};
  SaveMessageFileChoice(settings, three);
  EXPECT_EQ(settings.GetSetting("Descriptions", "Source"), "catalogs");
  EXPECT_EQ(ReadMessageFileChoice(settings), three);
  // A shorter list leaves no catalog of the longer one behind.
  const MessageFileChoice one{Kind::None, QString(), {"b.catalog"}};
  SaveMessageFileChoice(settings, one);
  // Writes the changes out, so that the second store reads them from the file and not from the
  // first one's memory.
  settings.Sync();
  SettingsStore again(Path("settings.ini"));
  EXPECT_EQ(ReadMessageFileChoice(again), one);
  // Only one catalog was saved last, so this key can hold nothing but a leftover from the list of
  // three.
  EXPECT_EQ(again.GetSetting("Descriptions", "Catalog2"), QString());

  // A Source the program does not know is automatic, and said.
  again.SaveSetting("Descriptions", "Source", "registry");
  QString problem;
  // The second argument is optional; the calls above leave it out and get the choice alone.
  EXPECT_EQ(ReadMessageFileChoice(again, &problem).kind, Kind::Automatic);
  EXPECT_TRUE(problem.contains("Descriptions/Source is \"registry\"")) << problem.toStdString();
}

TEST_F(MessageFilesTest, EachChoiceMakesItsDescriptionsOrSaysWhyNot) {
  struct Case {
    const char* what;
    MessageFileChoice choice;
    std::optional<Mode> mode;  // nothing: refused
    QString said;              // in the refusal, or the tree used
  };
  // Without the library a file cannot be tested for being a catalog, so the last case then expects
  // the refusal to name libsqlite3 instead.
  const bool sqlite = messages::MessageCatalog::LibraryAvailable();
  const Case cases[] = {
      {"automatic", {Kind::Automatic, {}, {}}, Mode::Automatic, {}},
      {"none", {Kind::None, Path("plain"), {"x"}}, Mode::None, {}},
      {"the root", {Kind::Tree, Path("image"), {}}, Mode::Tree, Path("image")},
      {"a folder inside",
       {Kind::Tree, Path("image/Windows/System32/winevt/Logs"), {}},
       Mode::Tree,
       Path("image")},
      {"no folder", {Kind::Tree, "  ", {}}, std::nullopt, "No folder"},
      {"absent", {Kind::Tree, Path("gone"), {}}, std::nullopt, "does not exist"},
      {"no Windows",
       {Kind::Tree, Path("plain"), {}},
       std::nullopt,
       "is not in a Windows installation"},
      {"no hives", {Kind::Tree, Path("nohives"), {}}, std::nullopt, "has no registry hives"},
      {"no catalog", {Kind::Catalogs, {}, {}}, std::nullopt, "No message catalog"},
      {"a missing catalog",
       {Kind::Catalogs, {}, {Path("gone.catalog")}},
       std::nullopt,
       QStringLiteral("The message catalog \"%1\" does not exist").arg(Path("gone.catalog"))},
      {"not a catalog",
       {Kind::Catalogs, {}, {Path("notes.catalog")}},
       std::nullopt,
       sqlite ? QStringLiteral("\"%1\" is not a message catalog").arg(Path("notes.catalog"))
              : QStringLiteral("libsqlite3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Form and function agree: OK decides what MakeDescriptions decides.
    MessageFilesForm form(c.choice, QStringLiteral("de-DE"));
    // Yields one of two alternatives, a change or a refusal; get_if below gives null for the one
    // it does not hold.
    const auto outcome = form.Accept();
    Result<evtx::Descriptions> made = MakeDescriptions(c.choice, QStringLiteral("de-DE"));
    if (!c.mode) {
      // An ASSERT ends the whole test, so a failure here also skips the cases after it. It has to
      // stop, because error() is read next.
      ASSERT_FALSE(made);
      EXPECT_TRUE(made.error().Describe().contains(c.said))
          << made.error().Describe().toStdString();
      const auto* refusal = std::get_if<MessageFilesRefusal>(&outcome);
      ASSERT_NE(refusal, nullptr);
      // The form passes the reason on word for word, so the dialog and the notice at start can't
      // drift apart.
      EXPECT_EQ(refusal->text, made.error().Describe());
      // Tells the dialog which input to point at. In this table only Tree and Catalogs are
      // refused, so anything but Catalogs means the folder.
      EXPECT_EQ(refusal->input, c.choice.kind == Kind::Catalogs
                                    ? MessageFilesRefusal::Input::Catalogs
                                    : MessageFilesRefusal::Input::Tree);
      // A refused case has no descriptions, so the checks of made.value() below must not be
      // reached.
      continue;
    }
    ASSERT_TRUE(made) << made.error().Describe().toStdString();
    EXPECT_EQ(made.value().mode, *c.mode);
    EXPECT_EQ(made.value().language, u"de-DE");
    // From image/Windows/System32/winevt/Logs the search climbs four levels to image. For
    // automatic and none the expected text is empty: the "none" case carries the folder plain, but
    // its descriptions must not use it.
    EXPECT_EQ(QDir::cleanPath(made.value().tree), QDir::cleanPath(c.said));
    const auto* change = std::get_if<MessageFilesChange>(&outcome);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->choice.kind, c.choice.kind);
    EXPECT_EQ(change->choice.tree, c.choice.tree.trimmed());  // the other inputs kept too
    EXPECT_EQ(change->choice.catalogs, c.choice.catalogs);
  }
  if (sqlite) {
    // Naming the same catalog twice is no error here, and a catalog with no messages in it is
    // accepted as well.
    Result<evtx::Descriptions> catalogs = MakeDescriptions(
        {Kind::Catalogs, {}, {Path("empty.catalog"), Path("empty.catalog")}}, QString());
    ASSERT_TRUE(catalogs) << catalogs.error().Describe().toStdString();
    EXPECT_EQ(catalogs.value().mode, Mode::Catalogs);
    EXPECT_NE(catalogs.value().catalogs, nullptr);
  }
}

TEST_F(MessageFilesTest, CatalogsAreAddedOnceAndKeepTheOrderGiven) {
  MessageFilesForm form({Kind::Catalogs, {}, {}}, QString());
  // The result is the row to select: the place of the first name given, or -1 when none was given.
  EXPECT_EQ(form.AddCatalogs({}), -1);
  EXPECT_EQ(form.AddCatalogs({"a", "b"}), 0);
  EXPECT_EQ(form.AddCatalogs({"b", "c"}), 1);  // b is there already: its place
  EXPECT_EQ(form.choice().catalogs, (QStringList{"a", "b", "c"}));
  // Moves c up past b, giving a, c, b, and returns its new row.
  EXPECT_EQ(form.MoveCatalog(2, -1), 1);
  EXPECT_EQ(form.MoveCatalog(0, -1), 0);  // the first goes no higher
  // b is last by now, so it stays at row 2 and the order does not change.
  EXPECT_EQ(form.MoveCatalog(2, +1), 2);
  EXPECT_EQ(form.choice().catalogs, (QStringList{"a", "c", "b"}));
  form.RemoveCatalog(0);
  // Only two are left, so row 7 does not exist and the call changes nothing.
  form.RemoveCatalog(7);
  EXPECT_EQ(form.choice().catalogs, (QStringList{"c", "b"}));

  // Captures the form by reference, so the same helper sees the new kind after SetKind below.
  const auto buttons = [&](int selected) {
    const MessageFilesForm::CatalogButtons b = form.CatalogButtonsFor(selected);
    return std::array<bool, 3>{b.remove, b.up, b.down};
  };
  EXPECT_EQ(buttons(0), (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(buttons(1), (std::array<bool, 3>{true, true, false}));
  // -1 stands for no selection, which leaves no button anything to act on.
  EXPECT_EQ(buttons(-1), (std::array<bool, 3>{false, false, false}));
  EXPECT_TRUE(form.CatalogInputsEnabled());
  EXPECT_FALSE(form.TreeInputsEnabled());
  form.SetKind(Kind::Tree);
  EXPECT_EQ(buttons(0), (std::array<bool, 3>{false, false, false}));  // not in use
  EXPECT_TRUE(form.TreeInputsEnabled());
}

TEST_F(MessageFilesTest, AStoredChoiceThatNoLongerWorksStartsAutomaticAndSaysWhy) {
  SettingsStore settings(Path("settings.ini"));
  // Nothing is stored yet, which is an ordinary first start and gives no notice.
  StartDescriptions fresh = DescriptionsAtStart(settings, QStringLiteral("en-US"));
  EXPECT_EQ(fresh.descriptions.mode, Mode::Automatic);
  EXPECT_FALSE(fresh.notice);

  SaveMessageFileChoice(settings, {Kind::None, {}, {}});
  // A stored choice that still works is taken as it is; only a failing one falls back to
  // automatic.
  EXPECT_EQ(DescriptionsAtStart(settings, QString()).descriptions.mode, Mode::None);

  // This file is never created, which has the same effect as a catalog deleted since the choice
  // was saved.
  SaveMessageFileChoice(settings, {Kind::Catalogs, {}, {Path("removed.catalog")}});
  const StartDescriptions start = DescriptionsAtStart(settings, QStringLiteral("en-US"));
  EXPECT_EQ(start.descriptions.mode, Mode::Automatic);
  // The fallback still carries the language asked for, not just the automatic mode.
  EXPECT_EQ(start.descriptions.language, u"en-US");
  ASSERT_TRUE(start.notice);
  EXPECT_TRUE(start.notice->contains(Path("removed.catalog")));
  EXPECT_TRUE(start.notice->contains("Until File > Message Files... names another source"));
  // The setting is left as it was, for the person to mend.
  EXPECT_EQ(ReadMessageFileChoice(settings).kind, Kind::Catalogs);
}

}  // namespace
}  // namespace corvane
