// Shared lookups of a journal walk, each cached so that a repeated value costs one hash probe.
#include "events/source/journal/journalcontext.h"

#include "events/source/journal/journalentry.h"
#include "events/source/journal/journaltext.h"

#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>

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

bool IsVariableChar(char c) {
  return (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

JournalContext::JournalContext(EntrySource* source, bool localAccounts)
    : m_source(source), m_localAccounts(localAccounts) {}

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
        std::optional<std::string> unkept;
        if (!value && m_source != nullptr && name.starts_with('_')) {
          // A field the entry view does not keep (it keeps every one without "_"); the reader
          // is still at this entry.
          unkept = m_source->FieldValue(name);
          if (unkept) value = *unkept;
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
