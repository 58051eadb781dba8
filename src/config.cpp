/*
 * Finds the per-user configuration folder and creates it when missing. The base is
 * XDG_CONFIG_HOME, else .config under the home folder from HOME or the password database; with
 * none of these the process exits with status 1.
 */
#include "config.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace korvel {

namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::filesystem::path roaming_app_data() {
  // A relative value is passed over, so the folder does not depend on the working directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') return xdg;
  std::filesystem::path home = home_dir();
  if (home.empty()) {
    std::fputs("无法获取配置目录\n", stderr);
    std::exit(1);
  }
  return home / ".config";
}

}  // namespace

std::filesystem::path config_dir() {
  std::filesystem::path base = roaming_app_data();
  std::filesystem::path dir = base / kAppIdentifier;
  std::error_code ec;
  // Parents get default permissions; only the program's own folder is made with 0700, private to
  // the user.
  std::filesystem::create_directories(base, ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    // Ignored on purpose: the failure shows where the folder is used.
  }
  return dir;
}

}  // namespace korvel
