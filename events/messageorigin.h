// The one line the message pane and the details window show under a message: where its
// description came from.
#pragma once

#include "events/source/eventsource.h"

#include <QString>

namespace corvane {

// "Description: ..." for the kind and the file that gave it (a message file below the tree's
// root, or the LocaleMetaData file); empty for a source that does not say.
QString MessageOriginLine(MessageOrigin::Kind kind, const QString& file);

}  // namespace corvane
