// Writes LocaleMetaData (.MTA) files for tests and the fuzz target, laid out as Windows lays
// them out (see events/messages/localemetadata.h): the sections EVT, MSG and PUB, each a
// chain of pages of 100 records.
#pragma once

#include "events/messages/localemetadata.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace corvane::testing {

struct MtaEvent {
  quint64 recordId = 0;
  QString description;
};

struct MtaContent {
  std::vector<messages::MtaProvider> providers;
  std::vector<MtaEvent> events;
};

// Where the writer put the parts, for tests that damage them.
struct MtaLayout {
  static constexpr qsizetype kSectionTable = 24;  // the entries: EVT, MSG, PUB
  static constexpr qsizetype kSectionEntry = 26;  // u64 offset, u64 size, u32 6, 3 characters
  static constexpr qsizetype kPageHeader = 888;   // a page's header before its records
  static constexpr qsizetype kNextPage = 72;      // in a page header
  static constexpr qsizetype kSlots = 88;         // in a page header
  qsizetype evt = 0, msg = 0, pub = 0;            // the sections' offsets in the file
};

// The names are numbered first, provider by provider, then the descriptions.
QByteArray WriteMta(const MtaContent& content, MtaLayout* layout = nullptr);

// The standard names the shared provider entry holds in files Windows writes (a few of them).
messages::MtaProvider SharedMtaProvider();

}  // namespace corvane::testing
