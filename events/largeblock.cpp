// Large blocks mapped from the system, and the supply that prepares them ahead.
#include "events/largeblock.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace corvane {

namespace {

// Maps memory in whole huge pages and keeps a block ready ahead of the caller. Allocating and
// freeing round the size alike, so a block must be freed with the byte count it was requested
// with. Take prefers a recycled block, then the one prepared by a helper thread, and otherwise
// maps one itself.
constexpr size_t kHugePage = size_t(2) << 20;

// For example, 65536 records of 36 bytes are 2359296 bytes and become 4 MiB; an exact multiple
// stays as it is.
size_t RoundToHugePages(size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* AllocateLargeBlock(size_t bytes) {
  const size_t rounded = RoundToHugePages(bytes);
  // Mapped with one huge page to spare, so the block can start on a huge-page boundary.
  void* mapped = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    throw std::bad_alloc();
  }
  char* const start = static_cast<char*>(mapped);
  // The outer remainder makes the skip 0 when start is already aligned. A start 0.5 MiB past a
  // boundary skips 1.5 MiB, leaving 0.5 MiB to cut at the end.
  char* const block =
      start + (kHugePage - reinterpret_cast<uintptr_t>(start) % kHugePage) % kHugePage;
  if (block > start) {
    munmap(start, size_t(block - start));
  }
  if (char* const end = start + rounded + kHugePage; end > block + rounded) {
    munmap(block + rounded, size_t(end - (block + rounded)));
  }
#ifdef MADV_HUGEPAGE
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
}

void ReleaseBlockTail(void* block, size_t used, size_t bytes) {
  constexpr size_t kPage = 4096;
  // Rounded up so the page holding the last used bytes survives: 5000 used bytes keep 8192.
  const size_t from = (used + kPage - 1) / kPage * kPage;
  if (block != nullptr && from < bytes) {
    madvise(static_cast<char*>(block) + from, bytes - from, MADV_DONTNEED);
  }
}

void FreeLargeBlock(void* block, size_t bytes) {
  if (block != nullptr) {
    munmap(block, RoundToHugePages(bytes));
  }
}

void BlockSupply::ReleaseSpare() {
  for (void* block : m_recycled) {
    FreeLargeBlock(block, m_bytes);
  }
  m_recycled.clear();
  if (m_next.valid()) {
    try {
      // get() waits for a helper still at work and leaves m_next invalid, so a second call frees
      // nothing twice.
      FreeLargeBlock(m_next.get(), m_bytes);
    } catch (const std::bad_alloc&) {
      // nothing was prepared
    }
  }
  m_taken = 0;
}

void* BlockSupply::Take() {
  // A recycled block keeps its old contents and does not count towards m_taken.
  if (!m_recycled.empty()) {
    void* block = m_recycled.back();
    m_recycled.pop_back();
    return block;
  }
  void* block = m_next.valid() ? m_next.get() : AllocateLargeBlock(m_bytes);
  if (++m_taken >= 2) {
    m_next = std::async(std::launch::async, [bytes = m_bytes] {
      void* ahead = AllocateLargeBlock(bytes);
      // Volatile keeps the compiler from dropping these writes.
      volatile char* page = static_cast<char*>(ahead);
      for (size_t at = 0; at < bytes; at += 4096) {
        page[at] = 0;  // the first write gives the page its memory
      }
      return ahead;
    });
  }
  return block;
}

}  // namespace corvane
