// Finding a Windows tree's files by the paths its registry names (see windowstree.h).
#include "events/messages/windowstree.h"

#include "events/messages/languageids.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <utility>

namespace corvane::messages {
namespace {

// The environment of a 64-bit Windows installed on C:, as the registry's paths use it.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 12> kVariables{{
    {u"systemroot", u"C:\\Windows"},
    {u"windir", u"C:\\Windows"},
    {u"systemdrive", u"C:"},
    {u"programfiles", u"C:\\Program Files"},
    {u"programw6432", u"C:\\Program Files"},
    {u"programfiles(x86)", u"C:\\Program Files (x86)"},
    {u"commonprogramfiles", u"C:\\Program Files\\Common Files"},
    {u"commonprogramw6432", u"C:\\Program Files\\Common Files"},
    {u"commonprogramfiles(x86)", u"C:\\Program Files (x86)\\Common Files"},
    {u"programdata", u"C:\\ProgramData"},
    {u"allusersprofile", u"C:\\ProgramData"},
    {u"public", u"C:\\Users\\Public"},
}};

// Replaces %name% pairs from left to right in a single pass, so a value put in is not expanded
// again. Names match without regard to case, as the text is lowered and the table is in lower
// case.
QString Expand(const QString& text) {
  QString out;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype start = text.indexOf(u'%', i);
    const qsizetype end = start < 0 ? -1 : text.indexOf(u'%', start + 1);
    // Without a second '%' there is no variable left, so the rest is copied as it stands.
    if (end < 0) {
      out += QStringView(text).mid(i);
      break;
    }
    out += QStringView(text).mid(i, start - i);
    const QString name = text.mid(start + 1, end - start - 1).toLower();
    bool known = false;
    for (const auto& [variable, value] : kVariables) {
      if (name == QStringView(variable)) {
        out += QStringView(value);
        known = true;
        break;
      }
    }
    // An unknown variable keeps its percent signs, so the path will normally match no file instead
    // of quietly naming another one.
    if (!known) {
      out += QStringView(text).mid(start, end - start + 1);
    }
    i = end + 1;
  }
  return out;
}

// The path's steps below the tree's root, or nothing when it names no file of it.
QStringList StepsOf(QString path) {
  path = Expand(path.trimmed());
  if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"')) {
    path = path.mid(1, path.size() - 2);
  }
  // From here on there are only backslashes, which the prefix tests below rely on.
  path.replace(u'/', u'\\');
  if (path.startsWith(QLatin1String("\\??\\"))) {
    path.remove(0, 4);
  }
  if (path.startsWith(QLatin1String("\\SystemRoot\\"), Qt::CaseInsensitive)) {
    // The 11 characters replaced leave the backslash after them in place:
    // \SystemRoot\System32\a.dll becomes C:\Windows\System32\a.dll, whose drive is dropped next.
    path.replace(0, 11, QStringLiteral("C:\\Windows"));
  } else if (path.startsWith(QLatin1String("SystemRoot\\"), Qt::CaseInsensitive)) {
    path.replace(0, 10, QStringLiteral("C:\\Windows"));
  }
  // Any drive letter is dropped, since the tree stands for a single volume: D:\App\a.dll is looked
  // for as App/a.dll.
  if (path.size() >= 2 && path[1] == u':' && path[0].isLetter()) {
    path.remove(0, 2);
  } else if (!path.startsWith(u'\\')) {
    // A name without a folder is looked for where Windows' loader looks first for a system
    // DLL; a relative folder ("system32\...") is below the Windows folder.
    path.prepend(path.contains(u'\\') ? QStringLiteral("\\Windows\\")
                                      : QStringLiteral("\\Windows\\System32\\"));
  }
  QStringList steps;
  for (const QString& step : path.split(u'\\', Qt::SkipEmptyParts)) {
    // A ".." at the top is ignored, so the steps never climb above the tree's root.
    if (step == QLatin1String("..")) {
      if (!steps.isEmpty()) {
        steps.removeLast();
      }
    } else if (step != QLatin1String(".")) {
      steps.append(step);
    }
  }
  return steps;
}

}  // namespace

