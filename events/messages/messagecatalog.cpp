// Making a message catalog from a Windows tree, and writing and reading its SQLite file (see
// messagecatalog.h).
#include "events/messages/messagecatalog.h"

#include "events/messages/languageids.h"
#include "events/messages/messagetable.h"
#include "events/messages/peresources.h"
#include "events/messages/treeregistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace corvane::messages {
namespace {

// The numbers that link the tables (file, provider, tbl) are positions in the catalog's vectors,
// counted from 0, and Read relies on that. `messages` is stored in the order of its primary key,
// the order Read asks for, and refuses the same id twice in one table. The two views are for
// people who query the file by hand; Read does not use them, nor the `language` text, which only
// spells out `language_id`.
constexpr char kSchema[] = R"(
CREATE TABLE catalog(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE files(file INTEGER PRIMARY KEY, path TEXT NOT NULL);
CREATE TABLE providers(provider INTEGER PRIMARY KEY, kind TEXT NOT NULL, name TEXT, guid TEXT,
  log TEXT, source TEXT);
CREATE TABLE provider_files(provider INTEGER NOT NULL, role TEXT NOT NULL,
  position INTEGER NOT NULL, file INTEGER NOT NULL);
CREATE TABLE tables(tbl INTEGER PRIMARY KEY, file INTEGER NOT NULL, kind TEXT NOT NULL,
  folder TEXT, language TEXT, language_id INTEGER NOT NULL, path TEXT NOT NULL);
CREATE TABLE messages(tbl INTEGER NOT NULL, message_id INTEGER NOT NULL, text TEXT NOT NULL,
  PRIMARY KEY(tbl, message_id)) WITHOUT ROWID;
CREATE TABLE events(file INTEGER NOT NULL, provider_guid TEXT NOT NULL, event_id INTEGER NOT NULL,
  version INTEGER NOT NULL, message_id INTEGER);
CREATE TABLE names(file INTEGER NOT NULL, provider_guid TEXT NOT NULL, kind TEXT NOT NULL,
  value INTEGER NOT NULL, message_id INTEGER NOT NULL);
CREATE VIEW provider_messages AS
  SELECT p.name, p.guid, p.log, p.source, m.message_id, t.language, m.text, t.path,
         (SELECT value FROM catalog WHERE key = 'build') AS build
  FROM providers p JOIN provider_files pf ON pf.provider = p.provider
  JOIN tables t ON t.file = pf.file JOIN messages m ON m.tbl = t.tbl;
CREATE VIEW event_messages AS
  SELECT p.name, e.provider_guid AS guid, e.event_id, e.version, e.message_id, t.language,
         m.text, t.path
  FROM events e JOIN providers p ON p.guid = e.provider_guid AND p.kind = 'manifest'
  JOIN provider_files pf ON pf.provider = p.provider AND pf.role = 'message'
  JOIN tables t ON t.file = pf.file JOIN messages m ON m.tbl = t.tbl
  AND m.message_id = e.message_id;
)";

// Write picks a word by the number of its Table::Kind and Read turns the word's position back into
// the kind, so the order here must be that of the enum.
const char* const kTableKinds[] = {"file", "language file", "mun"};
// Tied to the order of Provider::Kind in the same way. The word "manifest" is also spelled out in
// the view event_messages.
const char* const kProviderKinds[] = {"classic", "manifest", "system"};

// Reads a column as UTF-16. SQL NULL becomes a null QString, so the difference between NULL and an
// empty text survives. The length is asked for after the text, when the conversion to UTF-16 is
// done, and is in bytes, hence the halving. The text is copied, since SQLite's buffer lasts only
// until the next step.
QString Text16(sqlite3_stmt* statement, int column) {
  const void* text = sqlite3_column_text16(statement, column);
  if (!text) {
    return {};
  }
  return QString::fromUtf16(static_cast<const char16_t*>(text),
                            sqlite3_column_bytes16(statement, column) / 2);
}

// One open database and its statements; closed when it ends.
class Database {
 public:
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  ~Database() {
    for (sqlite3_stmt* statement : m_statements) {
      sqlite3_finalize(statement);
    }
    if (m_db) {
      sqlite3_close(m_db);
    }
  }
  // A failed open usually still yields a handle. It carries the reason that Failure reports, and
  // the destructor closes it.
  Status Open(const QString& path, int flags) {
    m_path = path;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
      return Failure();
    }
    return {};
  }
  // Reports the connection's latest error, so it has to be called before another SQLite call
  // replaces it. There is no handle only when SQLite could not allocate one.
  Error Failure() const {
    const QString reason =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no memory");
    return Error(
        ErrorCode::DamagedData,
        QStringLiteral("The message catalog \"%1\" cannot be used: %2.").arg(m_path, reason),
        QStringLiteral("Make it again with corvane-query --make-catalog TREE FILE."));
  }
  Status Exec(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return Failure();
    }
    return {};
  }
  // The Database owns the statement and finalizes it at its end, so callers must neither finalize
  // it nor use it longer. Null means the SQL did not compile, and Failure then tells why.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
      return nullptr;
    }
    m_statements.push_back(statement);
    return statement;
  }
  sqlite3* db() const { return m_db; }

 private:
  QString m_path;
  sqlite3* m_db = nullptr;
  std::vector<sqlite3_stmt*> m_statements;
};

