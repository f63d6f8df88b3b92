// The WS-Management messages: the envelopes sent, and responses read into objects, faults and
// errors, from small fixture envelopes.
#include "events/source/wsman/cimdatetime.h"
#include "events/source/wsman/describe.h"
#include "events/source/wsman/envelope.h"
#include "events/source/wsman/responsereader.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

namespace corvane::wsman {
namespace {

// An envelope as "Local/Local/..." paths to their texts and "path@attr" to attribute values.
std::map<QString, QString> Flatten(const QByteArray& xml) {
  std::map<QString, QString> out;
  QXmlStreamReader reader(xml);
  QStringList path;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      // name() is the local name without its prefix, so the paths hold whichever prefixes the
      // envelope uses. Siblings of the same name share one path, and their texts run together.
      path.append(reader.name().toString());
      const QString key = path.join(u'/');
      // Makes an entry even for an element without text. The check for OptimizeEnumeration relies
      // on this, as it only asks whether the path is there.
      out[key];
      for (const QXmlStreamAttribute& attribute : reader.attributes()) {
        out[key + u'@' + attribute.name().toString()] = attribute.value().toString();
      }
    } else if (reader.isCharacters()) {
      // Appends because the reader may hand over one text in several pieces, for instance around a
      // CDATA section.
      out[path.join(u'/')] += reader.text().toString();
    } else if (reader.isEndElement()) {
      path.removeLast();
    }
  }
  // A parse error also ends the loop above, since atEnd() is then true. The map returned holds
  // what was read up to that point, and the test is marked as failed.
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n"
                                  << xml.toStdString();
  return out;
}

RequestHeader Header() {
  RequestHeader header;
  header.to = QStringLiteral("https://win1.example.org:5986/wsman");
  header.resourceUri = ResourceUriFor(u"root\\cimv2");
  header.messageId = QStringLiteral("uuid:11111111-2222-3333-4444-555555555555");
  header.maxEnvelopeSize = 153600;
  header.operationTimeoutMs = 20500;
  return header;
}

// Compares the query after parsing the envelope again, so any escaping that reads back to the same
// text is accepted. The carriage return is the delicate part: an XML parser turns a raw CR LF into
// LF, so the CR has to be written as a character reference to survive.
TEST(WsmanEnvelope, EnumerateCarriesTheQueryVerbatimWithTheHeaderOfTheEnumeration) {
  // Quotes, markup characters, a CR, a backslash escape and text beyond ASCII all arrive as typed.
  const QString query = QStringLiteral(
      "Select * from Win32_NTLogEvent Where (Logfile='System') and (Message LIKE '%<a & "
      "b>\"x\"\\'%' OR SourceName='Dienst\u00e4\U0001F600')\r\nand EventCode=7036");
  const Result<QByteArray> envelope = EnumerateEnvelope(Header(), query, 250);
  ASSERT_TRUE(envelope.ok());
  // Not const, because operator[] is used for the look-ups. A path that is absent gives an empty
  // text, which then fails the comparison instead of crashing.
  std::map<QString, QString> f = Flatten(envelope.value());
  EXPECT_EQ(f["Envelope/Body/Enumerate/Filter"], query);
  EXPECT_EQ(f["Envelope/Body/Enumerate/Filter@Dialect"],
            "http://schemas.microsoft.com/wbem/wsman/1/WQL");
  EXPECT_EQ(f["Envelope/Body/Enumerate/MaxElements"], "250");
  EXPECT_TRUE(f.contains("Envelope/Body/Enumerate/OptimizeEnumeration"));
  EXPECT_EQ(f["Envelope/Header/Action"],
            "http://schemas.xmlsoap.org/ws/2004/09/enumeration/Enumerate");
  EXPECT_EQ(f["Envelope/Header/ResourceURI"],
            "http://schemas.microsoft.com/wbem/wsman/1/wmi/root/cimv2/*");
  EXPECT_EQ(f["Envelope/Header/ResourceURI@mustUnderstand"], "true");
  EXPECT_EQ(f["Envelope/Header/To"], "https://win1.example.org:5986/wsman");
  EXPECT_EQ(f["Envelope/Header/MaxEnvelopeSize"], "153600");
  EXPECT_EQ(f["Envelope/Header/OperationTimeout"], "PT20.500S");
  EXPECT_EQ(f["Envelope/Header/MessageID"], "uuid:11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(f["Envelope/Header/ReplyTo/Address"],
            "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous");
}

