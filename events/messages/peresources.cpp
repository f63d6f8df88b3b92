// The PE reader: headers, sections and the three-level resource directory (type, name,
// language), as the PE/COFF format description lays them out.
#include "peresources.h"

#include "littleendian.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unordered_set>

namespace corvane::messages {

namespace {

constexpr quint16 kPe32Magic = 0x10b;
constexpr quint16 kPe32PlusMagic = 0x20b;
constexpr int kResourceDirectoryIndex = 2;
constexpr quint32 kHighBit = 0x80000000u;
// Beyond this many, warnings are counted, not listed: a damaged file could name millions.
constexpr int kMaxListedWarnings = 20;

QString Hex(quint64 value) {
  return QStringLiteral("0x%1").arg(value, 0, 16);
}

}  // namespace

// A number never equals a text, even when the text spells the same digits: 11 and "11" are two
// different names.
bool ResourceName::operator==(const ResourceName& other) const {
  if (isText != other.isText) {
    return false;
  }
  return isText ? text.compare(other.text, Qt::CaseInsensitive) == 0 : id == other.id;
}

QString ResourceName::Describe() const {
  return isText ? text : QString::number(id);
}

// The moves and the destructor are defined here because the header only forward-declares QFile,
// and destroying the unique_ptr needs the complete type. A move keeps the mapping or the heap
// buffer at its address, so m_data and the views in m_items stay valid in the new object.
PeResources::PeResources(PeResources&&) noexcept = default;
PeResources& PeResources::operator=(PeResources&&) noexcept = default;
PeResources::~PeResources() = default;

Result<PeResources> PeResources::Open(const QString& path) {
  auto file = std::make_unique<QFile>(path);
  const QString name = QFileInfo(path).fileName();
  if (!file->open(QIODevice::ReadOnly)) {
    // Existence is asked only after opening has failed, to tell a missing file from one that is
    // there but cannot be read.
    if (!file->exists()) {
      return Error{ErrorCode::NotFound, QStringLiteral("%1 does not exist.").arg(path)};
    }
    const ErrorCode code =
        file->error() == QFileDevice::PermissionsError ? ErrorCode::AccessDenied : ErrorCode::Io;
    return Error{code, QStringLiteral("%1 cannot be read: %2").arg(path, file->errorString())};
  }
  const qint64 size = file->size();
  if (size > kMaxFileSize) {
    return Error{ErrorCode::DamagedData,
                 QStringLiteral("%1 is %2 bytes, larger than any resource file; it was not read.")
                     .arg(path)
                     .arg(size)};
  }
  PeResources pe;
  pe.m_name = name;
  // An empty file is not mapped; it takes the reading branch and then fails in Parse() for want of
  // an MZ header.
  if (uchar* mapped = size > 0 ? file->map(0, size) : nullptr) {
    pe.m_data = QByteArrayView(reinterpret_cast<const char*>(mapped), size);
    // The mapping ends when its QFile is destroyed, so the object must own the file for as long as
    // m_data points into it.
    pe.m_file = std::move(file);
  } else {
    pe.m_bytes = file->readAll();
    // A short read is reported as a read failure here; parsed further, it would look like a
    // damaged file.
    if (pe.m_bytes.size() != size) {
      return Error{ErrorCode::Io,
                   QStringLiteral("%1 cannot be read: %2").arg(path, file->errorString())};
    }
    pe.m_data = QByteArrayView(pe.m_bytes);
  }
  if (const QString fatal = pe.Parse(); !fatal.isEmpty()) {
    return Error{ErrorCode::DamagedData, fatal};
  }
  return pe;
}

Result<PeResources> PeResources::FromBytes(QByteArray bytes, const QString& name) {
  if (bytes.size() > kMaxFileSize) {
    return Error{ErrorCode::DamagedData,
                 QStringLiteral("%1 is larger than any resource file; it was not read.").arg(name)};
  }
  PeResources pe;
  pe.m_name = name;
  pe.m_bytes = std::move(bytes);
  // The view is taken after the move, from the member that owns the bytes, and so does not depend
  // on the parameter.
  pe.m_data = QByteArrayView(pe.m_bytes);
  if (const QString fatal = pe.Parse(); !fatal.isEmpty()) {
    return Error{ErrorCode::DamagedData, fatal};
  }
  return pe;
}

void PeResources::Warn(const QString& text) {
  m_warnings.append(text);
}

// Works from the outside in: MZ header, PE header, optional header, section table, resources.
// Sections must be read before resources because resource addresses are translated to file offsets
// through them. Only a failure in the first three steps returns a message; later damage becomes a
// warning and the result stays empty.
QString PeResources::Parse() {
  const LittleEndian in(m_data);
  auto fail = [this](const QString& why) {
    return QStringLiteral("%1 is not a PE file: %2.").arg(m_name, why);
  };
  quint16 mz = 0;
  quint32 peOffset = 0;
  if (!in.U16(0, &mz) || mz != 0x5a4d || !in.U32(0x3c, &peOffset)) {
    return fail(QStringLiteral("it does not start with the MZ header"));
  }
  quint32 signature = 0;
  quint16 sectionCount = 0;
  quint16 optionalSize = 0;
  // Offsets count from the 4-byte signature: the section count is at 4 + 2 and the size of the
  // optional header at 4 + 16.
  if (!in.U32(peOffset, &signature) || signature != 0x00004550 ||
      !in.U16(peOffset + 6, &sectionCount) || !in.U16(peOffset + 20, &optionalSize)) {
    return fail(QStringLiteral("the PE header at %1 is missing or cut off").arg(Hex(peOffset)));
  }
  // The optional header follows the 4-byte signature and the 20-byte file header. The sum is made
  // in 64 bits because peOffset comes from the file and may be close to the 32-bit limit.
  const qint64 optional = qint64(peOffset) + 24;
  quint16 magic = 0;
  if (!in.U16(optional, &magic) || (magic != kPe32Magic && magic != kPe32PlusMagic)) {
    return fail(QStringLiteral("its optional header is neither PE32 nor PE32+"));
  }
  m_pe32Plus = magic == kPe32PlusMagic;
  // PE32+ stores four stack and heap sizes in 8 bytes instead of 4, which moves the directory
  // count by 16 bytes. The resource entry is thus at 92 + 4 + 16 = 112 in PE32 and at 128 in
  // PE32+.
  const qint64 countAt = optional + (m_pe32Plus ? 108 : 92);
  const qint64 directoriesAt = countAt + 4;
  quint32 directoryCount = 0;
  quint32 resourceRva = 0;
  const qint64 resourceEntryAt = directoriesAt + 8 * kResourceDirectoryIndex;
  // The entry counts only if the file declares at least three directories and the entry ends
  // within the stated optional header size. Otherwise the bytes there may already belong to the
  // section table.
  const bool hasResourceEntry =
      in.U32(countAt, &directoryCount) && directoryCount > quint32(kResourceDirectoryIndex) &&
      resourceEntryAt + 8 <= optional + optionalSize && in.U32(resourceEntryAt, &resourceRva);

  // The section table starts where the stated optional header size ends, not after a fixed length;
  // each section header takes 40 bytes.
  const qint64 sectionsAt = optional + optionalSize;
  for (quint16 i = 0; i < sectionCount; ++i) {
    const qint64 at = sectionsAt + qint64(i) * 40;
    Section section{};
    if (!in.U32(at + 8, &section.virtualSize) || !in.U32(at + 12, &section.virtualAddress) ||
        !in.U32(at + 16, &section.rawSize) || !in.U32(at + 20, &section.rawOffset)) {
      Warn(QStringLiteral("%1: the section table is cut off after %2 of %3 sections.")
               .arg(m_name)
               .arg(i)
               .arg(sectionCount));
      // Sections read before the cut are kept, so resources lying in them can still be found.
      break;
    }
    m_sections.push_back(section);
  }
  if (!hasResourceEntry || resourceRva == 0) {
    return QString();  // a file without resources is sound
  }
  // 16 bytes is the fixed header of a resource directory. ParseResources() uses the section
  // without a null check and relies on this test having passed.
  if (!SectionOf(resourceRva, 16)) {
    Warn(QStringLiteral("%1: the resource directory at address %2 lies outside the file; no "
                        "resources were read.")
             .arg(m_name, Hex(resourceRva)));
    return QString();
  }
  ParseResources(resourceRva);
  // All warnings are collected first and shortened once at the end. With 25 of them, 20 stay and
  // one line reporting 5 more is added.
  if (m_warnings.size() > kMaxListedWarnings) {
    const qsizetype more = m_warnings.size() - kMaxListedWarnings;
    m_warnings.resize(kMaxListedWarnings);
    m_warnings.append(
        QStringLiteral("%1: %2 more damaged resource entries were skipped.").arg(m_name).arg(more));
  }
  return QString();
}

// The range must fit both the section's raw bytes and the file itself. With virtualAddress 0x3000
// and rawSize 0x400, address 0x3100 gives a delta of 0x100, so 0x300 bytes fit and 0x301 do not.
// The sums are 64-bit, so a large address plus a large size cannot wrap round and pass.
const PeResources::Section* PeResources::SectionOf(quint32 rva, quint32 size) const {
  for (const Section& section : m_sections) {
    if (rva < section.virtualAddress) {
      continue;
    }
    const quint64 delta = quint64(rva) - section.virtualAddress;
    if (delta + size > section.rawSize ||
        quint64(section.rawOffset) + delta + size > quint64(m_data.size())) {
      continue;
    }
    return &section;
  }
  return nullptr;
}

// With rawOffset 0x1a00 and virtualAddress 0x3000, address 0x3100 becomes file offset 0x1b00.
qint64 PeResources::OffsetOf(quint32 rva, quint32 size) const {
  const Section* section = SectionOf(rva, size);
  return section ? qint64(section->rawOffset) + (rva - section->virtualAddress) : -1;
}

void PeResources::ParseResources(quint32 resourceRva) {
  // Directory offsets count from the directory's start and stay inside its section's bytes.
  const Section* section = SectionOf(resourceRva, 16);
  const qint64 resourceOffset =
      qint64(section->rawOffset) + (resourceRva - section->virtualAddress);
  // A section may claim more raw bytes than the file has; the smaller end keeps the slice inside
  // m_data.
  const qint64 end = std::min<qint64>(m_data.size(), qint64(section->rawOffset) + section->rawSize);
  const LittleEndian in(m_data.sliced(resourceOffset, end - resourceOffset));
  // Shared by all three levels, so the number of directories read is bounded by the distinct
  // offsets, whatever the nesting.
  std::unordered_set<quint32> visited;

  auto readName = [&](quint32 raw, ResourceName* out) {
    // Without the high bit the value is an id, which must fit 16 bits. With it, the rest is the
    // offset of a counted text: 0x80000120 has its length in UTF-16 units at 0x120 and its
    // characters from 0x122.
    if (!(raw & kHighBit)) {
      if (raw > 0xffff) {
        return false;
      }
      *out = ResourceName(quint16(raw));
      return true;
    }
    const quint32 at = raw & ~kHighBit;
    quint16 length = 0;
    QString text;
    if (!in.U16(at, &length) || !in.Utf16(qint64(at) + 2, length, &text)) {
      return false;
    }
    *out = ResourceName(std::move(text));
    return true;
  };

  // Reads one directory of `level` (0 type, 1 name, 2 language) into `entries`; a directory
  // named a second time is not read again, which ends cycles and shared subtrees.
  struct Entry {
    ResourceName name;
    quint32 target;
  };
  auto readDirectory = [&](quint32 at, int level, std::vector<Entry>* entries) {
    static const char* const kLevels[] = {"type", "name", "language"};
    // The offset is recorded before the directory is read, so a subdirectory pointing back to it
    // finds it already taken.
    if (!visited.insert(at).second) {
      Warn(QStringLiteral("%1: a resource %2 directory at %3 is named more than once; it was "
                          "read once.")
               .arg(m_name, QLatin1String(kLevels[level]), Hex(at)));
      return;
    }
    quint16 named = 0;
    quint16 numbered = 0;
    if (!in.U16(qint64(at) + 12, &named) || !in.U16(qint64(at) + 14, &numbered)) {
      Warn(QStringLiteral("%1: a resource %2 directory at %3 lies outside the resource section.")
               .arg(m_name, QLatin1String(kLevels[level]), Hex(at)));
      return;
    }
    int count = int(named) + numbered;
    if (!in.Holds(qint64(at) + 16, qint64(count) * 8)) {
      // The two counts end at byte 16 of the directory and were read, so this is never negative.
      // If 5 entries are declared and 30 bytes remain, 30 / 8 leaves 3 whole entries to read.
      const int fits = int((in.size() - qint64(at) - 16) / 8);
      Warn(QStringLiteral("%1: a resource %2 directory at %3 is cut off after %4 of %5 entries.")
               .arg(m_name, QLatin1String(kLevels[level]), Hex(at))
               .arg(fits)
               .arg(count));
      count = fits;
    }
    for (int i = 0; i < count; ++i) {
      const qint64 entryAt = qint64(at) + 16 + qint64(i) * 8;
      quint32 rawName = 0;
      // `target` has no initial value, but the count was limited to entries that fit, so both
      // reads below succeed and set it.
      Entry entry;
      (void)(in.U32(entryAt, &rawName) && in.U32(entryAt + 4, &entry.target));
      if (!readName(rawName, &entry.name)) {
        Warn(QStringLiteral("%1: a resource %2 name at %3 lies outside the resource section; "
                            "its entry was skipped.")
                 .arg(m_name, QLatin1String(kLevels[level]), Hex(rawName & ~kHighBit)));
        continue;
      }
      // The high bit of the target marks a subdirectory. Types and names must lead to one and
      // languages to a data entry; this fixes the depth at three for the loops below.
      const bool isDirectory = entry.target & kHighBit;
      if (isDirectory != (level < 2)) {
        Warn(QStringLiteral("%1: resource %2 %3 is not laid out as type, name and language; it "
                            "was skipped.")
                 .arg(m_name, QLatin1String(kLevels[level]), entry.name.Describe()));
        continue;
      }
      // With the flag cleared, the target is a plain offset from the directory's start, ready for
      // the next level's reads.
      entry.target &= ~kHighBit;
      entries->push_back(std::move(entry));
    }
  };

  std::vector<Entry> types;
  readDirectory(0, 0, &types);
  for (const Entry& type : types) {
    std::vector<Entry> names;
    readDirectory(type.target, 1, &names);
    for (const Entry& name : names) {
      std::vector<Entry> languages;
      readDirectory(name.target, 2, &languages);
      for (const Entry& language : languages) {
        quint32 dataRva = 0;
        quint32 dataSize = 0;
        quint32 codePage = 0;
        if (!in.U32(language.target, &dataRva) || !in.U32(qint64(language.target) + 4, &dataSize) ||
            !in.U32(qint64(language.target) + 8, &codePage)) {
          Warn(QStringLiteral("%1: the entry of resource %2/%3 lies outside the resource "
                              "section; it was skipped.")
                   .arg(m_name, type.name.Describe(), name.name.Describe()));
          continue;
        }
        // Unlike the offsets in the tree, the data address is relative to the loaded image. It is
        // looked up among all sections, since the data need not lie in the one that holds the
        // directory.
        const qint64 dataOffset = OffsetOf(dataRva, dataSize);
        if (dataOffset < 0) {
          Warn(QStringLiteral("%1: the %2 bytes of resource %3/%4 at address %5 lie outside "
                              "the file; the resource was skipped.")
                   .arg(m_name)
                   .arg(dataSize)
                   .arg(type.name.Describe(), name.name.Describe(), Hex(dataRva)));
          continue;
        }
        ResourceItem item;
        item.type = type.name;
        item.name = name.name;
        // A language given as a text has no number and is filed under 0, the neutral language.
        item.language = language.name.isText ? 0 : language.name.id;
        item.data = m_data.sliced(dataOffset, dataSize);
        item.codePage = codePage;
        m_items.push_back(std::move(item));
      }
    }
  }
}

// For user language 0x0407, the list 0x040c, 0x0000, 0x0409, 0x0807 ranks 5, 4, 2, 1. 0x0807 comes
// first because its low 10 bits, 7, equal those of 0x0407. A user language of 0 skips the first
// two ranks, and equal ranks keep their given order.
std::vector<quint16> PreferredLanguages(std::vector<quint16> available, quint16 userLanguage) {
  constexpr quint16 kPrimaryMask = 0x3ff;
  auto rank = [userLanguage](quint16 language) {
    if (userLanguage != 0 && language == userLanguage) return 0;
    if (userLanguage != 0 && (language & kPrimaryMask) == (userLanguage & kPrimaryMask)) return 1;
    if (language == kLanguageEnUs) return 2;
    if ((language & kPrimaryMask) == (kLanguageEnUs & kPrimaryMask)) return 3;
    if ((language & kPrimaryMask) == kLanguageNeutral) return 4;
    return 5;
  };
  std::stable_sort(available.begin(), available.end(),
                   [&](quint16 a, quint16 b) { return rank(a) < rank(b); });
  return available;
}

// Settles on one name first and only then on a language. A preferred language that exists only
// under another name therefore does not change which name is chosen.
const ResourceItem* PeResources::Find(const ResourceName& type, quint16 userLanguage) const {
  const ResourceItem* first = nullptr;
  for (const ResourceItem& item : m_items) {
    if (!(item.type == type)) {
      continue;
    }
    // Numbered names before texts, the lowest number first.
    if (!first || (first->name.isText && !item.name.isText) ||
        (!first->name.isText && !item.name.isText && item.name.id < first->name.id)) {
      first = &item;
    }
  }
  return first ? Find(type, first->name, userLanguage) : nullptr;
}

const ResourceItem* PeResources::Find(const ResourceName& type, const ResourceName& name,
                                      quint16 userLanguage) const {
  std::vector<quint16> languages;
  for (const ResourceItem& item : m_items) {
    if (item.type == type && item.name == name) {
      languages.push_back(item.language);
    }
  }
  if (languages.empty()) {
    return nullptr;
  }
  // The list is not empty here, so front() is valid. It holds only languages of matching items, so
  // the loop below finds one; if a language occurs twice, the first item wins.
  const quint16 best = PreferredLanguages(std::move(languages), userLanguage).front();
  for (const ResourceItem& item : m_items) {
    if (item.type == type && item.name == name && item.language == best) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace corvane::messages
