// CRC-32 by carry-less multiplication where the processor has it (on 16, 32 or 64 bytes per
// instruction), else table-driven, eight bytes per step: every chunk of every file read is
// checked, so this runs over the whole input and must stay far faster than the parse itself.
#include "events/source/evtx/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CORVANE_CRC_CLMUL 1
#if __has_include(<sys/platform/x86.h>)
// The C library's record of the processor, made by the loader at every start anyway: asking it
// costs nothing, where the compiler's own check runs its CPUID probe at start, and CPUID is
// slow in a virtual machine (3% of a short query's time on one).
#if defined(__clang__)
// The header spells its results C's way, _Bool, which GCC takes in C++ and clang does not.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define CORVANE_CPU_ACTIVE(glibcName, gccName) CPU_FEATURE_ACTIVE(glibcName)
#else
#define CORVANE_CPU_ACTIVE(glibcName, gccName) __builtin_cpu_supports(gccName)
#endif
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
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uchar* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// value * x^128 folded onto the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i value, __m128i next,
                                                             __m128i k) {
  const __m128i low = _mm_clmulepi64_si128(value, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(value, k, 0x11), next), low);
}

// The 16-byte blocks left after a wide fold, each folded onto x1, then 128 bits to 64, and to
// 32 by Barrett reduction. `size` is a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) quint32 FinishClmul(__m128i x1, const uchar* p,
                                                             std::size_t size) {
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  while (size >= 16) {
    x1 = Fold(x1, Load(p), k3k4);
    p += 16;
    size -= 16;
  }
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k5k0, 0x00), x2);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), poly, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return quint32(_mm_extract_epi32(x1, 1));
}

// Folds 64 bytes at a time with carry-less multiplication (the method of Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ"), then a Barrett reduction. `size` is a
// multiple of 16 and at least 64; `crc` is the running value in its inverted form.
__attribute__((target("pclmul,sse4.1"))) quint32 FoldClmul(const uchar* p, std::size_t size,
                                                           quint32 crc) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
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
  return FinishClmul(x1, p, size);
}

#define CORVANE_CRC_WIDE256 __attribute__((target("pclmul,sse4.1,avx2,vpclmulqdq")))
#define CORVANE_CRC_WIDE512 __attribute__((target("pclmul,sse4.1,avx2,avx512f,vpclmulqdq")))

CORVANE_CRC_WIDE256 inline __m256i Load256(const uchar* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

CORVANE_CRC_WIDE256 inline __m256i Fold256(__m256i value, __m256i next, __m256i k) {
  const __m256i low = _mm256_clmulepi64_epi128(value, k, 0x00);
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(value, k, 0x11), next), low);
}

CORVANE_CRC_WIDE512 inline __m512i Load512(const uchar* at) {
  return _mm512_loadu_si512(at);
}

CORVANE_CRC_WIDE512 inline __m512i Fold512(__m512i value, __m512i next, __m512i k) {
  const __m512i low = _mm512_clmulepi64_epi128(value, k, 0x00);
  // Three-way exclusive or (0x96) of the two products and the next blocks.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(value, k, 0x11), next, low, 0x96);
}

// The same fold on two (VPCLMULQDQ with AVX2) or four (with AVX-512) blocks per instruction,
// 128 or 256 bytes at a time, where the processor has it: the multiplier, not the memory, bounds
// the narrow fold. The constants are x^(d+32) and x^(d-32) mod P, bit-reflected, for a fold over
// d bits. `size` is a multiple of 16 and at least 128 (256 for the wider).
CORVANE_CRC_WIDE256 quint32 FoldClmul256(const uchar* p, std::size_t size, quint32 crc) {
  const __m256i k1024 = _mm256_set_epi64x(0x014a7fe880, 0x01e88ef372, 0x014a7fe880, 0x01e88ef372);
  const __m256i k256 = _mm256_set_epi64x(0x015a546366, 0x00f1da05aa, 0x015a546366, 0x00f1da05aa);
  __m256i x1 = _mm256_xor_si256(Load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(crc))));
  __m256i x2 = Load256(p + 32);
  __m256i x3 = Load256(p + 64);
  __m256i x4 = Load256(p + 96);
  p += 128;
  size -= 128;
  while (size >= 128) {
    x1 = Fold256(x1, Load256(p), k1024);
    x2 = Fold256(x2, Load256(p + 32), k1024);
    x3 = Fold256(x3, Load256(p + 64), k1024);
    x4 = Fold256(x4, Load256(p + 96), k1024);
    p += 128;
    size -= 128;
  }
  x1 = Fold256(x1, x2, k256);
  x1 = Fold256(x1, x3, k256);
  x1 = Fold256(x1, x4, k256);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  return FinishClmul(Fold(_mm256_castsi256_si128(x1), _mm256_extracti128_si256(x1, 1), k3k4), p,
                     size);
}

CORVANE_CRC_WIDE512 quint32 FoldClmul512(const uchar* p, std::size_t size, quint32 crc) {
  const __m512i k2048 = _mm512_set_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a,
                                         0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a);
  const __m512i k512 = _mm512_set_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4,
                                        0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4);
  __m512i x1 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(crc))));
  __m512i x2 = Load512(p + 64);
  __m512i x3 = Load512(p + 128);
  __m512i x4 = Load512(p + 192);
  p += 256;
  size -= 256;
  while (size >= 256) {
    x1 = Fold512(x1, Load512(p), k2048);
    x2 = Fold512(x2, Load512(p + 64), k2048);
    x3 = Fold512(x3, Load512(p + 128), k2048);
    x4 = Fold512(x4, Load512(p + 192), k2048);
    p += 256;
    size -= 256;
  }
  x1 = Fold512(x1, x2, k512);
  x1 = Fold512(x1, x3, k512);
  x1 = Fold512(x1, x4, k512);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  // The four blocks through memory: GCC 12's lane extraction warns of an undefined operand.
  alignas(64) uchar lanes[64];
  _mm512_store_si512(lanes, x1);
  __m128i x = Fold(Load(lanes), Load(lanes + 16), k3k4);
  x = Fold(x, Load(lanes + 32), k3k4);
  x = Fold(x, Load(lanes + 48), k3k4);
  return FinishClmul(x, p, size);
}

const bool kHasClmul =
    CORVANE_CPU_ACTIVE(PCLMULQDQ, "pclmul") && CORVANE_CPU_ACTIVE(SSE4_1, "sse4.1");
const bool kHasClmul256 =
    kHasClmul && CORVANE_CPU_ACTIVE(AVX2, "avx2") && CORVANE_CPU_ACTIVE(VPCLMULQDQ, "vpclmulqdq");
const bool kHasClmul512 = kHasClmul256 && CORVANE_CPU_ACTIVE(AVX512F, "avx512f");
#endif

}  // namespace

quint32 Crc32(const uchar* data, std::size_t size, quint32 crc) {
  crc = ~crc;
#ifdef CORVANE_CRC_CLMUL
  if (size >= 64 && kHasClmul) {
    const std::size_t folded = size & ~std::size_t(15);
    crc = folded >= 256 && kHasClmul512   ? FoldClmul512(data, folded, crc)
          : folded >= 128 && kHasClmul256 ? FoldClmul256(data, folded, crc)
                                          : FoldClmul(data, folded, crc);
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
