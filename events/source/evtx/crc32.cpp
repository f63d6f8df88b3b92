// Table-driven CRC-32, eight bytes per step: every chunk of every file read is checked, so this
// runs over the whole input and must stay far faster than the parse itself.
#include "events/source/evtx/crc32.h"

#include <array>
#include <cstring>

namespace corvane::evtx {
namespace {

using Tables = std::array<std::array<quint32, 256>, 8>;

constexpr Tables MakeTables() {
  Tables tables{};
  for (quint32 i = 0; i < 256; ++i) {
    quint32 crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    tables[0][i] = crc;
  }
  for (quint32 i = 0; i < 256; ++i) {
    for (int t = 1; t < 8; ++t) {
      tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

}  // namespace

quint32 Crc32(const uchar* data, std::size_t size, quint32 crc) {
  crc = ~crc;
  while (size >= 8) {
    quint32 low;
    quint32 high;
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + 4, 4);
    low ^= crc;
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
          kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^
          kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) {
    crc = (crc >> 8) ^ kTables[0][(crc ^ *data++) & 0xFF];
  }
  return ~crc;
}

}  // namespace corvane::evtx
