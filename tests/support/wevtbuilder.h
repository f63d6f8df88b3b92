// BuildWevtTemplate: writes the bytes of a WEVT_TEMPLATE resource (a compiled event manifest,
// "CRIM") for the providers given, laid out as the public description of the format has it,
// since no tool on Linux compiles manifests. The tests hold what it writes to an outside
// reader of the format as well as to our own.
#pragma once

#include "events/messages/wevttemplate.h"

#include <QByteArray>

#include <vector>

namespace corvane::testing {

QByteArray BuildWevtTemplate(const std::vector<messages::WevtProvider>& providers);

}  // namespace corvane::testing
