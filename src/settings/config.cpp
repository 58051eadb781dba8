/*
 * Reads the settings file into AppSettings and writes it back whole, passing the AI key through a
 * DataProtection on the way. Loading goes from bytes to strict JSON to the record, and a failure
 * at any of these steps gives the defaults. Saving seals the key, makes the text, sets aside an
 * existing file that cannot be used and then replaces it. write_settings and save_settings_file
 * share that path but treat failure differently.
 */
#include "settings/config.hpp"

#include "platform/user_dirs.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "settings/file_json.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/text.hpp"

namespace korvel {

namespace {

// Marks a stored key as protected and base64-encoded; a value without it is taken as the key
// itself.
constexpr std::string_view kProtectedPrefix = "dpapi:";

std::filesystem::path roaming_app_data() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') return xdg;
  std::filesystem::path home = platform::home_dir();
  // Without a home folder there is no place for the settings, so the process ends here and callers
  // need no error path.
  if (home.empty()) {
    std::fputs("无法获取配置目录\n", stderr);
    std::exit(1);
  }
  return home / ".config";
}

// Missing and Unusable both load as the defaults, but only Unusable makes keep_unusable_file act
// before a save.
enum class FileState { Missing, Unusable, Usable };

struct ReadOutcome {
  FileState state = FileState::Missing;
  AppSettings settings;
};

ReadOutcome read_settings_file(const std::filesystem::path& path) {
  auto bytes = io::read_file(path);
  if (!bytes) return {bytes.error().missing() ? FileState::Missing : FileState::Unusable, {}};
  Result<Json> value = parse_settings_json(*bytes);
  if (!value) return {FileState::Unusable, {}};
  Result<AppSettings> settings = settings_from_value(*value);
  if (!settings) return {FileState::Unusable, {}};
  return {FileState::Usable, std::move(*settings)};
}

// The stored ai_api_key back to the key: a protected value that cannot be opened is empty.
std::string open_stored_key(std::string_view stored, const platform::DataProtection& protection) {
  if (!stored.starts_with(kProtectedPrefix)) return std::string(stored);
  auto blob = base64_decode(stored.substr(kProtectedPrefix.size()));
  if (!blob) return {};
  auto plain = protection.unprotect(*blob);
  if (!plain) return {};
  std::string key(plain->begin(), plain->end());
  return is_valid_utf8(key) ? key : std::string();
}

Result<std::string> seal_key(const std::string& key, const platform::DataProtection& protection) {
  // An empty key is stored as "" without the prefix, which open_stored_key gives back unchanged.
  if (key.empty()) return std::string();
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
  KV_TRY(blob, protection.protect(bytes));
  return std::string(kProtectedPrefix) + base64_encode(blob);
}

// A "settings.json" that exists but cannot be used is kept under a name of its own before it is
// replaced, so one bad hand edit does not cost the servers and the key. A hard link keeps it
// without a moment in which "settings.json" is missing; a copy serves where links are refused.
Status keep_unusable_file(const std::filesystem::path& path) {
  if (read_settings_file(path).state != FileState::Unusable) return {};
  std::error_code ec;
  // symlink_status looks at the link itself, so a symbolic link at this path is not set aside.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return {};
  if (auto kept = io::keep_beside(path, kKeptSettingsStem); !kept)
    return fail(fmt::format("无法保留无效的设置文件：{}", kept.error()));
  return {};
}

// Writes the text to 'settings.tmp' and moves it over "settings.json".
Status replace_file(const std::string& text) {
  std::filesystem::path path = config_dir() / "settings.json";
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Must come before the replacement, and its failure stops the save; otherwise the unusable file
  // would be overwritten with no copy kept.
  KV_CHECK(keep_unusable_file(path));
  return io::replace_through(path, text,
                             {.temp_name = "settings.tmp", .keep_temp_if_rename_fails = true});
}

std::string file_text(const AppSettings& settings, std::string stored_key) {
  Json value = settings_to_value(settings);
  // settings_to_value has put the key from memory here; the stored form must take its place before
  // the text is made.
  value["ai_api_key"] = std::move(stored_key);
  // With the replace handler, invalid UTF-8 becomes U+FFFD where dump would otherwise throw.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::filesystem::path config_dir() {
  std::filesystem::path base = roaming_app_data();
  std::filesystem::path dir = base / kAppIdentifier;
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  // Made apart from its parents so that this folder gets mode 0700; create_directories would use
  // the default permissions. An existing folder keeps the mode it has.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    // Ignored on purpose: the failure shows where the folder is used.
  }
  return dir;
}

std::filesystem::path settings_path() {
  return config_dir() / "settings.json";
}

AppSettings load_settings(const platform::DataProtection& protection) {
  ReadOutcome read = read_settings_file(settings_path());
  if (read.state != FileState::Usable) return AppSettings::defaults();
  read.settings.ai_api_key = open_stored_key(read.settings.ai_api_key, protection);
  // A member of a local object is not moved implicitly on return, so the move is spelled out.
  return std::move(read.settings);
}

AppSettings load_settings() {
  return load_settings(platform::UserDataProtection());
}

std::string stored_language() {
  ReadOutcome read = read_settings_file(settings_path());
  // Any stored value other than "en" gives "zh", so a caller sees just these two.
  return read.state == FileState::Usable && read.settings.language == "en" ? "en" : "zh";
}

void write_settings(const AppSettings& settings, const platform::DataProtection& protection) {
  Result<std::string> stored = seal_key(settings.ai_api_key, protection);
  (void)replace_file(file_text(settings, stored ? std::move(*stored) : std::string()));
}

void write_settings(const AppSettings& settings) {
  write_settings(settings, platform::UserDataProtection());
}

Status save_settings_file(const AppSettings& settings, const platform::DataProtection& protection) {
  Result<std::string> stored = seal_key(settings.ai_api_key, protection);
  // Returning before replace_file leaves the existing file, with the key in it, as it was.
  if (!stored) return fail(fmt::format("写入失败：{}", stored.error()));
  Status replaced = replace_file(file_text(settings, std::move(*stored)));
  if (!replaced) return fail(fmt::format("写入失败：{}", replaced.error()));
  return {};
}

Status save_settings_file(const AppSettings& settings) {
  return save_settings_file(settings, platform::UserDataProtection());
}

}  // namespace korvel
