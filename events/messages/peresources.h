// PeResources: the resources of a PE file (an EXE, DLL, .mui or .mun), PE32 or PE32+, read from
// the file's own resource directory without Windows:
//
//   Result<PeResources> pe = PeResources::Open(path);   // maps the file read-only
//   const ResourceItem* table = pe.value().Find(ResourceName(kRtMessageTable), userLanguage);
//   MessageTable messages = MessageTable::Parse(table->data, ...);          // messagetable.h
//
// Reading is bounded: every offset is checked against the file, a directory is walked once
// however often it is named (so a cyclic or self-referring directory ends), and whatever is
// damaged is skipped with a warning (warnings()) while the sound rest stays readable.
#pragma once

#include "events/source/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QFile;

namespace corvane::messages {

// The resource types read here; message tables have a numbered type, the others a named one.
inline constexpr quint16 kRtMessageTable = 11;
inline const QString kWevtTemplateType = QStringLiteral("WEVT_TEMPLATE");
inline const QString kMuiType = QStringLiteral("MUI");

// Language ids as Windows numbers them (LANGID): the primary language in the low 10 bits.
inline constexpr quint16 kLanguageEnUs = 0x0409;
inline constexpr quint16 kLanguageNeutral = 0x0000;

// A resource type or name: a number, or a text that Windows compares without regard to case.
struct ResourceName {
  ResourceName() = default;
  ResourceName(quint16 id) : id(id) {}
  ResourceName(QString text) : text(std::move(text)), isText(true) {}

  quint16 id = 0;
  QString text;
  bool isText = false;

  bool operator==(const ResourceName& other) const;
  QString Describe() const;  // "11" or "WEVT_TEMPLATE"
};

// One resource in one language; `data` points into the file's bytes, valid while the
// PeResources it came from lives.
struct ResourceItem {
  ResourceName type;
  ResourceName name;
  quint16 language = 0;
  QByteArrayView data;
  quint32 codePage = 0;  // as the file states it; 0 in most files
};

class PeResources {
 public:
  // Files larger than this are refused: no Windows resource file comes near it.
  static constexpr qint64 kMaxFileSize = qint64(1) << 30;

  // Opens the file read-only and maps it (or reads it where it cannot be mapped). NotFound,
  // AccessDenied or Io when it cannot be read; DamagedData when it is no PE file at all. A PE
  // file whose resources are damaged opens, with warnings().
  static Result<PeResources> Open(const QString& path);
  // The same over bytes in memory; `name` is used in the messages.
  static Result<PeResources> FromBytes(QByteArray bytes, const QString& name);

  PeResources(PeResources&&) noexcept;
  PeResources& operator=(PeResources&&) noexcept;
  ~PeResources();

  bool isPe32Plus() const { return m_pe32Plus; }
  // Every resource found, in the directory's order.
  const std::vector<ResourceItem>& items() const { return m_items; }
  // What was skipped as unsound, one sentence each naming the file.
  const QStringList& warnings() const { return m_warnings; }

  // The resource of `type` (and `name`, or the lowest-numbered name when none is given) in the
  // best language: `userLanguage`, then another of its primary language, then en-US, then a
  // neutral one, then the first the file has. Null when the file has none of that type.
  const ResourceItem* Find(const ResourceName& type, quint16 userLanguage) const;
  const ResourceItem* Find(const ResourceName& type, const ResourceName& name,
                           quint16 userLanguage) const;

 private:
  PeResources() = default;
  // Reads the headers and the resources; the message of a fatal problem, empty when the file
  // is a PE file (whose damaged parts are then in m_warnings).
  QString Parse();
  void ParseResources(quint32 resourceRva);
  void Warn(const QString& text);

  QString m_name;
  QByteArray m_bytes;             // when read or given
  std::unique_ptr<QFile> m_file;  // when mapped
  QByteArrayView m_data;
  bool m_pe32Plus = false;
  struct Section {
    quint32 virtualAddress;
    quint32 virtualSize;
    quint32 rawOffset;
    quint32 rawSize;
  };
  std::vector<Section> m_sections;
  std::vector<ResourceItem> m_items;
  QStringList m_warnings;

  // The first section whose bytes in the file hold `size` bytes at the relative virtual address
  // `rva`, and the file offset of those bytes (-1 when no section holds them).
  const Section* SectionOf(quint32 rva, quint32 size) const;
  qint64 OffsetOf(quint32 rva, quint32 size) const;
};

// The order in which languages are preferred for `userLanguage`; `available` is reordered.
std::vector<quint16> PreferredLanguages(std::vector<quint16> available, quint16 userLanguage);

}  // namespace corvane::messages
