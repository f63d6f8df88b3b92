// SipHash-2-4 (Aumasson and Bernstein) and lookup3 (Jenkins), written from their published
// descriptions; journal files store 64-bit results of one or the other.
#include "events/source/journal/journalhash.h"

#include <algorithm>

namespace corvane::journal {
namespace {

// Turns a run of bytes into a 64-bit hash in two independent ways. SipHash24 feeds eight-byte
// words through a SipState and closes with a word made of the leftover bytes and the size;
// JenkinsHash64 stirs twelve-byte blocks into three 32-bit words. Both assemble words byte by
// byte, lowest first, so the result depends neither on the host's byte order nor on alignment.
// Results must match those stored in files, so no constant, rotation or step order may change.
constexpr std::uint64_t Rotl64(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}
constexpr std::uint32_t Rotl32(std::uint32_t x, int b) {
  return (x << b) | (x >> (32 - b));
}

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void Round() {
    v0 += v1;
    v1 = Rotl64(v1, 13);
    v1 ^= v0;
    v0 = Rotl64(v0, 32);
    v2 += v3;
    v3 = Rotl64(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotl64(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotl64(v1, 17);
    v1 ^= v2;
    v2 = Rotl64(v2, 32);
  }
  void Compress(std::uint64_t m) {
    v3 ^= m;
    Round();
    Round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t SipHash24(const void* data, std::size_t size, const std::uint8_t key[16]) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  const std::uint64_t k0 = Load64(key);
  const std::uint64_t k1 = Load64(key + 8);
  SipState s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0,
             0x7465646279746573ULL ^ k1};
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) s.Compress(Load64(in + at));
  // The top byte takes the size modulo 256, the lower seven the leftover bytes. For size 10, bytes
  // 8 and 9 fill bits 0 to 15 and the top byte is 10.
  std::uint64_t last = std::uint64_t(size) << 56;
  for (std::size_t i = 0; at + i < size; ++i) last |= std::uint64_t(in[at + i]) << (8 * i);
  s.Compress(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t JenkinsHash64(const void* data, std::size_t size) {
  const auto* k = static_cast<const std::uint8_t*>(data);
  std::uint32_t a, b, c;
  a = b = c = 0xdeadbeefu + std::uint32_t(size);
  auto mix = [&] {
    a -= c;
    a ^= Rotl32(c, 4);
    c += b;
    b -= a;
    b ^= Rotl32(a, 6);
    a += c;
    c -= b;
    c ^= Rotl32(b, 8);
    b += a;
    a -= c;
    a ^= Rotl32(c, 16);
    c += b;
    b -= a;
    b ^= Rotl32(a, 19);
    a += c;
    c -= b;
    c ^= Rotl32(b, 4);
    b += a;
  };
  auto word = [&](std::size_t at, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t(k[at + i]) << (8 * i);
    return v;
  };
  std::size_t length = size;
  // Strictly more than 12, so a full last block is left for the closing steps: 24 bytes make one
  // pass and leave 12. Only empty input reaches the length == 0 return.
  while (length > 12) {
    a += word(0, 4);
    b += word(4, 4);
    c += word(8, 4);
    mix();
    length -= 12;
    k += 12;
  }
  if (length == 0) {
    return std::uint64_t(c) << 32 | b;
  }
  // The last block, zero-padded: bytes beyond the end add nothing.
  c += word(8, length > 8 ? length - 8 : 0);
  // The tests before subtracting keep the unsigned length from wrapping. With 6 bytes left, c
  // gains 0, b bytes 4 and 5, a bytes 0 to 3.
  b += word(4, length > 4 ? std::min<std::size_t>(length - 4, 4) : 0);
  a += word(0, std::min<std::size_t>(length, 4));
  c ^= b;
  c -= Rotl32(b, 14);
  a ^= c;
  a -= Rotl32(c, 11);
  b ^= a;
  b -= Rotl32(a, 25);
  c ^= b;
  c -= Rotl32(b, 16);
  a ^= c;
  a -= Rotl32(c, 4);
  b ^= a;
  b -= Rotl32(a, 14);
  c ^= b;
  c -= Rotl32(b, 24);
  return std::uint64_t(c) << 32 | b;
}

}  // namespace corvane::journal