// The context is the service's own text and must return to it unchanged, so the one used here
// holds markup characters that have to be escaped. Unlike EnumerateEnvelope, these two builders
// return the bytes directly and not a Result.
TEST(WsmanEnvelope, PullAndReleaseNameTheirContextAndAction) {
  const QString context = QStringLiteral("uuid:AB&<>\"CD");
  std::map<QString, QString> pull = Flatten(PullEnvelope(Header(), context, 32));
  EXPECT_EQ(pull["Envelope/Body/Pull/EnumerationContext"], context);
  EXPECT_EQ(pull["Envelope/Body/Pull/MaxElements"], "32");
  EXPECT_EQ(pull["Envelope/Header/Action"],
            "http://schemas.xmlsoap.org/ws/2004/09/enumeration/Pull");
  std::map<QString, QString> release = Flatten(ReleaseEnvelope(Header(), context));
  EXPECT_EQ(release["Envelope/Body/Release/EnumerationContext"], context);
  EXPECT_EQ(release["Envelope/Header/Action"],
            "http://schemas.xmlsoap.org/ws/2004/09/enumeration/Release");
}

TEST(WsmanEnvelope, TextsXmlCannotCarryAreRefusedWithTheirPlace) {
  // One query holds a control character and the other a lone high surrogate; XML 1.0 allows
  // neither, not even as a character reference.
  for (const QString& query :
       {QStringLiteral("Select * from Win32_NTLogEvent Where Message='\x01'"),
        QStringLiteral("Select * from Win32_NTLogEvent Where Message='") + QChar(0xD800) + u'\''}) {
    const Result<QByteArray> envelope = EnumerateEnvelope(Header(), query, 10);
    ASSERT_FALSE(envelope.ok());
    EXPECT_EQ(envelope.error().code, ErrorCode::InvalidQuery);
    // Each query ends in the bad character and a closing quote, so the bad character is the last
    // but one. In the first query that is index 46 of 48 characters, counted from zero.
    EXPECT_EQ(envelope.error().position, query.size() - 2);
  }
  EXPECT_NE(NewMessageId(), NewMessageId());
  EXPECT_TRUE(NewMessageId().startsWith(u"uuid:"));
}

TEST(WsmanDateTime, XmlDateTimesBecomeWmiTexts) {
  struct Case {
    const char16_t* in;
    const char16_t* out;  // nullptr: refused
  };
  // The fraction is padded or cut to six digits and not rounded: .1 becomes .100000 and .12345678
  // becomes .123456. The offset becomes signed minutes, so -08:00 gives -480 and +05:30 gives
  // +330. Without a zone the result is +000, while -00:00 keeps its minus sign. White space around
  // the text is dropped, but a missing "T", missing seconds, an empty fraction or an offset
  // without its colon is refused.
  const Case cases[] = {
      {u"2024-01-05T10:11:12.123456Z", u"20240105101112.123456+000"},
      {u"2024-01-05T10:11:12-08:00", u"20240105101112.000000-480"},
      {u"2024-01-05T10:11:12.1+05:30", u"20240105101112.100000+330"},
      {u"2024-01-05T10:11:12.12345678Z", u"20240105101112.123456+000"},
      {u"1999-12-31T23:59:59", u"19991231235959.000000+000"},
      {u" 2024-01-05T10:11:12-00:00\n", u"20240105101112.000000-000"},
      {u"2024-01-05 10:11:12Z", nullptr},
      {u"2024-01-05T10:11Z", nullptr},
      {u"2024-01-05T10:11:12.Z", nullptr},
      {u"2024-01-05T10:11:12+0800", nullptr},
      {u"2024-01-05T10:11:12+08:00x", nullptr},
      {u"24-01-05T10:11:12Z", nullptr},
      {u"", nullptr},
  };
  for (const Case& c : cases) {
    // Starts with text in the buffer, so the comparison below also shows that the function
    // replaces what was there and does not append to it.
    QString out = QStringLiteral("reused buffer");
    const bool ok = WmiDateTime(QStringView(c.in), out);
    EXPECT_EQ(ok, c.out != nullptr) << QString::fromUtf16(c.in).toStdString();
    if (ok && c.out) {
      EXPECT_EQ(out, QString::fromUtf16(c.out));
    }
  }
}

