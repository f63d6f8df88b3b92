// Field display texts, record texts and the lookup of one field in a record text.
#include "events/recordtext.h"

namespace corvane {
namespace {

// Turns the raw properties of an event into display texts, joins most of those into one record
// text, and finds a single field in such a text again. MakeFieldTexts runs the conversions and
// fills the array that BuildRecordText walks in the order of kRecordItems; GetRecordField then
// searches the result by property name. The functions share no changing state. Event data is cut
// at 200 bytes and insertion strings at 300 elements, which bounds what one event can add to a
// row.
constexpr int kMaxDataBytes = 200;
constexpr int kMaxInsertionStrings = 300;

// Windows code page 1252 for 0x80..0x9F; the five codes it leaves undefined map to the C1
// control of the same number, as the system's conversion does. Every other byte is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Takes either letter case and answers -1 for any other character, so 0 stays a real digit.
int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  return -1;
}

// The item order of a record text.
constexpr std::array<FieldId, 15> kRecordItems = {Field::Category,
                                                  Field::CategoryText,
                                                  Field::ComputerName,
                                                  Field::DataHex,
                                                  Field::DataText,
                                                  Field::EventCode,
                                                  Field::EventIdentifier,
                                                  Field::InsertionStrings,
                                                  Field::Logfile,
                                                  Field::EventNumber,
                                                  Field::SourceName,
                                                  Field::TimeGenerated,
                                                  Field::TimeWritten,
                                                  Field::Type,
                                                  Field::User};

}  // namespace

QString DecimalText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Integer:
      return QString::number(value.integer());
    case Value::Kind::Text:
      return value.text();
    default:
      return QString();
  }
}

QString CategoryDisplayText(const Value& category) {
  const QString text = DecimalText(category);
  // Compares the text, not the number, so an integer 0 and a text "0" both read as "None".
  return text == u"0" ? QStringLiteral("None") : text;
}

void AppendDataHex(QByteArrayView bytes, QString& out) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  const qsizetype count = std::min<qsizetype>(bytes.size(), kMaxDataBytes);
  for (qsizetype i = 0; i < count; ++i) {
    // The space goes before each byte but the first, so groups start at 0, 3, 6 and so on with no
    // trailing space. DataTextFromHex relies on that step of three.
    if (i > 0) {
      out += u' ';
    }
    // Made unsigned before the shift: where char is signed, a byte such as 0xFF would otherwise
    // give a negative index into kDigits.
    const quint8 byte = static_cast<quint8>(bytes[i]);
    out += QChar(kDigits[byte >> 4]);
    out += QChar(kDigits[byte & 0xF]);
  }
}

QString DataHexText(const QByteArray& bytes) {
  QString out;
  // Two digits and a space per byte, one character more than is needed, so appending does not
  // reallocate.
  out.reserve(std::min<qsizetype>(bytes.size(), kMaxDataBytes) * 3);
  AppendDataHex(bytes, out);
  return out;
}

// Reads the bytes directly, without the detour through hex. The byte limit and the code page
// mapping must match those of AppendDataHex and DataTextFromHex, or the two ways to the same text
// would differ.
void AppendDataText(QByteArrayView bytes, QString& out) {
  const qsizetype count = std::min<qsizetype>(bytes.size(), kMaxDataBytes);
  for (qsizetype i = 0; i < count; ++i) {
    const quint8 code = static_cast<quint8>(bytes[i]);
    out += QChar(code >= 0x80 && code <= 0x9F ? kCp1252High[code - 0x80] : char16_t(code));
  }
}

QString DataTextFromHex(QStringView dataHex) {
  QString out;
  // "00 1A FF" has 8 characters: 8 / 3 + 1 gives room for its 3 bytes.
  out.reserve(dataHex.size() / 3 + 1);
  for (qsizetype i = 0; i < dataHex.size(); i += 3) {
    const int high = HexDigit(dataHex[i]);
    // The last group may be cut after one character; the missing digit then counts as invalid
    // instead of being read past the end.
    const int low = i + 1 < dataHex.size() ? HexDigit(dataHex[i + 1]) : -1;
    // A group that is not two hex digits reads as the digits it has.
    int code = 0;
    // "1A" gives 26, a lone "4" gives 4, and a group whose first character is no digit gives 0, so
    // each group still yields one character.
    if (high >= 0 && low >= 0) {
      code = high * 16 + low;
    } else if (high >= 0) {
      code = high;
    }
    // Only 0x80 to 0x9F need the table: 0x80 becomes U+20AC, while 0xE9 is already U+00E9.
    out += QChar(code >= 0x80 && code <= 0x9F ? kCp1252High[code - 0x80] : char16_t(code));
  }
  return out;
}

