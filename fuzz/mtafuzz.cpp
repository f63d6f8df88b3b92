// Fuzz target: bytes read as a LocaleMetaData file, which must be read without reading outside
// them, in one pass however its offsets run, with every problem worded for the file; and the
// same bytes taken as the content of a file that the tests' writer writes, which must read
// back as written and without a warning.
//
//   cmake -S . -B build/fuzz -G Ninja -DCORVANE_FUZZ=ON (CC=clang CXX=clang++), then
//   build/fuzz/fuzz/mta_fuzz -max_len=20000 CORPUS
#include "events/messages/localemetadata.h"
#include "support/mtawriter.h"

#include <QtEndian>

#include <cstdio>
#include <cstdlib>

using namespace corvane;
using namespace corvane::messages;

namespace {

void Fail(const char* why, QByteArrayView bytes) {
  std::fprintf(stderr, "%s\nbytes: %s\n", why, bytes.toByteArray().toHex().constData());
  std::abort();
}

void CheckRead(QByteArrayView bytes) {
  const LocaleMetaData mta = LocaleMetaData::Parse(bytes.toByteArray(), QStringLiteral("f.MTA"));
  for (const QString& warning : mta.warnings()) {
    if (!warning.startsWith(u"f.MTA: ") || warning.size() < 20) {
      Fail("a warning does not name the file or says nothing", bytes);
    }
  }
  // Each description takes a record of at least 16 bytes and a text.
  if (mta.descriptionCount() > bytes.size() / 16) Fail("more descriptions than room", bytes);
  for (qsizetype at = 0; at + 8 <= bytes.size() && at < 4096; at += 8) {
    (void)mta.Description(qFromLittleEndian<quint64>(bytes.data() + at));
  }
  for (const MtaProvider& provider : mta.providers()) {
    if (provider.name.isEmpty()) Fail("a provider without a name is taken", bytes);
    (void)mta.LevelName(provider.name, 4);
    (void)mta.TaskName(provider.name, 1);
    (void)mta.OpcodeName(provider.name, 1, 2);
    (void)mta.KeywordNames(provider.name, ~quint64(0));
  }
}

// A small reader of the bytes as content: counts and texts.
class Draw {
 public:
  explicit Draw(QByteArrayView bytes) : m_bytes(bytes) {}
  quint32 Number(quint32 limit) {
    const quint32 value = m_at < m_bytes.size() ? quint8(m_bytes[m_at]) : 0;
    ++m_at;
    return limit == 0 ? value : value % limit;
  }
  QString Text() {
    QString text;
    for (quint32 n = Number(24); n > 0; --n) {
      const char16_t c = char16_t(Number(0) << 8 | Number(0));
      text.append(QChar(c == 0 ? u'x' : c));
    }
    return text;
  }

 private:
  QByteArrayView m_bytes;
  qsizetype m_at = 0;
};

void CheckRoundTrip(QByteArrayView bytes) {
  Draw draw(bytes);
  testing::MtaContent content;
  for (quint32 p = draw.Number(4); p > 0; --p) {
    MtaProvider provider;
    provider.name = QStringLiteral("P%1-").arg(p) + draw.Text();
    for (auto* list : {&provider.levels, &provider.tasks, &provider.opcodes, &provider.keywords}) {
      for (quint32 n = draw.Number(6); n > 0; --n) {
        list->push_back({draw.Number(0) << 16 | draw.Number(0), draw.Text()});
      }
    }
    content.providers.push_back(provider);
  }
  quint64 recordId = draw.Number(0);
  for (quint32 n = draw.Number(0) * 2; n > 0; --n) {
    recordId += 1 + draw.Number(3);
    content.events.push_back({recordId, draw.Text()});
  }
  const QByteArray written = testing::WriteMta(content);
  const LocaleMetaData mta = LocaleMetaData::Parse(written, QStringLiteral("w.MTA"));
  if (!mta.warnings().isEmpty()) Fail("a written file reads with warnings", bytes);
  if (mta.providers() != content.providers) Fail("the providers do not read back", bytes);
  if (mta.descriptionCount() != qsizetype(content.events.size())) {
    Fail("the descriptions do not read back", bytes);
  }
  for (const testing::MtaEvent& event : content.events) {
    if (mta.Description(event.recordId) != event.description) {
      Fail("a description does not read back", bytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  CheckRead(bytes);
  CheckRoundTrip(bytes);
  return 0;
}
