#pragma once
// An App with its own state, argument list and runtime pool; the ways of delivering events and
// replies are left to the shell, the headless driver and the tests.
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "app/app.hpp"
#include "platform/allocator.hpp"

namespace korvel {

class BasicApp : public App {
 public:
  explicit BasicApp(std::vector<std::string> args, std::size_t runtime_threads = 4)
      : args_(std::move(args)), pool_(runtime_threads) {}
  ~BasicApp() override { pool_.join(); }

  AppState& state() override { return state_; }
  const std::vector<std::string>& process_args() const override { return args_; }
  void spawn(std::function<void()> job) override { asio::post(pool_, std::move(job)); }
  // Waits for every job of the runtime to end.
  void join_runtime() { pool_.join(); }

 private:
  // Before the state and the runtime's threads allocate anything.
  platform::LargeBlocksKept large_blocks_kept_;
  AppState state_;
  std::vector<std::string> args_;
  asio::thread_pool pool_;
};

}  // namespace korvel
