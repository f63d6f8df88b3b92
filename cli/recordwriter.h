// The interface every output format of corvane-query writes behind: a small class per format
// (csvrecordwriter.h, jsonlrecordwriter.h, xmlrecordwriter.h) that writes one object at a time
// into a UTF-8 buffer, made by MakeRecordWriter. The writers are the program's hot path: the
// interface costs one virtual call per object; the fields of an object are written by the
// format's own code, which the compiler sees whole, never through a call per field or byte.
#pragma once

#include "cli/utf8buffer.h"
#include "events/source/eventsource.h"
#include "events/source/evtx/evtxevent.h"
#include "events/source/property.h"
#include "events/source/wql/query.h"

#include <QStringView>

#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

namespace corvane::cli {

// A new format gets a value here, a name in OutputFormatNamed and a case in MakeRecordWriter.
enum class OutputFormat { Csv, Jsonl, Xml, Ecs, Timesketch };

// csv, jsonl, xml, ecs or timesketch.
std::optional<OutputFormat> OutputFormatNamed(QStringView name);

// What the query selects, which every object is written with.
struct RecordSelection {
  std::vector<Property> properties;  // in the order they are written
  bool allProperties = false;        // "Select *"
  bool logList = false;              // objects of Win32_NTEventlogFile, not events
  // The select list's columns in its order, when it names data items (EventData.Name); empty
  // otherwise, and every column is one of `properties`.
  std::vector<wql::SelectedColumn> columns;
  QStringList dataNames;    // the data items of `columns`, in order
  QString bulkIndex;        // ECS: the index of a _bulk request's action lines, or empty
  bool localTimes = false;  // TimeGenerated and TimeWritten in this machine's zone

  bool namesData() const { return !dataNames.isEmpty(); }
};

inline bool IsTimeProperty(Property property) {
  return property == Property::TimeGenerated || property == Property::TimeWritten;
}

// What a parsed query selects.
RecordSelection SelectionOf(const wql::Query& query);

class RecordWriter {
 public:
  virtual ~RecordWriter() = default;

  // What stands once before the first object (CSV's header line), even when none follows.
  virtual void WriteHeader() {}
  virtual void Write(const EventObject& object) = 0;
};

// A writer into `out`, which it uses until it is destroyed; `selection` outlives it too.
std::unique_ptr<RecordWriter> MakeRecordWriter(OutputFormat format,
                                               const RecordSelection& selection, Utf8Buffer* out);

// The EVTX event an object is, or null: an EVTX event gives most properties straight from its
// record, without Values. The objects of a walk are nearly always of one type, which is looked
// up once.
class EvtxEventOf {
 public:
  const evtx::EvtxEvent* operator()(const EventObject& object) {
    if (const std::type_info* type = &typeid(object); type != m_type) {
      m_type = type;
      m_evtx = dynamic_cast<const evtx::EvtxEvent*>(&object) != nullptr;
    }
    return m_evtx ? static_cast<const evtx::EvtxEvent*>(&object) : nullptr;
  }

 private:
  const std::type_info* m_type = nullptr;  // of the object seen last
  bool m_evtx = false;                     // whether that type is an EVTX event
};

}  // namespace corvane::cli
