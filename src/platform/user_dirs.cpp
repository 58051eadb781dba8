/*
 * Finds per-user folders from the environment first, then from the user database or a fixed path
 * under the home folder.
 */
#include "platform/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace korvel::platform {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r also returns 0 when the user has no entry; `found` is then null.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::filesystem::path user_data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  return home_dir() / ".local/share";
}

}  // namespace korvel::platform
