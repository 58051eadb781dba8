#pragma once
#include <cstddef>
#include <functional>

namespace korvel {

// Runs body(i) for i in [0, count) on up to all cores, at least `min_per_thread` calls a thread.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body,
                  std::size_t min_per_thread = 32);

// Runs fn(0) on the calling thread and fn(1) to fn(helpers) on threads the process keeps for such
// work (each index once, in the order the helpers start). Returns when the caller's call and
// every helper call that started have returned; a helper that had not started by the time the
// caller's own call returned is not run. `fn` must therefore finish the whole job even when it
// runs alone.
void run_in_parallel(std::size_t helpers, const std::function<void(std::size_t)>& fn);

}  // namespace korvel
