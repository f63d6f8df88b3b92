// The PE writer: a DOS header pointing at the PE header, a COFF header, the optional header
// with its sixteen data directories, one section, and a resource tree sorted as Windows
// expects (named entries first, then numbered ones ascending).
#include "pebuilder.h"

#include <QtEndian>

#include <cstring>
#include <map>

namespace corvane::testing {

namespace {

void Put16(QByteArray& out, qsizetype at, quint16 v) {
  qToLittleEndian(v, out.data() + at);
}
void Put32(QByteArray& out, qsizetype at, quint32 v) {
  qToLittleEndian(v, out.data() + at);
}
void Append16(QByteArray& out, quint16 v) {
  out.append(2, '\0');
  Put16(out, out.size() - 2, v);
}

}  // namespace

PeLayout BuildPeFile(const std::vector<PeResource>& resources, bool pe32Plus) {
  constexpr quint32 kPeOffset = 0x80;
  constexpr quint32 kSectionRva = 0x1000;
  constexpr quint32 kFileAlignment = 0x200;
  const quint16 optionalSize = pe32Plus ? 240 : 224;
  QByteArray out(kPeOffset + 24 + optionalSize + 40, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  Put32(out, 0x3c, kPeOffset);
  Put32(out, kPeOffset, 0x00004550);
  Put16(out, kPeOffset + 4, pe32Plus ? 0x8664 : 0x14c);
  Put16(out, kPeOffset + 6, 1);
  Put16(out, kPeOffset + 20, optionalSize);
  Put16(out, kPeOffset + 22, 0x2102);  // executable, DLL
  const quint32 optional = kPeOffset + 24;
  Put16(out, optional, pe32Plus ? 0x20b : 0x10b);
  Put32(out, optional + 32, 0x1000);          // section alignment
  Put32(out, optional + 36, kFileAlignment);  // file alignment
  const quint32 countAt = optional + (pe32Plus ? 108 : 92);
  Put32(out, countAt, 16);
  PeLayout layout;
  layout.directoryEntryAt = countAt + 4 + 2 * 8;
  const quint32 sectionTable = optional + optionalSize;
  out.resize(kFileAlignment, '\0');
  layout.sectionOffset = kFileAlignment;
  layout.sectionRva = kSectionRva;

  // type -> name -> language -> resource index
  struct TypeKey {
    QString name;
    quint16 id;
    bool operator<(const TypeKey& o) const {
      if (name.isEmpty() != o.name.isEmpty()) return !name.isEmpty();
      return name.isEmpty() ? id < o.id : name < o.name;
    }
  };
  std::map<TypeKey, std::map<quint16, std::map<quint16, size_t>>> tree;
  for (size_t i = 0; i < resources.size(); ++i) {
    const PeResource& r = resources[i];
    tree[TypeKey{r.typeName, r.typeId}][r.nameId][r.language] = i;
  }
  // Directories first (their sizes are known), then data entries, names and data.
  QByteArray rsrc;
  auto directory = [&rsrc](quint16 named, quint16 numbered) {
    const qsizetype at = rsrc.size();
    rsrc.append(12, '\0');
    Append16(rsrc, named);
    Append16(rsrc, numbered);
    rsrc.append((named + numbered) * 8, '\0');
    return at;
  };
  struct Pending {
    qsizetype entryAt;
    size_t resource;
  };
  std::vector<Pending> dataEntries;
  std::vector<std::pair<qsizetype, QString>> typeNames;
  int namedTypes = 0;
  for (const auto& [type, names] : tree) namedTypes += !type.name.isEmpty();
  const qsizetype root = directory(quint16(namedTypes), quint16(tree.size() - namedTypes));
  int t = 0;
  for (const auto& [type, names] : tree) {
    const qsizetype typeEntry = root + 16 + t++ * 8;
    if (type.name.isEmpty()) {
      Put32(rsrc, typeEntry, type.id);
    } else {
      typeNames.emplace_back(typeEntry, type.name);
    }
    const qsizetype nameDir = directory(0, quint16(names.size()));
    Put32(rsrc, typeEntry + 4, 0x80000000u | quint32(nameDir));
    int n = 0;
    for (const auto& [nameId, languages] : names) {
      const qsizetype nameEntry = nameDir + 16 + n++ * 8;
      Put32(rsrc, nameEntry, nameId);
      const qsizetype languageDir = directory(0, quint16(languages.size()));
      Put32(rsrc, nameEntry + 4, 0x80000000u | quint32(languageDir));
      int l = 0;
      for (const auto& [language, index] : languages) {
        const qsizetype languageEntry = languageDir + 16 + l++ * 8;
        Put32(rsrc, languageEntry, language);
        dataEntries.push_back({languageEntry, index});
      }
    }
  }
  std::vector<qsizetype> dataEntryAt;
  for (const Pending& pending : dataEntries) {
    Put32(rsrc, pending.entryAt + 4, quint32(rsrc.size()));
    dataEntryAt.push_back(rsrc.size());
    rsrc.append(16, '\0');
  }
  for (const auto& [entryAt, name] : typeNames) {
    Put32(rsrc, entryAt, 0x80000000u | quint32(rsrc.size()));
    Append16(rsrc, quint16(name.size()));
    rsrc.append(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
  }
  for (size_t i = 0; i < dataEntries.size(); ++i) {
    while (rsrc.size() % 8) rsrc.append('\0');
    const QByteArray& data = resources[dataEntries[i].resource].data;
    Put32(rsrc, dataEntryAt[i], kSectionRva + quint32(rsrc.size()));
    Put32(rsrc, dataEntryAt[i] + 4, quint32(data.size()));
    rsrc.append(data);
  }
  const quint32 rawSize = (quint32(rsrc.size()) + kFileAlignment - 1) & ~(kFileAlignment - 1);
  rsrc.resize(rawSize, '\0');
  out.append(rsrc);

  std::memcpy(out.data() + sectionTable, ".rsrc\0\0\0", 8);
  Put32(out, sectionTable + 8, rawSize);       // virtual size
  Put32(out, sectionTable + 12, kSectionRva);  // address
  Put32(out, sectionTable + 16, rawSize);
  Put32(out, sectionTable + 20, layout.sectionOffset);
  Put32(out, sectionTable + 36, 0x40000040);  // initialised data, readable
  Put32(out, layout.directoryEntryAt, kSectionRva);
  Put32(out, layout.directoryEntryAt + 4, rawSize);
  Put32(out, optional + (pe32Plus ? 56 : 56), kSectionRva + rawSize);  // size of image
  layout.bytes = out;
  return layout;
}

}  // namespace corvane::testing
