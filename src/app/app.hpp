#pragma once
// The application handle that command bodies receive: the shared state, the process arguments,
// event emission and the asynchronous runtime. The desktop shell, the headless driver and the
// tests each provide one.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "util/json.hpp"

namespace korvel {

class App {
 public:
  virtual ~App() = default;

  virtual AppState& state() = 0;
  // The process's argument list, program path first, as raw bytes.
  virtual const std::vector<std::string>& process_args() const = 0;
  // Emits an event to every page. Safe to call from any thread.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Emits an event whose payload is already written as compact JSON text, so that a large one is
  // neither built as a JSON value nor copied on its way. Safe to call from any thread.
  virtual void emit_json_text(std::string_view event, std::string payload) {
    emit(event, Json::parse(payload, nullptr, /*allow_exceptions=*/false));
  }
  // Runs `job` on the asynchronous runtime's pool.
  virtual void spawn(std::function<void()> job) = 0;
};

}  // namespace korvel
