// Registering the program with the desktop for Markdown and canvas files, removing that
// registration, and opening the desktop's default-applications settings.
#include "app/command_table.hpp"
#include "platform/desktop_integration.hpp"

namespace korvel {

namespace {

using platform::IntegrationStep;

// Puts a prefix naming the failed step before the cause, so a failure to create a key reads as a
// failed registry write followed by its reason.
std::string integration_error_text(const platform::IntegrationError& error) {
  switch (error.step) {
    case IntegrationStep::program_path:
      return "获取程序路径失败：" + error.cause;
    case IntegrationStep::open_store:
      return "打开注册表失败：" + error.cause;
    case IntegrationStep::create_key:
      return "写入注册表失败：" + error.cause;
    // This step gets no prefix: it leaves the switch and the cause is returned by itself. With no
    // default label, compilers can warn when a new step is not handled.
    case IntegrationStep::set_value:
      break;
  }
  return error.cause;
}

Result<Json> register_context_menu(App&, const Args&) {
  // Success carries no data, so the reply is null; a failure keeps its step until
  // integration_error_text turns it into a message.
  if (auto done = platform::register_file_types(); !done)
    return fail(integration_error_text(done.error()));
  return Json(nullptr);
}

Result<Json> unregister_context_menu(App&, const Args&) {
  if (auto done = platform::unregister_file_types(); !done)
    return fail(integration_error_text(done.error()));
  return Json(nullptr);
}

Result<Json> open_default_apps_settings(App&, const Args&) {
  // The error here is already text, with no step to translate, so it is appended directly.
  if (auto started = platform::start_default_apps_settings(); !started)
    return fail("Open settings failed: " + started.error());
  return Json(nullptr);
}

const Command kCommands[] = {
    {"register_context_menu", Runs::Sync, register_context_menu},
    {"unregister_context_menu", Runs::Sync, unregister_context_menu},
    {"open_default_apps_settings", Runs::Sync, open_default_apps_settings},
};

}  // namespace

std::span<const Command> shell_integration_commands() {
  return kCommands;
}

}  // namespace korvel
