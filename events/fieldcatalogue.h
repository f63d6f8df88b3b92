// The sixteen event fields: caption, property name, default width and the three flags.
#pragma once

#include <QString>

namespace corvane {

// 1 to 16; any other number names no field.
using FieldId = qint16;

inline constexpr FieldId kFieldCount = 16;

namespace Field {
inline constexpr FieldId Category = 1;
inline constexpr FieldId CategoryText = 2;
inline constexpr FieldId ComputerName = 3;
inline constexpr FieldId DataHex = 4;
inline constexpr FieldId EventCode = 5;
inline constexpr FieldId EventIdentifier = 6;
inline constexpr FieldId InsertionStrings = 7;
inline constexpr FieldId Logfile = 8;
inline constexpr FieldId Message = 9;
inline constexpr FieldId EventNumber = 10;
inline constexpr FieldId SourceName = 11;
inline constexpr FieldId TimeGenerated = 12;
inline constexpr FieldId TimeWritten = 13;
inline constexpr FieldId Type = 14;
inline constexpr FieldId User = 15;
inline constexpr FieldId DataText = 16;
}  // namespace Field

// Outside 1..16: empty text, empty text, 0, false, false, true.
QString FieldCaption(FieldId id);
QString FieldWmiName(FieldId id);
qint16 FieldDefaultWidth(FieldId id);  // twips
bool IsNumericField(FieldId id);
bool IsCustomFilterField(FieldId id);
bool IsFreeTextField(FieldId id);

// The field whose caption equals the text exactly, or 0.
FieldId FieldFromCaption(const QString& caption);

}  // namespace corvane
