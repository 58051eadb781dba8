#include "util/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel {

namespace {

// Threads kept for the parallel work of the whole process: starting a thread costs about as
// much as a millisecond of that work, and an opening of a large vault has several such parts.
// A task waits only while a kept thread is idle to take it; otherwise one more is started, so
// parts running at the same time (and helpers that wait for work, as a walk's do) never queue
// behind each other.
class KeptThreads {
 public:
  static KeptThreads& get() {
    static KeptThreads threads;
    return threads;
  }

  ~KeptThreads() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ >= tasks_.size())
      wake_.notify_one();
    else
      threads_.emplace_back([this] { run(); });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;  // stopping
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stop_ = false;
};

// One call of run_in_parallel, shared with its helper tasks: a task that starts after the call
// returned finds it closed and does nothing.
struct Region {
  std::mutex mutex;
  std::condition_variable finished;
  const std::function<void(std::size_t)>* fn = nullptr;
  std::size_t started = 0;
  std::size_t running = 0;
  bool closed = false;
};

}  // namespace

void run_in_parallel(std::size_t helpers, const std::function<void(std::size_t)>& fn) {
  if (helpers == 0) {
    fn(0);
    return;
  }
  auto region = std::make_shared<Region>();
  region->fn = &fn;
  for (std::size_t h = 0; h < helpers; ++h)
    KeptThreads::get().post([region] {
      std::size_t index;
      {
        std::lock_guard lock(region->mutex);
        if (region->closed) return;
        index = ++region->started;
        ++region->running;
      }
      (*region->fn)(index);
      std::lock_guard lock(region->mutex);
      if (--region->running == 0) region->finished.notify_all();
    });
  fn(0);
  std::unique_lock lock(region->mutex);
  region->closed = true;
  region->finished.wait(lock, [&] { return region->running == 0; });
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body,
                  std::size_t min_per_thread) {
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::size_t threads = std::min(cores, count / std::max<std::size_t>(1, min_per_thread));
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  run_in_parallel(threads - 1, [&](std::size_t) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
  });
}

}  // namespace korvel
