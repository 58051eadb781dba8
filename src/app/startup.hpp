#pragma once
// The pending file of the first launch and the forwarding of a second launch's file.
#include <optional>
#include <span>
#include <string>

#include "app/app.hpp"

namespace korvel {

// True when the argument, fully lower-cased, ends with ".md", ".markdown" or ".canvas".
bool is_open_candidate(std::string_view arg);
// Scans from the last argument back to the second; the program path is never taken.
std::optional<std::string> find_open_candidate(std::span<const std::string> argv);

// The setup step: keeps the last candidate of the process's arguments as the pending file.
void store_pending_file(App& app);
// What a second launch asks of the running instance once its window is brought forward.
void forward_second_instance(App& app, std::span<const std::string> argv);

}  // namespace korvel
