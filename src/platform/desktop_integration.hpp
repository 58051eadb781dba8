#pragma once
// Offering the program to the desktop for Markdown and canvas files: a desktop entry in
// $XDG_DATA_HOME/applications that lists the file types (so the program appears under "Open
// with", never as the default application) and a shared-mime-info package that defines the
// canvas type. Also starting the desktop's default-applications settings.
#include <expected>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace korvel::platform {

enum class IntegrationStep {
  program_path,  // the running executable could not be found
  open_store,    // the per-user data folder could not be opened or created
  create_key,    // a folder of the registration could not be created
  set_value,     // a file of the registration could not be written
};

struct IntegrationError {
  IntegrationStep step;
  std::string cause;
};

using IntegrationStatus = std::expected<void, IntegrationError>;

inline constexpr const char* kDesktopFileName = "korvel.desktop";
inline constexpr const char* kMimePackageName = "korvel.xml";
inline constexpr const char* kCanvasMimeType = "application/x-korvel-canvas";

// The desktop entry's Exec value for `program`: the path quoted and escaped, then the file.
std::string desktop_exec_line(const std::string& program);
std::string desktop_entry_text(const std::string& program);
std::string mime_package_text();

// Writes (or rewrites, with the current program path) the desktop entry and the MIME package.
IntegrationStatus register_file_types();
// Removes the desktop entry and the MIME package if they are ours; everything else stays.
IntegrationStatus unregister_file_types();

// Starts the desktop's default-applications settings without waiting for it.
Status start_default_apps_settings();

}  // namespace korvel::platform
