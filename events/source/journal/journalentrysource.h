// What the shared lookups of a walk ask of the reader about the entry it is at. Both readers
// answer: libsystemd's for this machine's live journal, the direct one for journal files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::journal {

class EntrySource {
 public:
  // The entry's sequence number in the file it was read from.
  virtual std::optional<std::uint64_t> SequenceNumber() = 0;
  // The value of one of the entry's fields by name; used for the few the entry view does not
  // keep (those starting with "_" that no property reads).
  virtual std::optional<std::string> FieldValue(std::string_view name) = 0;

 protected:
  ~EntrySource() = default;
};

}  // namespace corvane::journal
