// The two hash functions journal files index their fields and values with: SipHash-2-4 keyed
// by the file's id (files with the KEYED_HASH flag), else Bob Jenkins' lookup3 hash as 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::journal {

std::uint64_t SipHash24(const void* data, std::size_t size, const std::uint8_t key[16]);

// lookup3's hashlittle2 with both seeds 0, the primary result in the upper half.
std::uint64_t JenkinsHash64(const void* data, std::size_t size);

}  // namespace corvane::journal
