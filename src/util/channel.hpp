/*
 * Senders and the receiver share one ChannelCore, whose mutex guards both the queue and the count
 * of live senders. Values leave in the order they were pushed. That count, not the shared_ptr's,
 * decides when the channel closes, so copying or releasing a Sender must report to the core.
 */
#pragma once
// An unbounded multi-producer channel. The receiving side learns when every sender is gone.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace korvel {

template <class T>
class ChannelCore {
 public:
  void push(T value) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
  }
  void sender_gone() {
    {
      std::lock_guard lock(mutex_);
      --senders_;
    }
    // Closing concerns every waiter, whereas a pushed value can satisfy just one.
    ready_.notify_all();
  }
  void sender_added() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  // Waits up to `timeout` for a value. Returns nullopt on time-out or when the channel is closed
  // and empty; `closed` tells which.
  std::optional<T> pop_for(std::chrono::steady_clock::duration timeout, bool& closed) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || senders_ == 0; });
    return take(lock, closed);
  }
  std::optional<T> pop(bool& closed) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    return take(lock, closed);
  }
  std::optional<T> try_pop(bool& closed) {
    std::unique_lock lock(mutex_);
    return take(lock, closed);
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&, bool& closed) {
    // Worked out before the pop: with no senders and one value left, this call returns it with
    // `closed` false, and the next returns nullopt with `closed` true.
    closed = queue_.empty() && senders_ == 0;
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  // Counts the Sender that make_channel builds, since constructing from a core adds nothing.
  int senders_ = 1;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Sender(const Sender& other) : core_(other.core_) {
    if (core_) core_->sender_added();
  }
  // The moved-from sender's core is null, so its destructor reports nothing and the count stays
  // right.
  Sender(Sender&&) noexcept = default;
  // A copied argument is already counted; after the swap, the parameter's destructor releases the
  // old channel.
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { reset(); }
  void send(T value) const {
    if (core_) core_->push(std::move(value));
  }
  // Releases this end; once every sender is released the receiver sees the channel closed.
  void reset() {
    if (core_) core_->sender_gone();
    core_.reset();
  }

 private:
  std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  std::optional<T> recv(bool& closed) { return core_->pop(closed); }
  std::optional<T> recv_for(std::chrono::steady_clock::duration timeout, bool& closed) {
    return core_->pop_for(timeout, closed);
  }
  std::optional<T> try_recv(bool& closed) { return core_->try_pop(closed); }

 private:
  std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace korvel
