// Composing descriptions from a Windows tree's registry and message files (see
// descriptionresolver.h).
#include "events/messages/descriptionresolver.h"

#include "events/messages/languageids.h"
#include "events/messages/messageformat.h"
#include "events/messages/messagetable.h"
#include "events/messages/muiinfo.h"
#include "events/messages/peresources.h"
#include "events/messages/registryhive.h"
#include "events/messages/wevttemplate.h"

#include <QHash>
#include <QSet>

#include <map>
#include <mutex>
#include <vector>

namespace corvane::messages {
namespace {

struct Message {
  QString text;  // as stored, for a parameter
  MessageTemplate parsed;
  QString file;
};

// One message file with what was read of it: its message tables in the order they are
// searched (language files first), its manifest, and the messages asked for.
struct MessageFile {
  QString path;
  std::vector<std::pair<MessageTable, QString>> tables;  // with the file each came from
  std::optional<WevtTemplate> manifest;
  QHash<quint32, std::shared_ptr<const Message>> messages;  // null: the file has none
};

struct Provider {
  std::vector<MessageFile*> messageFiles;
  std::vector<MessageFile*> parameterFiles;
  MessageFile* resourceFile = nullptr;  // a manifest provider's
  QUuid guid;                           // a classic source's key may name its manifest
};

}  // namespace

struct DescriptionResolver::State {
  WindowsTree tree;
  QString userLanguage;
  quint16 userLanguageId = kLanguageEnUs;

  mutable std::mutex mutex;
  bool hivesRead = false;
  std::optional<RegistryHive> system;
  std::optional<RegistryHive> software;
  RegistryHive::Key eventLog = 0;
  RegistryHive::Key publishers = 0;
  QHash<QString, std::shared_ptr<MessageFile>> files;  // by path on this computer
  QHash<QString, std::shared_ptr<Provider>> classic;   // by "log\source", lower case
  QHash<QUuid, std::shared_ptr<Provider>> manifests;
  std::vector<MessageFile*> systemParameterFiles;
  QStringList warnings;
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
    hivesRead = true;
    const auto open = [this](const char* name) -> std::optional<RegistryHive> {
      const QString path = tree.Find(QStringLiteral("Windows/System32/config/") + name);
      if (path.isEmpty()) {
        Warn(QStringLiteral("The Windows tree \"%1\" has no registry hive %2, so it gives no "
                            "descriptions through it.")
                 .arg(tree.root(), QLatin1String(name)));
        return std::nullopt;
      }
      Result<RegistryHive> hive = RegistryHive::Open(path);
      if (!hive) {
        Warn(hive.error().message);
        return std::nullopt;
      }
      return std::move(hive).value();
    };
    system = open("SYSTEM");
    software = open("SOFTWARE");
    if (system) {
      QString controlSet = QStringLiteral("ControlSet001");
      if (const std::optional<quint32> current =
              system->Dword(system->Find({QStringLiteral("Select")}), QStringLiteral("Current"))) {
        controlSet = QStringLiteral("ControlSet%1").arg(*current, 3, 10, QChar(u'0'));
      }
      eventLog = system->Find({controlSet, QStringLiteral("Services"), QStringLiteral("EventLog")});
      if (!eventLog) {
        Warn(QStringLiteral("The hive \"%1\" has no %2\\Services\\EventLog key.")
                 .arg(system->path(), controlSet));
      }
    }
    if (software) {
      publishers = software->Find({QStringLiteral("Microsoft"), QStringLiteral("Windows"),
                                   QStringLiteral("CurrentVersion"), QStringLiteral("WINEVT"),
                                   QStringLiteral("Publishers")});
    }
    for (const char* name :
         {"%SystemRoot%\\System32\\msobjs.dll", "%SystemRoot%\\System32\\kernel32.dll"}) {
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
    if (const ResourceItem* item = pe.value().Find(ResourceName(kRtMessageTable), userLanguageId)) {
      MessageTable table = MessageTable::Parse(item->data, item->language, path);
      Warn(table.warnings());
      file.tables.emplace_back(std::move(table), tree.Relative(path));
    }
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
      if (!mainAdded && primary.compare(userPrimary, Qt::CaseInsensitive) != 0 &&
          primary.compare(QLatin1String("en"), Qt::CaseInsensitive) != 0) {
        AddTable(*slot, path);
        mainAdded = true;
      }
      AddTable(*slot, languages.value(language));
    }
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