// What a reader made of a response given in pieces of `chunk` bytes (the first of `first`
// bytes, when given): the items, then how it ended.
QStringList ReadAll(const QByteArray& response, EventClass queryClass, qsizetype chunk,
                    qsizetype first = 0) {
  ResponseReader reader(queryClass, QStringLiteral("win1"));
  QStringList out;
  qsizetype fed = 0;
  for (;;) {
    // The reader drives the loop: data is handed over only when it asks, so items are collected as
    // soon as they can be read from the pieces given so far. Done and Failed are the only ways
    // out.
    const ResponseReader::Step step = reader.Next();
    if (step == ResponseReader::Step::Item) {
      out.append(testing::DescribeObject(reader.item()));
    } else if (step == ResponseReader::Step::NeedData) {
      // The end is announced only when the reader asks for more after the last byte. This is how a
      // cut-off response becomes a failure rather than a wait without end.
      if (fed >= response.size()) {
        reader.EndOfData();
      } else {
        // Only the very first piece can have its own size. With `first` 10 and `chunk` the size of
        // a 400-byte response, the pieces are 10 and 390 bytes.
        const qsizetype piece = fed == 0 && first > 0 ? first : chunk;
        reader.AddData(
            QByteArrayView(response).sliced(fed, std::min(piece, response.size() - fed)));
        // May step past the end, as the piece handed over was shortened to what was left. The
        // check above therefore uses >= and not ==.
        fed += piece;
      }
    } else if (step == ResponseReader::Step::Done) {
      out.append(QStringLiteral("done context=%1 end=%2")
                     .arg(reader.context())
                     .arg(reader.endOfSequence()));
      return out;
    } else {
      const Error& error = reader.error();
      // The code goes in as its number, which is why the expected texts begin with "failed 0",
      // "failed 4" or "failed 6".
      out.append(QStringLiteral("failed %1: %2").arg(int(error.code)).arg(error.message));
      return out;
    }
  }
}

// Wraps a body in a SOAP envelope that declares the prefixes s, a, n and w, which the fixtures use
// without declaring them. The action is only the last part of the URI. The body goes in unescaped,
// which lets a case plant malformed XML, and both arguments end at their first NUL, so a case that
// needs NUL bytes has to put them in afterwards.
QByteArray Envelope(const char* action, const char* body) {
  return QByteArray(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
             "<s:Envelope xml:lang=\"en-US\" xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
             "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
             "xmlns:n=\"http://schemas.xmlsoap.org/ws/2004/09/enumeration\" "
             "xmlns:w=\"http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd\">"
             "<s:Header><a:Action>http://schemas.xmlsoap.org/ws/2004/09/enumeration/") +
         action + "</a:Action><a:MessageID>uuid:1</a:MessageID></s:Header><s:Body>" + body +
         "</s:Body></s:Envelope>";
}

// Declares p, cim and xsi on the item itself. Properties given to Event can use those prefixes,
// while a fixture that writes its items by hand has to bring its own declarations.
constexpr char kEventOpen[] =
    "<p:Win32_NTLogEvent xmlns:p=\"http://schemas.microsoft.com/wbem/wsman/1/wmi/root/cimv2/"
    "Win32_NTLogEvent\" xmlns:cim=\"http://schemas.dmtf.org/wbem/wscim/1/common\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"p:Win32_NTLogEvent_Type\">";

QByteArray Event(const char* properties) {
  return QByteArray(kEventOpen) + properties + "</p:Win32_NTLogEvent>";
}

