// The message files' choice in the settings, and the Descriptions it makes.
#include "messagefiles/messagefilechoice.h"

#include "app/settingsstore.h"
#include "events/messages/descriptionresolver.h"
#include "events/messages/messagecatalog.h"
#include "events/messages/windowstree.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace corvane {
namespace {

// Reads the choice of description source from one section of the settings, writes it back, and
// turns it into the Descriptions the EVTX reader takes. Reading and saving share the same keys and
// the same words for the source, so a saved kind reads back as itself. MakeDescriptions tests a
// chosen tree or list of catalogs against the disk and gives either finished Descriptions or an
// error. DescriptionsAtStart runs reading and making in turn, and falls back to automatic with a
// notice when the choice fails.
const QString kSection = QStringLiteral("Descriptions");
const QString kSource = QStringLiteral("Source");
const QString kTree = QStringLiteral("Tree");

// Keys count from 1 while the list counts from 0: index 0 is Catalog1, index 2 is Catalog3.
QString CatalogKey(qsizetype i) {
  return QStringLiteral("Catalog%1").arg(i + 1);
}

// The words kept under Source, used both to write it and to recognise it. Changing one would make
// settings saved with the old word read as unknown, and so as automatic.
QString SourceText(MessageFileChoice::Kind kind) {
  switch (kind) {
    case MessageFileChoice::Kind::Automatic:
      return QStringLiteral("automatic");
    case MessageFileChoice::Kind::Tree:
      return QStringLiteral("tree");
    case MessageFileChoice::Kind::Catalogs:
      return QStringLiteral("catalogs");
    case MessageFileChoice::Kind::None:
      return QStringLiteral("none");
  }
  // Reached only by a value outside the enumeration, as the switch returns for each Kind.
  return {};
}

}  // namespace

// The tree and the catalogs are read whatever the kind is, so inputs of a kind not in use survive
// a restart. `problem` is left untouched unless Source is unknown, so a caller can pass an empty
// string and test it afterwards.
MessageFileChoice ReadMessageFileChoice(const SettingsStore& settings, QString* problem) {
  MessageFileChoice choice;
  const QString source = settings.GetSetting(kSection, kSource).trimmed();
  // An empty or blank Source counts as known: the kind stays Automatic and no problem is reported.
  bool known = source.isEmpty();
  for (MessageFileChoice::Kind kind :
       {MessageFileChoice::Kind::Automatic, MessageFileChoice::Kind::Tree,
        MessageFileChoice::Kind::Catalogs, MessageFileChoice::Kind::None}) {
    if (source.compare(SourceText(kind), Qt::CaseInsensitive) == 0) {
      choice.kind = kind;
      known = true;
    }
  }
  if (!known && problem) {
    *problem = QStringLiteral(
                   "The setting Descriptions/Source is \"%1\", which is none of automatic, tree, "
                   "catalogs and none; descriptions come from the Windows tree the logs lie in.")
                   .arg(source);
  }
  choice.tree = settings.GetSetting(kSection, kTree);
  // The list ends at the first number without a value. With Catalog1 and Catalog3 set but no
  // Catalog2, only Catalog1 is read, so the saved numbers must run without a gap.
  for (qsizetype i = 0;; ++i) {
    const QString catalog = settings.GetSetting(kSection, CatalogKey(i));
    if (catalog.isEmpty()) {
      break;
    }
    choice.catalogs.append(catalog);
  }
  return choice;
}

void SaveMessageFileChoice(SettingsStore& settings, const MessageFileChoice& choice) {
  settings.SaveSetting(kSection, kSource, SourceText(choice.kind));
  // An empty tree removes the key instead of leaving an empty value behind.
  if (choice.tree.isEmpty()) {
    settings.DeleteSetting(kSection, kTree);
  } else {
    settings.SaveSetting(kSection, kTree, choice.tree);
  }
  qsizetype i = 0;
  for (const QString& catalog : choice.catalogs) {
    settings.SaveSetting(kSection, CatalogKey(i++), catalog);
  }
  // Goes on from the first number past the new list. With four catalogs stored and two saved now,
  // Catalog3 and Catalog4 are deleted; left in place, the next read would take them as part of the
  // new list.
  for (; !settings.GetSetting(kSection, CatalogKey(i)).isEmpty(); ++i) {
    settings.DeleteSetting(kSection, CatalogKey(i));
  }
}

