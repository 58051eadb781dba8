#include "platform/allocator.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace korvel::platform {

namespace {

// The largest threshold the allocator accepts (half of a thread heap's 64 MiB).
constexpr int kHeapBlocksUpTo = 32 << 20;
// Free memory at the end of a heap that is kept rather than handed back to the system.
constexpr int kKeptAtHeapEnd = 64 << 20;
// The size of a large page on the systems this program runs on.
constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;

}  // namespace

void keep_large_blocks() {
  // Setting either value also stops the allocator from moving both with the blocks freed.
  (void)::mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo);
  (void)::mallopt(M_TRIM_THRESHOLD, kKeptAtHeapEnd);
}

void prefer_large_pages(void* data, std::size_t size) {
  if (size < std::size_t(kHeapBlocksUpTo)) return;
  // The advice is taken for whole large pages only: those wholly inside the block.
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace korvel::platform