// Binds texts and numbers in order, runs the statement once and resets it.
class Row {
 public:
  // One Row stands for one run of the statement. Its parameter count starts afresh, so the calls
  // to Text and Number must follow the order of the question marks and cover all of them: a reset
  // keeps old bindings, and a skipped one would repeat the previous row's value.
  explicit Row(sqlite3_stmt* statement) : m_statement(statement) {}
  // A null text is stored as NULL and an empty one as ''. For a NOT NULL column the caller has to
  // turn null into empty first.
  Row& Text(const QString& text) {
    if (text.isNull()) {
      sqlite3_bind_null(m_statement, ++m_index);
    } else {
      // SQLite takes its own copy, because callers pass temporaries: the GUID text of an event row
      // is gone before Insert runs.
      sqlite3_bind_text16(m_statement, ++m_index, text.utf16(), int(text.size() * 2),
                          SQLITE_TRANSIENT);
    }
    return *this;
  }
  Row& Number(qint64 value) {
    sqlite3_bind_int64(m_statement, ++m_index, value);
    return *this;
  }
  bool Insert() {
    const bool done = sqlite3_step(m_statement) == SQLITE_DONE;
    // Resets after a failure too, since a statement that has been stepped takes no new bindings
    // until it is reset.
    sqlite3_reset(m_statement);
    return done;
  }

 private:
  sqlite3_stmt* m_statement;
  int m_index = 0;
};

// The walk of one tree's registry, each file read once.
class TreeReader {
 public:
  // `warnings` is not owned. It must not be null and must outlive the reader, since Warn appends
  // to it without a check.
  TreeReader(const QString& root, QStringList* warnings) : m_tree(root), m_warnings(warnings) {}

  // Gathers the providers in a fixed order: classic event sources, manifest publishers, then one
  // entry for the system's parameter files. Message files enter the catalog on the way, when a
  // provider first names them. The result is moved out at the end, so a reader serves for one
  // call.
  MessageCatalog Read() {
    const TreeRegistry registry =
        TreeRegistry::Open(m_tree, [this](const QString& text) { Warn(text); });
    if (registry.software) {
      ReadBuild(*registry.software);
    }
    // `registry.system` is touched only when the event log key was found; without it this loop has
    // nothing to walk. Logs are the first level of subkeys, and their sources the second.
    for (const QString& log :
         registry.eventLog ? registry.system->SubkeyNames(registry.eventLog) : QStringList()) {
      const RegistryHive::Key logKey = registry.system->Find({log}, registry.eventLog);
      for (const QString& source : registry.system->SubkeyNames(logKey)) {
        const ProviderKeys keys = registry.ClassicKeys(registry.system->Find({source}, logKey));
        MessageCatalog::Provider provider;
        provider.kind = MessageCatalog::Provider::Kind::Classic;
        provider.name = source;
        provider.log = log;
        provider.source = source;
        provider.guid = keys.guid;
        provider.messageFiles = FilesOf(keys.messageFiles);
        provider.parameterFiles = FilesOf(keys.parameterFiles);
        provider.categoryFiles = FilesOf(keys.categoryFiles);
        m_catalog.providers.push_back(std::move(provider));
      }
    }
    for (const QString& name : registry.publishers
                                   ? registry.software->SubkeyNames(registry.publishers)
                                   : QStringList()) {
      // Publishers are kept under their GUID. A subkey whose name is not one is passed over.
      const QUuid guid = QUuid::fromString(name);
      if (guid.isNull()) {
        continue;
      }
      const RegistryHive::Key key = registry.software->Find({name}, registry.publishers);
      const ProviderKeys keys = registry.ManifestKeys(key);
      MessageCatalog::Provider provider;
      provider.kind = MessageCatalog::Provider::Kind::Manifest;
      provider.guid = guid;
      provider.name = registry.software->String(key, QString()).value_or(QString());
      provider.messageFiles = FilesOf(keys.messageFiles);
      const std::vector<qsizetype> resources = FilesOf(keys.resourceFile);
      // A provider has at most one resource file: the first of the list that is in the tree, or -1
      // for none.
      provider.resourceFile = resources.empty() ? -1 : resources.front();
      provider.parameterFiles = FilesOf(keys.parameterFiles);
      m_catalog.providers.push_back(std::move(provider));
    }
    // This entry is added even when none of its files is found. They are looked up without a
    // warning, since no registry value named them.
    MessageCatalog::Provider systemFiles;
    systemFiles.kind = MessageCatalog::Provider::Kind::System;
    for (const char* name : kSystemParameterFiles) {
      if (const qsizetype file = FileOf(QLatin1String(name), false); file >= 0) {
        systemFiles.parameterFiles.push_back(file);
      }
    }
    m_catalog.providers.push_back(std::move(systemFiles));
    return std::move(m_catalog);
  }

