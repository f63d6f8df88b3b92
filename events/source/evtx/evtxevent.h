// One EVTX record seen as a Win32_NTLogEvent: the properties are computed from the record on
// first read and kept until the next record, so an unread Message costs nothing.
#pragma once

#include "events/source/eventsource.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/evtx/evtxvalue.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <vector>

namespace corvane::evtx {

// Where a record's mapped values come from: the template instance that holds the event.
struct Context {
  const EvtxRecord* record = nullptr;
  const Template* tmpl = nullptr;
  const ValueRef* values = nullptr;
  quint32 count = 0;
  const EventPlan* plan = nullptr;
};

// The items of an event's EventData or UserData, names and values side by side. The names are
// views: of the template's own names (which live as long as the record's chunk) or of the
// copies kept here for names read from a resolved tree.
struct DataItems {
  std::vector<QStringView> names;  // empty for a Data item without a Name attribute
  QStringList values;
  QStringList ownedNames;

  // `name` must outlive the items.
  void Add(QStringView name, const QString& value) {
    names.push_back(name);
    values.append(value);
  }
  void AddOwned(const QString& name, const QString& value) {
    ownedNames.append(name);
    Add(ownedNames.constLast(), value);
  }
  void clear() {
    names.clear();
    values.clear();
    ownedNames.clear();
  }
  bool empty() const { return values.isEmpty(); }
  void reserve(size_t count) {
    names.reserve(count);
    values.reserve(qsizetype(count));
  }
};

class EvtxEvent : public EventObject {
 public:
  // `logfile` is the value of the Logfile property for every record shown through this object.
  explicit EvtxEvent(QString logfile = {});

  void SetLogfile(QString logfile);
  // Shows the given record; the previous one's values are dropped.
  void Reset(const EvtxRecord* record);
  // The record's event XML, as corvane-query --format xml prints it.
  QString RawText() const override;
  const EvtxRecord* record() const { return m_record; }

  using EventObject::Get;
  Value Get(Property property) const override { return Kept(property); }
  const Value* Peek(Property property) const override { return &Kept(property); }
  std::optional<quint64> DateTimeDigits(Property property) const override;

  // The event's System/Channel, empty when it has none.
  QString Channel() const;
  // The event's EventData (or UserData) items.
  const DataItems& Items() const;

 private:
  const Value& Kept(Property property) const;
  Value Compute(Property property) const;
  // Computes the property into its kept slot, reusing the slot's text buffer; false when the
  // property is computed as a new value instead. The two times are made only here: a time this
  // leaves unwritten is missing from the record, and Compute gives Null for it.
  bool FillInPlace(Property property, Value& slot) const;
  void ComposeMessage(QString* text) const;
  const Context& CurrentContext() const;
  void LoadItems() const;
  void LoadSimpleItems(const Context& context) const;
  void LoadResolvedItems(const Context& context) const;

  QString m_logfile;
  const EvtxRecord* m_record = nullptr;
  mutable std::array<Value, kPropertyCount> m_values;
  mutable quint32 m_have = 0;
  mutable Context m_context;
  mutable CimTimeWriter m_generatedWriter;
  mutable CimTimeWriter m_writtenWriter;
  mutable bool m_haveContext = false;
  mutable bool m_itemsLoaded = false;
  mutable bool m_hasDataSection = false;
  mutable DataItems m_items;
  mutable QByteArray m_binary;
  mutable bool m_hasBinary = false;
  mutable std::vector<ValueRef> m_payloadValues;
};

}  // namespace corvane::evtx
