#pragma once
// Hands work to the GTK main loop: WebKit and GTK are only ever called from the UI thread.
#include <functional>
#include <thread>

namespace korvel::shell {

class UiThread {
 public:
  // The thread that constructs this is the UI thread.
  UiThread() : id_(std::this_thread::get_id()) {}

  bool is_current() const { return std::this_thread::get_id() == id_; }
  // Runs `job` in the main loop; always later, even when called from the UI thread.
  void post(std::function<void()> job) const;
  // Runs `job` now when on the UI thread, else posts it.
  void run(std::function<void()> job) const {
    if (is_current())
      job();
    else
      post(std::move(job));
  }

 private:
  std::thread::id id_;
};

}  // namespace korvel::shell
