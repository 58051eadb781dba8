#pragma once
#include <cstddef>
#include <functional>

namespace korvel {

// Runs body(i) for i in [0, count) on up to all cores, at least `min_per_thread` calls a thread.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body,
                  std::size_t min_per_thread = 32);

// The threads a parallel part runs on: a walk of a folder tree keeps threads of its own, as it
// runs beside the other parts of an opening (reading the index) and its helpers wait for work.
enum class ThreadGroup { work, walk };

// Runs fn(0) on the calling thread and fn(1) to fn(helpers) on threads the process keeps for such
// work (of `group`) (each index once; helper h is always the h-th task handed to the threads).
// Returns when the caller's call and every helper call that started have returned; a helper that
// had not started by the time the caller's own call returned is not run. `fn` must therefore finish
// the whole job even when it runs alone.
void run_in_parallel(std::size_t helpers, const std::function<void(std::size_t)>& fn,
                     ThreadGroup group = ThreadGroup::work);

// Runs `task` on a kept thread without waiting for it: work that may end whenever (freeing what
// a command no longer needs). A task still waiting when the process ends is dropped unrun.
void run_detached(std::function<void()> task);

}  // namespace korvel
