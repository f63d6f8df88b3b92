// CRC-32 (the polynomial of zlib and RFC 1952) used by the EVTX file and chunk checksums.
#pragma once

#include <QtGlobal>

#include <cstddef>

namespace corvane::evtx {

// Continues a CRC-32 over more bytes: pass 0 to start, the previous result to go on.
quint32 Crc32(const uchar* data, std::size_t size, quint32 crc = 0);

}  // namespace corvane::evtx
