// Finding a listed event again in its log.
#include "details/rawevent.h"

#include "events/conversions.h"
#include "events/logselection.h"

namespace corvane {

// Gathers what RawEventJob needs into a key of its own, so the job never goes back to the store.
// `computer` is where the job connects; eventComputer is the name the event itself carries.
RawEventKey KeyOf(const EventStore& store, StoreIndex index, const QString& computer,
                  bool caseOfComputers) {
  const EventRecord& record = store.record(index);
  const EventProfile& profile = store.profile(record);
  RawEventKey key;
  key.computer = computer;
  key.eventComputer = store.pool().At(profile.computerName);
  key.caseOfComputers = caseOfComputers;
  key.log = store.pool().At(profile.logfile);
  key.recordNumber = store.RecordNumberOf(index).value;
  key.generated = store.TimeGenerated(record);
  key.eventCode = store.Number(record, EventStore::kEventCodeSlot);
  key.source = store.pool().At(profile.sourceName);
  return key;
}

bool RawEventJob::Matches(const EventObject& event) const {
  // Times compare to the second, as packing drops the fraction. A time that cannot be read packs
  // to 0 and so fails against a key that has one; a key without a time skips the test.
  if (m_key.generated != 0 &&
      PackWmiDateTime(event.Get(Property::TimeGenerated).text()) != m_key.generated) {
    return false;
  }
  if (m_key.eventCode && event.Get(Property::EventCode).integer() != *m_key.eventCode) {
    return false;
  }
  if (event.Get(Property::SourceName).text() != m_key.source) {
    return false;
  }
  // Computer names match in any letter case, unlike the source above, which must be identical.
  return event.Get(Property::ComputerName)
             .text()
             .compare(m_key.eventComputer, Qt::CaseInsensitive) == 0;
}

// Flag and interrupt share the lock with Run's setting and clearing of m_cursor, so Interrupt
// never reaches a destroyed cursor. If no cursor is published yet, the flag alone stops Run before
// its first Next.
void RawEventJob::Cancel() {
  std::lock_guard lock(m_cursorLock);
  m_cancel = true;
  if (m_cursor) m_cursor->Interrupt();
}

void RawEventJob::Run() {
  const bool security = StandardLogNumber(m_key.log) == 2;
  Result<std::unique_ptr<EventService>> service =
      m_resolver.Connect(security ? SecurityMoniker(m_key.computer) : PlainMoniker(m_key.computer));
  if (!service) {
    m_result = service.error();
    return;
  }
  // In a case of several computers the record number is not unique, so the computer clause narrows
  // the query to the event's own.
  const QString query =
      QStringLiteral("Select * from Win32_NTLogEvent Where Logfile='%1' and RecordNumber=%2")
          .arg(EscapeWqlValue(m_key.log))
          .arg(m_key.recordNumber) +
      (m_key.caseOfComputers ? ComputerClause(m_key.eventComputer) : QString());
  std::unique_ptr<EventCursor> cursor = service.value()->ExecQuery(query);
  {
    std::lock_guard lock(m_cursorLock);
    m_cursor = cursor.get();
  }
  // A record number can be in use again for another event, so candidates that fail Matches are
  // passed over until the cursor ends. A cancel noticed here leaves m_result unset.
  while (!m_cancel) {
    Result<const EventObject*> next = cursor->Next();
    if (!next) {
      m_result = next.error();
      break;
    }
    if (next.value() == nullptr) {
      m_result = Error{ErrorCode::NotFound,
                       QStringLiteral("This event is no longer in its log as it was read: the "
                                      "log has changed or gone since the list was loaded.")};
      break;
    }
    if (Matches(*next.value())) {
      // An empty text is reported as an error, so a successful result always has something to
      // show.
      const QString text = next.value()->RawText();
      m_result =
          text.isEmpty()
              ? Result<QString>(Error{ErrorCode::NotAvailable,
                                      QStringLiteral("This source keeps nothing of the event "
                                                     "beyond the fields shown.")})
              : Result<QString>(text);
      break;
    }
  }
  // Each way out of the loop ends here. The lock, declared after the cursor, is released before
  // the cursor is destroyed, and by then m_cursor is already null.
  std::lock_guard lock(m_cursorLock);
  m_cursor = nullptr;
}

}  // namespace corvane
