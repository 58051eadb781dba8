#include "util/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace korvel {

namespace {

// Threads kept for the parallel work of the whole process: starting a thread costs about as
// much as a millisecond of that work, and an opening of a large vault has several such parts.
// A task goes to an idle kept thread at once; when none is idle one more is started, up to a
// bound, so that parts running at the same time (and helpers that wait for work, as a walk's do)
// seldom queue behind each other. A walk's helpers have threads of their own.
//
// Of the idle threads the first started takes the task. Each thread allocates from a memory
// pool of its own in the C library; memory a thread freed is reused only by that thread's pool.
// Handed out in a fixed order, the same few threads do the same work at every opening and find
// the memory the last one left; handed to whichever thread woke first, every thread's pool in
// turn would grow to the largest share it ever took, and the process with them.
class KeptThreads {
 public:
  static KeptThreads& get(ThreadGroup group) {
    static KeptThreads work;
    static KeptThreads walk;
    return group == ThreadGroup::walk ? walk : work;
  }

  ~KeptThreads() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    for (auto& worker : workers_) worker->wake.notify_one();
    for (auto& worker : workers_) worker->thread.join();
  }

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      Worker& worker = *workers_[*idle_.begin()];
      idle_.erase(idle_.begin());
      worker.task = std::move(task);
      worker.wake.notify_one();
      return;
    }
    if (workers_.size() >= kMaxThreads) {
      queued_.push_back(std::move(task));
      return;
    }
    const std::size_t index = workers_.size();
    auto& worker = *workers_.emplace_back(std::make_unique<Worker>());
    worker.task = std::move(task);
    worker.thread = std::thread([this, index] { run(index); });
  }

 private:
  // One part's helpers at a time, with room for a second part beside it. Beyond that a task
  // waits for a thread (its part goes on without it meanwhile): threads that came and went with
  // every burst would each leave a memory pool of their own behind.
  static inline const std::size_t kMaxThreads =
      2 * std::max(1u, std::thread::hardware_concurrency());

  struct Worker {
    std::thread thread;
    std::function<void()> task;  // empty while the thread is idle
    std::condition_variable wake;
  };

  void run(std::size_t index) {
    std::unique_lock lock(mutex_);
    Worker& worker = *workers_[index];
    for (;;) {
      worker.wake.wait(lock, [&] { return stop_ || worker.task; });
      if (!worker.task) return;  // stopping
      std::function<void()> task = std::move(worker.task);
      worker.task = nullptr;
      for (;;) {
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        if (queued_.empty()) break;
        task = std::move(queued_.front());
        queued_.pop_front();
      }
      idle_.insert(index);
    }
  }

  std::mutex mutex_;
  // Stable addresses: a thread keeps a reference to its own entry while others are added.
  std::vector<std::unique_ptr<Worker>> workers_;
  std::set<std::size_t> idle_;  // by the order in which the threads were started
  std::deque<std::function<void()>> queued_;
  bool stop_ = false;
};

// One call of run_in_parallel, shared with its helper tasks: a task that starts after the call
// returned finds it closed and does nothing.
struct Region {
  std::mutex mutex;
  std::condition_variable finished;
  const std::function<void(std::size_t)>* fn = nullptr;
  std::size_t running = 0;
  bool closed = false;
};

}  // namespace

void run_in_parallel(std::size_t helpers, const std::function<void(std::size_t)>& fn,
                     ThreadGroup group) {
  if (helpers == 0) {
    fn(0);
    return;
  }
  auto region = std::make_shared<Region>();
  region->fn = &fn;
  for (std::size_t h = 1; h <= helpers; ++h)
    KeptThreads::get(group).post([region, h] {
      {
        std::lock_guard lock(region->mutex);
        if (region->closed) return;
        ++region->running;
      }
      (*region->fn)(h);
      std::lock_guard lock(region->mutex);
      if (--region->running == 0) region->finished.notify_all();
    });
  fn(0);
  std::unique_lock lock(region->mutex);
  region->closed = true;
  region->finished.wait(lock, [&] { return region->running == 0; });
}

void run_detached(std::function<void()> task) {
  KeptThreads::get(ThreadGroup::work).post(std::move(task));
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body,
                  std::size_t min_per_thread) {
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::size_t threads = std::min(cores, count / std::max<std::size_t>(1, min_per_thread));
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  // Each thread has a fixed run of the calls, so that every thread allocates about the same at
  // every such part (see KeptThreads); a thread done with its own run takes calls from the runs
  // of threads that are slow or did not start.
  struct Run {
    std::atomic<std::size_t> next;
    std::size_t end;
  };
  std::vector<Run> runs(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    runs[t].next.store(count * t / threads, std::memory_order_relaxed);
    runs[t].end = count * (t + 1) / threads;
  }
  run_in_parallel(threads - 1, [&](std::size_t own) {
    for (std::size_t k = 0; k < threads; ++k) {
      Run& run = runs[(own + k) % threads];
      for (std::size_t i; (i = run.next.fetch_add(1, std::memory_order_relaxed)) < run.end;)
        body(i);
    }
  });
}

}  // namespace korvel
