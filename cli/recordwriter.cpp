// The output formats by name, and the writer of each.
#include "cli/recordwriter.h"

#include "cli/csvrecordwriter.h"
#include "cli/ecsrecordwriter.h"
#include "cli/jsonlrecordwriter.h"
#include "cli/timesketchrecordwriter.h"
#include "cli/xmlrecordwriter.h"

namespace corvane::cli {

// Turns a format's name into a writer in two independent steps, with the query's select list
// reduced to a RecordSelection for the writer to follow. Names match exactly and in lower case, so
// "CSV" gives nullopt just as an unknown name does.
std::optional<OutputFormat> OutputFormatNamed(QStringView name) {
  if (name == u"csv") {
    return OutputFormat::Csv;
  }
  if (name == u"jsonl") {
    return OutputFormat::Jsonl;
  }
  if (name == u"xml") {
    return OutputFormat::Xml;
  }
  if (name == u"ecs") {
    return OutputFormat::Ecs;
  }
  if (name == u"timesketch") {
    return OutputFormat::Timesketch;
  }
  return std::nullopt;
}

// Fills only what the query itself says; bulkIndex and localTimes keep their defaults, for the
// caller to set.
RecordSelection SelectionOf(const wql::Query& query) {
  RecordSelection selection;
  selection.properties = query.selectedProperties();
  selection.allProperties = query.selectsAll();
  selection.logList = query.eventClass() == EventClass::NTEventlogFile;
  for (const wql::SelectedColumn& column : query.selectedColumns()) {
    if (column.isData()) {
      selection.dataNames.append(column.dataName);
    }
  }
  // Must follow the loop, since namesData() tests the dataNames it fills. One data item among
  // three columns gives one name but all three columns; with none, columns stays empty.
  if (selection.namesData()) {
    selection.columns = query.selectedColumns();
  }
  return selection;
}

std::unique_ptr<RecordWriter> MakeRecordWriter(OutputFormat format,
                                               const RecordSelection& selection, Utf8Buffer* out) {
  switch (format) {
    case OutputFormat::Csv:
      return std::make_unique<CsvRecordWriter>(selection, out);
    case OutputFormat::Jsonl:
      return std::make_unique<JsonlRecordWriter>(selection, out);
    case OutputFormat::Xml:
      return std::make_unique<XmlRecordWriter>(selection, out);
    case OutputFormat::Ecs:
      return std::make_unique<EcsRecordWriter>(selection, out);
    case OutputFormat::Timesketch:
      return std::make_unique<TimesketchRecordWriter>(selection, out);
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn of a
  // format left out.
  return nullptr;
}

}  // namespace corvane::cli
