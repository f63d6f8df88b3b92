// Where the shared sample files are, for tests that read real logs.
#pragma once

#include <QString>

namespace corvane::testing {

// The folder of sample .evtx files, or an empty text when the shared folder is absent; tests
// that need it skip themselves then (see CORVANE_REQUIRE_SAMPLES).
QString EvtxSamplesDir();
// The folder of the log saved with its LocaleMetaData (Servicing.evtx and
// LocaleMetaData/Servicing_1033.MTA), or an empty text when it is absent.
QString MtaSamplesDir();

}  // namespace corvane::testing

#define CORVANE_REQUIRE_SAMPLES(dirVar)                        \
  const QString dirVar = ::corvane::testing::EvtxSamplesDir(); \
  if (dirVar.isEmpty()) GTEST_SKIP() << "the shared samples folder is absent"
