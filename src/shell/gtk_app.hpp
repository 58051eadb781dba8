#pragma once
// The application handle of the desktop program: events from any thread reach the page
// through the UI thread.
#include <memory>
#include <mutex>

#include "app/basic_app.hpp"
#include "ui_thread.hpp"

namespace korvel::shell {

// Where events end up: the shell's page, on the UI thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver_event(const std::string& event, const Json& payload) = 0;
  // The same with the payload as compact JSON text.
  virtual void deliver_event_text(const std::string& event, std::string payload) = 0;
};

class GtkApp final : public BasicApp {
 public:
  explicit GtkApp(std::vector<std::string> args) : BasicApp(std::move(args)) {}

  void emit(std::string_view event, const Json& payload) override {
    std::weak_ptr<EventSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = sink_;
    }
    ui_.run([sink, event = std::string(event), payload] {
      if (auto target = sink.lock()) target->deliver_event(event, payload);
    });
  }

  void emit_json_text(std::string_view event, std::string payload) override {
    std::weak_ptr<EventSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = sink_;
    }
    ui_.run([sink, event = std::string(event), payload = std::move(payload)]() mutable {
      if (auto target = sink.lock()) target->deliver_event_text(event, std::move(payload));
    });
  }

  // Set and cleared on the UI thread; events emitted while no sink is set are dropped.
  void set_sink(std::weak_ptr<EventSink> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
  }
  const UiThread& ui() const { return ui_; }

 private:
  UiThread ui_;
  std::mutex mutex_;
  std::weak_ptr<EventSink> sink_;
};

}  // namespace korvel::shell
