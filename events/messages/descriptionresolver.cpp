// Composing descriptions from a Windows tree's registry and message files (see
// descriptionresolver.h).
#include "events/messages/descriptionresolver.h"

#include "events/messages/languageids.h"
#include "events/messages/messageformat.h"
#include "events/messages/messagetable.h"
#include "events/messages/muiinfo.h"
#include "events/messages/peresources.h"
#include "events/messages/registryhive.h"
#include "events/messages/treeregistry.h"
#include "events/messages/wevttemplate.h"

#include <QHash>
#include <QSet>

#include <map>
#include <mutex>
#include <vector>

namespace corvane::messages {
namespace {

// Finds an event's message and fills in its insertions, from a Windows tree's registry or from
// catalogs made beforehand. The event leads to a manifest provider and a classic source, these to
// message files, and a file's tables to a message by number; FindWith and NamesWith walk this path
// over a TreeLookup or a Catalog alike. State keeps what was read, failed lookups included, behind
// one mutex. A tree is read on first use, while catalogs are laid out when the resolver is made. A
// caller's Memo answers repeated events without taking that mutex.
struct Message {
  QString text;  // as stored, for a parameter
  MessageTemplate parsed;
  QString file;
};

// One message file with what was read of it: its message tables in the order they are
// searched (language files first), its manifest, and the messages asked for.
struct MessageFile {
  // AddTable reads a manifest from the file whose path equals this one, which is why FileOf swaps
  // the value for a moment.
  QString path;
  std::vector<std::pair<MessageTable, QString>> tables;  // with the file each came from
  std::optional<WevtTemplate> manifest;
  QHash<quint32, std::shared_ptr<const Message>> messages;  // null: the file has none
};

// The plain pointers lead into State::files or Catalog::files. No entry is removed from either
// while the resolver lives, so they may be kept without ownership.
struct Provider {
  std::vector<MessageFile*> messageFiles;
  std::vector<MessageFile*> parameterFiles;
  std::vector<MessageFile*> categoryFiles;  // a classic source's
  MessageFile* resourceFile = nullptr;      // a manifest provider's
  QUuid guid;                               // a classic source's key may name its manifest
  // msobjs.dll and kernel32.dll of the provider's tree or catalog
  const std::vector<MessageFile*>* systemFiles = nullptr;
};

// The providers and files of one catalog, all made when the resolver is.
struct Catalog {
  std::vector<std::unique_ptr<MessageFile>> files;
  std::vector<std::unique_ptr<Provider>> providers;
  QHash<QString, Provider*> classic;   // by "log\source", lower case; the first of each
  QHash<QString, Provider*> bySource;  // by source, lower case, in the logs' order
  QHash<QUuid, Provider*> manifests;
  std::vector<MessageFile*> systemFiles;

  // Tries the source under its own log first, then the first provider listed with that source
  // under whatever log. Both keys are lower case, so letter case does not matter; null means the
  // catalog does not know the source.
  Provider* Classic(const QString& log, const QString& source) const {
    if (source.isEmpty()) {
      return nullptr;
    }
    if (Provider* found = classic.value((log + u'\\' + source).toLower())) {
      return found;
    }
    return bySource.value(source.toLower());
  }
  Provider* Manifest(const QUuid& guid) const { return manifests.value(guid); }
};

}  // namespace

struct DescriptionResolver::State {
  WindowsTree tree;
  QString userLanguage;
  quint16 userLanguageId = kLanguageEnUs;

  // Guards the members below that lookups fill. The finding methods expect the caller to hold it;
  // ParameterText takes it itself, so calling that one with the mutex held would deadlock.
  mutable std::mutex mutex;
  bool hivesRead = false;
  TreeRegistry registry;
  QHash<QString, std::shared_ptr<MessageFile>> files;  // by path on this computer
  QHash<QString, std::shared_ptr<Provider>> classic;   // by "log\source", lower case
  QHash<QUuid, std::shared_ptr<Provider>> manifests;
  std::vector<MessageFile*> systemParameterFiles;
  std::vector<std::unique_ptr<Catalog>> catalogs;  // when made over catalogs; never moved
  bool fromCatalogs = false;
  QStringList warnings;
  // Outlives TakeWarnings, which empties just the list: a text once reported is not reported again
  // by this resolver.
  QSet<QString> warned;

  explicit State(QString root) : tree(std::move(root)) {}

  void Warn(const QString& text) {
    if (!warned.contains(text)) {
      warned.insert(text);
      warnings.append(text);
    }
  }
  void Warn(const QStringList& texts) {
    for (const QString& text : texts) {
      Warn(text);
    }
  }