  std::vector<MessageFile*> FilesOf(const std::optional<QString>& list) {
    std::vector<MessageFile*> found;
    if (!list) {
      return found;
    }
    for (const QString& name : list->split(u';', Qt::SkipEmptyParts)) {
      if (!name.trimmed().isEmpty()) {
        if (MessageFile* file = FileOf(name.trimmed())) {
          found.push_back(file);
        }
      }
    }
    return found;
  }

  Provider* Classic(const QString& log, const QString& source) {
    const QString key = (log + u'\\' + source).toLower();
    if (auto it = classic.constFind(key); it != classic.constEnd()) {
      return it->get();
    }
    std::shared_ptr<Provider>& slot = classic[key];
    if (!system || !eventLog || source.isEmpty()) {
      return nullptr;
    }
    RegistryHive::Key found = system->Find({log, source}, eventLog);
    if (!found) {
      for (const QString& other : system->SubkeyNames(eventLog)) {
        if ((found = system->Find({other, source}, eventLog))) {
          break;
        }
      }
    }
    if (!found) {
      return nullptr;
    }
    slot = std::make_shared<Provider>();
    slot->messageFiles = FilesOf(system->String(found, QStringLiteral("EventMessageFile")));
    slot->parameterFiles = FilesOf(system->String(found, QStringLiteral("ParameterMessageFile")));
    if (const std::optional<QString> guid = system->String(found, QStringLiteral("ProviderGuid"))) {
      slot->guid = QUuid::fromString(guid->trimmed());
    }
    return slot.get();
  }

  Provider* Manifest(const QUuid& guid) {
    if (auto it = manifests.constFind(guid); it != manifests.constEnd()) {
      return it->get();
    }
    std::shared_ptr<Provider>& slot = manifests[guid];
    if (!software || !publishers) {
      return nullptr;
    }
    const RegistryHive::Key key = software->Find({guid.toString(QUuid::WithBraces)}, publishers);
    if (!key) {
      return nullptr;
    }
    slot = std::make_shared<Provider>();
    slot->guid = guid;
    const std::optional<QString> resource =
        software->String(key, QStringLiteral("ResourceFileName"));
    std::optional<QString> messages = software->String(key, QStringLiteral("MessageFileName"));
    if (!messages || messages->trimmed().isEmpty()) {
      messages = resource;
    }
    slot->messageFiles = FilesOf(messages);
    const std::vector<MessageFile*> resources = FilesOf(resource);
    slot->resourceFile = resources.empty() ? nullptr : resources.front();
    slot->parameterFiles = FilesOf(software->String(key, QStringLiteral("ParameterFileName")));
    return slot.get();
  }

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
    file->messages.insert(id, found);
    return found;
  }

  // The text of a "%%N" parameter of the provider's events, as stored; copied whole, so that
  // the threads share no counter of it.
  std::optional<QString> ParameterText(const Provider* provider, quint32 id) {
    const std::lock_guard lock(mutex);
    const std::vector<MessageFile*>* lists[] = {&provider->parameterFiles,
                                                &provider->messageFiles, &systemParameterFiles};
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
  state->userLanguage =
      userLanguage.isEmpty() ? QStringLiteral("en-US") : QString(userLanguage).replace(u'_', u'-');
  if (const quint16 id = WindowsLanguageId(state->userLanguage)) {
    state->userLanguageId = id;
  }
  return std::shared_ptr<DescriptionResolver>(new DescriptionResolver(std::move(state)));
}

const QString& DescriptionResolver::root() const {
  return m_state->tree.root();
}

QStringList DescriptionResolver::TakeWarnings() const {
  const std::lock_guard lock(m_state->mutex);
  QStringList taken;
  taken.swap(m_state->warnings);
  return taken;
}

struct DescriptionResolver::Found {
  std::shared_ptr<const Message> message;
  const Provider* provider = nullptr;
};

namespace {

using Found = DescriptionResolver::Found;

struct MemoKey {
  QString providerName;
  QString eventSourceName;
  QString log;
  QUuid guid;
  quint64 numbers = 0;

