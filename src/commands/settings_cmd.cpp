/*
 * Answers two commands that read the stored settings as JSON and replace them.
 */
#include "command_table.hpp"
#include "config.hpp"

namespace korvel {

namespace {

Result<Json> get_settings(App&, const Args&) {
  return settings_to_value(load_settings());
}

Result<Json> save_settings(App&, const Args& args) {
  // The whole record is parsed before anything is written, so a malformed one leaves the file
  // alone.
  KV_TRY(settings, args.record<AppSettings>("settings", settings_from_value));
  KV_CHECK(save_settings_file(settings));
  return Json(nullptr);
}

constexpr Command kCommands[] = {
    {"get_settings", Runs::Sync, get_settings},
    {"save_settings", Runs::Sync, save_settings},
};

}  // namespace

std::span<const Command> settings_commands() {
  return kCommands;
}

}  // namespace korvel
