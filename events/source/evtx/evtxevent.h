// One EVTX record seen as a Win32_NTLogEvent: the properties are computed from the record on
// first read and kept until the next record, so an unread Message costs nothing.
#pragma once

#include "events/source/eventsource.h"
#include "events/source/evtx/evtxfile.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace corvane::evtx {

struct Context;

class EvtxEvent : public EventObject {
 public:
  // `logfile` is the value of the Logfile property for every record shown through this object.
  explicit EvtxEvent(QString logfile = {});

  void SetLogfile(QString logfile);
  // Shows the given record; the previous one's values are dropped.
  void Reset(const EvtxRecord* record);
  const EvtxRecord* record() const { return m_record; }

  using EventObject::Get;
  Value Get(Property property) const override;

  // The event's System/Channel, empty when it has none.
  QString Channel() const;
  // The event's EventData (or UserData) items as "name, value" pairs; a Data item without a
  // Name attribute has an empty name.
  const std::vector<std::pair<QString, QString>>& DataItems() const;

 private:
  Value Compute(Property property) const;
  void LoadItems() const;
  void LoadSimpleItems(const Context& context) const;
  void LoadResolvedItems(const Context& context) const;

  QString m_logfile;
  const EvtxRecord* m_record = nullptr;
  mutable std::array<Value, kPropertyCount> m_values;
  mutable quint32 m_have = 0;
  mutable bool m_itemsLoaded = false;
  mutable bool m_hasDataSection = false;
  mutable std::vector<std::pair<QString, QString>> m_items;
  mutable QByteArray m_binary;
  mutable bool m_hasBinary = false;
  mutable std::vector<ValueRef> m_payloadValues;
};

}  // namespace corvane::evtx
