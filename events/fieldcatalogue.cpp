// The field table. Captions are unique: several places find a field from a column header text.
#include "events/fieldcatalogue.h"

#include <array>

namespace corvane {
namespace {

// Answers questions about event fields from one constant table, where the row order is the
// numbering: id n is row n - 1. Lookups by id go through Info, which turns an id outside the table
// into null, so each accessor chooses its own fallback. Captions and property names are also kept
// as ready strings, built on first use and shared from then on.
struct FieldInfo {
  const char16_t* caption;
  const char16_t* wmiName;
  qint16 width;
  bool numeric;
  bool customFilter;
  bool freeText;
};

// Rows must stay in the order of the Field constants, or ids pick up another field's caption and
// flags. Two rows share the property name Data, so only the caption identifies a field.
constexpr std::array<FieldInfo, kFieldCount> kFields = {{
    {u"Category", u"Category", 1440, false, true, true},
    {u"Category Text", u"CategoryString", 1100, false, true, true},
    {u"Computer Name", u"ComputerName", 1440, false, true, true},
    {u"Data Hex", u"Data", 1440, false, true, true},
    {u"Event Code", u"EventCode", 800, true, true, true},
    {u"Event Identifier", u"EventIdentifier", 1440, true, true, true},
    {u"Insertion Strings", u"InsertionStrings", 2000, false, true, false},
    {u"Logfile", u"Logfile", 800, false, true, true},
    {u"Message", u"Message", 3000, false, false, true},
    {u"Event Number", u"RecordNumber", 1000, true, true, true},
    {u"Source Name", u"SourceName", 1440, false, true, true},
    {u"Time Generated", u"TimeGenerated", 1440, false, false, false},
    {u"Time Written", u"TimeWritten", 1440, false, false, false},
    {u"Type", u"Type", 1000, false, true, true},
    {u"User", u"User", 1000, false, true, true},
    {u"Data Text", u"Data", 2000, false, false, true},
}};

const FieldInfo* Info(FieldId id) {
  return id >= 1 && id <= kFieldCount ? &kFields[id - 1] : nullptr;
}

// The texts are made once: record texts are built and searched by these names for every row.
const std::array<QString, kFieldCount + 1>& Texts(bool captions) {
  // Entry 0 stays empty so that the array can be indexed by the id itself.
  static const auto make = [](bool caption) {
    std::array<QString, kFieldCount + 1> texts;
    for (FieldId id = 1; id <= kFieldCount; ++id) {
      const FieldInfo& info = kFields[id - 1];
      texts[id] = QString::fromUtf16(caption ? info.caption : info.wmiName);
    }
    return texts;
  };
  // Static initialisation runs once even when several threads make the first call.
  static const std::array<QString, kFieldCount + 1> kCaptions = make(true);
  static const std::array<QString, kFieldCount + 1> kWmiNames = make(false);
  return captions ? kCaptions : kWmiNames;
}

}  // namespace

// Info must approve the id before the array is indexed: 17 or -1 would lie outside it.
QString FieldCaption(FieldId id) {
  return Info(id) ? Texts(true)[id] : QString();
}

QString FieldWmiName(FieldId id) {
  return Info(id) ? Texts(false)[id] : QString();
}

qint16 FieldDefaultWidth(FieldId id) {
  const FieldInfo* info = Info(id);
  return info ? info->width : 0;
}

bool IsNumericField(FieldId id) {
  const FieldInfo* info = Info(id);
  return info && info->numeric;
}

bool IsCustomFilterField(FieldId id) {
  const FieldInfo* info = Info(id);
  return info && info->customFilter;
}

bool IsFreeTextField(FieldId id) {
  const FieldInfo* info = Info(id);
  // A null Info has to give true here, so this test cannot take the && form of the other flags.
  return !info || info->freeText;
}

FieldId FieldFromCaption(const QString& caption) {
  for (FieldId id = 1; id <= kFieldCount; ++id) {
    // The first match wins, and case counts: "type" finds nothing, "Type" gives 14.
    if (QStringView(kFields[id - 1].caption) == caption) {
      return id;
    }
  }
  return 0;
}

}  // namespace corvane
