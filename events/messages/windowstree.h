// WindowsTree: a Windows installation as a folder on this computer (a mounted image or a copied
// system folder), and the finding of its files by the paths Windows writes in its registry:
//
//   std::optional<QString> root = WindowsTree::RootContaining(".../Windows/System32/winevt/Logs");
//   WindowsTree tree(*root);
//   QString dll = tree.Locate("%SystemRoot%\\System32\\wevtapi.dll");  // "" when absent
//   QStringList muis = tree.LanguageFiles(dll);   // .../en-US/wevtapi.dll.mui, ...
//
// Windows compares file names without regard to case and a copy keeps the case it was given, so
// every step of a path is matched without regard to case (the folders' listings kept once
// read). %SystemRoot%, %windir%, %SystemDrive%, %ProgramFiles% and the like are expanded as on
// a 64-bit Windows installed on C:, every drive letter is the tree's root, "\SystemRoot\" and
// "\??\" prefixes are understood, a bare name is looked for in System32, and SysWOW64 is tried
// where System32 lacks a file. Safe to use from several threads.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace corvane::messages {

class WindowsTree {
 public:
  explicit WindowsTree(QString root);

  // The root of the tree that holds `path` (the folder with a Windows/System32 inside), or
  // nothing when `path` lies in none.
  static std::optional<QString> RootContaining(const QString& path);
  // Whether `root` holds Windows/System32.
  static bool IsTreeRoot(const QString& root);

  const QString& root() const { return m_root; }
  // The file on this computer a Windows path names; empty when the tree lacks it.
  QString Locate(const QString& windowsPath) const;
  // A path below the root given with '/' ("Windows/System32/config/SYSTEM"), matched without
  // regard to case; empty when absent.
  QString Find(const QString& relativePath) const;
  // The language files of a DLL (`<dir>/<language>/<name>.mui`) by language folder name.
  QHash<QString, QString> LanguageFiles(const QString& file) const;
  // The file's resources as Windows 10 and later keep them: Windows/SystemResources/<name>.mun.
  QString MunFile(const QString& file) const;
  // `file` as a path below the root, with '/' ("Windows/System32/foo.dll").
  QString Relative(const QString& file) const;

 private:
  // The entry of `folder` named `name` without regard to case; empty when none.
  QString Entry(const QString& folder, const QString& name) const;

  QString m_root;
  mutable std::mutex m_mutex;
  mutable QHash<QString, QHash<QString, QString>> m_listings;  // folder -> lower name -> name
};

}  // namespace corvane::messages
