#pragma once
// Offering the program to the desktop for Markdown and canvas files: a desktop entry in
// $XDG_DATA_HOME/applications that lists the file types (so the program appears under "Open
// with", never as the default application), the program's icon in the user's icon theme and a
// shared-mime-info package that defines the canvas type. Also starting the desktop's
// default-applications settings.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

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
// The icon's name in the icon theme, as the desktop entry's Icon= names it.
inline constexpr const char* kIconName = "korvel";

// The program's icon, embedded at build time: one PNG per size (smallest first) and the SVG
// they are drawn from.
struct IconImage {
  int size;
  std::span<const unsigned char> png;
};
std::span<const IconImage> app_icon_images();
std::span<const unsigned char> app_icon_svg();

// A default application that registering wrote into the user's mimeapps.list so that the
// desktop keeps opening `type` with it once the program is listed for that type.
struct DefaultPin {
  std::string type;
  std::string app;
  bool operator==(const DefaultPin&) const = default;
};

// The desktop entry's Exec value for `program`: the path quoted and escaped, then the file.
std::string desktop_exec_line(const std::string& program);
std::string desktop_entry_text(const std::string& program,
                               const std::vector<DefaultPin>& pins = {});
// The entry text, or the error text when the desktop could not start `program` from any entry
// this layer can write.
Result<std::string> desktop_entry_for(const std::string& program,
                                      const std::vector<DefaultPin>& pins = {});
std::string mime_package_text();

// Writes (or rewrites, with the current program path) the desktop entry, the icon and the MIME
// package, pinning the current default application of each file type first.
IntegrationStatus register_file_types();
// Removes the desktop entry, the icon, the MIME package and the pins if they are ours;
// everything else stays.
IntegrationStatus unregister_file_types();

// Starts the desktop's default-applications settings without waiting for it.
Status start_default_apps_settings();

}  // namespace korvel::platform