// Arrays are written as repeated elements: three Data bytes and three InsertionStrings, the middle
// one empty. Message and User are nil, whereas CategoryString is present but empty, and the two
// must stay apart. The record number is the largest that 32 unsigned bits hold, so reading it as a
// signed 32-bit number would show.
constexpr char kFullEvent[] =
    "<p:Category>3</p:Category><p:CategoryString></p:CategoryString>"
    "<p:ComputerName>WIN1</p:ComputerName>"
    "<p:Data>10</p:Data><p:Data>0</p:Data><p:Data>255</p:Data>"
    "<p:EventCode>7036</p:EventCode><p:EventIdentifier>1073748860</p:EventIdentifier>"
    "<p:EventType>3</p:EventType>"
    "<p:InsertionStrings>Print &amp; Spool</p:InsertionStrings>"
    "<p:InsertionStrings></p:InsertionStrings><p:InsertionStrings>running</p:InsertionStrings>"
    "<p:Logfile>System</p:Logfile><p:Message xsi:nil=\"true\"/>"
    "<p:RecordNumber>4294967295</p:RecordNumber>"
    "<p:SourceName>Service Control Manager</p:SourceName>"
    "<p:TimeGenerated><cim:Datetime>2024-01-05T10:11:12.5-08:00</cim:Datetime></p:TimeGenerated>"
    "<p:TimeWritten><cim:Datetime>2024-01-05T18:11:13Z</cim:Datetime></p:TimeWritten>"
    "<p:Type>Information</p:Type><p:User xsi:nil=\"true\"/>";

// The nil Message and User are missing here, while the empty CategoryString appears as ''. Data
// 10, 0, 255 is shown as 0x0a00ff. The time 10:11:12.5-08:00 keeps its local clock time and gets
// the offset in minutes, -480. EventType is sent in the fixture but is not part of this
// description.
constexpr char16_t kFullEventText[] =
    u"Win32_NTLogEvent Category=3 CategoryString='' ComputerName='WIN1' Data=0x0a00ff "
    u"EventCode=7036 EventIdentifier=1073748860 InsertionStrings=[Print & Spool||running] "
    u"Logfile='System' RecordNumber=4294967295 SourceName='Service Control Manager' "
    u"TimeGenerated='20240105101112.500000-480' TimeWritten='20240105181113.000000+000' "
    u"Type='Information'";

// One response and what ReadAll must make of it. `queryClass` is the class of the query being
// answered; it names the items that come as an XmlFragment, which carry no class of their own.
struct ResponseCase {
  const char* name;
  QByteArray response;
  EventClass queryClass;
  // One entry for each item and then one for the ending. Each is only the start of the line
  // expected, so an entry can stop before an error's position or before the parser's own words.
  QStringList expected;
};

