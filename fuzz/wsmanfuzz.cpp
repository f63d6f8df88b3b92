// Fuzz target: bytes read as a WS-Management answer by the response reader twice, once as they
// are (the fast scanner where it can) and once with a comment ahead of the envelope (after a
// byte-order mark and the XML declaration, where the answer has them; the comment sends the
// whole answer to QXmlStreamReader), in pieces of a size the first byte picks. Both must give
// the same objects and end the same way: the scanner may only ever step aside. Each must also
// read in pieces exactly as it reads whole, as the network may cut an answer anywhere.
//
//   cmake -S . -B build/fuzz -G Ninja -DCORVANE_FUZZ=ON (CC=clang CXX=clang++), then
//   build/fuzz/fuzz/wsman_fuzz -max_len=3000 CORPUS
#include "events/source/wsman/responsereader.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace corvane;
using namespace corvane::wsman;

namespace {

QString Describe(const EventObject& object) {
  QStringList parts;
  for (int i = 0; i < kPropertyCount; ++i) {
    const Value value = object.Get(Property(i));
    parts.append(QString::number(int(value.kind())) + u':' + value.text() + u':' +
                 QString::number(value.integer()) + u':' +
                 QString::fromLatin1(value.bytes().toHex()) + u':' +
                 value.textArray().join(QChar(0xFFFF)));
  }
  return parts.join(u'|');
}

QStringList Read(const QByteArray& bytes, qsizetype piece) {
  ResponseReader reader(EventClass::NTLogEvent, QStringLiteral("fuzz"));
  QStringList out;
  qsizetype fed = 0;
  for (;;) {
    switch (reader.Next()) {
      case ResponseReader::Step::Item:
        out.append(Describe(reader.item()));
        break;
      case ResponseReader::Step::NeedData:
        if (fed >= bytes.size()) {
          reader.EndOfData();
        } else {
          reader.AddData(QByteArrayView(bytes).sliced(fed, qMin(piece, bytes.size() - fed)));
          fed += piece;
        }
        break;
      case ResponseReader::Step::Done:
        out.append(QStringLiteral("done %1 %2").arg(reader.context()).arg(reader.endOfSequence()));
        return out;
      case ResponseReader::Step::Failed:
        // Messages name positions, which the comment shifts; the kind of failure must agree.
        out.append(QStringLiteral("failed %1").arg(int(reader.error().code)));
        return out;
    }
  }
}

}  // namespace

// How many bytes of the answer a reader fed one byte at a time needs before it is done: where
// its envelope ends (0 when it never is).
qsizetype EnvelopeEnd(const QByteArray& bytes) {
  ResponseReader reader(EventClass::NTLogEvent, QStringLiteral("fuzz"));
  qsizetype fed = 0;
  for (;;) {
    switch (reader.Next()) {
      case ResponseReader::Step::Item:
        break;
      case ResponseReader::Step::NeedData:
        if (fed >= bytes.size()) {
          return 0;
        }
        reader.AddData(QByteArrayView(bytes).sliced(fed++, 1));
        break;
      case ResponseReader::Step::Done:
        return fed;
      case ResponseReader::Step::Failed:
        return 0;
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const qsizetype piece = 1 + data[0] % 64;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  // Nothing may stand before a byte-order mark, nor between it and the declaration.
  qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  if (QByteArrayView(bytes).sliced(at).startsWith("<?xml")) {
    const qsizetype end = bytes.indexOf("?>", at);
    if (end < 0) {
      return 0;
    }
    at = end + 2;
  }
  const QByteArray full = QByteArray(bytes).insert(at, "<!---->");
  const QStringList fast = Read(bytes, piece);
  const QStringList parsed = Read(full, piece);
  if (piece < bytes.size()) {
    for (const auto& [answer, read] : {std::pair(&bytes, &fast), std::pair(&full, &parsed)}) {
      if (const QStringList whole = Read(*answer, answer->size()); whole != *read) {
        std::fprintf(stderr, "in pieces of %lld:\n%s\nwhole:\n%s\n", qlonglong(piece),
                     qPrintable(read->join(u'\n')), qPrintable(whole.join(u'\n')));
        std::abort();
      }
    }
  }
  // QXmlStreamReader decodes all the bytes it has before it tokenises them, so bytes that are
  // no UTF-8 end its walk before the items in front of them: before a failure, the items of one
  // need only start the other's.
  const bool failed = fast.back().startsWith(u"failed") && fast.back() == parsed.back();
  const qsizetype common = qMin(fast.size(), parsed.size()) - 1;
  bool same = failed ? fast.first(common) == parsed.first(common) : fast == parsed;
  if (!same) {
    // Both readers stop at the envelope's end, but QXmlStreamReader decodes the bytes it was
    // given beyond it first, and bytes after the envelope may end its walk with a failure:
    // the answer without them must read the same.
    const qsizetype end = EnvelopeEnd(bytes);
    if (end > 0 && end < bytes.size()) {
      same = Read(bytes.first(end), piece) ==
             Read(full.first(end + (full.size() - bytes.size())), piece);
    }
  }
  if (!same) {
    std::fprintf(stderr, "scanner:\n%s\nQXmlStreamReader:\n%s\n", qPrintable(fast.join(u'\n')),
                 qPrintable(parsed.join(u'\n')));
    std::abort();
  }
  return 0;
}
