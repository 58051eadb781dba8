/*
 * Picks a document path out of command-line arguments and passes it on in one of two ways. The
 * first launch parks it in the shared state, where it waits until get_pending_file takes it. A
 * later launch's path is emitted at once as an event and never touches that state.
 */
#include "app/startup.hpp"

#include "app/command_table.hpp"
#include "util/text.hpp"

namespace korvel {

bool is_open_candidate(std::string_view arg) {
  std::string lower = to_lower_full(arg);
  return ends_with(lower, ".md") || ends_with(lower, ".markdown") || ends_with(lower, ".canvas");
}

std::optional<std::string> find_open_candidate(std::span<const std::string> argv) {
  // With three arguments i takes 2, then 1; an empty list or a lone program path skips the loop.
  for (size_t i = argv.size(); i-- > 1;) {
    if (!is_valid_utf8(argv[i])) continue;
    if (is_open_candidate(argv[i])) return argv[i];
  }
  return std::nullopt;
}

void store_pending_file(App& app) {
  auto candidate = find_open_candidate(app.process_args());
  if (!candidate) return;
  auto pending = app.state().pending_file.lock();
  if (pending.broken()) return;
  *pending = std::move(*candidate);
}

void forward_second_instance(App& app, std::span<const std::string> argv) {
  if (auto candidate = find_open_candidate(argv)) app.emit("os-open-file", Json(*candidate));
}

namespace {

Result<Json> get_pending_file(App& app, const Args&) {
  auto pending = app.state().pending_file.lock();
  if (pending.broken()) return Json(nullptr);
  std::optional<std::string> value = std::move(*pending);
  // A moved-from optional still holds a value, so without the reset a second call would answer a
  // leftover string instead of null.
  pending->reset();
  return value ? Json(*value) : Json(nullptr);
}

const Command kCommands[] = {
    {"get_pending_file", Runs::Sync, get_pending_file},
};

}  // namespace

std::span<const Command> startup_commands() {
  return kCommands;
}

}  // namespace korvel
