// WevtTemplate: the WEVT_TEMPLATE resource of a manifest provider's file, the compiled
// instrumentation manifest ("CRIM"): for each provider (by GUID) its event definitions, which
// map an event's id and version to the id of its message in the file's message table, and the
// channels, levels, tasks, opcodes and keywords with their names and message ids.
//
//   WevtTemplate manifest = WevtTemplate::Parse(item->data, fileName);
//   if (const WevtProvider* provider = manifest.Find(providerGuid)) {
//     if (const WevtEvent* event = provider->FindEvent(eventId, version)) {
//       if (event->messageId != kNoMessage) text = table.Find(event->messageId);
//       if (const WevtName* task = provider->Task(event->task)) ...task->messageId...
//
// The layout follows the public description of the format (libfwevt's "Windows Event manifest
// binary format"); the template tables (TTBL) and value maps are not read, as descriptions
// need neither. Every offset is checked against the resource; a provider or element named a
// second time is read once; damaged parts are skipped with warnings().
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <vector>

namespace corvane::messages {

inline constexpr quint32 kNoMessage = 0xffffffff;

// A channel, level, task, opcode or keyword: its value, the id of its display name in the
// message table (kNoMessage when none) and the name the manifest gave it ("win:Error").
struct WevtName {
  quint64 value = 0;  // an opcode's: the opcode in bits 16-23, its task (0: any) in bits 0-15
  quint32 messageId = kNoMessage;
  QString name;
};

struct WevtEvent {
  quint16 id = 0;
  quint8 version = 0;
  quint8 channel = 0;
  quint8 level = 0;
  quint8 opcode = 0;
  quint16 task = 0;
  quint64 keywords = 0;
  quint32 messageId = kNoMessage;
};

struct WevtProvider {
  QUuid guid;
  quint32 messageId = kNoMessage;  // the provider's display name
  std::vector<WevtEvent> events;   // ascending (id, version)
  std::vector<WevtName> channels;
  std::vector<WevtName> levels;
  std::vector<WevtName> tasks;
  std::vector<WevtName> opcodes;
  std::vector<WevtName> keywords;

  const WevtEvent* FindEvent(quint16 id, quint8 version) const;
  const WevtName* Channel(quint8 value) const;
  const WevtName* Level(quint8 value) const;
  const WevtName* Task(quint16 value) const;
  // The opcode defined for `task`, else the provider-wide one of that value.
  const WevtName* Opcode(quint16 task, quint8 opcode) const;
  // The keywords whose bits are all set in `mask`, in the manifest's order.
  std::vector<const WevtName*> Keywords(quint64 mask) const;
};

class WevtTemplate {
 public:
  static constexpr quint32 kSignature = 0x4d495243;  // "CRIM"

  static WevtTemplate Parse(QByteArrayView data, const QString& fileName);
  // Definitions read elsewhere (a message catalog's); each provider's events ascending.
  static WevtTemplate FromProviders(std::vector<WevtProvider> providers);

  const std::vector<WevtProvider>& providers() const { return m_providers; }
  const WevtProvider* Find(const QUuid& guid) const;
  const QStringList& warnings() const { return m_warnings; }

 private:
  std::vector<WevtProvider> m_providers;
  QStringList m_warnings;
};

}  // namespace corvane::messages