 private:
  // Gives each text once. Many providers can name the same missing file, and FileOf does not
  // remember misses, so the same text would come up again and again.
  void Warn(const QString& text) {
    if (!m_warned.contains(text)) {
      m_warned.insert(text, true);
      m_warnings->append(text);
    }
  }

  // Composes the text that tells which Windows the tree holds. With major 10, minor 0, build
  // "19045", UBR 3803 and the product "Windows 10 Pro" it is "10.0.19045.3803 (Windows 10 Pro)".
  void ReadBuild(const RegistryHive& software) {
    const RegistryHive::Key key =
        software.Find({QStringLiteral("Microsoft"), QStringLiteral("Windows NT"),
                       QStringLiteral("CurrentVersion")});
    if (!key) {
      return;
    }
    const auto text = [&](const char* name) {
      return software.String(key, QLatin1String(name)).value_or(QString()).trimmed();
    };
    QString version;
    const std::optional<quint32> major =
        software.Dword(key, QStringLiteral("CurrentMajorVersionNumber"));
    const std::optional<quint32> minor =
        software.Dword(key, QStringLiteral("CurrentMinorVersionNumber"));
    // The two numbers are preferred because the text CurrentVersion stays at "6.3" on Windows 10
    // and later. Older systems have only the text.
    version =
        major && minor ? QStringLiteral("%1.%2").arg(*major).arg(*minor) : text("CurrentVersion");
    QString build = text("CurrentBuildNumber");
    if (build.isEmpty()) {
      build = text("CurrentBuild");
    }
    // The UBR is a revision of the build, so it is added only behind a build number.
    if (!build.isEmpty()) {
      version += (version.isEmpty() ? QString() : QStringLiteral(".")) + build;
      if (const std::optional<quint32> ubr = software.Dword(key, QStringLiteral("UBR"))) {
        version += QStringLiteral(".%1").arg(*ubr);
      }
    }
    const QString product = text("ProductName");
    // Whichever of product and version is missing is left out together with the brackets. If both
    // are, the build stays empty.
    m_catalog.build = product.isEmpty()   ? version
                      : version.isEmpty() ? product
                                          : QStringLiteral("%1 (%2)").arg(version, product);
  }

  // Keeps the order of the registry's list, which Write stores as `position`. A file that is not
  // in the tree leaves no gap.
  std::vector<qsizetype> FilesOf(const std::optional<QString>& list) {
    std::vector<qsizetype> found;
    for (const QString& name : FileList(list)) {
      if (const qsizetype file = FileOf(name); file >= 0) {
        found.push_back(file);
      }
    }
    return found;
  }

  // Gives the index of a file in the catalog. On first sight it also adds the file and reads the
  // tables of the file itself, its language files and its .mun. Returns -1 when the file is not in
  // the tree.
  qsizetype FileOf(const QString& windowsPath, bool warnIfMissing = true) {
    const QString path = m_tree.Locate(windowsPath);
    if (path.isEmpty()) {
      if (warnIfMissing) {
        Warn(QStringLiteral("The message file \"%1\" the registry names is not in the Windows "
                            "tree \"%2\".")
                 .arg(windowsPath, m_tree.root()));
      }
      return -1;
    }
    // The key is the path found on disk, so registry spellings that lead to the same path share
    // one entry, and its tables are read once.
    if (auto it = m_files.constFind(path); it != m_files.constEnd()) {
      return *it;
    }
    // The index is the size before the append. The file is entered before its resources are read
    // and stays entered if they cannot be, so providers can still refer to it.
    const qsizetype file = m_catalog.files.size();
    m_files.insert(path, file);
    m_catalog.files.append(m_tree.Relative(path));
    bool manifestRead = AddTables(file, path, MessageCatalog::Table::Kind::File, {});
    const QHash<QString, QString> languages = m_tree.LanguageFiles(path);
    // A QHash has no fixed order, so the tables of a file's language files may be numbered
    // differently from one run to the next.
    for (auto it = languages.constBegin(); it != languages.constEnd(); ++it) {
      AddTables(file, it.value(), MessageCatalog::Table::Kind::LanguageFile, it.key());
    }
    if (const QString mun = m_tree.MunFile(path); !mun.isEmpty()) {
      // The .mun gives its message tables in any case, but its manifest only when the file itself
      // had none; otherwise the events would be stored twice.
      AddTables(file, mun, MessageCatalog::Table::Kind::Mun, {}, !manifestRead);
    }
    return file;
  }

