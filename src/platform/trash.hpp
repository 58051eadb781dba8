#pragma once
// Moving files and folders to the desktop's trash, so that they can be restored from there.
#include <filesystem>

#include "util/result.hpp"

namespace korvel::platform {

// Moves `path` (a file, a link or a folder with its content) to the trash of the current user.
// The error is the trash operation's own message.
Status move_to_trash(const std::filesystem::path& path);

}  // namespace korvel::platform
