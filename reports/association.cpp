// Finding a file's default application through the freedesktop.org associations.
#include "reports/association.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include <optional>

namespace corvane {
namespace {

QStringList SplitPaths(const QByteArray& value, const QStringList& fallback) {
  QStringList paths;
  for (const QString& path : QString::fromLocal8Bit(value).split(u':', Qt::SkipEmptyParts)) {
    paths.append(path);
  }
  return paths.isEmpty() ? fallback : paths;
}

// The values of one key in one group of a desktop-style file ("a.desktop;b.desktop;").
QStringList ReadList(const QString& file, const QString& group, const QString& key) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return {};
  }
  bool inGroup = false;
  while (!in.atEnd()) {
    const QString line = QString::fromUtf8(in.readLine()).trimmed();
    if (line.startsWith(u'[')) {
      inGroup = line == u'[' + group + u']';
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (!inGroup || equals <= 0 || line.left(equals).trimmed() != key) {
      continue;
    }
    return line.mid(equals + 1).trimmed().split(u';', Qt::SkipEmptyParts);
  }
  return {};
}

// The installed desktop entry of an id, or nothing.
std::optional<QString> DesktopFile(const QString& id, const XdgFolders& folders) {
  QStringList roots{folders.dataHome};
  roots += folders.dataDirs;
  for (const QString& root : roots) {
    const QString applications = root + QStringLiteral("/applications/");
    // "vendor-app.desktop" may also live as "vendor/app.desktop".
    for (QString candidate : {id, QString(id).replace(u'-', u'/')}) {
      const QString path = applications + candidate;
      if (QFileInfo(path).isFile()) return path;
    }
  }
  return std::nullopt;
}

// The first installed entry of the associations for one MIME type, in the order the
// freedesktop.org rules for default applications give.
std::optional<QString> DefaultFor(const QString& mimeType, const XdgFolders& folders) {
  QStringList lists;
  const auto addLists = [&](const QString& folder) {
    for (const QString& desktop : folders.currentDesktops) {
      lists.append(folder + u'/' + desktop + QStringLiteral("-mimeapps.list"));
    }
    lists.append(folder + QStringLiteral("/mimeapps.list"));
  };
  addLists(folders.configHome);
  for (const QString& dir : folders.configDirs) addLists(dir);
  addLists(folders.dataHome + QStringLiteral("/applications"));
  for (const QString& dir : folders.dataDirs) addLists(dir + QStringLiteral("/applications"));

  QStringList removed;
  for (const QString& list : lists) {
    removed += ReadList(list, QStringLiteral("Removed Associations"), mimeType);
    for (const QString& id : ReadList(list, QStringLiteral("Default Applications"), mimeType)) {
      if (!removed.contains(id) && DesktopFile(id, folders)) return id;
    }
  }
  for (const QString& list : lists) {
    for (const QString& id : ReadList(list, QStringLiteral("Added Associations"), mimeType)) {
      if (!removed.contains(id) && DesktopFile(id, folders)) return id;
    }
  }
  QStringList roots{folders.dataHome};
  roots += folders.dataDirs;
  for (const QString& root : roots) {
    for (const char* name : {"defaults.list", "mimeinfo.cache"}) {
      const QString group = QLatin1String(name) == u"defaults.list"
                                ? QStringLiteral("Default Applications")
                                : QStringLiteral("MIME Cache");
      for (const QString& id : ReadList(
               root + QStringLiteral("/applications/") + QLatin1String(name), group, mimeType)) {
        if (!removed.contains(id) && DesktopFile(id, folders)) return id;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

XdgFolders XdgFolders::FromEnvironment() {
  const QString home = QDir::homePath();
  XdgFolders folders;
  folders.configHome =
      SplitPaths(qgetenv("XDG_CONFIG_HOME"), {home + QStringLiteral("/.config")}).front();
  folders.configDirs = SplitPaths(qgetenv("XDG_CONFIG_DIRS"), {QStringLiteral("/etc/xdg")});
  folders.dataHome =
      SplitPaths(qgetenv("XDG_DATA_HOME"), {home + QStringLiteral("/.local/share")}).front();
  folders.dataDirs = SplitPaths(qgetenv("XDG_DATA_DIRS"),
                                {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
  for (const QString& desktop :
       QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts)) {
    folders.currentDesktops.append(desktop.toLower());
  }
  return folders;
}

QStringList ExpandExec(const QString& exec, const QString& filePath) {
  QStringList words;
  QString word;
  bool inWord = false;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == u'"') {
        quoted = false;
      } else if (c == u'\\' && i + 1 < exec.size()) {
        word += exec[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c == u'"') {
      quoted = true;
      inWord = true;
    } else if (c == u' ' || c == u'\t') {
      if (inWord) words.append(word);
      word.clear();
      inWord = false;
    } else if (c == u'%' && i + 1 < exec.size()) {
      // A code that stands for nothing here (%i, %c, %k...) adds no word of its own.
      const QChar code = exec[++i];
      if (code == u'%') {
        word += u'%';
        inWord = true;
      } else if (code == u'f' || code == u'F') {
        word += filePath;
        inWord = true;
      } else if (code == u'u' || code == u'U') {
        word += QUrl::fromLocalFile(filePath).toString();
        inWord = true;
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) {
    return {};
  }
  if (inWord && !word.isEmpty()) {
    words.append(word);
  }
  return words;
}

Result<AssociatedApplication> FindAssociatedApplication(const QString& filePath,
                                                        const XdgFolders& folders) {
  const Error none{ErrorCode::NotFound,
                   QStringLiteral("No application is associated with \"%1\".").arg(filePath)};
  if (!QFileInfo(filePath).isFile()) {
    return none;
  }
  const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(filePath);
  QStringList types{type.name()};
  types += type.aliases();
  types += type.allAncestors();
  for (const QString& mimeType : types) {
    const std::optional<QString> id = DefaultFor(mimeType, folders);
    if (!id) continue;
    const QString exec = ReadList(*DesktopFile(*id, folders), QStringLiteral("Desktop Entry"),
                                  QStringLiteral("Exec"))
                             .join(u';');
    QStringList command = ExpandExec(exec, filePath);
    if (command.isEmpty()) continue;
    // An entry that takes no file argument is given the file at the end.
    if (!exec.contains(u'%')) command.append(filePath);
    AssociatedApplication app;
    app.desktopId = *id;
    app.program = command.takeFirst();
    app.arguments = command;
    return app;
  }
  return none;
}

}  // namespace corvane
