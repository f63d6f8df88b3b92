// A source whose walk delivers a few events and then waits inside Next(), as a read from a
// network does, until the cursor is interrupted or the test releases it.
#pragma once

#include "events/source/eventsource.h"
#include "support/eventfixtures.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvane::testing {

class BlockingBackend : public Backend {
 public:
  // `ready` events come at once; then Next() waits. A cursor that does not honour an interrupt
  // waits until Release().
  explicit BlockingBackend(int ready, bool honourInterrupt = true)
      : m_gate(std::make_shared<Gate>()) {
    m_gate->ready = ready;
    m_gate->honourInterrupt = honourInterrupt;
  }

  Result<std::unique_ptr<EventService>> Connect(const Moniker&) override {
    return std::unique_ptr<EventService>(std::make_unique<Service>(m_gate));
  }

  // True once a walk waits inside Next(); false after the timeout.
  bool WaitUntilBlocked(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m_gate->lock);
    return m_gate->wake.wait_for(lock, timeout, [this] { return m_gate->waiting > 0; });
  }
  void Release() {
    std::lock_guard lock(m_gate->lock);
    m_gate->released = true;
    m_gate->wake.notify_all();
  }
  int interrupts() const {
    std::lock_guard lock(m_gate->lock);
    return m_gate->interrupts;
  }

 private:
  struct Gate {
    mutable std::mutex lock;
    std::condition_variable wake;
    int ready = 0;
    bool honourInterrupt = true;
    int waiting = 0;
    int interrupts = 0;
    bool released = false;
  };

  class Cursor : public EventCursor {
   public:
    Cursor(std::shared_ptr<Gate> gate, bool logList)
        : m_gate(std::move(gate)), m_logList(logList) {}
    Result<const EventObject*> Next() override {
      if (m_logList) return static_cast<const EventObject*>(nullptr);
      if (m_delivered < m_gate->ready) {
        m_event = MakeEvent(EventSpec{++m_delivered});
        return static_cast<const EventObject*>(&m_event);
      }
      std::unique_lock lock(m_gate->lock);
      ++m_gate->waiting;
      m_gate->wake.notify_all();
      m_gate->wake.wait(
          lock, [this] { return m_gate->released || (m_gate->honourInterrupt && m_interrupted); });
      --m_gate->waiting;
      return static_cast<const EventObject*>(nullptr);
    }
    void Interrupt() override {
      std::lock_guard lock(m_gate->lock);
      m_interrupted = true;
      ++m_gate->interrupts;
      m_gate->wake.notify_all();
    }

   private:
    std::shared_ptr<Gate> m_gate;
    bool m_logList;
    int m_delivered = 0;
    bool m_interrupted = false;  // guarded by the gate's lock
    MemoryEvent m_event;
  };

  class Service : public EventService {
   public:
    explicit Service(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    std::unique_ptr<EventCursor> ExecQuery(const QString& query, int) override {
      return std::make_unique<Cursor>(m_gate,
                                      query.contains(QStringLiteral("Win32_NTEventlogFile")));
    }

   private:
    std::shared_ptr<Gate> m_gate;
  };

  std::shared_ptr<Gate> m_gate;
};

}  // namespace corvane::testing
