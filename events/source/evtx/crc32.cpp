// Table-driven CRC-32, eight bytes per step: every chunk of every file read is checked, so this
// runs over the whole input and must stay far faster than the parse itself.
#include "events/source/evtx/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CORVANE_CRC_CLMUL 1
#endif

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

#ifdef CORVANE_CRC_CLMUL
// Folds 64 bytes at a time with carry-less multiplication (the method of Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ"), then a Barrett reduction. `size` is a
// multiple of 16 and at least 64; `crc` is the running value in its inverted form.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uchar* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// value * x^128 folded onto the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i value, __m128i next,
                                                             __m128i k) {
  const __m128i low = _mm_clmulepi64_si128(value, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(value, k, 0x11), next), low);
}

__attribute__((target("pclmul,sse4.1"))) quint32 FoldClmul(const uchar* p, std::size_t size,
                                                           quint32 crc) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x2 = Load(p + 16);
  __m128i x3 = Load(p + 32);
  __m128i x4 = Load(p + 48);
  p += 64;
  size -= 64;
  while (size >= 64) {
    x1 = Fold(x1, Load(p), k1k2);
    x2 = Fold(x2, Load(p + 16), k1k2);
    x3 = Fold(x3, Load(p + 32), k1k2);
    x4 = Fold(x4, Load(p + 48), k1k2);
    p += 64;
    size -= 64;
  }
  x1 = Fold(x1, x2, k3k4);
  x1 = Fold(x1, x3, k3k4);
  x1 = Fold(x1, x4, k3k4);
  while (size >= 16) {
    x1 = Fold(x1, Load(p), k3k4);
    p += 16;
    size -= 16;
  }
  // 128 bits to 64, then to 32 by Barrett reduction.
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k5k0, 0x00), x2);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), poly, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return quint32(_mm_extract_epi32(x1, 1));
}

const bool kHasClmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

}  // namespace

quint32 Crc32(const uchar* data, std::size_t size, quint32 crc) {
  crc = ~crc;
#ifdef CORVANE_CRC_CLMUL
  if (size >= 64 && kHasClmul) {
    const std::size_t folded = size & ~std::size_t(15);
    crc = FoldClmul(data, folded, crc);
    data += folded;
    size -= folded;
  }
#endif
  while (size >= 8) {
    quint32 low;
    quint32 high;
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + 4, 4);
    low ^= crc;
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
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
