// BuildPeFile: a minimal PE file (PE32 or PE32+) holding the given resources in one .rsrc
// section, for tests that damage a file at places they know and for fuzz seeds. The layout
// is what linkers write: headers, the section table, then the resource directory (types,
// names, languages), its data entries, the name texts and the resource bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace corvane::testing {

struct PeResource {
  QString typeName;  // empty: numbered by typeId
  quint16 typeId = 0;
  quint16 nameId = 1;
  quint16 language = 0x0409;
  QByteArray data;
};

struct PeLayout {
  QByteArray bytes;
  quint32 sectionOffset = 0;     // file offset of the resource section
  quint32 sectionRva = 0;        // its address
  quint32 directoryEntryAt = 0;  // file offset of the resource data directory (RVA, size)
};

PeLayout BuildPeFile(const std::vector<PeResource>& resources, bool pe32Plus = true);

}  // namespace corvane::testing
