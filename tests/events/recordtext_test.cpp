// The field texts of an event, its record text, and reading fields back from a record text.
#include "events/recordtext.h"

#include "events/source/memorysource.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The locale is fixed to US English so that the expected times do not change with the settings of
// the machine. The static is built on the first call, and later calls share it.
const DateTimeFormats& EnUs() {
  static const DateTimeFormats formats =
      DateTimeFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  return formats;
}

// Sets the fifteen properties that the texts are made from. The message holds a line break and the
// data is the two bytes 41 42, so that both conversions show up in the results.
MemoryEvent ExampleEvent() {
  MemoryEvent e;
  e.Set(Property::Category, qint64(0))
      .Set(Property::CategoryString, QString())
      .Set(Property::ComputerName, QStringLiteral("PC1"))
      .Set(Property::Data, QByteArray("AB"))
      .Set(Property::EventCode, qint64(1000))
      .Set(Property::EventIdentifier, qint64(1000))
      .Set(Property::InsertionStrings,
           QStringList{QStringLiteral("svc"), QStringLiteral("started")})
      .Set(Property::Logfile, QStringLiteral("Application"))
      .Set(Property::Message, QStringLiteral("The service\r\nstarted."))
      .Set(Property::RecordNumber, qint64(4711))
      .Set(Property::SourceName, QStringLiteral("MyService"))
      .Set(Property::TimeGenerated, QStringLiteral("20240105093015.000000-000"))
      .Set(Property::TimeWritten, QStringLiteral("20240105093015.000000-000"))
      .Set(Property::Type, QStringLiteral("information"))
      .Set(Property::User, QStringLiteral("NT AUTHORITY\\SYSTEM"));
  return e;
}

// The message has no item here. "Data" appears twice, first as hexadecimal and then as text, and
// each item ends with a comma, the last one included.
const QString kExampleRecordText = QStringLiteral(
    "Category=None,CategoryString=,ComputerName=PC1,Data=41 42,Data=AB,EventCode=1000,"
    "EventIdentifier=1000,InsertionStrings=svc started ,Logfile=Application,RecordNumber=4711,"
    "SourceName=MyService,TimeGenerated=1/5/2024 9:30:15 AM,TimeWritten=1/5/2024 9:30:15 AM,"
    "Type=Information,User=SYSTEM,");

// The line break of the message is removed with nothing put in its place, which is why "service"
// and "started" run together.
TEST(RecordText, WorkedExample) {
  const FieldTexts texts = MakeFieldTexts(ExampleEvent(), EnUs());
  EXPECT_EQ(BuildRecordText(texts), kExampleRecordText);
  EXPECT_EQ(texts[Field::Message], QStringLiteral("The servicestarted."));
}