// Automatic and None return without touching the disk and cannot fail; the errors come from Tree
// and Catalogs alone.
Result<evtx::Descriptions> MakeDescriptions(const MessageFileChoice& choice,
                                            const QString& language) {
  evtx::Descriptions made;
  made.language = language;
  switch (choice.kind) {
    case MessageFileChoice::Kind::Automatic:
      made.mode = evtx::Descriptions::Mode::Automatic;
      return made;
    case MessageFileChoice::Kind::None:
      made.mode = evtx::Descriptions::Mode::None;
      return made;
    case MessageFileChoice::Kind::Tree: {
      // The messages quote the path as it was typed, while the checks use the form with the home
      // folder expanded.
      const QString named = choice.tree.trimmed();
      const QString folder = ExpandHome(named);
      if (folder.isEmpty()) {
        return Error(ErrorCode::NotFound,
                     QStringLiteral("No folder of a Windows installation is named."),
                     QStringLiteral("Name the folder that holds Windows (the root of a mounted "
                                    "image or of a copied system drive), or choose another "
                                    "source of descriptions."));
      }
      if (!QFileInfo(folder).isDir()) {
        return Error(ErrorCode::NotFound,
                     QStringLiteral("The folder \"%1\" does not exist.").arg(named),
                     QStringLiteral("Check the spelling of the path, and that the disk or image "
                                    "that holds it is mounted."));
      }
      // The folder named may lie deep inside the installation. For
      // /mnt/image/Windows/System32/winevt/Logs the root is /mnt/image, and that root, not the
      // folder named, goes into the Descriptions.
      const std::optional<QString> root = messages::WindowsTree::RootContaining(folder);
      if (!root) {
        return Error(ErrorCode::NotFound,
                     QStringLiteral("The folder \"%1\" is not in a Windows installation: neither "
                                    "it nor a folder above it holds Windows/System32.")
                         .arg(named),
                     QStringLiteral("Name the folder that holds Windows (the root of a mounted "
                                    "image or of a copied system drive), or a folder inside it."));
      }
      const messages::WindowsTree tree(*root);
      // One hive is enough: the tree is refused only when both SYSTEM and SOFTWARE are missing.
      if (tree.Find(QStringLiteral("Windows/System32/config/SYSTEM")).isEmpty() &&
          tree.Find(QStringLiteral("Windows/System32/config/SOFTWARE")).isEmpty()) {
        return Error(ErrorCode::NotFound,
                     QStringLiteral("The Windows installation \"%1\" has no registry hives "
                                    "(Windows/System32/config/SYSTEM and SOFTWARE), which name "
                                    "its message files.")
                         .arg(QDir::toNativeSeparators(*root)),
                     QStringLiteral("Copy the folder Windows/System32/config with the rest of "
                                    "the installation, or use a message catalog made where the "
                                    "whole installation was at hand."));
      }
      made.mode = evtx::Descriptions::Mode::Tree;
      made.tree = *root;
      return made;
    }
    case MessageFileChoice::Kind::Catalogs: {
      if (choice.catalogs.isEmpty()) {
        return Error(ErrorCode::NotFound, QStringLiteral("No message catalog is named."),
                     QStringLiteral("Add a catalog made with corvane-query --make-catalog, or "
                                    "choose another source of descriptions."));
      }
      std::vector<std::shared_ptr<const messages::MessageCatalog>> read;
      // The first catalog that cannot be read ends the attempt with its own error and drops those
      // already read, so the choice is never put in force with part of its list missing. The order
      // of the list is kept, since it is the order of the search.
      for (const QString& name : choice.catalogs) {
        Result<messages::MessageCatalog> catalog = messages::MessageCatalog::Read(ExpandHome(name));
        if (!catalog) {
          return catalog.error();
        }
        read.push_back(
            std::make_shared<const messages::MessageCatalog>(std::move(catalog).value()));
      }
      made.mode = evtx::Descriptions::Mode::Catalogs;
      made.catalogs = messages::DescriptionResolver::ForCatalogs(read, language);
      return made;
    }
  }
  return made;
}

StartDescriptions DescriptionsAtStart(const SettingsStore& settings, const QString& language) {
  StartDescriptions start;
  QString problem;
  const MessageFileChoice choice = ReadMessageFileChoice(settings, &problem);
  if (!problem.isEmpty()) {
    start.notice = problem;
  }
  Result<evtx::Descriptions> made = MakeDescriptions(choice, language);
  if (made) {
    start.descriptions = std::move(made).value();
    return start;
  }
  // The settings are not changed by the fallback, so the stored choice is tried again at the next
  // start, when a missing disk may be mounted.
  start.descriptions.mode = evtx::Descriptions::Mode::Automatic;
  start.descriptions.language = language;
  // No earlier notice is lost here: an unknown Source was read as Automatic, for which
  // MakeDescriptions does not fail.
  start.notice =
      made.error().Describe() + QStringLiteral(
                                    "\n\nUntil File > Message Files... names another source, "
                                    "descriptions come from the Windows tree the logs lie in.");
  return start;
}

}  // namespace corvane
