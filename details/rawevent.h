// One listed event found again in its log, as the log holds it (the event XML of a Windows
// event, the fields of a journal entry), for the details window. Nothing is kept for it during
// a load: the event is looked up by its log and record number (and in a case of several
// computers by its computer) when asked for, and taken only when its time, code, source and
// computer are still those the list shows.
#pragma once

#include "app/jobrunner.h"
#include "events/eventstore.h"
#include "events/source/eventsource.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace corvane {

struct RawEventKey {
  QString computer;  // as the list was read from it
  // The event's own ComputerName. In a case of several computers (a folder of their logs)
  // each computer numbers its records: the event is asked for of its computer too.
  QString eventComputer;
  bool caseOfComputers = false;
  QString log;
  qint64 recordNumber = 0;
  PackedDateTime generated = 0;  // 0 when the event had no time
  std::optional<qint64> eventCode;
  QString source;
};

RawEventKey KeyOf(const EventStore& store, StoreIndex index, const QString& computer,
                  bool caseOfComputers = false);

class RawEventJob : public Job {
 public:
  RawEventJob(SourceResolver resolver, RawEventKey key)
      : m_resolver(std::move(resolver)), m_key(std::move(key)) {}

  void Run() override;
  void Cancel() override;

  const RawEventKey& key() const { return m_key; }
  // The text, or why there is none; valid once Run has returned.
  const std::optional<Result<QString>>& result() const { return m_result; }

 private:
  bool Matches(const EventObject& event) const;

  SourceResolver m_resolver;
  RawEventKey m_key;
  std::optional<Result<QString>> m_result;
  std::atomic<bool> m_cancel{false};
  std::mutex m_cursorLock;
  EventCursor* m_cursor = nullptr;
};

}  // namespace corvane