TEST(RecordText, GetRecordFieldOnTheExample) {
  // Message gives an empty text because the record text does not carry it. The ids 0 and 17 name
  // no field and give an empty text as well.
  const struct {
    FieldId id;
    QString value;
  } cases[] = {
      {Field::EventCode, QStringLiteral("1000")},
      {Field::DataText, QStringLiteral("41 42")},  // the first "Data" item is the hex one
      {Field::Message, QString()},
      {Field::InsertionStrings, QStringLiteral("svc started ")},
      {Field::User, QStringLiteral("SYSTEM")},
      {Field::Category, QStringLiteral("None")},
      {Field::TimeWritten, QStringLiteral("1/5/2024 9:30:15 AM")},
      {0, QString()},
      {17, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(GetRecordField(kExampleRecordText, c.id), c.value);
    EXPECT_EQ(GetRecordField(QString(), c.id), QString());
  }
}

TEST(RecordText, GetRecordFieldReadsUnescapedValuesAsTheyFall) {
  MemoryEvent e = ExampleEvent();
  // A comma cuts the value; "User" inside an earlier value is found first.
  e.Set(Property::CategoryString, QStringLiteral("Logon, Logoff"));
  e.Set(Property::InsertionStrings, QStringList{QStringLiteral("User=bob"), QStringLiteral("x")});
  const QString text = BuildRecordText(MakeFieldTexts(e, EnUs()));
  // The value ends at the first comma, so "Logon, Logoff" comes back as "Logon".
  EXPECT_EQ(GetRecordField(text, Field::CategoryText), QStringLiteral("Logon"));
  // The text holds "InsertionStrings=User=bob x ," ahead of the real User item. The search stops
  // at that earlier "User=" and reads up to the comma, keeping the space that follows the last
  // string.
  EXPECT_EQ(GetRecordField(text, Field::User), QStringLiteral("bob x "));
  EXPECT_EQ(GetRecordField(text, Field::SourceName), QStringLiteral("MyService"));
  // A name at the very end of a text, with nothing after it.
  EXPECT_EQ(GetRecordField(u"xx,Type", Field::Type), QString());
  EXPECT_EQ(GetRecordField(u"Type=Error", Field::Type), QStringLiteral("Error"));
}

TEST(RecordText, FieldConversions) {
  // A category of 0 reads "None", while a null value stays empty, so a missing category can be
  // told from category zero.
  EXPECT_EQ(CategoryDisplayText(qint64(0)), QStringLiteral("None"));
  EXPECT_EQ(CategoryDisplayText(qint64(3)), QStringLiteral("3"));
  EXPECT_EQ(CategoryDisplayText(Value()), QString());

  EXPECT_EQ(DataHexText(QByteArray::fromHex("001aff")), QStringLiteral("00 1A FF"));
  EXPECT_EQ(DataHexText(QByteArray()), QString());
  EXPECT_EQ(DataTextFromHex(u"41"), QStringLiteral("A"));
  // Each byte is one character of code page 1252, control and zero characters included.
  EXPECT_EQ(DataTextFromHex(u"00 0D 80 E9 81"), QString::fromUtf16(u"\0\r\u20AC\u00E9\u0081", 5));

  // The data is longer than the 200 bytes that get shown. Byte 199 differs from the rest, so the
  // end of the text proves where the cut falls.
  QByteArray many(250, '\x41');
  many[199] = '\x42';
  const QString hex = DataHexText(many);
  // 200 bytes take 400 digits and 199 spaces between them, 599 characters.
  EXPECT_EQ(hex.size(), 599);
  EXPECT_TRUE(hex.endsWith(u"41 42"));
  EXPECT_EQ(DataTextFromHex(hex).size(), 200);

  EXPECT_EQ(InsertionStringsText({QStringLiteral("abc")}), QStringLiteral("abc "));
  EXPECT_EQ(InsertionStringsText({QStringLiteral("a"), QString(), QStringLiteral("c")}),
            QStringLiteral("a  c "));
  EXPECT_EQ(InsertionStringsText({}), QString());
  // Each string adds itself and a space, so 400 of them would make 800 characters; the text is cut
  // at 600.
  QStringList four(400, QStringLiteral("x"));
  EXPECT_EQ(InsertionStringsText(four).size(), 600);

  // Just the exact prefix "NT AUTHORITY\" is removed. Another domain, or the same prefix in lower
  // case, stays in the text.
  const std::pair<const char*, const char*> users[] = {
      {"NT AUTHORITY\\NETWORK SERVICE", "NETWORK SERVICE"},
      {"DOMAIN\\alice", "DOMAIN\\alice"},
      {"NT AUTHORITY\\", ""},
      {"nt authority\\SYSTEM", "nt authority\\SYSTEM"},
      {"", ""},
  };
  for (const auto& [user, shown] : users) {
    EXPECT_EQ(UserDisplayText(QString::fromLatin1(user)), QString::fromLatin1(shown)) << user;
  }

  EXPECT_EQ(RecordNumberFromText(u"4711"), 4711);
  // Spaces around the number are accepted, but other trailing characters make the result 0. So
  // does 3000000000, which exceeds the 2147483647 that a signed 32-bit number can hold.
  EXPECT_EQ(RecordNumberFromText(u" 17 "), 17);
  EXPECT_EQ(RecordNumberFromText(u""), 0);
  EXPECT_EQ(RecordNumberFromText(u"12a"), 0);
  EXPECT_EQ(RecordNumberFromText(u"3000000000"), 0);
}

TEST(RecordText, MissingPropertiesGiveEmptyTexts) {
  const FieldTexts texts = MakeFieldTexts(MemoryEvent(), EnUs());
  // Field ids start at 1, and the last valid one is kFieldCount itself.
  for (FieldId id = 1; id <= kFieldCount; ++id) {
    EXPECT_TRUE(texts[id].isEmpty()) << id;
  }
  // An event without properties still gives the names with their equals signs and commas, so a
  // reader of the text finds each item, with nothing in it.
  EXPECT_EQ(BuildRecordText(texts),
            QStringLiteral("Category=,CategoryString=,ComputerName=,Data=,Data=,EventCode=,"
                           "EventIdentifier=,InsertionStrings=,Logfile=,RecordNumber=,"
                           "SourceName=,TimeGenerated=,TimeWritten=,Type=,User=,"));
}

}  // namespace
}  // namespace corvane