  // Every language of the file's message table; and its manifest when `withManifest` (the
  // file's own, else its .mun's, as the resolver reads it). True when a manifest was read.
  bool AddTables(qsizetype file, const QString& path, MessageCatalog::Table::Kind kind,
                 const QString& folder, bool withManifest = true) {
    Result<PeResources> pe = PeResources::Open(path);
    if (!pe) {
      Warn(pe.error().message);
      return false;
    }
    for (const QString& warning : pe.value().warnings()) {
      Warn(warning);
    }
    // The item found sets the type and name to collect. Items that share both are the same message
    // table in other languages, and each becomes a Table of its own; message tables under another
    // name are left out.
    if (const ResourceItem* first = pe.value().Find(ResourceName(kRtMessageTable), kLanguageEnUs)) {
      for (const ResourceItem& item : pe.value().items()) {
        if (!(item.type == first->type) || !(item.name == first->name)) {
          continue;
        }
        MessageTable table = MessageTable::Parse(item.data, item.language, path);
        for (const QString& warning : table.warnings()) {
          Warn(warning);
        }
        // `file` is the file the registry names, while `path` is where the text was really read,
        // which differs for language files and .muns.
        MessageCatalog::Table stored;
        stored.file = file;
        stored.kind = kind;
        stored.folder = folder;
        stored.language = item.language;
        stored.path = m_tree.Relative(path);
        for (const quint32 id : table.Ids()) {
          stored.messages.emplace_back(id, table.Find(id).value_or(QString()));
        }
        m_catalog.tables.push_back(std::move(stored));
      }
    }
    // A language file supplies texts alone. Its manifest is never read, and the answer is false.
    if (kind == MessageCatalog::Table::Kind::LanguageFile || !withManifest) {
      return false;
    }
    const ResourceItem* item = pe.value().Find(ResourceName(kWevtTemplateType), kLanguageEnUs);
    if (!item) {
      return false;
    }
    const WevtTemplate manifest = WevtTemplate::Parse(item->data, path);
    for (const QString& warning : manifest.warnings()) {
      Warn(warning);
    }
    // Copies just the GUID, events, levels and tasks, which are the parts the database has tables
    // for.
    for (const WevtProvider& provider : manifest.providers()) {
      WevtProvider events;
      events.guid = provider.guid;
      events.events = provider.events;
      events.levels = provider.levels;
      events.tasks = provider.tasks;
      m_catalog.manifests.push_back(MessageCatalog::Manifest{file, std::move(events)});
    }
    // True even if the manifest lists no provider: the file had one, so the .mun's is not read in
    // its place.
    return true;
  }

  WindowsTree m_tree;
  QStringList* m_warnings;
  // Used as a set; the values mean nothing.
  QHash<QString, bool> m_warned;
  QHash<QString, qsizetype> m_files;  // by path on this computer
  MessageCatalog m_catalog;
};

// The Windows name of a language or, for an id without one, its four hex digits: 9 would give
// "0x0009".
QString LanguageText(quint16 id) {
  const QString name = WindowsLanguageName(id);
  return name.isEmpty() ? QStringLiteral("0x%1").arg(id, 4, 16, QChar(u'0')) : name;
}

// A null GUID becomes a null text and so NULL in the database. Both sides of the join in
// event_messages are written through this function, so the same GUID always has the same spelling
// there.
QString GuidText(const QUuid& guid) {
  return guid.isNull() ? QString() : guid.toString(QUuid::WithBraces);
}

}  // namespace

MessageCatalog MessageCatalog::FromTree(const QString& root, QStringList* warnings) {
  return TreeReader(root, warnings).Read();
}

