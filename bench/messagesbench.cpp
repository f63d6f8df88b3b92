// The readers of message files and the message composer: how long a provider's file takes to
// open and index (a generated DLL with 20,000 Security-sized messages, and Wine's kernelbase.dll
// when it is installed), a message's lookup and decoding, a template's parse, and composing a
// million descriptions from a cached template, the work a described load adds per event.
#include "events/messages/messageformat.h"
#include "events/messages/messagetable.h"
#include "events/messages/peresources.h"
#include "support/pebuilder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <cstdio>
#include <vector>

using namespace corvane;
using namespace corvane::messages;

namespace {

constexpr int kMessages = 20000;

// A typical audit message: 20 insertions, tabs and line breaks, a numeric format.
QString SampleText(int i) {
  QString text = QStringLiteral("An account failed to log on (%1).%n%nSubject:%n").arg(i);
  for (int n = 1; n <= 20; ++n) {
    text += QStringLiteral("%tField number %1:%t%t%%1%n").arg(n);
  }
  text += QStringLiteral("Status:%t%t%21!08X!%n");
  return text.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

QByteArray BuildTable() {
  QByteArray out(16, '\0');
  qToLittleEndian<quint32>(1, out.data());
  qToLittleEndian<quint32>(1, out.data() + 4);
  qToLittleEndian<quint32>(kMessages, out.data() + 8);
  qToLittleEndian<quint32>(16, out.data() + 12);
  for (int i = 1; i <= kMessages; ++i) {
    QString text = SampleText(i) + QStringLiteral("\r\n");
    QByteArray entry(4, '\0');
    entry.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    entry.append(2, '\0');
    while (entry.size() % 4) entry.append('\0');
    qToLittleEndian<quint16>(quint16(entry.size()), entry.data());
    qToLittleEndian<quint16>(1, entry.data() + 2);
    out.append(entry);
  }
  return out;
}

void MeasureFile(const char* what, const QByteArray& bytes) {
  constexpr int kRounds = 20;
  QElapsedTimer timer;
  timer.start();
  qsizetype ids = 0;
  for (int r = 0; r < kRounds; ++r) {
    Result<PeResources> pe = PeResources::FromBytes(bytes, QStringLiteral("bench.dll"));
    const ResourceItem* item =
        pe ? pe.value().Find(ResourceName(kRtMessageTable), 0x0409) : nullptr;
    if (!item) {
      std::printf("%s: no message table\n", what);
      return;
    }
    ids += MessageTable::Parse(item->data, item->language, QStringLiteral("bench.dll")).size();
  }
  const double ms = double(timer.nsecsElapsed()) / 1e6 / kRounds;
  // Only the headers, the resource tree and the table are read, so no MB/s of the whole file.
  std::printf("%-28s %6.2f MB file  open+index %7.3f ms  %lld messages\n", what,
              double(bytes.size()) / 1e6, ms, static_cast<long long>(ids / kRounds));
}

}  // namespace

int main() {
  const QByteArray table = BuildTable();
  const QByteArray dll =
      testing::BuildPeFile({{QString(), kRtMessageTable, 1, 0x0409, table}}).bytes;
  MeasureFile("generated (20,000 messages)", dll);
  QFile wine(QStringLiteral("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll"));
  if (wine.open(QIODevice::ReadOnly)) {
    MeasureFile("Wine kernelbase.dll", wine.readAll());
  } else {
    std::printf("Wine kernelbase.dll          absent (package wine64)\n");
  }

  const MessageTable messages = MessageTable::Parse(table, 0x0409, QStringLiteral("bench"));
  QElapsedTimer timer;
  timer.start();
  qsizetype chars = 0;
  for (int i = 1; i <= kMessages; ++i) chars += messages.Find(quint32(i))->size();
  const double findNs = double(timer.nsecsElapsed()) / kMessages;

  std::vector<MessageTemplate> templates;
  templates.reserve(kMessages);
  timer.restart();
  for (int i = 1; i <= kMessages; ++i)
    templates.push_back(MessageTemplate::Parse(*messages.Find(quint32(i))));
  const double parseNs = double(timer.nsecsElapsed()) / kMessages - findNs;

  QStringList insertions;
  for (int n = 1; n <= 20; ++n) insertions << QStringLiteral("value-%1").arg(n * 37);
  insertions << QStringLiteral("3221225578");
  constexpr int kEvents = 1000000;
  timer.restart();
  qsizetype composed = 0;
  for (int e = 0; e < kEvents; ++e) composed += templates[e % 50].Format(insertions).size();
  const double formatNs = double(timer.nsecsElapsed()) / kEvents;

  std::printf("lookup and decode            %7.0f ns per message (%lld chars)\n", findNs,
              static_cast<long long>(chars / kMessages));
  std::printf("template parse               %7.0f ns per message\n", parseNs);
  std::printf("compose (21 insertions)      %7.0f ns per event, %.2f M events/s, %lld chars\n",
              formatNs, 1e3 / formatNs, static_cast<long long>(composed / kEvents));
  return 0;
}
