// Writing test hives (see hivebuilder.h).
#include "support/hivebuilder.h"

#include <hivex.h>

#include <QFile>
#include <QHash>
#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace corvane::testing {
namespace {

// Makes a registry hive file in two stages. EmptyHive lays out a header and one bin with only a
// root key, byte by byte through the little-endian helpers; BuildHive writes that to disk, has
// libhivex open it, adds the keys, then sets the values and commits.
void Put32(QByteArray& bytes, int at, quint32 value) {
  qToLittleEndian(value, bytes.data() + at);
}
void Put16(QByteArray& bytes, int at, quint16 value) {
  qToLittleEndian(value, bytes.data() + at);
}

// The size includes the terminating null: "ab" takes (2 + 1) * 2 = 6 bytes.
HiveValue Text(int type, const QString& text) {
  HiveValue value;
  value.type = type;
  value.bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
  return value;
}

}  // namespace

HiveValue HiveValue::String(const QString& text) {
  return Text(1, text);
}
HiveValue HiveValue::ExpandString(const QString& text) {
  return Text(2, text);
}
HiveValue HiveValue::Dword(quint32 number) {
  HiveValue value;
  value.type = 4;
  value.bytes = QByteArray(4, '\0');
  Put32(value.bytes, 0, number);
  return value;
}

QByteArray EmptyHive() {
  QByteArray bin(0x1000, '\0');
  std::memcpy(bin.data(), "hbin", 4);
  Put32(bin, 8, 0x1000);
  // The root key: a cell of 0x58 bytes at 0x20, its security cell after it.
  const int nk = 0x20;
  const int sk = nk + 0x58;
  // A negative size marks a cell in use, a positive one a free cell.
  Put32(bin, nk, quint32(-0x58));
  std::memcpy(bin.data() + nk + 4, "nk", 2);
  Put16(bin, nk + 6, 0x2c);  // a hive's root, not to be deleted, its name in ASCII
  for (int field : {0x1c, 0x20, 0x28, 0x30}) {
    Put32(bin, nk + 4 + field, 0xffffffff);  // no subkeys, no values, no class
  }
  Put32(bin, nk + 4 + 0x2c, quint32(sk));
  Put16(bin, nk + 4 + 0x48, 4);
  std::memcpy(bin.data() + nk + 4 + 0x4c, "ROOT", 4);
  Put32(bin, sk, quint32(-0x30));
  std::memcpy(bin.data() + sk + 4, "sk", 2);
  // Both list links point back at this cell, as it is the only security cell.
  Put32(bin, sk + 8, quint32(sk));
  Put32(bin, sk + 12, quint32(sk));
  Put32(bin, sk + 16, 1);
  Put32(bin, sk + 20, 20);
  bin[sk + 24] = 1;  // a self-relative security descriptor that grants nothing in particular
  bin[sk + 26] = 0x04;
  bin[sk + 27] = char(0x80);
  // Cells must fill the bin: 0x1000 - 0x78 - 0x30 leaves 0xf58 bytes.
  Put32(bin, sk + 0x30, quint32(0x1000 - sk - 0x30));  // the rest is one free cell

  QByteArray header(0x1000, '\0');
  std::memcpy(header.data(), "regf", 4);
  Put32(header, 4, 1);
  Put32(header, 8, 1);
  Put32(header, 0x14, 1);
  Put32(header, 0x18, 3);
  Put32(header, 0x20, 1);
  Put32(header, 0x24, quint32(nk));
  Put32(header, 0x28, 0x1000);
  Put32(header, 0x2c, 1);
  // XOR of the 127 words before 0x1fc, so every header field must be set by now.
  quint32 checksum = 0;
  for (int i = 0; i < 0x1fc; i += 4) {
    checksum ^= qFromLittleEndian<quint32>(header.constData() + i);
  }
  Put32(header, 0x1fc, checksum);
  return header + bin;
}

// `error` must not be null: each failure writes to it.
bool BuildHive(const QString& path, const std::vector<HiveEntry>& entries, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(EmptyHive()) < 0) {
    *error = file.errorString();
    return false;
  }
  // Closing flushes the bytes before libhivex opens the file by its path.
  file.close();
  hive_h* hive = hivex_open(QFile::encodeName(path).constData(), HIVEX_OPEN_WRITE);
  if (!hive) {
    *error = QStringLiteral("libhivex does not open the empty hive: %1").arg(errno);
    return false;
  }
  // hivex_node_set_values replaces all values of a key, so they are gathered per key first.
  // `order` keeps the keys as first met, which a QHash would not.
  QHash<hive_node_h, std::vector<const HiveEntry*>> values;
  std::vector<hive_node_h> order;
  for (const HiveEntry& entry : entries) {
    hive_node_h node = hivex_root(hive);
    for (const QString& name : entry.key.split(u'\\', Qt::SkipEmptyParts)) {
      const QByteArray utf8 = name.toUtf8();
      hive_node_h child = hivex_node_get_child(hive, node, utf8.constData());
      // Keys with a common path share its nodes; only missing parts are added.
      node = child ? child : hivex_node_add_child(hive, node, utf8.constData());
      if (!node) {
        *error = QStringLiteral("libhivex does not add the key %1").arg(entry.key);
        hivex_close(hive);
        return false;
      }
    }
    // An entry without a name only creates its key.
    if (!entry.name.isEmpty()) {
      if (!values.contains(node)) {
        order.push_back(node);
      }
      values[node].push_back(&entry);
    }
  }
  bool written = true;
  for (const hive_node_h node : order) {
    // `set` holds pointers into these names, so they must outlive the call below.
    std::vector<QByteArray> names;
    std::vector<hive_set_value> set;
    for (const HiveEntry* entry : values.value(node)) {
      names.push_back(entry->name.toUtf8());
    }
    for (size_t i = 0; i < names.size(); ++i) {
      const HiveEntry* entry = values.value(node)[i];
      set.push_back(hive_set_value{names[i].data(), hive_type(entry->value.type),
                                   size_t(entry->value.bytes.size()),
                                   const_cast<char*>(entry->value.bytes.constData())});
    }
    // After one failure the remaining keys and the commit are skipped.
    written = written && hivex_node_set_values(hive, node, set.size(), set.data(), 0) == 0;
  }
  // Changes live in memory until this commit; a null name writes them over the opened file.
  written = written && hivex_commit(hive, nullptr, 0) == 0;
  hivex_close(hive);
  if (!written) {
    *error = QStringLiteral("libhivex does not write the values of %1").arg(path);
  }
  return written;
}

}  // namespace corvane::testing
