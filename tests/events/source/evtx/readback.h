// Test helper: reads EVTX bytes or a file with our reader and keeps every record's mapped
// properties and XML, so tests compare plain values after the reader has moved on.
#pragma once

#include "events/source/evtx/evtxevent.h"
#include "events/source/evtx/evtxfile.h"
#include "events/source/evtx/evtxxml.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace corvane::evtx::test {

struct ReadRecord {
  quint64 id = 0;
  std::array<Value, kPropertyCount> values;
  QString xml;
  const Value& operator[](Property p) const { return values[static_cast<int>(p)]; }
};

struct ReadBack {
  bool opened = false;
  Error error;
  std::vector<ReadRecord> records;
  QStringList warnings;
  int damagedChunks = 0;
  int damagedRecords = 0;
};

// With `chunksPerReader`, the file is read in ranges of that many chunks, each by a reader of
// its own (so nothing a reader keeps from chunk to chunk crosses a range).
inline ReadBack ReadFile(EvtxFile& file, bool withXml = true,
                         std::optional<size_t> chunksPerReader = std::nullopt) {
  ReadBack result;
  result.opened = true;
  const size_t chunks = file.chunkOrder().size();
  const size_t step = chunksPerReader.value_or(std::max<size_t>(chunks, 1));
  EvtxEvent event(QStringLiteral("Application"));
  for (size_t first = 0; first == 0 || first < chunks; first += step) {
    EvtxReader reader(file, first, first + step);
    while (const EvtxRecord* record = reader.Next()) {
      event.Reset(record);
      ReadRecord read;
      read.id = record->id;
      for (Property p : kLogEventProperties) {
        read.values[static_cast<int>(p)] = event.Get(p);
      }
      if (withXml) {
        read.xml = RenderXml(*record);
      }
      result.records.push_back(std::move(read));
    }
    result.warnings += reader.TakeWarnings();
    result.damagedChunks += reader.damagedChunks();
    result.damagedRecords += reader.damagedRecords();
  }
  return result;
}

inline ReadBack ReadBytes(const QByteArray& bytes, bool withXml = true) {
  Result<std::unique_ptr<EvtxFile>> file = EvtxFile::FromBytes(
      reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), QStringLiteral("test.evtx"));
  if (!file) {
    ReadBack failed;
    failed.error = file.error();
    return failed;
  }
  return ReadFile(*file.value(), withXml);
}

inline ReadBack ReadPath(const QString& path, bool withXml = true) {
  Result<std::unique_ptr<EvtxFile>> file = EvtxFile::Open(path);
  if (!file) {
    ReadBack failed;
    failed.error = file.error();
    return failed;
  }
  return ReadFile(*file.value(), withXml);
}

// Compares every property the event gives directly with its Value, the direct reading taken
// before the Value too when asked (the two share the event's per-record state); how many
// were direct. ASCII parts must need no escape in JSON or CSV.
inline int ExpectDirectIsValue(const EvtxEvent& event, bool directFirst, const QString& where) {
  int direct = 0;
  for (Property p : kLogEventProperties) {
    const std::string what = where.toStdString() + ": " + PropertyName(p).toStdString();
    std::optional<Value> before;
    if (directFirst) {
      if (const DirectProperty read = event.Direct(p); read.kind != DirectProperty::Kind::Other) {
        before = ValueOf(read);
      }
    }
    const Value value = event.Get(p);
    const DirectProperty read = event.Direct(p);
    if (read.kind == DirectProperty::Kind::Other) {
      EXPECT_FALSE(before) << what;
      continue;
    }
    ++direct;
    EXPECT_EQ(ValueOf(read), value) << what;
    if (before) {
      EXPECT_EQ(*before, value) << what << ", read before the Value";
    }
    for (const TextPart& part : read.parts) {
      for (const char c : part.kind == TextPart::Kind::Ascii ? part.Ascii() : std::string_view()) {
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E && c != '"' && c != '\\' && c != ',')
            << what << " has '" << c << "'";
      }
    }
  }
  return direct;
}

}  // namespace corvane::evtx::test