// Builds the table anew on each call, and both table-driven tests run over it, so a row added here
// is also read in single bytes, by the full parser and cut at each place. Keep the responses
// small, since the cutting test reads each of them about twice as many times as it has bytes.
std::vector<ResponseCase> ResponseCases() {
  const QString full = QString::fromUtf16(kFullEventText);
  // Some rows hold rules that are easy to miss. An element's own name wins over the query's class,
  // as the Win32_NTEventlogFile row shows. Items and EndOfSequence are taken with the prefix n or
  // w. References are resolved once: &amp;#31; becomes the text &#31; and not a control character,
  // and inside CDATA &#x1; stays as written. Raw line ends become a single \n, whether sent as CR
  // LF or as CR alone. In the access-denied row, runs of white space in the fault's message shrink
  // to one space.
  return {
      {"enumerate response with the first batch",
       Envelope("EnumerateResponse",
                (QByteArray("<n:EnumerateResponse><n:EnumerationContext>uuid:C1"
                            "</n:EnumerationContext><w:Items>") +
                 Event(kFullEvent) + "</w:Items></n:EnumerateResponse>")
                    .constData()),
       EventClass::NTLogEvent,
       {full, "done context=uuid:C1 end=0"}},
      {"pull response: a one-element array, text kept as sent, the end of the sequence",
       Envelope("PullResponse",
                (QByteArray("<n:PullResponse><n:EnumerationContext>uuid:C2</n:EnumerationContext>"
                            "<n:Items>") +
                 Event("<p:InsertionStrings>only</p:InsertionStrings><p:Message>  two\r\n"
                       "lines &lt;x&gt; &#x1F600;</p:Message><p:EventCode> 12 </p:EventCode>") +
                 Event("<p:TimeGenerated>20240105101112.000000+060</p:TimeGenerated>"
                       "<p:Data xsi:nil=\"true\"/><p:InsertionStrings xsi:nil=\"true\"/>") +
                 "</n:Items><n:EndOfSequence/></n:PullResponse>")
                    .constData()),
       EventClass::NTLogEvent,
       {"Win32_NTLogEvent EventCode=12 InsertionStrings=[only] Message='  two\n"
        "lines <x> \U0001F600'",
        "Win32_NTLogEvent TimeGenerated='20240105101112.000000+060'",
        "done context=uuid:C2 end=1"}},
      {"a query naming its properties gives XmlFragment items of the query's class",
       Envelope("EnumerateResponse",
                "<n:EnumerateResponse><n:EnumerationContext/><w:Items><w:XmlFragment>"
                "<EventCode>4625</EventCode><Logfile>Security</Logfile></w:XmlFragment>"
                "</w:Items><w:EndOfSequence/></n:EnumerateResponse>"),
       EventClass::NTLogEvent,
       {"Win32_NTLogEvent EventCode=4625 Logfile='Security'", "done context= end=1"}},
      {"logs of the computer",
       Envelope("EnumerateResponse",
                "<n:EnumerateResponse><n:EnumerationContext>c</n:EnumerationContext><w:Items>"
                "<p:Win32_NTEventlogFile xmlns:p=\"urn:x\"><p:LogfileName>Application"
                "</p:LogfileName><p:FileSize>1052672</p:FileSize><p:NumberOfRecords>12"
                "</p:NumberOfRecords></p:Win32_NTEventlogFile></w:Items><w:EndOfSequence/>"
                "</n:EnumerateResponse>"),
       EventClass::NTLogEvent,
       {"Win32_NTEventlogFile LogfileName='Application' FileSize=1052672 NumberOfRecords=12",
        "done context=c end=1"}},
      {"characters XML cannot hold, written as references or as themselves, keep their place",
       Envelope("PullResponse",
                (QByteArray("<n:PullResponse><n:Items>") +
                 Event("<p:InsertionStrings>a&#x3;b</p:InsertionStrings><p:InsertionStrings>"
                       "&#1;&#xFFFE;\xEE\x80\x80&#xe100;&#0010;</p:InsertionStrings>"
                       "<p:Message>x\x07y&amp;#31;</p:Message>") +
                 "</n:Items><n:EndOfSequence/></n:PullResponse>")
                    .constData()),
       EventClass::NTLogEvent,
       {"Win32_NTLogEvent InsertionStrings=[a\x03"
        "b|\x01\uFFFE\uE000\uE100\n] Message='x\x07y&#31;'",
        "done context= end=1"}},
      {"a repeated text is the same value, whatever item before it had one like it",
       Envelope("PullResponse",
                (QByteArray("<n:PullResponse><n:Items>") +
                 Event("<p:ComputerName>A</p:ComputerName><p:Logfile>System</p:Logfile>") +
                 Event("<p:ComputerName>A</p:ComputerName>") +
                 Event("<p:ComputerName>A<![CDATA[x]]></p:ComputerName><p:Logfile>Sys&#116;em"
                       "</p:Logfile>") +
                 Event("<p:ComputerName>B<![CDATA[y]]></p:ComputerName>") +
                 Event("<p:ComputerName>B</p:ComputerName><p:Logfile>System</p:Logfile>") +
                 Event("<p:ComputerName xsi:nil=\"true\"/><p:Logfile></p:Logfile>") +
                 Event("<p:ComputerName>B</p:ComputerName>") +
                 "</n:Items><n:EndOfSequence/></n:PullResponse>")
                    .constData()),
       EventClass::NTLogEvent,
       {"Win32_NTLogEvent ComputerName='A' Logfile='System'", "Win32_NTLogEvent ComputerName='A'",
        "Win32_NTLogEvent ComputerName='Ax' Logfile='System'", "Win32_NTLogEvent ComputerName='By'",
        "Win32_NTLogEvent ComputerName='B' Logfile='System'", "Win32_NTLogEvent Logfile=''",
        "Win32_NTLogEvent ComputerName='B'", "done context= end=1"}},
      {"a release is answered with an empty body",
       Envelope("ReleaseResponse", ""),
       EventClass::NTLogEvent,
       {"done context= end=0"}},
      {"access denied, worded by the Windows detail",
       Envelope("fault",
                "<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>"
                "w:AccessDenied</s:Value></s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"\">"
                "Access is denied. </s:Text></s:Reason><s:Detail><f:WSManFault "
                "xmlns:f=\"http://schemas.microsoft.com/wbem/wsman/1/wsmanfault\" Code=\"5\" "
                "Machine=\"win1\"><f:Message>Access   is denied.\n<f:ProviderFault>WMI "
                "said no</f:ProviderFault></f:Message></f:WSManFault></s:Detail></s:Fault>"),
       EventClass::NTLogEvent,
       {"failed 0: win1 refused access to its event logs: Access is denied. WMI said no"}},
      {"a rejected filter, worded by the reason",
       Envelope("fault",
                "<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>"
                "n:CannotProcessFilter</s:Value></s:Subcode></s:Code><s:Reason><s:Text>"
                "The data source could not process the filter.</s:Text></s:Reason></s:Fault>"),
       EventClass::NTLogEvent,
       {"failed 4: win1 rejected the query: The data source could not process the filter."}},
      {"not a SOAP envelope",
       "<html><body>Bad gateway</body></html>",
       EventClass::NTLogEvent,
       {"failed 6: win1 did not answer with a SOAP envelope but with \"html\"; it may not be a "
        "WS-Management service."}},
      {"cut off in the middle of an item",
       Envelope("PullResponse", "").left(400) + "<n:PullResponse><n:Items>" +
           Event("<p:EventCode>1</p:EventCode>").left(300),
       EventClass::NTLogEvent,
       {"failed 6: The answer of win1 ended before its end"}},
      {"a number that is none",
       Envelope("PullResponse",
                (QByteArray("<n:PullResponse><n:Items>") + Event("<p:EventCode>12a</p:EventCode>") +
                 "</n:Items></n:PullResponse>")
                    .constData()),
       EventClass::NTLogEvent,
       {"failed 6: win1 sent \"12a\" as the EventCode of an object, which is not a whole "
        "number."}},
      {"a number with a NUL inside is no number, whichever reader reads it",
       Envelope("PullResponse",
                (QByteArray("<n:PullResponse><n:Items>") +
                 Event("<p:EventCode>462@@@4</p:EventCode>") + "</n:Items></n:PullResponse>")
                    .constData())
           .replace("@@@", QByteArray(3, '\0')),
       EventClass::NTLogEvent,
       {"failed 6: win1 sent \"462"}},
      {"a byte out of range",
       Envelope("PullResponse", (QByteArray("<n:PullResponse><n:Items>") +
                                 Event("<p:Data>256</p:Data>") + "</n:Items></n:PullResponse>")
                                    .constData()),
       EventClass::NTLogEvent,
       {"failed 6: win1 sent \"256\" as the Data of an object, which is not a byte."}},
      {"a date that is none",
       Envelope("PullResponse",
                (QByteArray("<n:PullResponse><n:Items>") +
                 Event("<p:TimeWritten><cim:Datetime>yesterday</cim:Datetime></p:TimeWritten>") +
                 "</n:Items></n:PullResponse>")
                    .constData()),
       EventClass::NTLogEvent,
       {"failed 6: win1 sent \"yesterday\" as the TimeWritten of an object, which is not a "
        "date and time."}},
      {"a document type declaration",
       "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY a \"aaaa\">]><s:Envelope "
       "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"/>",
       EventClass::NTLogEvent,
       {"failed 6: win1 sent a document type declaration, which a SOAP message must not hold."}},
      {"mismatched tags",
       Envelope("PullResponse", "<n:PullResponse><n:Items></n:PullResponse>"),
       EventClass::NTLogEvent,
       {"failed 6: The answer of win1 is not well-formed XML"}},
      {"XML written otherwise: CDATA, references, line ends, prefixes as declared, a comment",
       Envelope("PullResponse",
                "<n:PullResponse><n:Items>\r\n"
                "<e:Win32_NTLogEvent xmlns:e=\"urn:e\" "
                "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><e:Message>"
                "<![CDATA[a <b> & c\r\n&#x1;]]>&#x41;&#66;&apos;&quot;\r\nx\ry</e:Message>"
                "<e:SourceName i:nil='true'/><e:User >u</e:User ></e:Win32_NTLogEvent>"
                "<Win32_NTLogEvent xmlns=\"urn:d\"><EventCode>5</EventCode>"
                "<Logfile xmlns=\"\">Sys</Logfile></Win32_NTLogEvent>"
                "<!-- from here on the full parser reads -->"
                "<e:Win32_NTLogEvent xmlns:e=\"urn:e\"><e:EventCode>6</e:EventCode>"
                "</e:Win32_NTLogEvent></n:Items><n:EndOfSequence/></n:PullResponse>"),
       EventClass::NTLogEvent,
       {"Win32_NTLogEvent Message='a <b> & c\n&#x1;AB'\"\nx\ny' User='u'",
        "Win32_NTLogEvent EventCode=5 Logfile='Sys'", "Win32_NTLogEvent EventCode=6",
        "done context= end=1"}},
      {"a prefix never declared",
       Envelope("PullResponse",
                "<n:PullResponse><n:Items><q:Win32_NTLogEvent/></n:Items>"
                "</n:PullResponse>"),
       EventClass::NTLogEvent,
       {"failed 6: The answer of win1 is not well-formed XML"}},
      {"an attribute given twice",
       Envelope("PullResponse", (QByteArray("<n:PullResponse><n:Items>") +
                                 Event("<p:Message xsi:nil=\"true\" xsi:nil=\"true\"/>") +
                                 "</n:Items></n:PullResponse>")
                                    .constData()),
       EventClass::NTLogEvent,
       {"failed 6: The answer of win1 is not well-formed XML"}},
      {"an entity never declared",
       Envelope("PullResponse",
                (QByteArray("<n:PullResponse><n:Items>") +
                 Event("<p:Message>a&nbsp;b</p:Message>") + "</n:Items></n:PullResponse>")
                    .constData()),
       EventClass::NTLogEvent,
       {"failed 6: The answer of win1 is not well-formed XML"}},
      {"the end of a CDATA section standing in text",
       Envelope("PullResponse",
                (QByteArray("<n:PullResponse><n:Items>") + Event("<p:Message>a]]>b</p:Message>") +
                 "</n:Items></n:PullResponse>")
                    .constData()),
       EventClass::NTLogEvent,
       {"failed 6: The answer of win1 is not well-formed XML"}},
      {"a vertical tab in the XML declaration, which is no XML white space",
       Envelope("PullResponse", "<n:PullResponse><n:Items></n:Items></n:PullResponse>")
           .replace("UTF-8\"?>", "UTF-8\"\v?>"),
       EventClass::NTLogEvent,
       {"failed 6: The answer of win1 is not well-formed XML"}},
  };
}

