// Fuzz target: bytes read as a PE file (when they start with "MZ") or as the resource section
// of a made-up one, so that mutations of the resource tree are read without first finding
// headers that pass. Every resource found must lie inside the bytes, the chosen language must
// be one the file has, and each message table, MUI resource and event manifest found is read,
// its texts composed with a few insertions.
#include "events/messages/messageformat.h"
#include "events/messages/messagetable.h"
#include "events/messages/muiinfo.h"
#include "events/messages/peresources.h"
#include "events/messages/wevttemplate.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace corvane;
using namespace corvane::messages;

namespace {

QByteArray PeInput(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
  }
  // DOS header, PE32+ headers with sixteen directories, one section at 0x1000 holding the input.
  QByteArray file(0x200, '\0');
  char* p = file.data();
  p[0] = 'M';
  p[1] = 'Z';
  qToLittleEndian<quint32>(0x80, p + 0x3c);
  qToLittleEndian<quint32>(0x4550, p + 0x80);
  qToLittleEndian<quint16>(1, p + 0x86);
  qToLittleEndian<quint16>(240, p + 0x94);
  qToLittleEndian<quint16>(0x20b, p + 0x98);
  qToLittleEndian<quint32>(16, p + 0x98 + 108);
  qToLittleEndian<quint32>(0x1000, p + 0x98 + 112 + 16);
  qToLittleEndian<quint32>(quint32(size), p + 0x98 + 112 + 20);
  char* section = p + 0x98 + 240;
  qToLittleEndian<quint32>(quint32(size), section + 8);
  qToLittleEndian<quint32>(0x1000, section + 12);
  qToLittleEndian<quint32>(quint32(size), section + 16);
  qToLittleEndian<quint32>(0x200, section + 20);
  file.append(reinterpret_cast<const char*>(data), qsizetype(size));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = PeInput(data, size);
  Result<PeResources> pe = PeResources::FromBytes(bytes, QStringLiteral("fuzz.dll"));
  if (!pe) {
    return 0;
  }
  const PeResources& resources = pe.value();
  qsizetype total = 0;
  for (const ResourceItem& item : resources.items()) {
    if (item.data.size() < 0) std::abort();
    total += item.data.size();
    if (!item.data.isEmpty()) {
      // Touch the first and last byte, so AddressSanitizer checks the whole range is mapped.
      total += item.data.front() + item.data.back();
    }
  }
  const quint16 languages[] = {0x0409, 0x0407, 0x0000, quint16(size)};
  const ResourceName types[] = {ResourceName(kRtMessageTable), ResourceName(kMuiType),
                                ResourceName(kWevtTemplateType)};
  const QStringList insertions = {QStringLiteral("alice"), QStringLiteral("-12"),
                                  QStringLiteral("0x1f"), QStringLiteral("%%1833")};
  const ParameterLookup lookup = [](quint32 id) -> std::optional<QString> {
    if (id % 3 == 0) return QStringLiteral("p%1%n").arg(id);
    return std::nullopt;
  };
  for (const ResourceName& type : types) {
    for (quint16 language : languages) {
      const ResourceItem* item = resources.Find(type, language);
      if (!item) {
        continue;
      }
      if (!(item->type == type)) std::abort();
      if (type.isText && type.text == kMuiType) {
        Result<MuiInfo> mui = MuiInfo::Parse(item->data, QStringLiteral("fuzz.dll"));
        total += mui ? mui.value().language.size() : 0;
      } else if (type.isText) {
        const WevtTemplate manifest = WevtTemplate::Parse(item->data, QStringLiteral("fuzz.dll"));
        total += qsizetype(manifest.providers().size()) + manifest.warnings().size();
      } else {
        const MessageTable table =
            MessageTable::Parse(item->data, item->language, QStringLiteral("fuzz.dll"));
        quint32 previous = 0;
        bool first = true;
        int composed = 0;
        for (quint32 id : table.Ids()) {
          if (!first && id <= previous) std::abort();  // ascending, each id once
          first = false;
          previous = id;
          const std::optional<QString> text = table.Find(id);
          if (!text) std::abort();
          if (composed++ < 64) {
            total += MessageTemplate::Parse(*text).Format(insertions, lookup).size();
          }
        }
      }
    }
  }
  // The language order is a permutation of what it is given.
  std::vector<quint16> available;
  for (const ResourceItem& item : resources.items()) available.push_back(item.language);
  std::vector<quint16> ordered = PreferredLanguages(available, quint16(size));
  std::sort(available.begin(), available.end());
  std::sort(ordered.begin(), ordered.end());
  if (available != ordered) std::abort();
  return total < 0 ? 1 : 0;
}
