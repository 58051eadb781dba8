#pragma once
// A mutex with the data it protects and a "broken" mark: a holder that leaves its critical
// section by an exception marks the lock for the rest of the process. Later holders still get the
// lock but can see the mark and leave the data alone.
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

namespace korvel {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    explicit Guard(Guarded& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guarded& owner, std::unique_lock<std::timed_mutex> held)
        : owner_(owner), lock_(std::move(held)), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) owner_.broken_.store(true);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    bool broken() const { return owner_.broken_.load(); }
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }

   private:
    Guarded& owner_;
    std::unique_lock<std::timed_mutex> lock_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }
  // The lock if it can be taken within `timeout`; lets a background thread that waits for the
  // lock still notice that it should stop.
  std::optional<Guard> try_lock_for(std::chrono::steady_clock::duration timeout) {
    std::unique_lock<std::timed_mutex> held(mutex_, std::defer_lock);
    if (!held.try_lock_for(timeout)) return std::nullopt;
    return std::optional<Guard>(std::in_place, *this, std::move(held));
  }
  bool broken() const { return broken_.load(); }
  // For tests and for code that fails inside a critical section without an exception.
  void mark_broken() { broken_.store(true); }

 private:
  std::timed_mutex mutex_;
  std::atomic<bool> broken_{false};
  T value_{};
};

}  // namespace korvel