// Writes the whole database under a temporary name beside the target and renames it once it is
// complete, so a write that fails while filling it leaves an existing catalog as it was.
Status MessageCatalog::Write(const QString& target) const {
  if (!LibraryAvailable()) {
    return Error(
        ErrorCode::NotAvailable,
        QStringLiteral("A message catalog cannot be written: libsqlite3 is not installed."),
        QStringLiteral("Install the package libsqlite3-0."));
  }
  const QString partial = target + QStringLiteral(".partial");
  // A leftover of an interrupted run would already hold the tables, and CREATE TABLE would fail on
  // it.
  QFile::remove(partial);
  Status status;
  {
    // Lives in its own block so that the file is closed before it is renamed or removed below.
    Database db;
    status = db.Open(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Journal and syncing guard a database against a crash, which does not matter for a file that
    // is thrown away on failure. The single transaction spares a commit for each row.
    if (status) status = db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN;");
    if (status) status = db.Exec(kSchema);
    const auto insert = [&](const char* sql) { return db.Prepare(sql); };
    // Prepared after the schema has run, because SQLite checks the table names when it compiles a
    // statement.
    sqlite3_stmt* meta = status ? insert("INSERT INTO catalog VALUES(?, ?)") : nullptr;
    sqlite3_stmt* fileRow = status ? insert("INSERT INTO files VALUES(?, ?)") : nullptr;
    sqlite3_stmt* providerRow =
        status ? insert("INSERT INTO providers VALUES(?, ?, ?, ?, ?, ?)") : nullptr;
    sqlite3_stmt* roleRow =
        status ? insert("INSERT INTO provider_files VALUES(?, ?, ?, ?)") : nullptr;
    sqlite3_stmt* tableRow =
        status ? insert("INSERT INTO tables VALUES(?, ?, ?, ?, ?, ?, ?)") : nullptr;
    sqlite3_stmt* messageRow = status ? insert("INSERT INTO messages VALUES(?, ?, ?)") : nullptr;
    sqlite3_stmt* eventRow = status ? insert("INSERT INTO events VALUES(?, ?, ?, ?, ?)") : nullptr;
    sqlite3_stmt* nameRow = status ? insert("INSERT INTO names VALUES(?, ?, ?, ?, ?)") : nullptr;
    bool ok = status && meta && fileRow && providerRow && roleRow && tableRow && messageRow &&
              eventRow && nameRow;
    if (ok) {
      // Read looks at the format before anything else. The build is stored as '' when null, since
      // `value` is NOT NULL.
      ok = Row(meta).Text(QStringLiteral("format")).Text(QString::number(kFormat)).Insert() &&
           Row(meta)
               .Text(QStringLiteral("build"))
               .Text(build.isNull() ? QStringLiteral("") : build)
               .Insert();
    }
    // From here on `ok` is part of every loop's condition, so the first failed row ends all the
    // loops that follow.
    for (qsizetype i = 0; ok && i < files.size(); ++i) {
      ok = Row(fileRow).Number(i).Text(files[i]).Insert();
    }
    for (size_t i = 0; ok && i < providers.size(); ++i) {
      const Provider& p = providers[i];
      ok = Row(providerRow)
               .Number(qint64(i))
               .Text(QLatin1String(kProviderKinds[int(p.kind)]))
               .Text(p.name)
               .Text(GuidText(p.guid))
               .Text(p.log)
               .Text(p.source)
               .Insert();
      // Stores one list of the provider under a role name that Read must know. `position` keeps
      // the order, which the table itself does not promise.
      const auto roles = [&](const char* role, const std::vector<qsizetype>& list) {
        for (size_t at = 0; ok && at < list.size(); ++at) {
          ok = Row(roleRow)
                   .Number(qint64(i))
                   .Text(QLatin1String(role))
                   .Number(qint64(at))
                   .Number(list[at])
                   .Insert();
        }
      };
      roles("message", p.messageFiles);
      roles("parameter", p.parameterFiles);
      roles("category", p.categoryFiles);
      // No resource file means no row, and Read then leaves the member at its default.
      if (p.resourceFile >= 0) {
        roles("resource", {p.resourceFile});
      }
    }
    for (size_t i = 0; ok && i < tables.size(); ++i) {
      const Table& t = tables[i];
      ok = Row(tableRow)
               .Number(qint64(i))
               .Number(t.file)
               .Text(QLatin1String(kTableKinds[int(t.kind)]))
               .Text(t.folder)
               .Text(LanguageText(t.language))
               .Number(t.language)
               .Text(t.path)
               .Insert();
      for (size_t m = 0; ok && m < t.messages.size(); ++m) {
        // The column is NOT NULL, so a null text is stored as an empty one.
        ok = Row(messageRow)
                 .Number(qint64(i))
                 .Number(t.messages[m].first)
                 .Text(t.messages[m].second.isNull() ? QStringLiteral("") : t.messages[m].second)
                 .Insert();
      }
    }
    for (size_t i = 0; ok && i < manifests.size(); ++i) {
      for (const WevtEvent& event : manifests[i].provider.events) {
        // Built in two steps because the last column is either a number or NULL. Calls on the same
        // Row go on counting, so both branches bind the fifth parameter.
        Row row(eventRow);
        row.Number(manifests[i].file)
            .Text(GuidText(manifests[i].provider.guid))
            .Number(event.id)
            .Number(event.version);
        // An event without a message gets NULL, which matches nothing in the view's join and which
        // Read turns back into kNoMessage.
        if (event.messageId == kNoMessage) {
          row.Text(QString());
        } else {
          row.Number(event.messageId);
        }
        if (!(ok = row.Insert())) {
          break;
        }
      }
      const auto names = [&](const char* kind, const std::vector<WevtName>& list) {
        for (size_t at = 0; ok && at < list.size(); ++at) {
          // A name without a message has no text to point to, and `message_id` is NOT NULL here,
          // so it is skipped.
          if (list[at].messageId != kNoMessage) {
            ok = Row(nameRow)
                     .Number(manifests[i].file)
                     .Text(GuidText(manifests[i].provider.guid))
                     .Text(QLatin1String(kind))
                     .Number(qint64(list[at].value))
                     .Number(list[at].messageId)
                     .Insert();
          }
        }
      };
      names("level", manifests[i].provider.levels);
      names("task", manifests[i].provider.tasks);
    }
    // Three outcomes: all rows are in and get committed; a statement or row failed, and SQLite
    // gives the reason; or opening or the schema failed, and `status` already holds it.
    if (ok) {
      status = db.Exec("COMMIT;");
    } else if (status) {
      status = db.Failure();
    }
  }
  if (!status) {
    QFile::remove(partial);
    return Error(ErrorCode::Io, QStringLiteral("The message catalog \"%1\" cannot be written: %2")
                                    .arg(target, status.error().message));
  }
  // QFile::rename does not replace an existing file, so the old catalog has to go first.
  QFile::remove(target);
  if (!QFile::rename(partial, target)) {
    QFile::remove(partial);
    return Error(ErrorCode::Io,
                 QStringLiteral("The message catalog \"%1\" cannot be written there.").arg(target));
  }
  return {};
}

// Checks that the file is a catalog of the right format, then loads table by table. Files,
// providers and tables come before the rows that refer to them, so each reference can be checked
// against what is already loaded. The first failure ends the reading, and no partial catalog is
// returned.
Result<MessageCatalog> MessageCatalog::Read(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) {
    return Error(ErrorCode::NotFound,
                 QStringLiteral("The message catalog \"%1\" does not exist.").arg(path));
  }
  if (!LibraryAvailable()) {
    return Error(ErrorCode::NotAvailable,
                 QStringLiteral("The message catalog \"%1\" cannot be read: libsqlite3 is not "
                                "installed.")
                     .arg(path),
                 QStringLiteral("Install the package libsqlite3-0."));
  }
  const auto notCatalog = [&](const QString& why) {
    return Error(ErrorCode::DamagedData,
                 QStringLiteral("The file \"%1\" is not a message catalog: %2.").arg(path, why),
                 QStringLiteral("Make one with corvane-query --make-catalog TREE FILE."));
  };
  {
    // SQLite opens lazily and would report an unreadable or foreign file only at the first query,
    // in its own words. The look at the header also turns away an empty file, which SQLite takes
    // for an empty database.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      return Error(ErrorCode::AccessDenied,
                   QStringLiteral("The message catalog \"%1\" cannot be read.").arg(path));
    }
    if (!file.read(16).startsWith("SQLite format 3")) {
      return notCatalog(QStringLiteral("it is no SQLite database"));
    }
  }
  Database db;
  if (Status opened = db.Open(path, SQLITE_OPEN_READONLY); !opened) {
    return opened.error();
  }
  sqlite3_stmt* format = db.Prepare("SELECT value FROM catalog WHERE key = 'format'");
  if (!format) {
    // A missing table means a sound database of some other kind; other errors, such as a damaged
    // page, are reported as SQLite words them.
    return QByteArray(sqlite3_errmsg(db.db())).startsWith("no such table")
               ? notCatalog(QStringLiteral("it has no catalog table"))
               : db.Failure();
  }
  int step = sqlite3_step(format);
  if (step != SQLITE_ROW) {
    return step == SQLITE_DONE ? notCatalog(QStringLiteral("it names no format")) : db.Failure();
  }
  // The format must be equal: a lower number is refused just like a higher one.
  if (Text16(format, 0) != QString::number(kFormat)) {
    return notCatalog(QStringLiteral("its format %1 is not the one this program reads (%2)")
                          .arg(Text16(format, 0))
                          .arg(kFormat));
  }
  MessageCatalog catalog;
  catalog.path = path;
  // Each query in order; a missing table, a damaged page or a reference outside the catalog
  // ends the reading with the reason.
  Error failure;
  bool failed = false;
  // Runs one query and hands each row to `each`, which returns false for a row that does not fit.
  // After a failure the later calls do nothing, so the queries below need no checks between them
  // and the first error is the one reported.
  const auto rows = [&](const char* sql, const auto& each) {
    if (failed) {
      return;
    }
    sqlite3_stmt* statement = db.Prepare(sql);
    if (!statement) {
      failure = notCatalog(QStringLiteral("its tables are not a catalog's (%1)")
                               .arg(QString::fromUtf8(sqlite3_errmsg(db.db()))));
      failed = true;
      return;
    }
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      if (!each(statement)) {
        failure =
            Error(ErrorCode::DamagedData,
                  QStringLiteral("The message catalog \"%1\" is damaged: a row names a file "
                                 "or table it does not hold.")
                      .arg(path),
                  QStringLiteral("Make it again with corvane-query --make-catalog TREE FILE."));
        failed = true;
        return;
      }
    }
    // The loop also ends on an error in mid-query, which must not pass for the end of the rows.
    if (result != SQLITE_DONE) {
      failure = db.Failure();
      failed = true;
    }
  };
  // A catalog without this row is accepted, and its build stays empty.
  rows("SELECT value FROM catalog WHERE key = 'build'", [&](sqlite3_stmt* s) {
    catalog.build = Text16(s, 0);
    return true;
  });
  rows("SELECT file, path FROM files ORDER BY file", [&](sqlite3_stmt* s) {
    // The numbers must run 0, 1, 2 without a gap, because other rows use them as indexes. With 0,
    // 1 and 3, the third row finds a size of 2 and is refused.
    if (sqlite3_column_int64(s, 0) != catalog.files.size()) {
      return false;
    }
    catalog.files.append(Text16(s, 1));
    return true;
  });
  // Checks a reference to a file. It depends on `files` being complete, so the query for files has
  // to run first.
  const auto fileIndex = [&](sqlite3_stmt* s, int column, qsizetype* file) {
    *file = qsizetype(sqlite3_column_int64(s, column));
    return *file >= 0 && *file < catalog.files.size();
  };
  rows("SELECT provider, kind, name, guid, log, source FROM providers ORDER BY provider",
       [&](sqlite3_stmt* s) {
         if (sqlite3_column_int64(s, 0) != qint64(catalog.providers.size())) {
           return false;
         }
         Provider provider;
         const QString kind = Text16(s, 1);
         // The word's position in the array is the number of the kind, the reverse of what Write
         // does. An unknown word is refused, as it has no kind to stand for.
         const auto* found = std::find_if(std::begin(kProviderKinds), std::end(kProviderKinds),
                                          [&](const char* k) { return kind == QLatin1String(k); });
         if (found == std::end(kProviderKinds)) {
           return false;
         }
         provider.kind = Provider::Kind(found - std::begin(kProviderKinds));
         provider.name = Text16(s, 2);
         provider.guid = QUuid::fromString(Text16(s, 3));
         provider.log = Text16(s, 4);
         provider.source = Text16(s, 5);
         catalog.providers.push_back(std::move(provider));
         return true;
       });
  // Sorting by position within a role restores the order in which the registry listed the files.
  // The positions themselves are not checked.
  rows("SELECT provider, role, file FROM provider_files ORDER BY provider, role, position",
       [&](sqlite3_stmt* s) {
         const qint64 provider = sqlite3_column_int64(s, 0);
         qsizetype file = 0;
         if (provider < 0 || provider >= qint64(catalog.providers.size()) ||
             !fileIndex(s, 2, &file)) {
           return false;
         }
         Provider& p = catalog.providers[size_t(provider)];
         const QString role = Text16(s, 1);
         // A role not listed here is ignored and does not fail the reading. Should there be
         // several "resource" rows, the last one stays.
         if (role == u"message") {
           p.messageFiles.push_back(file);
         } else if (role == u"parameter") {
           p.parameterFiles.push_back(file);
         } else if (role == u"category") {
           p.categoryFiles.push_back(file);
         } else if (role == u"resource") {
           p.resourceFile = file;
         }
         return true;
       });
  rows("SELECT tbl, file, kind, folder, language_id, path FROM tables ORDER BY tbl",
       [&](sqlite3_stmt* s) {
         Table table;
         const QString kind = Text16(s, 2);
         const auto* found = std::find_if(std::begin(kTableKinds), std::end(kTableKinds),
                                          [&](const char* k) { return kind == QLatin1String(k); });
         // The table's number is checked for gaps like those of files and providers, since
         // `messages` refers to it.
         if (sqlite3_column_int64(s, 0) != qint64(catalog.tables.size()) ||
             !fileIndex(s, 1, &table.file) || found == std::end(kTableKinds)) {
           return false;
         }
         table.kind = Table::Kind(found - std::begin(kTableKinds));
         table.folder = Text16(s, 3);
         table.language = quint16(sqlite3_column_int64(s, 4));
         table.path = Text16(s, 5);
         catalog.tables.push_back(std::move(table));
         return true;
       });
  rows("SELECT tbl, message_id, text FROM messages ORDER BY tbl, message_id", [&](sqlite3_stmt* s) {
    const qint64 table = sqlite3_column_int64(s, 0);
    const qint64 id = sqlite3_column_int64(s, 1);
    // An id must fit 32 bits; without the check the cast below would silently turn 4294967296 into
    // 0.
    if (table < 0 || table >= qint64(catalog.tables.size()) || id < 0 || id > 0xffffffff) {
      return false;
    }
    catalog.tables[size_t(table)].messages.emplace_back(quint32(id), Text16(s, 2));
    return true;
  });
  // The order brings the events of one file and provider together, so the rows can be gathered
  // into manifests in one pass.
  rows(
      "SELECT file, provider_guid, event_id, version, message_id FROM events "
      "ORDER BY file, provider_guid, event_id, version",
      [&](sqlite3_stmt* s) {
        qsizetype file = 0;
        if (!fileIndex(s, 0, &file)) {
          return false;
        }
        const QUuid guid = QUuid::fromString(Text16(s, 1));
        // Only the last manifest needs comparing, thanks to the sorting. Manifests that Write took
        // from the same file with the same GUID come back as one.
        if (catalog.manifests.empty() || catalog.manifests.back().file != file ||
            catalog.manifests.back().provider.guid != guid) {
          catalog.manifests.push_back(Manifest{file, {}});
          catalog.manifests.back().provider.guid = guid;
        }
        WevtEvent event;
        event.id = quint16(sqlite3_column_int64(s, 2));
        event.version = quint8(sqlite3_column_int64(s, 3));
        event.messageId = sqlite3_column_type(s, 4) == SQLITE_NULL
                              ? kNoMessage
                              : quint32(sqlite3_column_int64(s, 4));
        catalog.manifests.back().provider.events.push_back(event);
        return true;
      });
  // The names of levels and tasks: a catalog made before they were kept has no such table.
  bool haveNames = false;
  // Asked first because selecting from a table that does not exist would make `rows` fail the
  // whole reading. The row's content is not used; that there is one is enough.
  rows("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'names'", [&](sqlite3_stmt*) {
    haveNames = true;
    return true;
  });
  if (haveNames) {
    rows(
        "SELECT file, provider_guid, kind, value, message_id FROM names "
        "ORDER BY file, provider_guid, kind, value",
        [&](sqlite3_stmt* s) {
          qsizetype file = 0;
          const qint64 id = sqlite3_column_int64(s, 4);
          if (!fileIndex(s, 0, &file) || id < 0 || id > 0xffffffff) {
            return false;
          }
          const QUuid guid = QUuid::fromString(Text16(s, 1));
          // Here all manifests are searched, not just the last one: those with events are already
          // in place, and the names have to join them.
          auto manifest = std::find_if(
              catalog.manifests.begin(), catalog.manifests.end(),
              [&](const Manifest& m) { return m.file == file && m.provider.guid == guid; });
          // A provider that has names but no events left no row in `events`, so its manifest is
          // first made here. push_back may move the vector's storage, hence the fresh iterator.
          if (manifest == catalog.manifests.end()) {
            catalog.manifests.push_back(Manifest{file, {}});
            catalog.manifests.back().provider.guid = guid;
            manifest = catalog.manifests.end() - 1;
          }
          const QString kind = Text16(s, 2);
          WevtName name;
          name.value = quint64(sqlite3_column_int64(s, 3));
          name.messageId = quint32(id);
          // A name of any other kind is dropped without an error.
          if (kind == u"level") {
            manifest->provider.levels.push_back(name);
          } else if (kind == u"task") {
            manifest->provider.tasks.push_back(name);
          }
          return true;
        });
  }
  if (failed) {
    return failure;
  }
  return catalog;
}

}  // namespace corvane::messages