QString InsertionStringsText(const QStringList& texts) {
  QString out;
  const qsizetype count = std::min<qsizetype>(texts.size(), kMaxInsertionStrings);
  for (qsizetype i = 0; i < count; ++i) {
    out += texts[i];
    // Each element is followed by a space, the last one too, so a non-empty list ends in a space.
    out += u' ';
  }
  return out;
}

QString UserDisplayText(const QString& user) {
  static constexpr QStringView kPrefix = u"NT AUTHORITY\\";
  // The prefix is matched with its letter case. Another domain, or a name without one, is returned
  // whole.
  if (user.size() > 10 && user.startsWith(kPrefix)) {
    return user.mid(kPrefix.size());
  }
  return user;
}

qint32 RecordNumberFromText(QStringView text) {
  bool ok = false;
  // Parsed as 64 bits so that the range can be tested before narrowing: 4294967295 gives 0 here,
  // where a plain cast would turn it into -1.
  const qint64 number = text.trimmed().toLongLong(&ok);
  if (!ok || number < std::numeric_limits<qint32>::min() ||
      number > std::numeric_limits<qint32>::max()) {
    return 0;
  }
  return static_cast<qint32>(number);
}

FieldTexts MakeFieldTexts(const EventObject& event, const DateTimeFormats& formats) {
  FieldTexts t;
  t[Field::Category] = CategoryDisplayText(event.Get(Property::Category));
  t[Field::CategoryText] = event.Get(Property::CategoryString).text();
  t[Field::ComputerName] = event.Get(Property::ComputerName).text();
  t[Field::DataHex] = DataHexText(event.Get(Property::Data).bytes());
  // Made from the hex text, so that entry must be filled first; the 200-byte limit carries over
  // from it.
  t[Field::DataText] = DataTextFromHex(t[Field::DataHex]);
  t[Field::EventCode] = DecimalText(event.Get(Property::EventCode));
  t[Field::EventIdentifier] = DecimalText(event.Get(Property::EventIdentifier));
  t[Field::InsertionStrings] =
      InsertionStringsText(event.Get(Property::InsertionStrings).textArray());
  t[Field::Logfile] = event.Get(Property::Logfile).text();
  t[Field::Message] = StripControlChars(event.Get(Property::Message).text());
  t[Field::EventNumber] = DecimalText(event.Get(Property::RecordNumber));
  t[Field::SourceName] = event.Get(Property::SourceName).text();
  t[Field::TimeGenerated] = FormatWmiDateTime(event.Get(Property::TimeGenerated).text(), formats);
  t[Field::TimeWritten] = FormatWmiDateTime(event.Get(Property::TimeWritten).text(), formats);
  t[Field::Type] = CapitalizeFirst(event.Get(Property::Type).text());
  t[Field::User] = UserDisplayText(event.Get(Property::User).text());
  return t;
}

QString BuildRecordText(const FieldTexts& texts) {
  qsizetype length = 0;
  for (FieldId id : kRecordItems) {
    // The 20 is an allowance for the name, "=" and ","; it only sizes the reservation, and a
    // longer name would still fit because the text grows.
    length += texts[id].size() + 20;
  }
  QString out;
  out.reserve(length);
  // Values are written as they are, with no escaping, so a comma inside a value looks like the end
  // of the item to GetRecordField.
  for (FieldId id : kRecordItems) {
    out += FieldWmiName(id);
    out += u'=';
    out += texts[id];
    out += u',';
  }
  return out;
}

QString GetRecordField(QStringView recordText, FieldId id) {
  const QString name = FieldWmiName(id);
  // An empty name would be found at position 0 of any text, so it is turned away before the
  // search.
  if (name.isEmpty()) {
    return QString();
  }
  const qsizetype at = recordText.indexOf(name);
  if (at < 0) {
    return QString();
  }
  // The extra 1 steps over the "=". For "Type=Error," with the name at 0, start is 5 and the comma
  // is at 10, which gives "Error".
  const qsizetype start = at + name.size() + 1;
  // When the text ends right after the name, start lies one past the size; when it ends after the
  // "=", start equals the size and the value is empty.
  if (start > recordText.size()) {
    return QString();
  }
  const qsizetype comma = recordText.indexOf(u',', start);
  // With no comma left, the length -1 takes everything to the end of the text.
  return recordText.mid(start, comma < 0 ? -1 : comma - start).toString();
}

}  // namespace corvane
