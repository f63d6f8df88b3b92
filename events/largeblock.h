// Large blocks of memory for the event store and the arrays of one entry per event: mapped
// from the system with huge pages, handed out ahead of need, and given back at once.
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <vector>

namespace corvane {

// Large blocks, mapped from the system and given back to it when freed: through
// malloc, a freed block may stay with the arena of the thread that made it, and a load that
// fills and frees blocks on several threads would then hold them twice. On Linux they are asked
// to be backed by huge pages, so filling a million-event store costs a few hundred page
// faults, not tens of thousands.
void* AllocateLargeBlock(size_t bytes);
void FreeLargeBlock(void* block, size_t bytes);
// Gives the pages of a block past its first `used` bytes back to the system; they read as zero
// when touched again. A block only partly filled (the last of a store) then holds no more than
// its contents, where a huge page would otherwise keep up to 2 MiB of it.
void ReleaseBlockTail(void* block, size_t used, size_t bytes);
struct LargeBlockFree {
  size_t bytes = 0;
  void operator()(void* block) const { FreeLargeBlock(block, bytes); }
};
template <typename T>
using LargeBlock = std::unique_ptr<T[], LargeBlockFree>;

// An allocator for arrays of one entry per event (the list's order, its sort keys, the
// record-number table): arrays of a megabyte and more are large blocks, so a million rows take
// a few dozen page faults to fill.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  static constexpr size_t kLargeFrom = size_t(1) << 20;

  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) {}

  T* allocate(size_t count) {
    return count * sizeof(T) >= kLargeFrom ? static_cast<T*>(AllocateLargeBlock(count * sizeof(T)))
                                           : std::allocator<T>().allocate(count);
  }
  void deallocate(T* array, size_t count) {
    if (count * sizeof(T) >= kLargeFrom) {
      FreeLargeBlock(array, count * sizeof(T));
    } else {
      std::allocator<T>().deallocate(array, count);
    }
  }
  friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// Hands out large blocks of one size, preparing the next one on a helper thread once a store
// has shown it is large: giving fresh memory its pages (zeroing them and, in a virtual
// machine, having the host back them) then happens beside the load instead of inside it. A
// small log never asks for a block ahead, so it holds none it does not use.
class BlockSupply {
 public:
  explicit BlockSupply(size_t bytes) : m_bytes(bytes) {}
  BlockSupply(const BlockSupply&) = delete;
  BlockSupply& operator=(const BlockSupply&) = delete;
  ~BlockSupply() { ReleaseSpare(); }

  // A block of the supply's size: the one prepared ahead when there is one. From the second
  // block on, the next one is prepared ahead.
  void* Take();
  // Frees the block prepared ahead and any given back; blocks taken later are made on the
  // spot.
  void ReleaseSpare();
  // Takes back a block of the supply's size that is no longer used: the next Take hands it out
  // again, its pages already in memory.
  void Recycle(void* block) { m_recycled.push_back(block); }
  size_t bytes() const { return m_bytes; }

 private:
  size_t m_bytes;
  int m_taken = 0;
  std::future<void*> m_next;
  std::vector<void*> m_recycled;
};

}  // namespace corvane
