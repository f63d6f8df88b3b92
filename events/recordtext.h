// The display texts of an event's fields and its record text: fifteen "Name=value," items that
// travel with the list row and are read back by name.
#pragma once

#include "events/conversions.h"
#include "events/fieldcatalogue.h"
#include "events/source/eventsource.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

namespace corvane {

// Index is the FieldId (0 unused). The Message entry is the message with its control
// characters removed, as its list cell shows it.
using FieldTexts = std::array<QString, kFieldCount + 1>;

// The text of every field as the list shows it, read from the event's properties. An
// unreadable property gives the empty text.
FieldTexts MakeFieldTexts(const EventObject& event, const DateTimeFormats& formats);

// The record text of an event: its fields in the fixed order (the two Data items, hex first),
// each as "Name=value,". The message is never part of it.
QString BuildRecordText(const FieldTexts& texts);

// The value of a field from a record text: the text after the first occurrence of the field's
// property name (ordinal), skipping one character, up to the next ",". Data Text therefore
// gives the hex value, and a name found first inside an earlier value gives what follows it.
QString GetRecordField(QStringView recordText, FieldId id);

// The conversions the row texts are made with.
QString CategoryDisplayText(const Value& category);  // 0 -> "None"
QString DataHexText(const QByteArray& bytes);        // "00 1A FF", first 200 bytes
QString DataTextFromHex(QStringView dataHex);        // one character per byte, code page 1252
// The same two texts of the first 200 bytes, appended: AppendDataText(b) appends
// DataTextFromHex(DataHexText(b)).
void AppendDataHex(QByteArrayView bytes, QString& out);
void AppendDataText(QByteArrayView bytes, QString& out);
QString InsertionStringsText(const QStringList& texts);  // "a b c ", first 300 elements
QString UserDisplayText(const QString& user);            // "NT AUTHORITY\SYSTEM" -> "SYSTEM"
// A whole number as decimal text; a text value unchanged; nothing as the empty text.
QString DecimalText(const Value& value);
// A record number text as a 32-bit number; 0 when it is empty, not a number or out of range.
qint32 RecordNumberFromText(QStringView text);

}  // namespace corvane