// The response with a comment ahead of its envelope, which the fast scanner leaves to
// QXmlStreamReader: the same answer read by the full parser from its first byte.
QByteArray ForTheFullParser(const QByteArray& response) {
  // An XML declaration may stand only at the very start, so the comment has to go behind it. For
  // the declaration that Envelope writes, "?>" is found at 36 and the comment goes in at 38. A
  // response without a declaration gets it at 0.
  const qsizetype declarationEnd = response.startsWith("<?xml") ? response.indexOf("?>") + 2 : 0;
  QByteArray out = response;
  return out.insert(declarationEnd, "<!-- -->");
}

// Reads each response three ways: whole, in small pieces, and whole with the comment that sends it
// to the full parser. The first and the last are held to the table, and the pieces to the whole
// reading.
TEST(WsmanResponse, ItemsContextsFaultsAndDamageAsTheReaderGivesThem) {
  for (const ResponseCase& c : ResponseCases()) {
    SCOPED_TRACE(c.name);
    // A piece larger than the response makes ReadAll hand it over in one go.
    const QStringList whole = ReadAll(c.response, c.queryClass, c.response.size() + 1);
    // Stops here when the counts differ, because the loop below uses one index for both lists.
    ASSERT_EQ(whole.size(), c.expected.size()) << whole.join(u'\n').toStdString();
    for (qsizetype i = 0; i < whole.size(); ++i) {
      // Error texts that carry a position are compared up to it.
      EXPECT_TRUE(whole[i].startsWith(c.expected[i]))
          << whole[i].toStdString() << "\n  expected: " << c.expected[i].toStdString();
    }
    // The same response in pieces of any size, down to single bytes, reads the same.
    for (const qsizetype chunk : {1, 7, 64}) {
      // Compares the full texts, not just their starts, so even a position named in an error must
      // not depend on the size of the pieces.
      EXPECT_EQ(ReadAll(c.response, c.queryClass, chunk), whole) << "chunk " << chunk;
    }
    // The full parser alone gives the same objects and the same failures.
    const QByteArray full = ForTheFullParser(c.response);
    const QStringList parsed = ReadAll(full, c.queryClass, full.size() + 1);
    // Compared with the table and not with `whole`: the inserted comment moves what follows by
    // eight characters, so positions in error texts may differ between the two readings.
    ASSERT_EQ(parsed.size(), c.expected.size()) << parsed.join(u'\n').toStdString();
    for (qsizetype i = 0; i < parsed.size(); ++i) {
      EXPECT_TRUE(parsed[i].startsWith(c.expected[i]))
          << "full parser: " << parsed[i].toStdString();
    }
  }
}

