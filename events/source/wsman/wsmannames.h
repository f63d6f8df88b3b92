// The namespaces, actions and URIs of the WS-Management messages the remote backend sends and
// reads, named once.
#pragma once

#include <QStringView>

namespace corvane::wsman {

// Namespaces (SOAP 1.2, WS-Addressing 2004/08, WS-Enumeration 2004/09, WS-Management 1.x and
// the Windows extensions).
inline constexpr char kSoapNs[] = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr char kAddressingNs[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr char kEnumerationNs[] = "http://schemas.xmlsoap.org/ws/2004/09/enumeration";
inline constexpr char kWsmanNs[] = "http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd";
inline constexpr char kWindowsNs[] = "http://schemas.microsoft.com/wbem/wsman/1/wsman.xsd";
inline constexpr char kWsmanFaultNs[] = "http://schemas.microsoft.com/wbem/wsman/1/wsmanfault";
inline constexpr char kSchemaInstanceNs[] = "http://www.w3.org/2001/XMLSchema-instance";

// Actions of the three enumeration messages.
inline constexpr char kEnumerateAction[] =
    "http://schemas.xmlsoap.org/ws/2004/09/enumeration/Enumerate";
inline constexpr char kPullAction[] = "http://schemas.xmlsoap.org/ws/2004/09/enumeration/Pull";
inline constexpr char kReleaseAction[] =
    "http://schemas.xmlsoap.org/ws/2004/09/enumeration/Release";

inline constexpr char kAnonymousAddress[] =
    "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";

// The filter dialect whose text WMI runs as a WQL query.
inline constexpr char kWqlDialect[] = "http://schemas.microsoft.com/wbem/wsman/1/WQL";

// The WMI classes of a namespace are resources below this prefix; "<prefix>root/cimv2/*"
// names all classes of root\cimv2, the resource a WQL filter is sent to.
inline constexpr char kWmiResourcePrefix[] = "http://schemas.microsoft.com/wbem/wsman/1/wmi/";

}  // namespace corvane::wsman
