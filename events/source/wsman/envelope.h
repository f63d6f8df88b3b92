// The SOAP envelopes of one enumeration: Enumerate with a WQL filter, Pull, Release.
#pragma once

#include "events/source/result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace corvane::wsman {

// What every request of an enumeration carries in its header.
struct RequestHeader {
  QString to;           // the listener's address, "https://host:5986/wsman"
  QString resourceUri;  // see ResourceUriFor
  QString messageId;    // "uuid:..."; a new one for every message (NewMessageId)
  // The largest response, in bytes, the client accepts; the service splits its batches below it.
  qint64 maxEnvelopeSize = 512000;
  // How long the service may take before it answers (for a Pull: with what it has so far).
  int operationTimeoutMs = 60000;
};

// "root\cimv2" -> "http://schemas.microsoft.com/wbem/wsman/1/wmi/root/cimv2/*": every class of
// the namespace, the resource WMI takes WQL filters on.
QString ResourceUriFor(QStringView nameSpace);

// "uuid:" and a new random UUID.
QString NewMessageId();

// An Enumerate whose filter is the WQL text, sent as it stands. Asks for the first batch in the
// response itself (OptimizeEnumeration) and at most `maxElements` items a batch. Fails for a
// text that XML cannot carry (control characters), naming the offending place.
Result<QByteArray> EnumerateEnvelope(const RequestHeader& header, QStringView queryText,
                                     int maxElements);

// The next batch of at most `maxElements` items of the enumeration the context names.
QByteArray PullEnvelope(const RequestHeader& header, QStringView context, int maxElements);

// Ends an enumeration before its end, so the service frees what it holds for it.
QByteArray ReleaseEnvelope(const RequestHeader& header, QStringView context);

}  // namespace corvane::wsman