// The network cuts an answer anywhere, and QXmlStreamReader's verdict on some malformed text
// depends on the cut (Qt 6.4 refuses "]]>" in text only when one piece holds all three bytes):
// an answer cut in two at any place reads exactly as it reads whole, by the scanner and by the
// full parser alone.
TEST(WsmanResponse, AnAnswerReadsTheSameWhereverItIsCut) {
  for (const ResponseCase& c : ResponseCases()) {
    SCOPED_TRACE(c.name);
    for (const QByteArray& response : {c.response, ForTheFullParser(c.response)}) {
      const QStringList whole = ReadAll(response, c.queryClass, response.size() + 1);
      // Runs from 1 to one less than the size, so both pieces hold at least one byte. A response
      // of 400 bytes is read 399 times here, and again for its variant with the comment.
      for (qsizetype cut = 1; cut < response.size(); ++cut) {
        // Passing the whole size as `chunk` makes the second piece everything after the cut. The
        // assertion ends the test at the first bad cut, which keeps one fault from printing the
        // response hundreds of times.
        ASSERT_EQ(ReadAll(response, c.queryClass, response.size(), cut), whole)
            << "cut after " << cut << " bytes of\n"
            << response.toStdString();
      }
    }
  }
}

// A fault ends reading as a failure, but fault() still holds its details, so a caller can send a
// timed-out request again instead of giving up. The second half checks that one reader can serve
// several responses, provided Reset is called between them.
TEST(WsmanResponse, TheFaultIsKeptForTheCallerToTellATimeoutFromAFailure) {
  ResponseReader reader(EventClass::NTLogEvent, QStringLiteral("win1"));
  reader.AddData(Envelope("fault",
                          "<s:Fault><s:Code><s:Value>s:Receiver</s:Value><s:Subcode><s:Value>"
                          "w:TimedOut</s:Value></s:Subcode></s:Code><s:Reason><s:Text>The "
                          "operation timed out.</s:Text></s:Reason></s:Fault>"));
  // EndOfData was never called: the fault is reported once the envelope has been read, without
  // waiting to hear that no more data will come.
  ASSERT_EQ(reader.Next(), ResponseReader::Step::Failed);
  // Must hold before the lines below, which look into the optional.
  ASSERT_TRUE(reader.fault().has_value());
  EXPECT_TRUE(reader.fault()->timedOut());
  // The prefix is dropped: "s:Receiver" in the response is kept as "Receiver".
  EXPECT_EQ(reader.fault()->code, "Receiver");
  EXPECT_EQ(reader.error().code, ErrorCode::Unreachable);
  EXPECT_EQ(reader.Next(), ResponseReader::Step::Failed);  // stays failed

  // The same reader reads the next response after Reset.
  reader.Reset();
  // Without the Reset before it this data would be of no use, since a failed reader goes on
  // answering Failed, as checked above.
  reader.AddData(Envelope("PullResponse", (QByteArray("<n:PullResponse><n:Items>") +
                                           Event("<p:EventCode>9</p:EventCode>") +
                                           "</n:Items><n:EndOfSequence/></n:PullResponse>")
                                              .constData()));
  ASSERT_EQ(reader.Next(), ResponseReader::Step::Item);
  EXPECT_EQ(reader.item().Get(Property::EventCode).integer(), 9);
  EXPECT_EQ(reader.Next(), ResponseReader::Step::Done);
  EXPECT_TRUE(reader.endOfSequence());
  // Reset has also dropped the fault of the first response; a fault left over would make this good
  // answer look like a timeout to a caller that checks fault().
  EXPECT_FALSE(reader.fault().has_value());
}

}  // namespace
}  // namespace corvane::wsman
