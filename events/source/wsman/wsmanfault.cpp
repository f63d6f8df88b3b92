// Faults to errors. The subcodes are WS-Management's and WS-Enumeration's own; the text shown is
// always the one the service sent, so a person sees what Windows said.
#include "events/source/wsman/wsmanfault.h"

namespace corvane::wsman {

QString Fault::Text() const {
  for (const QString* text : {&message, &reason, &subcode}) {
    const QString simplified = text->simplified();
    if (!simplified.isEmpty()) {
      return simplified;
    }
  }
  return QStringLiteral("no reason given");
}

Error FaultError(const Fault& fault, const QString& computer) {
  const QString text = fault.Text();
  if (fault.subcode == u"AccessDenied") {
    return Error{ErrorCode::AccessDenied,
                 QStringLiteral("%1 refused access to its event logs: %2").arg(computer, text),
                 QStringLiteral("Connect with an account that may read the event logs of %1 "
                                "remotely, such as one of its administrators, or ask its "
                                "administrator to grant that right to yours.")
                     .arg(computer)};
  }
  if (fault.subcode == u"CannotProcessFilter") {
    return Error{ErrorCode::InvalidQuery,
                 QStringLiteral("%1 rejected the query: %2").arg(computer, text)};
  }
  if (fault.subcode == u"DestinationUnreachable" || fault.subcode == u"InvalidSelectors") {
    return Error{ErrorCode::NotFound,
                 QStringLiteral("%1 does not offer what was asked for: %2").arg(computer, text),
                 QStringLiteral("Check that the WMI service runs on %1 and that WinRM may reach "
                                "it (\"winrm quickconfig\" there sets both up).")
                     .arg(computer)};
  }
  if (fault.subcode == u"InvalidEnumerationContext") {
    return Error{ErrorCode::Io,
                 QStringLiteral("%1 ended the reading of its events early: %2").arg(computer, text),
                 QStringLiteral("Load the log again; a computer drops an enumeration that waits "
                                "too long between two requests.")};
  }
  if (fault.timedOut()) {
    return Error{ErrorCode::Unreachable,
                 QStringLiteral("%1 did not answer in time: %2").arg(computer, text)};
  }
  return Error{ErrorCode::Io,
               QStringLiteral("%1 could not answer the query: %2").arg(computer, text)};
}

}  // namespace corvane::wsman
