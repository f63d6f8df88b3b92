// MessageCatalog: every provider's messages and event definitions of a Windows tree, gathered
// once so that logs copied without their installation can still be described, and kept as one
// SQLite file (its schema is in man/corvane-query.1):
//
//   QStringList warnings;
//   MessageCatalog catalog = MessageCatalog::FromTree(root, &warnings);  // the whole registry
//   Status written = catalog.Write("win10.catalog");
//   Result<MessageCatalog> read = MessageCatalog::Read("win10.catalog");  // all in memory
//   auto resolver = DescriptionResolver::ForCatalogs({read.value()}, "de-DE");
//
// The catalog keeps what the tree's resolver reads, not what it decided: every language of
// every message table (of the file, of its language files and of its .mun), the order of each
// provider's files, its manifest's event definitions. So a catalog serves any user's language
// as the tree would. SQLite is loaded on first use (sqliteloader.cpp).
#pragma once

#include "events/messages/wevttemplate.h"
#include "events/source/result.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <utility>
#include <vector>

namespace corvane::messages {

class MessageCatalog {
 public:
  static constexpr int kFormat = 1;

  // One message table: of a message file itself, of one of its language files or of its .mun.
  struct Table {
    enum class Kind { File, LanguageFile, Mun };
    qsizetype file = 0;  // of files()
    Kind kind = Kind::File;
    QString folder;        // a language file's folder: "de-DE"
    quint16 language = 0;  // the resource's language id
    QString path;          // the file it came from, below the tree's root
    std::vector<std::pair<quint32, QString>> messages;  // ascending id
  };
  // A classic source (a SYSTEM EventLog key), a manifest provider (a SOFTWARE publisher), or
  // the files whose parameters every provider falls back on (msobjs.dll, kernel32.dll).
  struct Provider {
    enum class Kind { Classic, Manifest, System };
    Kind kind = Kind::Classic;
    QString name;
    QUuid guid;  // a classic source's ProviderGuid, if any
    QString log;
    QString source;
    std::vector<qsizetype> messageFiles;  // of files(), in the registry's order
    std::vector<qsizetype> parameterFiles;
    std::vector<qsizetype> categoryFiles;  // a classic source's CategoryMessageFile
    qsizetype resourceFile = -1;           // a manifest provider's
  };
  // The event definitions one file's manifest holds for one provider.
  struct Manifest {
    qsizetype file = 0;
    WevtProvider provider;  // its GUID, events, levels and tasks
  };

  // Reads the registry's every EventLog source and WINEVT publisher and each file they name
  // once. What is missing or damaged is skipped and said in `warnings`.
  static MessageCatalog FromTree(const QString& root, QStringList* warnings);
  // The whole catalog into memory. NotFound when absent, NotAvailable without libsqlite3,
  // DamagedData when the file is no SQLite database, no catalog or damaged.
  static Result<MessageCatalog> Read(const QString& path);
  // Writes a new file in place of `path` (written beside it, then renamed).
  Status Write(const QString& path) const;
  static bool LibraryAvailable();

  QString build;      // "10.0.19045.3803 (Windows 10 Pro)"; empty when the tree's SOFTWARE lacks it
  QString path;       // where it was read from; empty when made
  QStringList files;  // the message files, below the tree's root
  std::vector<Table> tables;
  std::vector<Provider> providers;
  std::vector<Manifest> manifests;
};

}  // namespace corvane::messages
