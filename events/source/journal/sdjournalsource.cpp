// Sequence numbers and single fields of the entry an sd_journal handle is at.
#include "events/source/journal/sdjournalsource.h"

#include "events/source/journal/journallibraries.h"

#include <systemd/sd-journal.h>

#include <cstdlib>

namespace corvane::journal {
namespace {

// sd_journal_get_seqnum is newer than some libsystemd versions this builds against; where the
// running library has it, it saves formatting and parsing a cursor per entry.
using GetSeqnumFn = int (*)(sd_journal*, std::uint64_t*, sd_id128_t*);
GetSeqnumFn SeqnumFunction() {
  static const GetSeqnumFn function =
      reinterpret_cast<GetSeqnumFn>(OptionalSystemdFunction("sd_journal_get_seqnum"));
  return function;
}

}  // namespace

std::optional<std::uint64_t> SdJournalSource::SequenceNumber() {
  if (GetSeqnumFn function = SeqnumFunction()) {
    std::uint64_t seqnum = 0;
    if (function(m_journal, &seqnum, nullptr) >= 0) {
      return seqnum;
    }
    return std::nullopt;
  }
  // The cursor reads "s=<id>;i=<seqnum in hex>;b=...".
  char* cursor = nullptr;
  if (sd_journal_get_cursor(m_journal, &cursor) < 0 || cursor == nullptr) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> result;
  const std::string_view text(cursor);
  size_t at = text.starts_with("i=") ? 0 : text.find(";i=");
  if (at != std::string_view::npos) {
    at += text[at] == ';' ? 3 : 2;
    std::uint64_t value = 0;
    size_t digits = 0;
    for (; at < text.size() && digits < 16; ++at, ++digits) {
      const char c = text[at];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        break;
      }
      value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    if (digits > 0) {
      result = value;
    }
  }
  std::free(cursor);
  return result;
}

std::optional<std::string> SdJournalSource::FieldValue(std::string_view name) {
  const std::string fieldName(name);
  const void* data = nullptr;
  size_t size = 0;
  if (sd_journal_get_data(m_journal, fieldName.c_str(), &data, &size) >= 0 && size > name.size()) {
    return std::string(static_cast<const char*>(data) + name.size() + 1, size - name.size() - 1);
  }
  return std::nullopt;
}

}  // namespace corvane::journal