WindowsTree::WindowsTree(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

bool WindowsTree::IsTreeRoot(const QString& root) {
  return !WindowsTree(root).Find(QStringLiteral("Windows/System32")).isEmpty();
}

// Tries the path itself first and then each folder above it, so the nearest root wins. The bound
// on depth ends the climb even if the file system's top is not reached.
std::optional<QString> WindowsTree::RootContaining(const QString& path) {
  QDir dir(QFileInfo(path).absoluteFilePath());
  for (int depth = 0; depth < 64; ++depth) {
    if (IsTreeRoot(dir.path())) {
      return dir.path();
    }
    if (!dir.cdUp()) {
      break;
    }
  }
  return std::nullopt;
}

// Finds the on-disk spelling of a name regardless of case, or an empty string. Each folder is
// listed once and kept, so files added later are not seen. The lock covers both lookup and
// insertion, as const calls change the cache.
QString WindowsTree::Entry(const QString& folder, const QString& name) const {
  const std::lock_guard lock(m_mutex);
  auto listing = m_listings.find(folder);
  if (listing == m_listings.end()) {
    QHash<QString, QString> names;
    for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot)) {
      // If two entries differ only in case, the one listed last is kept.
      names.insert(entry.toLower(), entry);
    }
    listing = m_listings.insert(folder, std::move(names));
  }
  return listing->value(name.toLower());
}

// Resolves one step at a time, because each folder's real spelling is needed to list the next. An
// empty relative path gives the root itself. The result may be a file or a folder, so Locate tests
// which.
QString WindowsTree::Find(const QString& relativePath) const {
  QString at = m_root;
  for (const QString& step : relativePath.split(u'/', Qt::SkipEmptyParts)) {
    const QString entry = Entry(at, step);
    if (entry.isEmpty()) {
      return {};
    }
    at += u'/' + entry;
  }
  return at;
}

QString WindowsTree::Locate(const QString& windowsPath) const {
  QStringList steps = StepsOf(windowsPath);
  if (steps.isEmpty()) {
    return {};
  }
  const QString found = Find(steps.join(u'/'));
  if (!found.isEmpty() && QFileInfo(found).isFile()) {
    return found;
  }
  // A 32-bit program's registry entry may say System32 although its file is in SysWOW64, so that
  // folder is tried second: Windows/System32/a.dll becomes Windows/SysWOW64/a.dll.
  bool system32 = false;
  for (QString& step : steps) {
    if (step.compare(QLatin1String("System32"), Qt::CaseInsensitive) == 0) {
      step = QStringLiteral("SysWOW64");
      system32 = true;
    }
  }
  // Without a System32 step the second search would only repeat the first.
  if (!system32) {
    return {};
  }
  const QString wow = Find(steps.join(u'/'));
  return !wow.isEmpty() && QFileInfo(wow).isFile() ? wow : QString();
}

QHash<QString, QString> WindowsTree::LanguageFiles(const QString& file) const {
  QHash<QString, QString> files;
  const QFileInfo info(file);
  const QString folder = info.path();
  const QString mui = info.fileName() + QStringLiteral(".mui");
  for (const QString& entry : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (WindowsLanguageId(entry) == 0) {
      continue;  // System32 has a hundred folders, few of them languages
    }
    const QString found = Entry(folder + u'/' + entry, mui);
    if (!found.isEmpty()) {
      files.insert(entry, folder + u'/' + entry + u'/' + found);
    }
  }
  return files;
}

// Newer Windows versions keep a system file's resources in SystemResources; only the file's name
// counts here, not its folder.
QString WindowsTree::MunFile(const QString& file) const {
  const QString found = Find(QStringLiteral("Windows/SystemResources/") +
                             QFileInfo(file).fileName() + QStringLiteral(".mun"));
  return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

QString WindowsTree::Relative(const QString& file) const {
  return QDir(m_root).relativeFilePath(file);
}

}  // namespace corvane::messages
