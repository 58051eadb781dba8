#include "platform/allocator.hpp"

#include <malloc.h>

namespace korvel::platform {

namespace {

// The largest threshold the allocator accepts (half of a thread heap's 64 MiB).
constexpr int kHeapBlocksUpTo = 32 << 20;
// Free memory at the end of a heap that is kept rather than handed back to the system.
constexpr int kKeptAtHeapEnd = 64 << 20;

}  // namespace

void keep_large_blocks() {
  // Setting either value also stops the allocator from moving both with the blocks freed.
  (void)::mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo);
  (void)::mallopt(M_TRIM_THRESHOLD, kKeptAtHeapEnd);
}

}  // namespace korvel::platform