  void ReadHives() {
    if (hivesRead) {
      return;
    }
    // Set before the reading, so a tree whose hives cannot be opened is tried once and not again
    // for each event.
    hivesRead = true;
    registry = TreeRegistry::Open(tree, [this](const QString& text) { Warn(text); });
    for (const char* name : kSystemParameterFiles) {
      // No warning when one of these is missing, as no registry value named it.
      if (MessageFile* file = FileOf(QLatin1String(name), false)) {
        systemParameterFiles.push_back(file);
      }
    }
  }

  void AddTable(MessageFile& file, const QString& path) {
    Result<PeResources> pe = PeResources::Open(path);
    if (!pe) {
      Warn(pe.error().message);
      return;
    }
    Warn(pe.value().warnings());
    // At most one table is taken from a file, in the language chosen for the user. The order of
    // the AddTable calls is therefore the order in which MessageOf searches.
    if (const ResourceItem* item = pe.value().Find(ResourceName(kRtMessageTable), userLanguageId)) {
      MessageTable table = MessageTable::Parse(item->data, item->language, path);
      Warn(table.warnings());
      file.tables.emplace_back(std::move(table), tree.Relative(path));
    }
    // The first manifest found stays. Language files fail the path comparison, so they add tables
    // but no manifest.
    if (!file.manifest && path == file.path) {
      if (const ResourceItem* item =
              pe.value().Find(ResourceName(kWevtTemplateType), userLanguageId)) {
        file.manifest = WevtTemplate::Parse(item->data, path);
        Warn(file.manifest->warnings());
      }
    }
  }

  // The message file a registry value names, read on first use; null when the tree lacks it.
  MessageFile* FileOf(const QString& windowsPath, bool warnIfMissing = true) {
    const QString path = tree.Locate(windowsPath);
    if (path.isEmpty()) {
      if (warnIfMissing) {
        Warn(QStringLiteral("The message file \"%1\" the registry names is not in the Windows "
                            "tree \"%2\".")
                 .arg(windowsPath, tree.root()));
      }
      return nullptr;
    }
    // Keyed by the located path, so registry values that lead to the same file share one entry.
    // The reference stays valid to the end because nothing below inserts into `files`.
    std::shared_ptr<MessageFile>& slot = files[path];
    if (slot) {
      return slot.get();
    }
    slot = std::make_shared<MessageFile>();
    slot->path = path;
    // The user's language and English from their language files, then the file itself
    // (neutral), then any other language.
    const QHash<QString, QString> languages = tree.LanguageFiles(path);
    const QString userPrimary = userLanguage.section(u'-', 0, 0);
    bool mainAdded = false;
    for (const QString& language : PreferredLanguageNames(languages.keys(), userLanguage)) {
      const QString primary = language.section(u'-', 0, 0);
      // The main file goes in before the first language that is neither the user's nor English.
      // For a de-DE user and names ordered de-DE, en-US, fr-FR, the search order becomes de-DE,
      // en-US, the file itself, fr-FR.
      if (!mainAdded && primary.compare(userPrimary, Qt::CaseInsensitive) != 0 &&
          primary.compare(QLatin1String("en"), Qt::CaseInsensitive) != 0) {
        AddTable(*slot, path);
        mainAdded = true;
      }
      AddTable(*slot, languages.value(language));
    }
    // No third language came up, or there are no language files: the main file follows whatever
    // was added.
    if (!mainAdded) {
      AddTable(*slot, path);
    }
    if (const QString mun = tree.MunFile(path); !mun.isEmpty()) {
      const QString main = slot->path;
      slot->path = mun;  // so that its manifest is read when the file has none
      AddTable(*slot, mun);
      slot->path = main;
    }
    return slot.get();
  }

  // Keeps the order of the registry value, which decides the file searched first; a file the tree
  // lacks is left out after its warning.
  std::vector<MessageFile*> FilesOf(const std::optional<QString>& list) {
    std::vector<MessageFile*> found;
    for (const QString& name : FileList(list)) {
      if (MessageFile* file = FileOf(name)) {
        found.push_back(file);
      }
    }
    return found;
  }

