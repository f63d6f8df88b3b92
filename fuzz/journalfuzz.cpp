// Fuzz target: bytes read as a journal file (when they start with the file signature) or as the
// objects after a made-up header, every entry merged (or only those the field index lists),
// mapped to all properties. The field index narrows the walk when the last byte's lowest bit is
// clear: a real file's first bytes are its signature and header, which no input may change.
#include "events/source/journal/journalcontext.h"
#include "events/source/journal/journalevent.h"
#include "events/source/journal/journalfileset.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::journal;

namespace {

// A header whose entry array chain and field hash table both start at the first byte after it,
// so that the fuzzed bytes are read as objects and as the index's buckets. The first byte picks
// the incompatible flags the reader knows (its low five bits) and the number of buckets.
std::vector<uint8_t> AsFile(const uint8_t* data, size_t size) {
  constexpr uint64_t kHeader = 272;
  std::vector<uint8_t> file(kHeader + size, 0);
  std::memcpy(file.data(), "LPKSHHRH", 8);
  const uint32_t incompatible = size > 0 ? (data[0] & 0x1F) : 0;
  std::memcpy(file.data() + 12, &incompatible, 4);
  const uint64_t arena = size;
  const uint64_t entries = 1000;
  std::memcpy(file.data() + 88, &kHeader, 8);
  std::memcpy(file.data() + 96, &arena, 8);
  const uint64_t buckets = std::min<uint64_t>(size > 0 ? 1 + (data[0] >> 5) : 0, size / 16);
  const uint64_t tableSize = buckets * 16;
  std::memcpy(file.data() + 120, &kHeader, 8);
  std::memcpy(file.data() + 128, &tableSize, 8);
  std::memcpy(file.data() + 152, &entries, 8);
  std::memcpy(file.data() + 176, &kHeader, 8);
  std::memcpy(file.data() + kHeader, data, size);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes;
  if (size >= 8 && std::memcmp(data, "LPKSHHRH", 8) == 0) {
    bytes.assign(data, data + size);
  } else {
    bytes = AsFile(data, size);
  }
  // The reader maps a file; an anonymous one in memory stands in for it.
  const int fd = memfd_create("journal-fuzz", MFD_CLOEXEC);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    if (fd >= 0) close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  {
    JournalFileSet files;
    if (files.Open({path}, QStringLiteral("fuzz"))) {
      if (size > 0 && (data[size - 1] & 1) == 0) {
        files.NarrowTo({{"_TRANSPORT", [](std::string_view v) { return v == "audit"; }},
                        {"SYSLOG_FACILITY", [](std::string_view v) { return v == "4"; }}});
      }
      JournalContext context(&files, false);
      JournalEvent event(&context);
      QString problem;
      qsizetype total = 0;
      for (;;) {
        const JournalFileSet::Step step = files.Next(event.entry(), &problem);
        if (step == JournalFileSet::Step::End) break;
        if (step == JournalFileSet::Step::Skipped) continue;
        event.Reset();
        for (Property property : kLogEventProperties) {
          const Value value = event.Get(property);
          total += value.text().size() + value.textArray().size();
        }
        total += files.FieldValue("_BOOT_ID").value_or(std::string()).size();
      }
      files.Progress();
      files.TakeWarnings();
      (void)total;
    }
  }
  close(fd);
  return 0;
}
