// Fuzz target: bytes read as an EVTX file (when they start with the file signature) or as the
// chunks of one, every record mapped to all properties and rendered to XML.
#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/evtx/evtxxml.h"

#include <cstring>
#include <vector>

using namespace corvane;
using namespace corvane::evtx;

namespace {

std::vector<uchar> AsFile(const uint8_t* data, size_t size) {
  std::vector<uchar> file(kFileHeaderBlock + size, 0);
  std::memcpy(file.data(), "ElfFile", 8);
  const quint32 headerSize = 128;
  std::memcpy(file.data() + 32, &headerSize, 4);
  const quint16 minor = 1, major = 3, block = 4096;
  std::memcpy(file.data() + 36, &minor, 2);
  std::memcpy(file.data() + 38, &major, 2);
  std::memcpy(file.data() + 40, &block, 2);
  std::memcpy(file.data() + kFileHeaderBlock, data, size);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uchar> bytes;
  if (size >= 8 && std::memcmp(data, "ElfFile", 8) == 0) {
    bytes.assign(data, data + size);
  } else {
    bytes = AsFile(data, size);
  }
  Result<std::unique_ptr<EvtxFile>> file =
      EvtxFile::FromBytes(bytes.data(), qint64(bytes.size()), QStringLiteral("fuzz.evtx"));
  if (!file) {
    return 0;
  }
  EvtxReader reader(*file.value());
  EvtxEvent event(QStringLiteral("Application"));
  qsizetype total = 0;
  while (const EvtxRecord* record = reader.Next()) {
    event.Reset(record);
    for (Property property : kLogEventProperties) {
      const Value value = event.Get(property);
      total += value.text().size() + value.textArray().size() + value.bytes().size();
    }
    total += RenderXml(*record).size();
  }
  total += reader.TakeWarnings().size();
  return total < 0 ? 1 : 0;
}