  Provider* Classic(const QString& log, const QString& source) {
    const QString key = (log + u'\\' + source).toLower();
    if (auto it = classic.constFind(key); it != classic.constEnd()) {
      return it->get();
    }
    // Creating the slot first records a failure too: on the early returns it stays null, and the
    // next event of this source gets that null without a registry search.
    std::shared_ptr<Provider>& slot = classic[key];
    if (!registry.system || !registry.eventLog || source.isEmpty()) {
      return nullptr;
    }
    RegistryHive::Key found = registry.system->Find({log, source}, registry.eventLog);
    if (!found) {
      // The source is not under the event's own log, so the other logs are tried in key order and
      // the first match is taken. The result is stored under the log asked for, so this walk
      // happens once per log and source.
      for (const QString& other : registry.system->SubkeyNames(registry.eventLog)) {
        if ((found = registry.system->Find({other, source}, registry.eventLog))) {
          break;
        }
      }
    }
    if (!found) {
      return nullptr;
    }
    slot = std::make_shared<Provider>();
    slot->systemFiles = &systemParameterFiles;
    const ProviderKeys keys = registry.ClassicKeys(found);
    slot->messageFiles = FilesOf(keys.messageFiles);
    slot->parameterFiles = FilesOf(keys.parameterFiles);
    slot->categoryFiles = FilesOf(keys.categoryFiles);
    slot->guid = keys.guid;
    return slot.get();
  }

  Provider* Manifest(const QUuid& guid) {
    if (auto it = manifests.constFind(guid); it != manifests.constEnd()) {
      return it->get();
    }
    // As in Classic, an empty slot remembers that the GUID is not registered.
    std::shared_ptr<Provider>& slot = manifests[guid];
    if (!registry.software || !registry.publishers) {
      return nullptr;
    }
    const RegistryHive::Key key =
        registry.software->Find({guid.toString(QUuid::WithBraces)}, registry.publishers);
    if (!key) {
      return nullptr;
    }
    slot = std::make_shared<Provider>();
    slot->systemFiles = &systemParameterFiles;
    slot->guid = guid;
    const ProviderKeys keys = registry.ManifestKeys(key);
    slot->messageFiles = FilesOf(keys.messageFiles);
    const std::vector<MessageFile*> resources = FilesOf(keys.resourceFile);
    // One resource file is used, the first that was found; without one, ManifestMessageId has no
    // definitions to read and the event falls to its classic source.
    slot->resourceFile = resources.empty() ? nullptr : resources.front();
    slot->parameterFiles = FilesOf(keys.parameterFiles);
    return slot.get();
  }

  // The first table that holds the number wins, so the table order settles the language. Parsing
  // happens once per file and number; later calls share the result.
  std::shared_ptr<const Message> MessageOf(MessageFile* file, quint32 id) {
    if (auto it = file->messages.constFind(id); it != file->messages.constEnd()) {
      return *it;
    }
    std::shared_ptr<const Message> found;
    for (const auto& [table, from] : file->tables) {
      if (std::optional<QString> text = table.Find(id)) {
        found = std::make_shared<Message>(Message{*text, MessageTemplate::Parse(*text), from});
        break;
      }
    }
    // Stored even when null, so a number the file lacks is not searched for again.
    file->messages.insert(id, found);
    return found;
  }

  // The text of a "%%N" parameter of the provider's events, as stored; copied whole, so that
  // the threads share no counter of it.
  std::optional<QString> ParameterText(const Provider* provider, quint32 id) {
    const std::lock_guard lock(mutex);
    // The provider's own parameter files come first, then its message files, then the system
    // files. `provider` must not be null; FindWith sets it before it sets a message, so a template
    // made from a found message has one.
    const std::vector<MessageFile*>* lists[] = {&provider->parameterFiles, &provider->messageFiles,
                                                provider->systemFiles};
    for (const std::vector<MessageFile*>* list : lists) {
      for (MessageFile* file : *list) {
        if (std::shared_ptr<const Message> message = MessageOf(file, id)) {
          return QString(message->text.constData(), message->text.size());
        }
      }
    }
    return std::nullopt;
  }

