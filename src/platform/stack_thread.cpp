/*
 * Creates a thread with the requested stack size and joins it before returning, which is what lets
 * the thread work through a pointer to the `job` parameter.
 */
#include "platform/stack_thread.hpp"
#include "util/file_io.hpp"

#include <pthread.h>

#include <cstring>

namespace korvel::platform {

namespace {

void* run_job(void* job) {
  (*static_cast<std::function<void()>*>(job))();
  return nullptr;
}

}  // namespace

Status run_with_stack(std::size_t stack_bytes, std::function<void()> job) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(io::error_message(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // A refused stack size skips the creation, and its code is reported below.
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(io::error_message(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace korvel::platform
