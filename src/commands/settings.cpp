#include <system_error>

#include "app/command_table.hpp"
#include "settings/config.hpp"
#include "util/text.hpp"

namespace korvel {

namespace {

Result<Json> get_settings(App&, const Args&) {
  return settings_to_value(load_settings());
}

// Unlike the other writers of the settings, this one tells the user when the change was not
// stored (the file could not be replaced, or the key could not be protected).
Result<Json> save_settings(App&, const Args& args) {
  KV_TRY(settings, args.record<AppSettings>("settings", settings_from_value));
  KV_CHECK(save_settings_file(settings));
  return Json(nullptr);
}

// Paths become text for the page; bytes that are not UTF-8 turn into U+FFFD.
std::string path_text(const std::filesystem::path& path) {
  return to_valid_utf8(path.native());
}

Result<Json> get_config_dirs(App&, const Args&) {
  std::filesystem::path config = config_dir();
  std::filesystem::path snippets = config / "snippets";
  std::error_code ec;
  std::filesystem::create_directories(snippets, ec);  // outcome ignored: the path is named anyway
  Json dirs = Json::object();
  dirs["config_dir"] = path_text(config);
  dirs["snippets_dir"] = path_text(snippets);
  return dirs;
}

constexpr Command kCommands[] = {
    {"get_settings", Runs::Sync, get_settings},
    {"save_settings", Runs::Sync, save_settings},
    {"get_config_dirs", Runs::Sync, get_config_dirs},
};

}  // namespace

std::span<const Command> settings_commands() {
  return kCommands;
}

}  // namespace korvel
