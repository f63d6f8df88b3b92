// The token bytes of Binary XML as EVTX records hold it ([MS-EVEN6] 2.2.12), named in one
// place for the compiler of fragments (binxml.cpp), the record walk (evtxfile.cpp), the XML
// rendering (evtxxml.cpp) and the event mapping (evtxevent.cpp). Beside vt:: (the value types,
// binxml.h), tok:: holds the tokens.
#pragma once

#include <QtGlobal>

namespace corvane::evtx::tok {

inline constexpr quint8 kEndOfStream = 0x00;
inline constexpr quint8 kOpenStartElement = 0x01;   // an element's start: name, attributes
inline constexpr quint8 kCloseStartElement = 0x02;  // the start ends, content follows
inline constexpr quint8 kCloseEmptyElement = 0x03;  // the start ends the element: no content
inline constexpr quint8 kEndElement = 0x04;
inline constexpr quint8 kValue = 0x05;      // a value given in place: its type, then the text
inline constexpr quint8 kAttribute = 0x06;  // an attribute's name; its value parts follow
inline constexpr quint8 kCData = 0x07;
inline constexpr quint8 kCharRef = 0x08;
inline constexpr quint8 kEntityRef = 0x09;
inline constexpr quint8 kPITarget = 0x0a;  // a processing instruction's name
inline constexpr quint8 kPIData = 0x0b;    // ... and its data
inline constexpr quint8 kTemplateInstance = 0x0c;
inline constexpr quint8 kNormalSubstitution = 0x0d;    // a value of the template instance
inline constexpr quint8 kOptionalSubstitution = 0x0e;  // ... left out when it is null
inline constexpr quint8 kFragmentHeader = 0x0f;        // 0x0f, major 1, minor 1, flags

// The "more" bit some tokens carry: on an element's start, an attribute list follows; on an
// attribute, another attribute follows it; on a value, more data follows.
inline constexpr quint8 kMoreBit = 0x40;

// A token without its "more" bit: 0x41 and 0x01 both start an element.
inline constexpr quint8 Base(quint8 token) {
  return token & quint8(~kMoreBit);
}

// The size of a fragment header, token included.
inline constexpr quint32 kFragmentHeaderSize = 4;

}  // namespace corvane::evtx::tok
