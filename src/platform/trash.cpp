// The freedesktop trash through GIO: $XDG_DATA_HOME/Trash for files on the home volume, the
// volume's own trash folder otherwise.
#include "platform/trash.hpp"

#include <gio/gio.h>

#include <memory>

#include "util/file_io.hpp"

namespace korvel::platform {

Status move_to_trash(const std::filesystem::path& path) {
  if (io::has_nul(path)) return fail(io::kNulInPath);
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()),
                                                         &g_object_unref);
  GError* error = nullptr;
  if (g_file_trash(file.get(), nullptr, &error)) return {};
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return fail(std::move(message));
}

}  // namespace korvel::platform
