#pragma once
// The per-user base folders of the freedesktop layout.
#include <filesystem>

namespace korvel::platform {

// $HOME, else the home folder of the user database; empty when neither is known.
std::filesystem::path home_dir();
// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::filesystem::path user_data_home();

}  // namespace korvel::platform
