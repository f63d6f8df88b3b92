// A SOAP fault of a WS-Management service and the error it means for a person.
#pragma once

#include "events/source/result.h"

#include <QString>

namespace corvane::wsman {

struct Fault {
  QString code;       // local name of the SOAP code: "Sender" or "Receiver"
  QString subcode;    // local name of the first subcode: "AccessDenied", "CannotProcessFilter"
  QString reason;     // the Reason's first Text
  QString message;    // the text of the Windows detail (WSManFault's Message), if any
  QString wsmanCode;  // WSManFault's Code attribute, a Windows error number, if any

  // The fault's own words: the detail's message when there is one, else the reason, else the
  // subcode; white space collapsed.
  QString Text() const;
  // The service ran out of its operation timeout before it had anything to send: a Pull may
  // simply be sent again.
  bool timedOut() const { return subcode == u"TimedOut"; }
};

// The error a fault of `computer` means: its kind from the subcode, its text from the fault.
Error FaultError(const Fault& fault, const QString& computer);

}  // namespace corvane::wsman
