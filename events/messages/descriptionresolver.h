// DescriptionResolver: the description Windows would show for an event, composed from the
// message files of the Windows tree the log came from, found through the tree's registry:
//
//   auto resolver = DescriptionResolver::ForTree(root, QLocale().name());
//   std::optional<Description> d = resolver->Describe(event, insertionStrings);
//   // d->text: "An account failed to log on. ..."; d->file: "Windows/System32/msaudite.dll"
//   QStringList damage = resolver->TakeWarnings();   // for the load warnings
//
// Classic sources: SYSTEM's Services\EventLog\<log>\<source> (the record's EventSourceName, else
// its provider name; another log's key when the event's log has none) names EventMessageFile
// and ParameterMessageFile; the message id is (Qualifiers << 16) | EventID, and every file of
// the list is tried with that id before any is tried with the EventID alone. Manifest
// providers: SOFTWARE's Microsoft\Windows\CurrentVersion\WINEVT\Publishers\{GUID} names
// MessageFileName, ResourceFileName and ParameterFileName; the resource file's WEVT_TEMPLATE
// (or its .mun) maps the event's id and version to its message id (kNoMessage: none). A message
// is read from the file's language files in the user's language first (MuiInfo's order), then
// from the file itself. "%%N" parameters are looked up in the parameter files, then the
// provider's message files, then msobjs.dll and kernel32.dll.
//
// A resolver over message catalogs (messagecatalog.h) answers as the trees they were made of
// would: the catalogs in the order given, the first that knows the event's message wins, and
// its parameters come from that catalog.
//
// Hives, providers and files are read once, each message template parsed once; one resolver
// serves every thread of a load (its caches are behind one lock, the composing is not). Each
// thread passes its own Memo, which keeps the answers it was given, so that the events of a
// load after the first of each kind take no lock at all. What is damaged is read as far as it
// is sound and said once in the warnings.
#pragma once

#include "events/messages/messagecatalog.h"
#include "events/messages/messageformat.h"
#include "events/messages/windowstree.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace corvane::messages {

// What Describe needs of an event.
struct DescribedEvent {
  QString providerName;
  QUuid providerGuid;  // null for a classic source
  QString eventSourceName;
  QString log;  // the channel: "Application", "Security", ...
  quint16 eventId = 0;
  quint16 qualifiers = 0;
  quint8 version = 0;
};

struct Description {
  QString text;
  // The message file it came from, below the tree's root ("Windows/System32/x.dll"); valid
  // while the resolver lives (a view, so that the threads share no counter of a copy).
  QStringView file;
};

class DescriptionResolver {
 public:
  // `userLanguage`: "de-DE" or "de_DE"; en-US when empty.
  static std::shared_ptr<DescriptionResolver> ForTree(const QString& root,
                                                      const QString& userLanguage = {});
  // Over catalogs read before (each is copied into the resolver's own tables, once).
  static std::shared_ptr<DescriptionResolver> ForCatalogs(
      const std::vector<std::shared_ptr<const MessageCatalog>>& catalogs,
      const QString& userLanguage = {});
  ~DescriptionResolver();

  // One thread's copy of the answers it had; used with one resolver.
  class Memo {
   public:
    Memo();
    ~Memo();
    Memo(Memo&&) noexcept;
    Memo& operator=(Memo&&) noexcept;

   private:
    friend class DescriptionResolver;
    struct Entries;
    std::unique_ptr<Entries> m_entries;
  };

  // Nothing when the tree knows no message for the event (or the manifest says it has none).
  std::optional<Description> Describe(const DescribedEvent& event, const QStringList& insertions,
                                      Memo* memo = nullptr) const;
  // The message the event's description is composed from, for a writer that copies parts;
  // nothing as Describe gives nothing. The template and the file's name are valid while the
  // resolver lives.
  struct Template {
    const MessageTemplate* message = nullptr;
    QStringView file;
    const void* provider = nullptr;  // whose parameters Parameter looks up
  };
  std::optional<Template> FindTemplate(const DescribedEvent& event, Memo* memo) const;
  // The description composed from a template FindTemplate gave, as Describe composes it.
  QString Compose(const Template& message, const QStringList& insertions, Memo* memo) const;
  // The text a "%%N" reference in one of the template's insertions stands for, as the
  // composing puts it in (its escapes applied, its trailing line break dropped); nothing when
  // no file knows it. Valid while `memo` lives.
  std::optional<QStringView> Parameter(const Template& message, quint32 id, Memo& memo) const;

  // The names Windows shows beside a description: the event's category (a classic source's
  // message `category` of its CategoryMessageFile; a manifest provider's name of task
  // `category`, the record's Task) and the name a manifest provider gives the event's level.
  // Each empty where no file names it. The first tree or catalog that knows the provider
  // answers.
  struct Names {
    QString category;
    QString level;
  };
  Names NamesOf(const DescribedEvent& event, quint16 category, quint8 level, Memo* memo) const;

  // The tree's root; for catalogs, the first catalog's file.
  const QString& root() const;
  // The warnings not taken before, each once.
  QStringList TakeWarnings() const;

  struct State;
  struct Found;

 private:
  explicit DescriptionResolver(std::unique_ptr<State> state);
  // The memo's answer (or `scratch`, filled, without a memo).
  const Found& Lookup(const DescribedEvent& event, Memo* memo, Found* scratch) const;
  std::unique_ptr<State> m_state;
};

}  // namespace corvane::messages