  // The message id a manifest gives the event; nothing when it has no definition for it.
  std::optional<quint32> ManifestMessageId(const Provider& provider, const DescribedEvent& event) {
    // An empty result means "no definition here" and lets the caller go on to the classic source.
    // That differs from a definition whose number is kNoMessage, which settles the matter.
    if (!provider.resourceFile || !provider.resourceFile->manifest) {
      return std::nullopt;
    }
    const WevtProvider* manifest = provider.resourceFile->manifest->Find(provider.guid);
    const WevtEvent* definition =
        manifest ? manifest->FindEvent(event.eventId, event.version) : nullptr;
    if (!definition) {
      return std::nullopt;
    }
    return definition->messageId;
  }
};

DescriptionResolver::DescriptionResolver(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}
DescriptionResolver::~DescriptionResolver() = default;

std::shared_ptr<DescriptionResolver> DescriptionResolver::ForTree(const QString& root,
                                                                  const QString& userLanguage) {
  auto state = std::make_unique<State>(root);
  // Turns de_DE into de-DE, the form whose part before the hyphen is compared as the primary
  // language. The inner QString is a copy, because replace changes the text it is called on.
  state->userLanguage =
      userLanguage.isEmpty() ? QStringLiteral("en-US") : QString(userLanguage).replace(u'_', u'-');
  // A name without a known number keeps the en-US number set in State, while the name itself still
  // orders the language files.
  if (const quint16 id = WindowsLanguageId(state->userLanguage)) {
    state->userLanguageId = id;
  }
  return std::shared_ptr<DescriptionResolver>(new DescriptionResolver(std::move(state)));
}

namespace {

// The catalog's providers and files, each file's tables in the order the tree's resolver
// searches them for the user's language (see State::FileOf).
std::unique_ptr<Catalog> CatalogFor(const MessageCatalog& from, const QString& userLanguage,
                                    quint16 userLanguageId) {
  auto made = std::make_unique<Catalog>();  // its providers point into it
  Catalog& catalog = *made;
  std::vector<std::vector<const MessageCatalog::Table*>> tablesOf(size_t(from.files.size()));
  for (const MessageCatalog::Table& table : from.tables) {
    // Groups the tables by file in one pass, keeping the catalog's order within each group.
    // Precondition: `table.file` is an index into `from.files`. The pointers lead into `from`,
    // which outlives this function's use of them.
    tablesOf[size_t(table.file)].push_back(&table);
  }
  std::vector<std::vector<WevtProvider>> manifestsOf(size_t(from.files.size()));
  for (const MessageCatalog::Manifest& manifest : from.manifests) {
    manifestsOf[size_t(manifest.file)].push_back(manifest.provider);
  }
  for (qsizetype i = 0; i < from.files.size(); ++i) {
    auto file = std::make_unique<MessageFile>();
    file->path = from.files[i];
    const std::vector<const MessageCatalog::Table*>& tables = tablesOf[size_t(i)];
    // Of one PE file's tables, the one in the language its resources would be read in.
    const auto add = [&](MessageCatalog::Table::Kind kind, const QString& folder) {
      std::vector<quint16> languages;
      for (const MessageCatalog::Table* table : tables) {
        if (table->kind == kind && table->folder == folder) {
          languages.push_back(table->language);
        }
      }
      if (languages.empty()) {
        return;
      }
      // The list is not empty here, as the check above returned in that case.
      const quint16 best = PreferredLanguages(std::move(languages), userLanguageId).front();
      for (const MessageCatalog::Table* table : tables) {
        if (table->kind == kind && table->folder == folder && table->language == best) {
          // One table per kind and folder, as AddTable takes one per PE file; the return stops a
          // second table of the same language from being added.
          file->tables.emplace_back(MessageTable::FromTexts(table->messages), table->path);
          return;
        }
      }
    };
    QStringList folders;
    for (const MessageCatalog::Table* table : tables) {
      // Each folder once: its name serves as the language name, and a file may have several tables
      // in the same folder.
      if (table->kind == MessageCatalog::Table::Kind::LanguageFile &&
          !folders.contains(table->folder)) {
        folders.append(table->folder);
      }
    }
    const QString userPrimary = userLanguage.section(u'-', 0, 0);
    bool mainAdded = false;
    for (const QString& language : PreferredLanguageNames(folders, userLanguage)) {
      const QString primary = language.section(u'-', 0, 0);
      // The same placing of the main file as in FileOf, so a catalog and a tree search their
      // tables in one order.
      if (!mainAdded && primary.compare(userPrimary, Qt::CaseInsensitive) != 0 &&
          primary.compare(QLatin1String("en"), Qt::CaseInsensitive) != 0) {
        add(MessageCatalog::Table::Kind::File, {});
        mainAdded = true;
      }
      add(MessageCatalog::Table::Kind::LanguageFile, language);
    }
    if (!mainAdded) {
      add(MessageCatalog::Table::Kind::File, {});
    }
    // Last, so a text from the file or its language files goes before one from here.
    add(MessageCatalog::Table::Kind::Mun, {});
    if (!manifestsOf[size_t(i)].empty()) {
      file->manifest = WevtTemplate::FromProviders(std::move(manifestsOf[size_t(i)]));
    }
    // Files are appended in the catalog's own order, so position k is file k; the providers below
    // refer to files by that index.
    catalog.files.push_back(std::move(file));
  }
  const auto filesOf = [&](const std::vector<qsizetype>& list) {
    std::vector<MessageFile*> files;
    for (const qsizetype file : list) {
      files.push_back(catalog.files[size_t(file)].get());
    }
    return files;
  };
  for (const MessageCatalog::Provider& from : from.providers) {
    auto provider = std::make_unique<Provider>();
    provider->guid = from.guid;
    provider->messageFiles = filesOf(from.messageFiles);
    provider->parameterFiles = filesOf(from.parameterFiles);
    provider->categoryFiles = filesOf(from.categoryFiles);
    // A negative index stands for a provider without a resource file.
    provider->resourceFile =
        from.resourceFile >= 0 ? catalog.files[size_t(from.resourceFile)].get() : nullptr;
    // The address is taken, not the content: the System entry may come later in the list and fill
    // the vector then. It is also why a Catalog must stay where it was made.
    provider->systemFiles = &catalog.systemFiles;
    switch (from.kind) {
      case MessageCatalog::Provider::Kind::Classic:
        // The first provider of a key stays. If source X is listed under Application and then
        // System, `classic` holds both, while `bySource` leads to the one under Application.
        if (const QString key = (from.log + u'\\' + from.source).toLower();
            !catalog.classic.contains(key)) {
          catalog.classic.insert(key, provider.get());
        }
        if (!catalog.bySource.contains(from.source.toLower())) {
          catalog.bySource.insert(from.source.toLower(), provider.get());
        }
        break;
      case MessageCatalog::Provider::Kind::Manifest:
        if (!catalog.manifests.contains(from.guid)) {
          catalog.manifests.insert(from.guid, provider.get());
        }
        break;
      case MessageCatalog::Provider::Kind::System:
        catalog.systemFiles = provider->parameterFiles;
        break;
    }
    // The maps already hold the provider's address; moving the unique_ptr leaves the provider
    // itself in place.
    catalog.providers.push_back(std::move(provider));
  }
  return made;
}

}  // namespace

std::shared_ptr<DescriptionResolver> DescriptionResolver::ForCatalogs(
    const std::vector<std::shared_ptr<const MessageCatalog>>& catalogs,
    const QString& userLanguage) {
  // Borrows the language handling of ForTree. The first catalog's path becomes the root, for
  // root() to return.
  std::shared_ptr<DescriptionResolver> resolver =
      ForTree(catalogs.empty() ? QString() : catalogs.front()->path, userLanguage);
  State& s = *resolver->m_state;
  // Turns FindMessage and FindNames to the catalogs, so ReadHives is not called for this resolver.
  s.fromCatalogs = true;
  for (const std::shared_ptr<const MessageCatalog>& catalog : catalogs) {
    // The order given is the order of precedence, since an event is tried against the first
    // catalog first.
    s.catalogs.push_back(CatalogFor(*catalog, s.userLanguage, s.userLanguageId));
  }
  return resolver;
}

const QString& DescriptionResolver::root() const {
  return m_state->tree.root();
}

QStringList DescriptionResolver::TakeWarnings() const {
  const std::lock_guard lock(m_state->mutex);
  // Swapping under the lock hands over each warning once, even when other threads are adding more.
  QStringList taken;
  taken.swap(m_state->warnings);
  return taken;
}

// A null message means none was found. The provider is the one whose files the message's "%%N"
// parameters are looked up in.
struct DescriptionResolver::Found {
  std::shared_ptr<const Message> message;
  const Provider* provider = nullptr;
};

namespace {

using Found = DescriptionResolver::Found;

// Holds what the choice of a provider and message depends on, so that two events with equal keys
// can share one answer.
struct MemoKey {
  QString providerName;
  QString eventSourceName;
  QString log;
  QUuid guid;
  // Packed from the low bits up: event id from bit 0, qualifiers from 16, version from 32,
  // category from 40, level from 56. Event 7036 with qualifiers 0x4000 and version 0 gives
  // 0x40001B7C.
  quint64 numbers = 0;

