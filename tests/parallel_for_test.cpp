// The process's parallel parts: every call runs once whatever the threads do, parts started at
// the same time from several threads all finish, and detached work runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "util/parallel_for.hpp"

namespace korvel {
namespace {

// Each index of every call is run exactly once.
void expect_each_once(std::size_t count, std::size_t min_per_thread) {
  std::vector<std::atomic<int>> runs(count);
  parallel_for(
      count, [&](std::size_t i) { runs[i].fetch_add(1); }, min_per_thread);
  for (std::size_t i = 0; i < count; ++i)
    ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << count << ", " << min_per_thread;
}

TEST(ParallelFor, RunsEveryIndexOnce) {
  for (std::size_t count : {0u, 1u, 2u, 7u, 9u, 33u, 1000u, 4099u})
    for (std::size_t min_per_thread : {1u, 2u, 32u}) expect_each_once(count, min_per_thread);
}

// Parts begun together from several threads, more of them than the threads kept for them, each
// run all their calls; so do parts nested in a part's call.
TEST(ParallelFor, PartsAtTheSameTimeAllFinish) {
  std::vector<std::thread> callers;
  std::atomic<bool> all_once{true};
  for (int c = 0; c < 6; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(64);
        parallel_for(
            8,
            [&](std::size_t outer) {
              parallel_for(
                  8, [&](std::size_t inner) { runs[outer * 8 + inner].fetch_add(1); }, 1);
            },
            1);
        for (auto& r : runs)
          if (r.load() != 1) all_once = false;
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_TRUE(all_once.load());
}

// Each helper's index is its own, from 1 to the number of helpers; the caller's is 0.
TEST(ParallelFor, HelpersHaveDistinctIndices) {
  const std::size_t helpers = 5;
  std::vector<std::atomic<int>> seen(helpers + 1);
  std::atomic<bool> caller_was_zero{false};
  const auto caller = std::this_thread::get_id();
  run_in_parallel(helpers, [&](std::size_t index) {
    ASSERT_LE(index, helpers);
    seen[index].fetch_add(1);
    if (index == 0) caller_was_zero = std::this_thread::get_id() == caller;
  });
  EXPECT_TRUE(caller_was_zero.load());
  for (std::size_t i = 0; i <= helpers; ++i) EXPECT_LE(seen[i].load(), 1) << i;
  EXPECT_EQ(seen[0].load(), 1);
}

TEST(ParallelFor, DetachedWorkRuns) {
  std::promise<std::thread::id> ran;
  auto on = ran.get_future();
  run_detached([&ran] { ran.set_value(std::this_thread::get_id()); });
  ASSERT_EQ(on.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(on.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace korvel
