// The CRIM reader: the provider directory, each provider's WEVT element list, and the EVNT,
// CHAN, LEVL, TASK, OPCO and KEYW elements with the names their entries point to.
#include "wevttemplate.h"

#include "littleendian.h"

#include <algorithm>
#include <unordered_set>

namespace corvane::messages {

namespace {

// Packs four characters in the order a little-endian 32-bit read returns them, so "WEVT" becomes
// 0x54564557. It is constexpr because the results serve as case labels in ReadProvider.
constexpr quint32 Signature(const char (&text)[5]) {
  return quint32(quint8(text[0])) | quint32(quint8(text[1])) << 8 | quint32(quint8(text[2])) << 16 |
         quint32(quint8(text[3])) << 24;
}

QString Hex(quint64 value) {
  return QStringLiteral("0x%1").arg(value, 0, 16);
}

// Undoes Signature for use in warnings, lowest byte first. Bytes outside printable ASCII become
// '?', so a damaged signature cannot put control characters into the text.
QString SignatureText(quint32 signature) {
  QString text;
  for (int i = 0; i < 4; ++i) {
    const char c = char(signature >> (8 * i));
    text += (c >= 0x20 && c < 0x7f) ? QChar(QLatin1Char(c)) : QChar(u'?');
  }
  return text;
}

// The state shared by one parse: the bytes, the warnings and the offsets already read. It holds
// the file name by reference and the warning list by pointer, so both must outlive it.
class Reader {
 public:
  Reader(QByteArrayView data, const QString& fileName, QStringList* warnings)
      : m_in(data), m_fileName(fileName), m_warnings(warnings) {}

  void Warn(const QString& text) {
    m_warnings->append(QStringLiteral("%1: the event manifest %2.").arg(m_fileName, text));
  }

  // True the first time an offset is seen, and records it. Providers and elements share this one
  // set for the whole resource, so an element named by two providers is read for the first of them
  // only.
  bool FirstVisit(quint32 offset) { return m_visited.insert(offset).second; }

  const LittleEndian& in() const { return m_in; }

  // A name: a 32-bit size counting itself, then NUL-terminated UTF-16. Empty when outside.
  QString NameAt(quint32 offset) {
    quint32 size = 0;
    QString text;
    if (offset == 0) {
      // Offset 0 means the entry has no name, which is no damage and raises no warning.
      return QString();
    }
    // The size counts its own four bytes, so a size of 22 leaves (22 - 4) / 2 = 9 UTF-16 units:
    // eight characters and the NUL. Testing for less than 4 first keeps the unsigned subtraction
    // from wrapping.
    if (!m_in.U32(offset, &size) || size < 4 ||
        !m_in.Utf16(qint64(offset) + 4, (size - 4) / 2, &text)) {
      Warn(QStringLiteral("names a text at %1 that lies outside it").arg(Hex(offset)));
      return QString();
    }
    // Units after the first NUL are padding or leftovers; a text without a NUL is taken whole.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul >= 0 ? text.left(nul) : text;
  }

  // The number of `entrySize`-byte entries an element with its `count` at `countAt` holds,
  // cut to what lies inside both the element and the resource.
  quint32 EntryCount(quint32 element, quint32 elementSize, qint64 countAt, qint64 firstAt,
                     qint64 entrySize, const QString& what) {
    quint32 count = 0;
    if (!m_in.U32(countAt, &count)) {
      Warn(QStringLiteral("element %1 at %2 is cut off").arg(what, Hex(element)));
      return 0;
    }
    // The sums are done in 64 bits, as an offset plus a size near the 32-bit limit would wrap. An
    // element at 100 of size 60 with its first 12-byte entry at 112 ends at 160, so (160 - 112) /
    // 12 = 4 entries fit.
    const qint64 end = std::min<qint64>(m_in.size(), qint64(element) + elementSize);
    // An element whose size is smaller than its own header makes the difference negative; it then
    // holds no entries.
    const qint64 fits = std::max<qint64>(0, (end - firstAt) / entrySize);
    if (count > fits) {
      Warn(QStringLiteral("element %1 at %2 names %3 entries where %4 fit; the rest were not "
                          "read")
               .arg(what, Hex(element))
               .arg(count)
               .arg(fits));
      // The cast loses nothing, because `fits` is below the 32-bit count here.
      count = quint32(fits);
    }
    return count;
  }

