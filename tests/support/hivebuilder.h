// BuildHive: writes a registry hive file with the keys and values given, through libhivex's
// own writing functions: an empty hive (the smallest one libhivex opens: a header, one bin, a
// root key and its security cell) is laid down first, since libhivex cannot make one.
//
//   BuildHive(path, {{"Select", "Current", HiveValue::Dword(1)},
//                    {"ControlSet001\\Services\\EventLog\\Application\\App", "EventMessageFile",
//                     HiveValue::ExpandString("%SystemRoot%\\System32\\app.dll")}});
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace corvane::testing {

struct HiveValue {
  int type = 1;  // REG_SZ 1, REG_EXPAND_SZ 2, REG_DWORD 4
  QByteArray bytes;

  static HiveValue String(const QString& text);
  static HiveValue ExpandString(const QString& text);
  static HiveValue Dword(quint32 value);
};

struct HiveEntry {
  QString key;   // below the root, '\' between names
  QString name;  // empty: the key alone
  HiveValue value = {};
};

// The bytes of an empty hive.
QByteArray EmptyHive();
// False, with a reason, when libhivex refuses.
bool BuildHive(const QString& path, const std::vector<HiveEntry>& entries, QString* error);

}  // namespace corvane::testing
