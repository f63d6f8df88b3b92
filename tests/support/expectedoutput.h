// Whole outputs compared with expected files that a person has read and accepted.
//
// An expected file lives under tests/expected/ by its name ("corvane-query/system.csv"). Each
// comparison also writes the actual output under the build's tests/actual/ by the same name,
// where scripts/expected.sh shows the difference and accepts it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace corvane::testing {

// Success when `actual` equals the expected file `name` byte for byte. Otherwise a short report:
// the first line that differs, as expected and as written, and the commands that show the whole
// difference and accept it.
::testing::AssertionResult MatchesExpectedOutput(const QString& name, const QByteArray& actual);

}  // namespace corvane::testing