  bool operator==(const MemoKey&) const = default;
};

size_t qHash(const MemoKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.providerName, key.eventSourceName, key.log, key.guid, key.numbers);
}

}  // namespace

struct DescriptionResolver::Memo::Entries {
  const DescriptionResolver* resolver = nullptr;
  QHash<MemoKey, Found> messages;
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

}  // namespace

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
    entries = Memo::Entries{this, {}, {}, {}};
  }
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
  return Template{&found.message->parsed, found.message->file, found.provider};
}

std::optional<QStringView> DescriptionResolver::Parameter(const Template& message, quint32 id,
                                                          Memo& memo) const {
  auto& composed = memo.m_entries->composedParameters;
  const std::pair<const void*, quint32> key(message.provider, id);
  auto it = composed.find(key);
  if (it == composed.end()) {
    std::optional<QString> text =
        m_state->ParameterText(static_cast<const Provider*>(message.provider), id);
    if (text) {
      // Through the composer itself, so that the text is the one Describe puts in.
      const std::optional<QString> stored = std::move(text);
      text = ResolveParameters(QStringLiteral("%%") + QString::number(id),
                               [&](quint32) { return stored; });
    }
    it = composed.emplace(key, std::move(text)).first;
  }
  if (!it->second) {
    return std::nullopt;
  }
  return QStringView(*it->second);
}

std::optional<Description> DescriptionResolver::Describe(const DescribedEvent& event,
                                                         const QStringList& insertions,
                                                         Memo* memo) const {
  Found scratch;
  const Found& found = Lookup(event, memo, &scratch);
  if (!found.message) {
    return std::nullopt;
  }
  return Description{
      Compose(Template{&found.message->parsed, found.message->file, found.provider}, insertions,
              memo),
      found.message->file};
}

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
      it = entries->parameters.insert(key, lookUp(id));
    }
    return *it;
  };
  QString text = message.message->Format(insertions, parameters);
  while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
    text.chop(1);
  }
  return text;
}

namespace {

// Under the resolver's lock.
Found FindMessage(DescriptionResolver::State& s, const DescribedEvent& event) {
  Found found;
  s.ReadHives();
  const QString source =
      event.eventSourceName.isEmpty() ? event.providerName : event.eventSourceName;
  Provider* classic = event.providerGuid.isNull() || !event.eventSourceName.isEmpty()
                          ? s.Classic(event.log, source)
                          : nullptr;
  const QUuid guid = !event.providerGuid.isNull() ? event.providerGuid
                     : classic                    ? classic->guid
                                                  : QUuid();
  if (Provider* manifest = guid.isNull() ? nullptr : s.Manifest(guid)) {
    if (const std::optional<quint32> id = s.ManifestMessageId(*manifest, event)) {
      if (*id == kNoMessage) {
        return found;
      }
      found.provider = manifest;
      for (MessageFile* file : manifest->messageFiles) {
        if ((found.message = s.MessageOf(file, *id))) {
          return found;
        }
      }
    }
  }
  if (!classic) {
    classic = s.Classic(event.log, source);
  }
  if (!classic) {
    return found;
  }
  found.provider = classic;
  const quint32 full = (quint32(event.qualifiers) << 16) | event.eventId;
  for (const quint32 id : {full, quint32(event.eventId)}) {
    for (MessageFile* file : classic->messageFiles) {
      if ((found.message = s.MessageOf(file, id))) {
        return found;
      }
    }
    if (id == event.eventId) {
      break;
    }
  }
  return found;
}

}  // namespace

}  // namespace corvane::messages
