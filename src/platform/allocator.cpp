#include "platform/allocator.hpp"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace korvel::platform {

namespace {

// Large enough that the records of a note never reach it; small enough that every text of a
// whole index does.
constexpr int kMapAloneBytes = 1 << 20;

}  // namespace

void tune_allocator() {
  // Setting the threshold also stops it from moving with the blocks freed.
  (void)::mallopt(M_MMAP_THRESHOLD, kMapAloneBytes);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  (void)::mallopt(M_ARENA_MAX, static_cast<int>(cores));
}

void release_free_memory() {
  (void)::malloc_trim(0);
}

}  // namespace korvel::platform
