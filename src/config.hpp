#pragma once
#include <filesystem>

namespace korvel {

inline constexpr const char* kAppIdentifier = "com.korvel.app";

// The per-user configuration folder ($XDG_CONFIG_HOME/com.korvel.app, else
// ~/.config/com.korvel.app), created on every call; a failed creation is not reported.
std::filesystem::path config_dir();

}  // namespace korvel
