// The reader of a log's LocaleMetaData file (`LocaleMetaData/<name>_<LCID>.MTA` beside
// `<name>.evtx`), which Windows writes when it saves a log with its display information: the
// description it composed for each event of the log, keyed by EventRecordID, and the names
// each provider gives its levels, tasks, opcodes and keywords.
//
// Typical use (the file's choice is localemetadatafile.h):
//
//   Result<LocaleMetaData> mta = LocaleMetaData::Load(path);
//   if (!mta) { report mta.error().message; }
//   for (const QString& damage : mta.value().warnings()) { ... }   // load warnings
//   std::optional<QString> text = mta.value().Description(recordNumber);
//   QString level = mta.value().LevelName(providerName, level);
//
// The record number is the EventRecordID of the event's System data (the RecordNumber
// property), not the number of the record's header: in a saved log the headers count from 1
// again while the events keep their numbers, and the file is keyed by the events' numbers.
//
// The descriptions are final texts, already composed: they are shown as stored, never
// formatted again (a '%' in one is the event's own). The file is read once, to find where each
// event's description lies; a description's text is read from the file when it is asked for
// (a file of a million descriptions holds some 250 MB of them, which a load would otherwise
// hold whole while only the shown ones are read). The reader keeps 16 bytes an event and the
// file open read-only, so a file that is replaced meanwhile still reads as it was; one that is
// cut short meanwhile gives no description for what it lost.
//
// The layout, as Windows writes it (its maker publishes none; read from a saved log):
//
//   file header   "MTAFile\0", u32 1, u32 1, u32 size of the section table, u32 sections
//   section table per section: u64 offset, u64 size, u32 name bytes, UTF-16LE name
//                 ("EVT", "MSG", "PUB")
//   a section     a chain of pages, the first at the section's start; offsets below are
//                 from the section's start
//   a page        16 x u32 (0xFFFFFFFF, the page's last key 14 times, 0xFFFFFFFF),
//                 u64 page number, u64 next page (its own offset: none), u64 previous page,
//                 100 x u64 record offset (0: empty slot); its records follow it
//   a record      u32 key, u32 size, `size` bytes:
//     EVT         u64 EventRecordID, u64 the MSG key of its description
//     MSG         u32 bytes, UTF-16LE text ending in a NUL
//     PUB         4 lists (levels, tasks, opcodes, keywords) of u32 count, count x
//                 {u32 value, u32 MSG key}; then u32 name bytes, UTF-16LE provider name.
//                 Level: the level. Opcode: opcode << 16 | task (0: any task). Task: the
//                 task << 16, or the task. Keyword: the bit's number. The provider named
//                 "DEFAULT_PUBLISHER" holds the standard names every provider shares.
#pragma once

#include "events/source/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace corvane::messages {

// The name a provider gives one value of its levels, tasks, opcodes or keywords.
struct MtaName {
  quint32 value = 0;
  QString text;

  bool operator==(const MtaName&) const = default;
};

struct MtaProvider {
  QString name;
  std::vector<MtaName> levels;
  std::vector<MtaName> tasks;
  std::vector<MtaName> opcodes;
  std::vector<MtaName> keywords;

  bool operator==(const MtaProvider&) const = default;
};

class LocaleMetaData {
 public:
  // Files larger than this are read up to it, with a warning: no real log's metadata comes
  // near it (it holds one description an event).
  static constexpr qint64 kMaxFileSize = qint64(1) << 30;
  // The name of the provider entry whose names every provider shares.
  static constexpr QStringView kSharedProvider = u"DEFAULT_PUBLISHER";

  LocaleMetaData() = default;

  // Reads the file read-only. NotFound, AccessDenied or Io when it cannot be read; DamagedData
  // when it is not a LocaleMetaData file at all. A damaged one is read as far as it is sound,
  // with warnings.
  static Result<LocaleMetaData> Load(const QString& path);
  // Reads bytes already in memory; `fileName` names the file in warnings. Never fails: what is
  // unreadable is left out with a warning (bytes that are no LocaleMetaData file at all give
  // an empty object and one warning).
  static LocaleMetaData Parse(QByteArray bytes, const QString& fileName);

  // The description Windows composed for the event with this EventRecordID, as stored;
  // nothing when the file holds none for it (or no longer holds what it held when it was read).
  std::optional<QString> Description(quint64 recordId) const;
  // The same without a copy: valid until this thread reads another description of any file.
  std::optional<QStringView> DescriptionView(quint64 recordId) const;
  // Whether the file names a description for the event, without reading its text.
  bool HasDescription(quint64 recordId) const { return FindEvent(recordId) != nullptr; }
  qsizetype descriptionCount() const { return qsizetype(m_events.size()); }

  // The names of a provider's values (its own first, then the shared ones); empty when the
  // file names none. Provider names match without regard to case.
  QString LevelName(QStringView provider, quint8 level) const;
  QString TaskName(QStringView provider, quint16 task) const;
  QString OpcodeName(QStringView provider, quint8 opcode, quint16 task) const;
  // One name per bit of `keywords` that has one, lowest bit first.
  QStringList KeywordNames(QStringView provider, quint64 keywords) const;

  const MtaProvider* FindProvider(QStringView name) const;
  const std::vector<MtaProvider>& providers() const { return m_providers; }
  // What was damaged and left out, each a sentence naming the file; empty for a sound file.
  const QStringList& warnings() const { return m_warnings; }

 private:
  struct Event {
    quint64 recordId;
    quint32 offset;  // of the UTF-16LE text in the file (which is at most 1 GiB)
    quint32 units;   // its length in UTF-16 units, the ending NULs left out
  };
  static_assert(sizeof(Event) == 16);
  class Bytes;

  friend class MtaParser;

  static LocaleMetaData Read(std::shared_ptr<const Bytes> bytes, const QString& fileName);
  const Event* FindEvent(quint64 recordId) const;
  template <typename... Matches>
  QString FindName(QStringView provider, std::vector<MtaName> MtaProvider::*list,
                   Matches... matches) const;

  // The file's bytes: the open file, or the bytes Parse was given.
  std::shared_ptr<const Bytes> m_bytes;
  std::vector<Event> m_events;  // sorted by recordId, one each
  std::vector<MtaProvider> m_providers;
  QStringList m_warnings;
};

}  // namespace corvane::messages