  bool operator==(const MemoKey&) const = default;
};

size_t qHash(const MemoKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.providerName, key.eventSourceName, key.log, key.guid, key.numbers);
}

}  // namespace

struct DescriptionResolver::Memo::Entries {
  // The resolver the entries came from. They point into its providers and messages, so another
  // resolver must start with an empty memo.
  const DescriptionResolver* resolver = nullptr;
  QHash<MemoKey, Found> messages;
  QHash<MemoKey, DescriptionResolver::Names> names;  // the numbers hold the category and level
  // The stored texts that Compose asks for; an empty optional remembers that a parameter was not
  // found.
  QHash<QPair<const void*, quint32>, std::optional<QString>> parameters;
  // As composed; a map, so that a text stays where it is while others are added.
  std::map<std::pair<const void*, quint32>, std::optional<QString>> composedParameters;
};

DescriptionResolver::Memo::Memo() : m_entries(std::make_unique<Entries>()) {}
DescriptionResolver::Memo::~Memo() = default;
DescriptionResolver::Memo::Memo(Memo&&) noexcept = default;
DescriptionResolver::Memo& DescriptionResolver::Memo::operator=(Memo&&) noexcept = default;

namespace {

Found FindMessage(DescriptionResolver::State& s, const DescribedEvent& event);
DescriptionResolver::Names FindNames(DescriptionResolver::State& s, const DescribedEvent& event,
                                     quint16 category, quint8 level);

}  // namespace

