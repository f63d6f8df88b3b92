// wsmanbench: the remote backend's mapping of a large result. 100,000 events, rendered as a
// Windows computer renders Win32_NTLogEvent objects over WS-Management (every property, arrays
// as repeated elements, date-times as cim:Datetime), are split into Pull answers below the
// envelope size the backend asks for and read by ResponseReader in 16 KiB pieces, as libcurl
// hands them over; every property of every event is read, as the loader reads them. Prints
// events/s, MB/s of XML and the peak resident memory before and after, with the load average.
//
//   wsmanbench [EVENTS]
#include "events/source/eventsource.h"
#include "events/source/wsman/responsereader.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvane;
using namespace corvane::wsman;

namespace {

constexpr qsizetype kEnvelopeSize = 512000;
constexpr qsizetype kPiece = 16 * 1024;

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void PrintLoad() {
  double load[3] = {};
  if (getloadavg(load, 3) == 3) {
    std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  }
}

QByteArray Item(int n) {
  QByteArray item =
      "<p:Win32_NTLogEvent xmlns:p=\"http://schemas.microsoft.com/wbem/wsman/1/wmi/root/cimv2/"
      "Win32_NTLogEvent\" xmlns:cim=\"http://schemas.dmtf.org/wbem/wscim/1/common\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:type=\"p:Win32_NTLogEvent_Type\">";
  item += "<p:Category>" + QByteArray::number(n % 16) + "</p:Category>";
  item += "<p:CategoryString xsi:nil=\"true\"/><p:ComputerName>WIN1.windom.test</p:ComputerName>";
  if (n % 10 == 0) {
    item += "<p:Data>1</p:Data><p:Data>0</p:Data><p:Data>255</p:Data><p:Data>12</p:Data>";
  }
  item += "<p:EventCode>" + QByteArray::number(4624 + n % 8) + "</p:EventCode>";
  item += "<p:EventIdentifier>" + QByteArray::number(4624 + n % 8) + "</p:EventIdentifier>";
  item += "<p:EventType>4</p:EventType>";
  for (const char* s : {"S-1-5-18",
                        "WIN1$",
                        "WINDOM",
                        "0x3e7",
                        "S-1-5-21-1-2-3-1001",
                        "alice",
                        "WINDOM",
                        "0x8d2f1",
                        "3",
                        "User32 ",
                        "Negotiate",
                        "WIN1",
                        "-",
                        "{00000000-0000-0000-0000-000000000000}",
                        "-",
                        "-",
                        "0",
                        "0x2a4",
                        "C:\\Windows\\System32\\svchost.exe",
                        "-",
                        "-"}) {
    item += "<p:InsertionStrings>";
    item += s;
    item += "</p:InsertionStrings>";
  }
  item +=
      "<p:Logfile>Security</p:Logfile><p:Message>An account was successfully logged on.\r\n"
      "\r\nSubject:\r\n\tSecurity ID:\t\tS-1-5-18\r\n\tAccount Name:\t\tWIN1$\r\n\tAccount "
      "Domain:\t\tWINDOM\r\n\tLogon ID:\t\t0x3E7\r\n\r\nLogon Information:\r\n\tLogon "
      "Type:\t\t3\r\n\tRestricted Admin Mode:\t-\r\n\tVirtual Account:\t\tNo\r\n\tElevated "
      "Token:\t\tYes &amp; more &lt;text&gt;</p:Message>";
  item += "<p:RecordNumber>" + QByteArray::number(1000000 + n) + "</p:RecordNumber>";
  item += "<p:SourceName>Microsoft-Windows-Security-Auditing</p:SourceName>";
  const QByteArray second = QByteArray::number(n % 60).rightJustified(2, '0');
  item += "<p:TimeGenerated><cim:Datetime>2024-01-05T10:11:" + second +
          ".123456Z</cim:Datetime></p:TimeGenerated>";
  item += "<p:TimeWritten><cim:Datetime>2024-01-05T10:11:" + second +
          ".123456Z</cim:Datetime></p:TimeWritten>";
  item += "<p:Type>Audit Success</p:Type><p:User xsi:nil=\"true\"/></p:Win32_NTLogEvent>";
  return item;
}

QByteArray Envelope(const QByteArray& items, bool last) {
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:n=\"http://schemas.xmlsoap.org/ws/2004/09/enumeration\"><s:Header><a:Action>"
         "http://schemas.xmlsoap.org/ws/2004/09/enumeration/PullResponse</a:Action></s:Header>"
         "<s:Body><n:PullResponse><n:EnumerationContext>uuid:C</n:EnumerationContext><n:Items>" +
         items + "</n:Items>" + (last ? "<n:EndOfSequence/>" : "") +
         "</n:PullResponse></s:Body></s:Envelope>";
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::vector<QByteArray> answers;
  QByteArray items;
  qint64 bytes = 0;
  for (int n = 0; n < events; ++n) {
    const QByteArray item = Item(n);
    if (items.size() + item.size() + 1024 > kEnvelopeSize) {
      answers.push_back(Envelope(items, false));
      items.clear();
    }
    items += item;
  }
  answers.push_back(Envelope(items, true));
  for (const QByteArray& answer : answers) {
    bytes += answer.size();
  }
  std::printf("wsmanbench: %d events in %zu Pull answers of at most %lld bytes, %.1f MB of XML\n",
              events, answers.size(), static_cast<long long>(kEnvelopeSize), bytes / 1e6);
  const long rssBefore = PeakRssKiB();

  for (int round = 1; round <= 3; ++round) {
    ResponseReader reader(EventClass::NTLogEvent, QStringLiteral("win1"));
    Value scratch;
    qint64 mapped = 0;
    qint64 checksum = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& answer : answers) {
      reader.Reset();
      qsizetype fed = 0;
      for (bool done = false; !done;) {
        switch (reader.Next()) {
          case ResponseReader::Step::Item: {
            ++mapped;
            for (int p = 0; p < kPropertyCount; ++p) {
              const Value& value = ReadProperty(reader.item(), Property(p), scratch);
              checksum += value.integer() + value.text().size() + value.textArray().size();
            }
            break;
          }
          case ResponseReader::Step::NeedData:
            if (fed < answer.size()) {
              const qsizetype piece = std::min(kPiece, answer.size() - fed);
              reader.AddData(QByteArrayView(answer).sliced(fed, piece));
              fed += piece;
            } else {
              reader.EndOfData();
            }
            break;
          case ResponseReader::Step::Done:
            done = true;
            break;
          case ResponseReader::Step::Failed:
            std::printf("failed: %s\n", qPrintable(reader.error().message));
            return 1;
        }
      }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("round %d: %lld events in %.3f s: %.0f events/s, %.1f MB/s (checksum %lld)\n",
                round, static_cast<long long>(mapped), seconds, mapped / seconds,
                bytes / 1e6 / seconds, static_cast<long long>(checksum));
  }
  // The floor: QXmlStreamReader's own walk over the same answers, tokens only.
  {
    QElapsedTimer timer;
    timer.start();
    qint64 tokens = 0;
    for (const QByteArray& answer : answers) {
      QXmlStreamReader xml;
      for (qsizetype fed = 0; fed < answer.size(); fed += kPiece) {
        xml.addData(answer.mid(fed, kPiece));
        while (xml.readNext() != QXmlStreamReader::Invalid) {
          ++tokens;
        }
      }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf(
        "QXmlStreamReader alone, tokens only: %.3f s, %.0f events/s, %.1f MB/s "
        "(%lld tokens)\n",
        seconds, events / seconds, bytes / 1e6 / seconds, static_cast<long long>(tokens));
  }
  std::printf(
      "peak resident memory: %ld KiB with the answers built, %ld KiB after mapping\n"
      "  (the answers themselves hold %.1f MB; mapping adds what the difference shows)\n",
      rssBefore, PeakRssKiB(), bytes / 1e6);
  PrintLoad();
  return 0;
}
