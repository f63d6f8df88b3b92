// Shared lookups of a journal walk, each cached so that a repeated value costs one hash probe.
#include "events/source/journal/journalcontext.h"

#include "events/source/journal/journalentry.h"
#include "events/source/journal/journaltext.h"

#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>

#include <dlfcn.h>
#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace corvane::journal {
namespace {

// Longest "NAME=value" the catalogue puts in for a place; a longer value shows its name, as
// the journal's own tools do.
constexpr size_t kMaxSubstitution = 256;
// The interned texts are short repeated values; a journal with endlessly distinct ones should
// not grow the cache without bound.
constexpr size_t kMaxInterned = 4096;

// sd_journal_get_seqnum is newer than some libsystemd versions this builds against; where the
// running library has it, it saves formatting and parsing a cursor per entry.
using GetSeqnumFn = int (*)(sd_journal*, std::uint64_t*, sd_id128_t*);
GetSeqnumFn SeqnumFunction() {
  static const GetSeqnumFn function =
      reinterpret_cast<GetSeqnumFn>(dlsym(RTLD_DEFAULT, "sd_journal_get_seqnum"));
  return function;
}

bool IsVariableChar(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

JournalContext::JournalContext(sd_journal* journal, bool localAccounts)
    : m_journal(journal), m_localAccounts(localAccounts) {}

QString JournalContext::UserName(std::uint32_t uid) {
  auto it = m_users.find(uid);
  if (it != m_users.end()) {
    return it->second;
  }
  QString name;
  if (m_localAccounts) {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    while ((rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
    }
    if (rc == 0 && found != nullptr && found->pw_name != nullptr) {
      name = DecodeText(found->pw_name);
    }
  }
  if (name.isEmpty()) {
    name = QString::number(uid);
  }
  m_users.emplace(uid, name);
  return name;
}

QString JournalContext::Intern(std::string_view bytes) {
  auto it = m_interned.find(bytes);
  if (it != m_interned.end()) {
    return it->second;
  }
  QString text = DecodeText(bytes);
  if (m_interned.size() >= kMaxInterned) {
    m_interned.clear();
  }
  m_interned.emplace(std::string(bytes), text);
  return text;
}

std::optional<std::uint64_t> JournalContext::SequenceNumber() {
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

QString JournalContext::CatalogueText(const JournalEntry& entry) {
  const auto messageId = entry.field(Field::MessageId);
  if (!messageId || messageId->size() > 64) {
    return {};
  }
  auto it = m_catalogue.find(*messageId);
  if (it == m_catalogue.end()) {
    std::optional<std::string> pattern;
    sd_id128_t id;
    const std::string idText(*messageId);
    if (sd_id128_from_string(idText.c_str(), &id) >= 0) {
      char* text = nullptr;
      if (sd_journal_get_catalog_for_message_id(id, &text) >= 0 && text != nullptr) {
        pattern = std::string(text);
        std::free(text);
        while (!pattern->empty() && (pattern->back() == '\n' || pattern->back() == ' ')) {
          pattern->pop_back();
        }
      }
    }
    it = m_catalogue.emplace(idText, std::move(pattern)).first;
  }
  if (!it->second) {
    return {};
  }
  return DecodeText(Substitute(*it->second, entry));
}

std::string JournalContext::Substitute(const std::string& pattern,
                                       const JournalEntry& entry) const {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '@') {
      size_t end = i + 1;
      while (end < pattern.size() && IsVariableChar(pattern[end])) {
        ++end;
      }
      if (end > i + 1 && end < pattern.size() && pattern[end] == '@') {
        const std::string_view name(pattern.data() + i + 1, end - i - 1);
        std::optional<std::string_view> value = entry.Find(name);
        if (!value && m_journal != nullptr && name.starts_with('_')) {
          // A field the entry view does not keep (it keeps every one without "_"); the journal
          // is still at this entry.
          const std::string fieldName(name);
          const void* data = nullptr;
          size_t size = 0;
          if (sd_journal_get_data(m_journal, fieldName.c_str(), &data, &size) >= 0 &&
              size > name.size()) {
            value = std::string_view(static_cast<const char*>(data) + name.size() + 1,
                                     size - name.size() - 1);
          }
        }
        if (value && name.size() + 1 + value->size() <= kMaxSubstitution) {
          out.append(*value);
        } else {
          out.append(name);
        }
        i = end;
        continue;
      }
    }
    out.push_back(pattern[i]);
  }
  return out;
}

}  // namespace corvane::journal
