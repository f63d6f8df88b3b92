// One journal entry seen as a Win32_NTLogEvent. Properties are built from the entry's fields
// when read (the costly ones kept until the walk moves on), so a query that reads only Logfile
// and Type never decodes the message.
//
// The mapping: RecordNumber is the entry's sequence number; TimeGenerated the sender's own
// stamp (_SOURCE_REALTIME_TIMESTAMP) when it has one, TimeWritten the receive time; SourceName
// SYSLOG_IDENTIFIER, else _COMM, else the unit; EventCode and EventIdentifier the Windows
// audit code of a security entry's family (journaloutcome.h), else _AUDIT_TYPE or the first 32
// bits of MESSAGE_ID, so one kind of message keeps one number; Type a security entry's outcome
// when its wording tells one, else the priority and audit result; Category the syslog
// facility plus one (0: none); User the account of _UID, for this machine's journal only (a
// copied journal's numbers name another machine's accounts); InsertionStrings a security
// family's facts in its order, else the fields without a leading "_" as FIELD=value; Message
// MESSAGE, then after a blank line the catalogue's text for its MESSAGE_ID. Bytes that are not
// UTF-8 show as \xNN, so nothing is dropped or replaced.
#pragma once

#include "events/source/eventsource.h"
#include "events/source/journal/journalentry.h"
#include "events/source/journal/journaloutcome.h"

#include <array>
#include <bitset>
#include <optional>

namespace corvane::journal {

class JournalContext;

class JournalEvent : public EventObject {
 public:
  explicit JournalEvent(JournalContext* context) : m_context(context) {}

  // The fields of the entry the journal is at; the reader fills them, then calls Reset().
  JournalEntry& entry() { return m_entry; }
  const JournalEntry& entry() const { return m_entry; }

  // Forgets the properties built for the previous entry and takes the new entry's log.
  void Reset();
  Log log() const { return m_log; }

  using EventObject::Get;
  Value Get(Property property) const override;
  // The entry's fields as "NAME=value" lines: those the mapping reads, then the others the
  // entry carries without a leading "_".
  QString RawText() const override;
  // The entry's data: for a security family its facts under their Windows names, then the
  // fields without a leading "_", then the "_" fields the entry keeps (_COMM, _EXE, _CMDLINE,
  // _SYSTEMD_UNIT, _PID, _UID, ...), each under its own name.
  void VisitData(DataVisitor& visitor) const override;

  // The texts of the logs and types, as the properties give them.
  static QString LogName(Log log);

 private:
  Value Build(Property property) const;
  QString TypeText() const;
  qint64 EventIdentifier() const;
  std::optional<qint64> AuditType() const;  // _AUDIT_TYPE of an audit entry
  // What an entry of the Security log records, worked out once per entry: Type, EventCode,
  // EventIdentifier and InsertionStrings all ask.
  const Classification& Classified() const;
  const FamilyRow* SecurityFamily() const;

  JournalContext* m_context;
  JournalEntry m_entry;
  Log m_log = Log::Application;
  // The kept values: Message, InsertionStrings, RecordNumber, TimeGenerated, TimeWritten.
  mutable std::array<Value, 5> m_values;
  mutable std::bitset<5> m_built;
  mutable std::optional<Classification> m_classification;
  mutable QString m_dataName;  // reused by VisitData
  mutable QString m_dataValue;
};

}  // namespace corvane::journal