DescriptionResolver::Names DescriptionResolver::NamesOf(const DescribedEvent& event,
                                                        quint16 category, quint8 level,
                                                        Memo* memo) const {
  State& s = *m_state;
  if (!memo) {
    // Without a memo the search runs under the lock for each call.
    const std::lock_guard lock(s.mutex);
    return FindNames(s, event, category, level);
  }
  Memo::Entries& entries = *memo->m_entries;
  // Replaces all the entries at once, so views handed out by Parameter from this memo end here.
  if (entries.resolver != this) {
    entries = Memo::Entries{this, {}, {}, {}, {}};
  }
  MemoKey key{event.providerName, event.eventSourceName, event.log, event.providerGuid,
              quint64(event.eventId) | quint64(event.qualifiers) << 16 |
                  quint64(event.version) << 32 | quint64(category) << 40 | quint64(level) << 56};
  auto it = entries.names.constFind(key);
  if (it == entries.names.constEnd()) {
    // The lock covers the search in the shared state. The memo has no lock of its own, so one memo
    // must not be used by two threads at the same time.
    const std::lock_guard lock(s.mutex);
    it = entries.names.insert(std::move(key), FindNames(s, event, category, level));
  }
  return *it;
}

// The reference leads into the memo or to `scratch`. Use it before the next Lookup with the same
// memo, since an insertion may move the hash's entries.
const DescriptionResolver::Found& DescriptionResolver::Lookup(const DescribedEvent& event,
                                                              Memo* memo, Found* scratch) const {
  // The memo's entries are read by reference: a copy of a shared pointer or text would count
  // on a counter that every thread shares.
  State& s = *m_state;
  if (!memo) {
    const std::lock_guard lock(s.mutex);
    *scratch = FindMessage(s, event);
    return *scratch;
  }
  Memo::Entries& entries = *memo->m_entries;
  if (entries.resolver != this) {
    entries = Memo::Entries{this, {}, {}, {}, {}};
  }
  // Category and level are left out, as they have no part in choosing the message; their bits stay
  // zero.
  MemoKey key{
      event.providerName, event.eventSourceName, event.log, event.providerGuid,
      quint64(event.eventId) | quint64(event.qualifiers) << 16 | quint64(event.version) << 32};
  auto it = entries.messages.constFind(key);
  if (it == entries.messages.constEnd()) {
    const std::lock_guard lock(s.mutex);
    it = entries.messages.insert(std::move(key), FindMessage(s, event));
  }
  return *it;
}

std::optional<DescriptionResolver::Template> DescriptionResolver::FindTemplate(
    const DescribedEvent& event, Memo* memo) const {
  Found scratch;
  const Found& found = Lookup(event, memo, &scratch);
  if (!found.message) {
    return std::nullopt;
  }
  // The pointer to the parsed text outlives `scratch`: the message file holds the message too, for
  // as long as the resolver lives.
  return Template{&found.message->parsed, found.message->file, found.provider};
}

std::optional<QStringView> DescriptionResolver::Parameter(const Template& message, quint32 id,
                                                          Memo& memo) const {
  auto& composed = memo.m_entries->composedParameters;
  // The provider belongs to the key because the same number may have different texts in the files
  // of two providers.
  const std::pair<const void*, quint32> key(message.provider, id);
  auto it = composed.find(key);
  if (it == composed.end()) {
    std::optional<QString> text =
        m_state->ParameterText(static_cast<const Provider*>(message.provider), id);
    if (text) {
      // Through the composer itself, so that the text is the one Describe puts in.
      const std::optional<QString> stored = std::move(text);
      // Composes a message that is nothing but this parameter, for instance "%%1833", with a
      // lookup that returns the text already found; that avoids taking the lock again.
      text = ResolveParameters(QStringLiteral("%%") + QString::number(id),
                               [&](quint32) { return stored; });
    }
    it = composed.emplace(key, std::move(text)).first;
  }
  if (!it->second) {
    return std::nullopt;
  }
  // Refers to the text inside the memo, so it is good until the memo is destroyed or emptied for
  // another resolver.
  return QStringView(*it->second);
}

