/*
 * Checks that run_with_stack runs a job on another thread with at least the requested stack, and
 * returns an error without running the job when the thread cannot be made.
 */
#include "platform/stack_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace korvel::platform {
namespace {

TEST(StackThread, RunsTheJobOnAThreadWithTheRequestedStack) {
  constexpr std::size_t kStack = 8u << 20;
  std::size_t seen = 0;
  std::thread::id job_thread;
  auto status = run_with_stack(kStack, [&] {
    job_thread = std::this_thread::get_id();
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(status) << status.error();
  EXPECT_NE(job_thread, std::this_thread::get_id());
  // The system may give more than the 8 MiB asked for, so only the lower bound is checked.
  EXPECT_GE(seen, kStack);
}

TEST(StackThread, ReportsAThreadThatCannotBeCreated) {
  bool ran = false;
  // Below the system's minimum stack: the attribute is refused.
  auto status = run_with_stack(1, [&] { ran = true; });
  EXPECT_FALSE(status);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(status.error().empty());
}

}  // namespace
}  // namespace korvel::platform
