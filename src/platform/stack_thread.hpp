#pragma once
// Runs a job on a new thread with a stack of a given size and waits for it.
#include <cstddef>
#include <functional>

#include "util/result.hpp"

namespace korvel::platform {

// Fails (with the system's reason) only when the thread cannot be created; the job's own
// outcome is the caller's business.
Status run_with_stack(std::size_t stack_bytes, std::function<void()> job);

}  // namespace korvel::platform
