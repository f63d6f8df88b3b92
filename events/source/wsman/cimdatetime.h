// CIM date-times as WS-Management carries them (xs:dateTime in a cim:Datetime element) turned
// into the 25-character text WMI gives: "20240105101112.123456-480".
#pragma once

#include <QString>
#include <QStringView>

namespace corvane::wsman {

// "2024-01-05T10:11:12.123456-08:00" -> "20240105101112.123456-480". The fraction is cut or
// padded to six digits, "Z" is "+000", and a time without a zone is taken as UTC. Writes into
// `out` (its buffer is reused) and returns false, leaving `out` unspecified, when `text` is
// not an xs:dateTime with a four-digit year.
bool WmiDateTime(QStringView text, QString& out);

}  // namespace corvane::wsman
