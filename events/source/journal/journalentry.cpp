// One journal entry's fields in a reused buffer, and the log it belongs to.
#include "events/source/journal/journalentry.h"

#include "events/source/journal/journaltext.h"

#include <cstring>

namespace corvane::journal {
namespace {

// Indexed by the numeric value of Field, both here and in FieldName, so the order must match that
// enum. Two swapped names would silently file values under the wrong field.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "MESSAGE",
    "MESSAGE_ID",
    "PRIORITY",
    "SYSLOG_FACILITY",
    "SYSLOG_IDENTIFIER",
    "AUDIT_FIELD_RES",
    "AUDIT_FIELD_SUCCESS",
    "AUDIT_FIELD_RESULT",
    "_COMM",
    "_SYSTEMD_UNIT",
    "_TRANSPORT",
    "_PID",
    "_UID",
    "_HOSTNAME",
    "_SOURCE_REALTIME_TIMESTAMP",
    "_AUDIT_TYPE",
    "_EXE",
    "_CMDLINE",
};

// Which mapped field a name is, by its length first: one or two comparisons per datum.
std::optional<Field> Classify(std::string_view name) {
  auto is = [&](Field f) { return name == kFieldNames[static_cast<int>(f)]; };
  // A name added to the table also needs a test under its own length. Without one it counts as
  // unmapped, and AddDatum then drops it if it starts with "_".
  switch (name.size()) {
    case 4:
      if (is(Field::Pid)) return Field::Pid;
      if (is(Field::Uid)) return Field::Uid;
      if (is(Field::Exe)) return Field::Exe;
      break;
    case 5:
      if (is(Field::Comm)) return Field::Comm;
      break;
    case 7:
      if (is(Field::Message)) return Field::Message;
      break;
    case 8:
      if (is(Field::Priority)) return Field::Priority;
      if (is(Field::Cmdline)) return Field::Cmdline;
      break;
    case 9:
      if (is(Field::Hostname)) return Field::Hostname;
      break;
    case 10:
      if (is(Field::MessageId)) return Field::MessageId;
      if (is(Field::Transport)) return Field::Transport;
      break;
    case 11:
      if (is(Field::AuditType)) return Field::AuditType;
      break;
    case 13:
      if (is(Field::SystemdUnit)) return Field::SystemdUnit;
      break;
    case 15:
      if (is(Field::SyslogFacility)) return Field::SyslogFacility;
      if (is(Field::AuditRes)) return Field::AuditRes;
      break;
    case 17:
      if (is(Field::SyslogIdentifier)) return Field::SyslogIdentifier;
      break;
    case 18:
      if (is(Field::AuditResult)) return Field::AuditResult;
      break;
    case 19:
      if (is(Field::AuditSuccess)) return Field::AuditSuccess;
      break;
    case 26:
      if (is(Field::SourceRealtime)) return Field::SourceRealtime;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::string_view FieldName(Field f) {
  return kFieldNames[static_cast<int>(f)];
}

JournalEntry::JournalEntry() {
  m_buffer.reserve(4096);
  m_items.reserve(32);
}

// The old spans stay in m_fields. Only m_present tells whether one belongs to the current entry,
// so it has to be reset together with the buffer.
void JournalEntry::Clear() {
  m_buffer.clear();
  m_present.fill(false);
  m_items.clear();
  realtime = 0;
}

// Returns an offset rather than a pointer, because a later append may move the buffer.
JournalEntry::Span JournalEntry::Store(const char* bytes, size_t size) {
  Span span{static_cast<std::uint32_t>(m_buffer.size()), static_cast<std::uint32_t>(size)};
  m_buffer.append(bytes, size);
  return span;
}

void JournalEntry::AddDatum(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // A field that decompresses to nothing comes as no pointer at all, which memchr may not take.
  if (size == 0 || size > 0xFFFFFFF0u) {
    return;  // not a field; the journal never stores one like this
  }
  // The first "=" ends the name, so a value may itself contain "=" or binary bytes.
  const void* eq = std::memchr(bytes, '=', size);
  if (eq == nullptr) {
    return;
  }
  const size_t nameSize = static_cast<size_t>(static_cast<const char*>(eq) - bytes);
  const std::string_view name(bytes, nameSize);

  const std::optional<Field> mapped = Classify(name);
  const bool firstOfMapped = mapped && !m_present[static_cast<int>(*mapped)];
  // An item is a field whose name has no leading "_", except the first MESSAGE. A first
  // "PRIORITY=6" is thus both mapped and an item, a second MESSAGE is an item only, and a second
  // _PID is dropped.
  const bool isItem =
      nameSize > 0 && name[0] != '_' && !(firstOfMapped && *mapped == Field::Message);
  if (!firstOfMapped && !isItem) {
    return;  // a field starting with "_" that no property reads
  }
  const Span datum = Store(bytes, size);
  if (firstOfMapped) {
    const int index = static_cast<int>(*mapped);
    m_present[index] = true;
    // The span covers the value alone: "PRIORITY=6" stored at offset 100 gives offset 109 and size
    // 1. An empty value has size 0 but still counts as present.
    m_fields[index] = {static_cast<std::uint32_t>(datum.offset + nameSize + 1),
                       static_cast<std::uint32_t>(size - nameSize - 1)};
  }
  if (isItem) {
    m_items.push_back({datum, static_cast<std::uint32_t>(nameSize)});
  }
}

// A repeated field yields its first value. Unmapped names starting with "_" were never stored, so
// they give nullopt, and JournalContext::Substitute then asks the reader for them.
std::optional<std::string_view> JournalEntry::Find(std::string_view name) const {
  if (const std::optional<Field> mapped = Classify(name)) {
    return field(*mapped);
  }
  for (const Item& item : m_items) {
    if (ItemName(item) == name) {
      return ItemValue(item);
    }
  }
  return std::nullopt;
}

bool JournalEntry::isKernel() const {
  const auto transport = field(Field::Transport);
  return transport && *transport == "kernel";
}

bool JournalEntry::isAudit() const {
  const auto transport = field(Field::Transport);
  return transport && *transport == "audit";
}

// The first rule that fits decides, so facility 10 from uid 1000 is Security, not Application.
// JournalCursor::Open narrows Security-only queries by the same audit and facility conditions; a
// Security rule added only here would have its entries skipped by that narrowing.
Log JournalEntry::log() const {
  const auto transport = field(Field::Transport);
  if (transport && *transport == "audit") {
    return Log::Security;
  }
  if (const auto facility = field(Field::SyslogFacility)) {
    // A facility that does not parse is ignored and the later rules decide.
    const auto number = ParseDecimal(*facility);
    if (number && (*number == 4 || *number == 10)) {
      return Log::Security;
    }
  }
  if (transport && (*transport == "kernel" || *transport == "driver")) {
    return Log::System;
  }
  if (const auto pid = field(Field::Pid); pid && *pid == "1") {
    return Log::System;
  }
  const auto uid = field(Field::Uid);
  if (!uid) {
    return Log::System;
  }
  const auto uidNumber = ParseDecimal(*uid);
  // Uid 999 goes to System, 1000 to Application.
  if (!uidNumber || *uidNumber < 1000) {
    // An unreadable _UID is no evidence of a user session; it goes where entries without one go.
    return Log::System;
  }
  return Log::Application;
}

}  // namespace corvane::journal