std::optional<Description> DescriptionResolver::Describe(const DescribedEvent& event,
                                                         const QStringList& insertions,
                                                         Memo* memo) const {
  Found scratch;
  const Found& found = Lookup(event, memo, &scratch);
  // No message at all gives no description, which the caller can tell from a message whose text is
  // empty.
  if (!found.message) {
    return std::nullopt;
  }
  // The reference `found` survives this call: Compose adds to the memo's parameters, not to the
  // messages it points into.
  return Description{Compose(Template{&found.message->parsed, found.message->file, found.provider},
                             insertions, memo),
                     found.message->file};
}

// Must be called without the state's mutex, because each parameter not yet in the memo goes to
// ParameterText, which takes it.
QString DescriptionResolver::Compose(const Template& message, const QStringList& insertions,
                                     Memo* memo) const {
  State& s = *m_state;
  Memo::Entries* entries = memo ? memo->m_entries.get() : nullptr;
  const auto* provider = static_cast<const Provider*>(message.provider);
  const auto lookUp = [&s, provider](quint32 id) { return s.ParameterText(provider, id); };
  const ParameterLookup parameters = [&](quint32 id) -> std::optional<QString> {
    if (!entries) {
      return lookUp(id);
    }
    const QPair<const void*, quint32> key(provider, id);
    auto it = entries->parameters.constFind(key);
    if (it == entries->parameters.constEnd()) {
      // A parameter that was not found is stored as well, so the lock is taken once per provider
      // and number for this memo.
      it = entries->parameters.insert(key, lookUp(id));
    }
    return *it;
  };
  QString text = message.message->Format(insertions, parameters);
  // Message texts tend to end in a line break: "Stopped.\r\n" becomes "Stopped.", while breaks
  // inside the text stay.
  while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
    text.chop(1);
  }
  return text;
}

