// The bytes an EVTX target reads: the input as it is when it starts with the file signature,
// else the input as the chunks of a file behind a made-up header, so that mutations of chunk
// bytes are read without first finding a header that passes.
#pragma once

#include "events/source/evtx/evtxfile.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane::evtx {

inline std::vector<uchar> EvtxInput(const uint8_t* data, size_t size) {
  if (size >= 8 && std::memcmp(data, "ElfFile", 8) == 0) {
    return std::vector<uchar>(data, data + size);
  }
  std::vector<uchar> file(kFileHeaderBlock + size, 0);
  std::memcpy(file.data(), "ElfFile", 8);
  const quint32 headerSize = 128;
  std::memcpy(file.data() + 32, &headerSize, 4);
  const quint16 minor = 1, major = 3, block = 4096;
  std::memcpy(file.data() + 36, &minor, 2);
  std::memcpy(file.data() + 38, &major, 2);
  std::memcpy(file.data() + 40, &block, 2);
  if (size > 0) {
    std::memcpy(file.data() + kFileHeaderBlock, data, size);
  }
  return file;
}

}  // namespace corvane::evtx
