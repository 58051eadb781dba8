#pragma once
#include <cstddef>
#include <functional>

namespace korvel {

// Runs body(i) for i in [0, count) on up to all cores, at least `min_per_thread` calls a thread.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body,
                  std::size_t min_per_thread = 32);

}  // namespace korvel