 private:
  LittleEndian m_in;
  const QString& m_fileName;
  QStringList* m_warnings;
  std::unordered_set<quint32> m_visited;
};

// A GUID is stored with its first three fields little-endian and its last eight bytes in plain
// order, so the fields are read one by one instead of being copied as a block.
QUuid GuidAt(const LittleEndian& in, qint64 at) {
  quint32 data1 = 0;
  quint16 data2 = 0;
  quint16 data3 = 0;
  quint8 data4[8] = {};
  (void)(in.U32(at, &data1) && in.U16(at + 4, &data2) && in.U16(at + 6, &data3));
  for (int i = 0; i < 8; ++i) {
    (void)in.U8(at + 8 + i, &data4[i]);
  }
  return QUuid(data1, data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
               data4[6], data4[7]);
}

// LEVL, OPCO: 12-byte entries (value, message id, name offset).
// TASK: 28 bytes (value, message id, a GUID, name offset).
// KEYW: 16 bytes (64-bit mask, message id, name offset).
// CHAN: 16 bytes (value, name offset, flags, message id).
enum class NameLayout { Short, Task, Keyword, Channel };

// Reads the five kinds of name list with one loop. They share a 12-byte header, with the count at
// byte 8, and differ in entry size and in where the message id and name offset stand. Entries are
// appended, so a second element of the same kind adds to the first.
void ReadNames(Reader& reader, quint32 element, quint32 elementSize, NameLayout layout,
               const QString& what, std::vector<WevtName>* out) {
  const LittleEndian& in = reader.in();
  // The two 16-byte layouts, Keyword and Channel, share the last branch; a new layout of another
  // size needs its own case here as well as in the switch.
  const qint64 entrySize = layout == NameLayout::Short ? 12 : layout == NameLayout::Task ? 28 : 16;
  const quint32 count = reader.EntryCount(element, elementSize, qint64(element) + 8,
                                          qint64(element) + 12, entrySize, what);
  for (quint32 i = 0; i < count; ++i) {
    const qint64 at = qint64(element) + 12 + qint64(i) * entrySize;
    WevtName name;
    quint32 value32 = 0;
    quint32 nameOffset = 0;
    switch (layout) {
      case NameLayout::Short:
        (void)(in.U32(at, &value32) && in.U32(at + 4, &name.messageId) &&
               in.U32(at + 8, &nameOffset));
        name.value = value32;
        break;
      // The name offset stands at byte 24 because the 16-byte GUID fills bytes 8 to 23; the GUID
      // itself is not kept.
      case NameLayout::Task:
        (void)(in.U32(at, &value32) && in.U32(at + 4, &name.messageId) &&
               in.U32(at + 24, &nameOffset));
        name.value = value32;
        break;
      // The mask is 64 bits wide and goes straight into the value, which moves the message id to
      // byte 8.
      case NameLayout::Keyword:
        (void)(in.U64(at, &name.value) && in.U32(at + 8, &name.messageId) &&
               in.U32(at + 12, &nameOffset));
        break;
      // Here the name offset comes before the message id, the reverse of the other layouts.
      case NameLayout::Channel:
        (void)(in.U32(at, &value32) && in.U32(at + 4, &nameOffset) &&
               in.U32(at + 12, &name.messageId));
        name.value = value32;
        break;
    }
    name.name = reader.NameAt(nameOffset);
    out->push_back(std::move(name));
  }
}

// EVNT has a 16-byte header, four bytes longer than the name lists, and 48-byte entries, of which
// the first 20 bytes are used. The events come out in file order; ReadProvider sorts them once all
// elements are read.
void ReadEvents(Reader& reader, quint32 element, quint32 elementSize, std::vector<WevtEvent>* out) {
  const LittleEndian& in = reader.in();
  const quint32 count = reader.EntryCount(element, elementSize, qint64(element) + 8,
                                          qint64(element) + 16, 48, QStringLiteral("EVNT"));
  for (quint32 i = 0; i < count; ++i) {
    const qint64 at = qint64(element) + 16 + qint64(i) * 48;
    WevtEvent event;
    (void)(in.U16(at, &event.id) && in.U8(at + 2, &event.version) &&
           in.U8(at + 3, &event.channel) && in.U8(at + 4, &event.level) &&
           in.U8(at + 5, &event.opcode) && in.U16(at + 6, &event.task) &&
           in.U64(at + 8, &event.keywords) && in.U32(at + 16, &event.messageId));
    out->push_back(event);
  }
}

// False when the provider's own header is unsound (its elements are read as far as sound).
bool ReadProvider(Reader& reader, quint32 offset, WevtProvider* provider) {
  const LittleEndian& in = reader.in();
  quint32 signature = 0;
  quint32 size = 0;
  quint32 elementCount = 0;
  // The caller sets the provider's GUID before this call, since the warnings name the provider by
  // it.
  if (!in.U32(offset, &signature) || signature != Signature("WEVT") ||
      !in.U32(qint64(offset) + 4, &size) || !in.U32(qint64(offset) + 8, &provider->messageId) ||
      !in.U32(qint64(offset) + 12, &elementCount)) {
    reader.Warn(QStringLiteral("provider %1 at %2 is damaged or cut off; it was skipped")
                    .arg(provider->guid.toString(QUuid::WithBraces), Hex(offset)));
    return false;
  }
  // The element list follows the 20-byte provider header. Each entry takes 8 bytes, of which only
  // the first four, the element's offset, are used.
  const qint64 listAt = qint64(offset) + 20;
  if (!in.Holds(listAt, qint64(elementCount) * 8)) {
    // The list may start past the end of the resource; the difference is then negative and is
    // raised to 0 before it becomes unsigned.
    const quint32 fits = quint32(std::max<qint64>(0, (in.size() - listAt) / 8));
    reader.Warn(QStringLiteral("provider %1 names %2 elements where %3 fit; the rest were not "
                               "read")
                    .arg(provider->guid.toString(QUuid::WithBraces))
                    .arg(elementCount)
                    .arg(fits));
    elementCount = fits;
  }
  for (quint32 i = 0; i < elementCount; ++i) {
    quint32 element = 0;
    (void)in.U32(listAt + qint64(i) * 8, &element);
    quint32 elementSignature = 0;
    quint32 elementSize = 0;
    // Element offsets count from the start of the resource, not from the provider. One bad offset
    // costs only its own element, and the loop goes on.
    if (!in.U32(element, &elementSignature) || !in.U32(qint64(element) + 4, &elementSize)) {
      reader.Warn(QStringLiteral("element %1 of provider %2 lies outside it; it was skipped")
                      .arg(Hex(element), provider->guid.toString(QUuid::WithBraces)));
      continue;
    }
    // Tested after the bounds, so only offsets with a readable header are recorded. Without it, a
    // small resource could name one large element thousands of times and have it read as often.
    if (!reader.FirstVisit(element)) {
      reader.Warn(
          QStringLiteral("element %1 is named more than once; it was read once").arg(Hex(element)));
      continue;
    }
    const QString what = SignatureText(elementSignature);
    switch (elementSignature) {
      case Signature("EVNT"):
        ReadEvents(reader, element, elementSize, &provider->events);
        break;
      case Signature("CHAN"):
        ReadNames(reader, element, elementSize, NameLayout::Channel, what, &provider->channels);
        break;
      case Signature("LEVL"):
        ReadNames(reader, element, elementSize, NameLayout::Short, what, &provider->levels);
        break;
      case Signature("OPCO"):
        ReadNames(reader, element, elementSize, NameLayout::Short, what, &provider->opcodes);
        break;
      case Signature("TASK"):
        ReadNames(reader, element, elementSize, NameLayout::Task, what, &provider->tasks);
        break;
      case Signature("KEYW"):
        ReadNames(reader, element, elementSize, NameLayout::Keyword, what, &provider->keywords);
        break;
      default:
        break;  // templates, maps and provider attributes: not needed for descriptions
    }
  }
  // FindEvent searches by halves and needs this order. The sort is stable, so when an id and
  // version are defined twice, the definition read first stays first and is the one found.
  std::stable_sort(provider->events.begin(), provider->events.end(),
                   [](const WevtEvent& a, const WevtEvent& b) {
                     return std::pair(a.id, a.version) < std::pair(b.id, b.version);
                   });
  return true;
}

}  // namespace

// Walks the provider directory after the 16-byte header. Warnings go straight into the returned
// object, so a resource that is refused gives an empty template that still says why.
WevtTemplate WevtTemplate::Parse(QByteArrayView data, const QString& fileName) {
  WevtTemplate manifest;
  Reader reader(data, fileName, &manifest.m_warnings);
  const LittleEndian& in = reader.in();
  quint32 signature = 0;
  quint32 providerCount = 0;
  if (!in.U32(0, &signature) || signature != kSignature || !in.U32(12, &providerCount)) {
    reader.Warn(QStringLiteral("does not start with the CRIM header; it was not read"));
    return manifest;
  }
  if (!in.Holds(16, qint64(providerCount) * 20)) {
    // The provider count at byte 12 was read, so the size is at least 16 and the difference cannot
    // be negative. A 100-byte resource has room for (100 - 16) / 20 = 4 entries.
    const quint32 fits = quint32((in.size() - 16) / 20);
    reader.Warn(QStringLiteral("names %1 providers where %2 fit; the rest were not read")
                    .arg(providerCount)
                    .arg(fits));
    providerCount = fits;
  }
  for (quint32 i = 0; i < providerCount; ++i) {
    // A directory entry is a 16-byte GUID followed by the 32-bit offset of the provider's data.
    const qint64 at = 16 + qint64(i) * 20;
    WevtProvider provider;
    provider.guid = GuidAt(in, at);
    quint32 offset = 0;
    (void)in.U32(at + 16, &offset);
    // When two GUIDs point to the same data, only the first gets a provider.
    if (!reader.FirstVisit(offset)) {
      reader.Warn(QStringLiteral("provider data at %1 is named more than once; it was read once")
                      .arg(Hex(offset)));
      continue;
    }
    if (ReadProvider(reader, offset, &provider)) {
      manifest.m_providers.push_back(std::move(provider));
    }
  }
  return manifest;
}

// Nothing is sorted here, so providers whose events are out of order would make FindEvent miss
// some of them.
WevtTemplate WevtTemplate::FromProviders(std::vector<WevtProvider> providers) {
  WevtTemplate manifest;
  manifest.m_providers = std::move(providers);
  return manifest;
}

// The result points into this template and is valid only as long as its provider list is. When a
// GUID occurs twice, the first provider wins.
const WevtProvider* WevtTemplate::Find(const QUuid& guid) const {
  for (const WevtProvider& provider : m_providers) {
    if (provider.guid == guid) {
      return &provider;
    }
  }
  return nullptr;
}

// Both id and version must match: version 2 of an event is not found through version 1. The search
// needs the events in ascending order.
const WevtEvent* WevtProvider::FindEvent(quint16 id, quint8 version) const {
  const auto it = std::lower_bound(events.begin(), events.end(), std::pair(id, version),
                                   [](const WevtEvent& e, const std::pair<quint16, quint8>& key) {
                                     return std::pair(e.id, e.version) < key;
                                   });
  return it != events.end() && it->id == id && it->version == version ? &*it : nullptr;
}

namespace {

const WevtName* FindValue(const std::vector<WevtName>& names, quint64 value) {
  for (const WevtName& name : names) {
    if (name.value == value) {
      return &name;
    }
  }
  return nullptr;
}

}  // namespace

const WevtName* WevtProvider::Channel(quint8 value) const {
  return FindValue(channels, value);
}
const WevtName* WevtProvider::Level(quint8 value) const {
  return FindValue(levels, value);
}
const WevtName* WevtProvider::Task(quint16 value) const {
  return FindValue(tasks, value);
}

// The task fills the low 16 bits of the stored value. Opcode 1 of task 5 is looked up as 0x10005
// first, then as 0x10000, the entry for any task.
const WevtName* WevtProvider::Opcode(quint16 task, quint8 opcode) const {
  if (const WevtName* own = FindValue(opcodes, quint64(opcode) << 16 | task)) {
    return own;
  }
  return FindValue(opcodes, quint64(opcode) << 16);
}

std::vector<const WevtName*> WevtProvider::Keywords(quint64 mask) const {
  std::vector<const WevtName*> found;
  for (const WevtName& keyword : keywords) {
    // A keyword of value 0 would match every mask, so it is left out. One of several bits needs
    // them all: 0x3 matches mask 0x7 but not 0x1.
    if (keyword.value != 0 && (mask & keyword.value) == keyword.value) {
      found.push_back(&keyword);
    }
  }
  return found;
}

}  // namespace corvane::messages
