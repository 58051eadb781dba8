#pragma once
// An App for in-process tests: records every emitted event and runs the runtime on a real pool.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/basic_app.hpp"
#include "app/command_table.hpp"

namespace korvel::test {

struct EmittedEvent {
  std::string name;
  Json payload;
};

class TestApp final : public BasicApp {
 public:
  explicit TestApp(std::vector<std::string> args = {"korvel"}) : BasicApp(std::move(args)) {}
  // Closes an open vault first: its watcher thread may still emit into this object.
  ~TestApp() override { state().vault.lock()->reset(); }

  void emit(std::string_view event, const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload});
    }
    changed_.notify_all();
  }

  std::vector<EmittedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t event_count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Waits until an event satisfies `match`; returns it, or nullopt after `timeout`.
  std::optional<EmittedEvent> wait_event(
      std::function<bool(const EmittedEvent&)> match,
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    std::optional<EmittedEvent> found;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (match(e)) {
          found = e;
          return true;
        }
      return false;
    });
    return found;
  }
  std::optional<EmittedEvent> wait_event(
      std::string_view name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait_event([&](const EmittedEvent& e) { return e.name == name; }, timeout);
  }
  // Waits until more than `count` events were emitted; false after `timeout`.
  bool wait_events_beyond(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() > count; });
  }

  // Calls a command through the real table and waits for its answer.
  Result<Json> call(std::string_view name, const Json& args = Json::object()) {
    Result<Answer> answer = call_answer(name, args);
    if (!answer) return fail(answer.error());
    return answer->to_json();
  }
  // The same, with the answer as the command gave it.
  Result<Answer> call_answer(std::string_view name, const Json& args = Json::object()) {
    std::promise<Result<Answer>> answered;
    auto future = answered.get_future();
    dispatch_call(*this, name, args,
                  [&answered](Result<Answer> r) { answered.set_value(std::move(r)); });
    return future.get();
  }
  // The reply envelope's text as the page receives it.
  std::string call_text(std::string_view name, const Json& args = Json::object()) {
    return reply_envelope(call_answer(name, args));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<EmittedEvent> events_;
};

// A fresh temporary folder, removed at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

// Points XDG_CONFIG_HOME, XDG_DATA_HOME and HOME at a temporary folder for the scope.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path config_dir() const { return dir_ / "config/com.korvel.app"; }

 private:
  TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace korvel::test
