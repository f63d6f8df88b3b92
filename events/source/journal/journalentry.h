// The fields of one journal entry, read in one pass and copied into a reused buffer: the
// handful the event properties come from, and the fields without a leading "_" in the entry's
// order. Everything an event property needs is found here without asking the journal again.
// Its log is told from what the entry says of itself: Security for audit records and the auth
// and authpriv facilities; System for the kernel, drivers, PID 1 and entries without a user
// session (no readable _UID, or one below 1000); Application for the rest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::journal {

// The fields the mapping reads by name.
enum class Field : std::uint8_t {
  Message,           // MESSAGE
  MessageId,         // MESSAGE_ID
  Priority,          // PRIORITY
  SyslogFacility,    // SYSLOG_FACILITY
  SyslogIdentifier,  // SYSLOG_IDENTIFIER
  AuditRes,          // AUDIT_FIELD_RES
  AuditSuccess,      // AUDIT_FIELD_SUCCESS
  AuditResult,       // AUDIT_FIELD_RESULT
  Comm,              // _COMM
  SystemdUnit,       // _SYSTEMD_UNIT
  Transport,         // _TRANSPORT
  Pid,               // _PID
  Uid,               // _UID
  Hostname,          // _HOSTNAME
  SourceRealtime,    // _SOURCE_REALTIME_TIMESTAMP
  AuditType,         // _AUDIT_TYPE
  Exe,               // _EXE, kept for the event's data
  Cmdline,           // _CMDLINE, kept for the event's data
};
inline constexpr int kFieldCount = static_cast<int>(Field::Cmdline) + 1;

// The log an entry belongs to.
enum class Log : std::uint8_t { Application, Security, System };

class JournalEntry {
 public:
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  // A field without a leading "_" (other than the first MESSAGE): the whole "NAME=value".
  struct Item {
    Span datum;
    std::uint32_t nameSize = 0;
  };

  JournalEntry();

  // Forgets the previous entry; keeps the buffers' capacity.
  void Clear();

  // One "NAME=value" datum as the journal delivers it. The bytes are copied.
  void AddDatum(const void* data, size_t size);

  // Where the fields were copied from: the reader sets these with the fields.
  std::uint64_t realtime = 0;  // __REALTIME_TIMESTAMP, microseconds

  // The first occurrence of a field, or nullopt when the entry has none.
  std::optional<std::string_view> field(Field f) const {
    const Span& s = m_fields[static_cast<int>(f)];
    if (!m_present[static_cast<int>(f)]) {
      return std::nullopt;
    }
    return Text(s);
  }
  bool has(Field f) const { return m_present[static_cast<int>(f)]; }

  const std::vector<Item>& items() const { return m_items; }
  std::string_view Text(Span s) const {
    return std::string_view(m_buffer).substr(s.offset, s.size);
  }
  std::string_view ItemName(const Item& item) const {
    return Text(item.datum).substr(0, item.nameSize);
  }
  std::string_view ItemValue(const Item& item) const {
    return Text(item.datum).substr(item.nameSize + 1);
  }

  // The value of a field by name among those kept (the mapped ones and those without "_").
  std::optional<std::string_view> Find(std::string_view name) const;

  // Derived at once from the fields, since every query needs them to leave unwanted logs out.
  Log log() const;
  bool isKernel() const;  // _TRANSPORT=kernel
  bool isAudit() const;   // _TRANSPORT=audit

 private:
  Span Store(const char* bytes, size_t size);

  std::string m_buffer;
  std::array<Span, kFieldCount> m_fields{};
  std::array<bool, kFieldCount> m_present{};
  std::vector<Item> m_items;
};

// The name of a mapped field ("MESSAGE"), for messages and lookups.
std::string_view FieldName(Field f);

}  // namespace corvane::journal
