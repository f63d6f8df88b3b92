// Texts and numbers of EVTX substitution values, as Windows renders them in an event's XML.
#pragma once

#include "events/source/evtx/binxml.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane::evtx {

// The value as text ("0x3e7", "S-1-5-18", "2013-10-23T16:22:39.9735000Z"). Arrays give their
// items joined by ", "; Binary XML values give an empty text (the caller resolves them).
QString ValueText(const ValueRef& value);
void AppendValueText(QString* out, const ValueRef& value);

// The text of a single value when it is ASCII that no XML or JSON escape touches (numbers,
// GUIDs, times, SIDs), written into `out`, which has room for kMaxAsciiText bytes: its length,
// or -1 for a value whose text is of another kind (texts, reals, binary, arrays, null), which
// ValueText gives. Lets a writer of bytes skip the UTF-16 text.
inline constexpr int kMaxAsciiText = 3072;
int AsciiValueText(const ValueRef& value, char* out);

// The items of an array value as texts; a single value gives one item.
QStringList ValueItems(const ValueRef& value);
// The items of an array value as values of their own type, appended to `items`; a single value
// gives itself.
void SplitItems(const ValueRef& value, std::vector<ValueRef>* items);
// Writes the text of a single value at `out`, which has room for AsciiItemRoom(item) bytes, when
// it is made as ASCII that no XML, JSON or CSV rule touches: AsciiValueText's, and the
// hexadecimal of binary data, handles and values too short for their type. Its length, or -1
// (nothing written) for texts, reals, nulls, nested Binary XML and arrays.
int AsciiItemText(const ValueRef& item, char* out);
inline size_t AsciiItemRoom(const ValueRef& item) {
  return std::max(size_t(kMaxAsciiText), 2 * size_t(item.size));
}

// Writes the decimal digits of value at `out`, which has room for 20 (21 with a sign); returns
// their end.
char* WriteDecimal(char* out, quint64 value);
char* WriteSignedDecimal(char* out, qint64 value);

// The value as an unsigned number: integers, hex integers, booleans, and decimal or "0x" texts.
std::optional<quint64> ValueNumber(const ValueRef& value);

// FILETIME (100 ns since 1601) as "2013-10-23T16:22:39.9735000Z".
QString FileTimeText(quint64 fileTime);
// FILETIME as the 25-character CIM date-time in UTC: "20131023162239.973500+000".
QString FileTimeCim(quint64 fileTime);

// Writes FileTimeCim texts over a reused text. Events close in time share their second, so
// the date and time of day are worked out again only when the second changes.
class CimTimeWriter {
 public:
  static constexpr int kCimLength = 25;
  void Write(quint64 fileTime, QString* out);
  // The same text as kCimLength bytes.
  void WriteAscii(quint64 fileTime, char* out);
  // The text's first fourteen digits as one number, without the text; nullopt for a year
  // beyond four digits.
  std::optional<quint64> Digits(quint64 fileTime);

 private:
  void SetSecond(quint64 fileTime);

  quint64 m_second = ~quint64(0);
  char m_prefix[14] = {};  // yyyymmddHHMMSS of m_second
  quint64 m_digits = 0;    // the same as a number, 0 past year 9999
};

// A SID's text ("S-1-5-18"); an incomplete SID gives the sub-authorities that are there.
QString SidText(const uchar* data, quint32 size);
// "NT AUTHORITY\SYSTEM" for a well-known SID text, else the text itself.
QString AccountForSid(const QString& sid);

// Uppercase hexadecimal digits of bytes, without separators.
QString HexText(const uchar* data, quint32 size);

}  // namespace corvane::evtx
