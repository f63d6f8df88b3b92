// The line that says where a shown description came from.
#include "events/messageorigin.h"

namespace corvane {

// Words the origin of a description as one line, naming the file for the two kinds that come from
// one.
QString MessageOriginLine(MessageOrigin::Kind kind, const QString& file) {
  switch (kind) {
    case MessageOrigin::Kind::Unknown:
      return {};
    case MessageOrigin::Kind::Record:
      return QStringLiteral("Description: from the event record");
    case MessageOrigin::Kind::LocaleMetaData:
      return QStringLiteral("Description: from the log's LocaleMetaData file %1").arg(file);
    case MessageOrigin::Kind::MessageFile:
      return QStringLiteral("Description: from %1").arg(file);
    case MessageOrigin::Kind::Data:
      return QStringLiteral("Description: no description found: the event's data");
    case MessageOrigin::Kind::Off:
      return QStringLiteral("Description: off");
  }
  // Reached for a value outside the listed kinds; it gives the same empty text as Unknown.
  return {};
}

}  // namespace corvane