namespace {

// The providers that may describe an event in one tree's registry or one catalog: its manifest
// (by the record's GUID, else by its classic key's ProviderGuid) and its classic source, which
// is looked up here only when the record names a source or no GUID (`classic` may be null
// then, to be looked up once the manifest has not answered).
template <typename Lookup>
struct EventProviders {
  EventProviders(const Lookup& lookup, const DescribedEvent& event)
      : source(event.eventSourceName.isEmpty() ? event.providerName : event.eventSourceName) {
    // A record with a GUID and no source name skips this, which saves a registry search when its
    // manifest answers.
    if (event.providerGuid.isNull() || !event.eventSourceName.isEmpty()) {
      classic = lookup.Classic(event.log, source);
    }
    // The record's own GUID goes first. A classic record without one can still reach a manifest
    // through the GUID its source's key gives.
    const QUuid guid = !event.providerGuid.isNull() ? event.providerGuid
                       : classic                    ? classic->guid
                                                    : QUuid();
    manifest = guid.isNull() ? nullptr : lookup.Manifest(guid);
  }
  QString source;
  Provider* classic = nullptr;
  Provider* manifest = nullptr;
};

// The message of the event's provider as one tree's registry or one catalog (`lookup`) gives
// it; `decided` set when the provider's manifest says the event has none.
template <typename Lookup>
Found FindWith(DescriptionResolver::State& s, const Lookup& lookup, const DescribedEvent& event,
               bool* decided) {
  Found found;
  EventProviders<Lookup> providers(lookup, event);
  Provider*& classic = providers.classic;
  const QString& source = providers.source;
  if (Provider* manifest = providers.manifest) {
    // No definition for this id and version leaves the event to the classic source below.
    if (const std::optional<quint32> id = s.ManifestMessageId(*manifest, event)) {
      // The manifest defines the event as having no message. `decided` keeps FindMessage from
      // asking the remaining catalogs.
      if (*id == kNoMessage) {
        *decided = true;
        return found;
      }
      found.provider = manifest;
      // When none of the files holds the number, the search goes on, and the provider set above is
      // replaced by the classic one.
      for (MessageFile* file : manifest->messageFiles) {
        if ((found.message = s.MessageOf(file, *id))) {
          return found;
        }
      }
    }
  }
  // Null may mean not asked yet or not found; asking again in the second case is answered from
  // what the first lookup stored.
  if (!classic) {
    classic = lookup.Classic(event.log, source);
  }
  if (!classic) {
    return found;
  }
  found.provider = classic;
  // Tries the number with the qualifiers in its upper half, then the bare event id: for event 7036
  // with qualifiers 0x4000, first 0x40001B7C, then 7036.
  const quint32 full = (quint32(event.qualifiers) << 16) | event.eventId;
  for (const quint32 id : {full, quint32(event.eventId)}) {
    for (MessageFile* file : classic->messageFiles) {
      if ((found.message = s.MessageOf(file, id))) {
        return found;
      }
    }
    // With qualifiers of 0 both numbers are the same, so the second search is skipped.
    if (id == event.eventId) {
      break;
    }
  }
  return found;
}

// Gives State the two const methods that a Catalog has, so that the templates serve both.
struct TreeLookup {
  DescriptionResolver::State& s;
  Provider* Classic(const QString& log, const QString& source) const {
    return s.Classic(log, source);
  }
  Provider* Manifest(const QUuid& guid) const { return s.Manifest(guid); }
};

// A name as Windows shows it: the message with its line break dropped, copied whole, so that
// the threads share no counter of it.
QString NameText(const Message& message) {
  QString text = message.parsed.Format({});
  while (text.endsWith(u'\n') || text.endsWith(u'\r') || text.endsWith(u' ')) {
    text.chop(1);
  }
  return QString(text.constData(), text.size());
}

QString ManifestName(DescriptionResolver::State& s, const Provider& provider,
                     const WevtName* name) {
  // Covers a category or level the manifest does not define and one it defines without a text;
  // both give an empty name.
  if (!name || name->messageId == kNoMessage) {
    return {};
  }
  for (MessageFile* file : provider.messageFiles) {
    if (std::shared_ptr<const Message> message = s.MessageOf(file, name->messageId)) {
      return NameText(*message);
    }
  }
  return {};
}

// The names of one tree's registry or one catalog; `known` set when it knows the provider.
template <typename Lookup>
DescriptionResolver::Names NamesWith(DescriptionResolver::State& s, const Lookup& lookup,
                                     const DescribedEvent& event, quint16 category, quint8 level,
                                     bool* known) {
  DescriptionResolver::Names names;
  EventProviders<Lookup> providers(lookup, event);
  Provider*& classic = providers.classic;
  const QString& source = providers.source;
  if (Provider* manifest = providers.manifest) {
    *known = true;
    // The resource file may be missing or hold no manifest; the provider still counts as known,
    // with its names left empty.
    const WevtProvider* definitions = manifest->resourceFile && manifest->resourceFile->manifest
                                          ? manifest->resourceFile->manifest->Find(manifest->guid)
                                          : nullptr;
    if (definitions) {
      names.category = ManifestName(s, *manifest, definitions->Task(category));
      names.level = ManifestName(s, *manifest, definitions->Level(level));
    }
  }
  // The classic source is needed just for a category name, so it is not looked up once the
  // manifest has given one.
  if (!classic && names.category.isEmpty()) {
    classic = lookup.Classic(event.log, source);
  }
  if (classic) {
    *known = true;
    // Loops over an empty list when the category already has a name or is 0, which stands for no
    // category here. The category number is itself the message number in these files.
    for (MessageFile* file : names.category.isEmpty() && category != 0
                                 ? classic->categoryFiles
                                 : std::vector<MessageFile*>()) {
      if (std::shared_ptr<const Message> message = s.MessageOf(file, category)) {
        names.category = NameText(*message);
        break;
      }
    }
  }
  return names;
}

// Under the resolver's lock.
DescriptionResolver::Names FindNames(DescriptionResolver::State& s, const DescribedEvent& event,
                                     quint16 category, quint8 level) {
  bool known = false;
  if (!s.fromCatalogs) {
    s.ReadHives();
    return NamesWith(s, TreeLookup{s}, event, category, level, &known);
  }
  for (const std::unique_ptr<Catalog>& catalog : s.catalogs) {
    DescriptionResolver::Names names = NamesWith(s, *catalog, event, category, level, &known);
    // The first catalog that knows the provider answers, even with empty names. FindMessage
    // differs: it goes on to the next catalog until one has a message or decides that there is
    // none.
    if (known) {
      return names;
    }
  }
  return {};
}

// Under the resolver's lock.
Found FindMessage(DescriptionResolver::State& s, const DescribedEvent& event) {
  bool decided = false;
  if (!s.fromCatalogs) {
    // Does its work on the first call; the lock held by the caller keeps two threads from reading
    // the hives together.
    s.ReadHives();
    return FindWith(s, TreeLookup{s}, event, &decided);
  }
  for (const std::unique_ptr<Catalog>& catalog : s.catalogs) {
    Found found = FindWith(s, *catalog, event, &decided);
    if (found.message || decided) {
      // When the manifest decided against a message, an empty result is returned and later
      // catalogs are not asked.
      return found.message ? found : Found{};
    }
  }
  return {};
}

}  // namespace

}  // namespace corvane::messages
