#include "platform/desktop_integration.hpp"

#include "platform/user_dirs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "util/file_io.hpp"
#include "util/text.hpp"

namespace korvel::platform {

namespace fs = std::filesystem;

namespace {

// Marks the files this layer wrote, so that unregistering never removes someone else's.
constexpr std::string_view kOwnMarker = "X-Korvel-Registered=true";
constexpr std::string_view kOwnPackageMarker = "<!-- Korvel file types -->";

Result<std::string> program_path() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return fail(io::error_text(errno));
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return to_valid_utf8(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Runs update-mime-database on the user's MIME folder so that the canvas type takes effect.
// A missing tool or a failure leaves the package in place for the next update.
void refresh_mime_database(const fs::path& mime_dir) {
  std::string dir = mime_dir.string();
  gchar* argv[] = {const_cast<gchar*>("update-mime-database"), dir.data(), nullptr};
  GError* error = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv, nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, &error)) {
    if (error) g_error_free(error);
  }
}

bool file_holds(const fs::path& path, std::string_view marker) {
  auto text = io::read_bytes(path);
  return text && text->find(marker) != std::string::npos;
}

// The desktop finds applications for a type through the folder's "mimeinfo.cache"; our entry is
// added to (or removed from) the lists of our three types there, after any other program's.
constexpr const char* kMimeCacheGroup = "MIME Cache";
const char* const kOwnMimeTypes[] = {"text/markdown", "text/x-markdown", kCanvasMimeType};

enum class CacheChange { add, remove };

Status update_mime_cache(const fs::path& apps_dir, CacheChange change) {
  const fs::path cache = apps_dir / "mimeinfo.cache";
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
  if (io::exists(cache)) {
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), cache.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
      // A cache this layer cannot read is left as it is.
      std::string cause = error ? error->message : "unreadable mimeinfo.cache";
      if (error) g_error_free(error);
      return change == CacheChange::add ? fail(std::move(cause)) : Status{};
    }
  } else if (change == CacheChange::remove) {
    return {};
  }
  bool changed = false;
  for (const char* type : kOwnMimeTypes) {
    gsize count = 0;
    gchar** list = g_key_file_get_string_list(file.get(), kMimeCacheGroup, type, &count, nullptr);
    std::vector<std::string> apps;
    for (gsize i = 0; i < count; ++i) apps.emplace_back(list[i]);
    g_strfreev(list);
    auto own = std::find(apps.begin(), apps.end(), kDesktopFileName);
    if (change == CacheChange::add && own == apps.end()) {
      apps.push_back(kDesktopFileName);
    } else if (change == CacheChange::remove && own != apps.end()) {
      apps.erase(own);
    } else {
      continue;
    }
    changed = true;
    if (apps.empty()) {
      g_key_file_remove_key(file.get(), kMimeCacheGroup, type, nullptr);
      continue;
    }
    std::vector<const gchar*> values;
    for (const auto& app : apps) values.push_back(app.c_str());
    g_key_file_set_string_list(file.get(), kMimeCacheGroup, type, values.data(), values.size());
  }
  if (!changed) return {};
  gsize keys = 0;
  gchar** left = g_key_file_get_keys(file.get(), kMimeCacheGroup, &keys, nullptr);
  g_strfreev(left);
  if (change == CacheChange::remove && keys == 0) return io::remove_file(cache);
  gsize length = 0;
  gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
  std::string text(data ? data : "", length);
  g_free(data);
  return io::replace_file(cache, text);
}

IntegrationError error(IntegrationStep step, std::string cause) {
  return IntegrationError{step, std::move(cause)};
}

IntegrationStatus write_entry(const fs::path& folder, const char* name, const std::string& text) {
  if (auto made = io::create_dirs(folder); !made)
    return std::unexpected(error(IntegrationStep::create_key, made.error()));
  if (auto written = io::replace_file(folder / name, text); !written)
    return std::unexpected(error(IntegrationStep::set_value, written.error()));
  return {};
}

}  // namespace

std::string desktop_exec_line(const std::string& program) {
  // Inside the quotes ", `, $ and \ take a backslash; % is doubled so that it is not a field
  // code; then the value is escaped as a desktop-entry string.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" %f";
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string desktop_entry_text(const std::string& program) {
  std::string exec = desktop_exec_line(program);
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.5\n";
  text += "Name=Korvel\n";
  text += "Comment=Korvel 文档\n";
  text += "Exec=" + exec + "\n";
  text += "Terminal=false\n";
  // Not shown in application menus; offered for its file types only.
  text += "NoDisplay=true\n";
  text += "MimeType=text/markdown;text/x-markdown;" + std::string(kCanvasMimeType) + ";\n";
  text += "Actions=open-with-korvel;\n";
  text += std::string(kOwnMarker) + "\n";
  text += "\n[Desktop Action open-with-korvel]\n";
  text += "Name=用 Korvel 打开\n";
  text += "Exec=" + exec + "\n";
  return text;
}

std::string mime_package_text() {
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += std::string(kOwnPackageMarker) + "\n";
  text += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  text += "  <mime-type type=\"" + std::string(kCanvasMimeType) + "\">\n";
  text += "    <comment>Korvel 文档</comment>\n";
  text += "    <sub-class-of type=\"application/json\"/>\n";
  text += "    <glob pattern=\"*.canvas\"/>\n";
  text += "  </mime-type>\n";
  text += "</mime-info>\n";
  return text;
}

IntegrationStatus register_file_types() {
  auto program = program_path();
  if (!program) return std::unexpected(error(IntegrationStep::program_path, program.error()));
  fs::path data = user_data_home();
  if (auto made = io::create_dirs(data); !made)
    return std::unexpected(error(IntegrationStep::open_store, made.error()));
  if (auto written =
          write_entry(data / "applications", kDesktopFileName, desktop_entry_text(*program));
      !written)
    return written;
  if (auto listed = update_mime_cache(data / "applications", CacheChange::add); !listed)
    return std::unexpected(error(IntegrationStep::set_value, listed.error()));
  if (auto written = write_entry(data / "mime" / "packages", kMimePackageName, mime_package_text());
      !written)
    return written;
  refresh_mime_database(data / "mime");
  return {};
}

IntegrationStatus unregister_file_types() {
  fs::path data = user_data_home();
  struct stat st {};
  if (::stat(data.c_str(), &st) != 0) {
    // Nothing was ever registered when the folder does not exist.
    if (errno == ENOENT) return {};
    return std::unexpected(error(IntegrationStep::open_store, io::error_text(errno)));
  }
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(error(IntegrationStep::open_store, io::error_text(ENOTDIR)));
  fs::path entry = data / "applications" / kDesktopFileName;
  if (file_holds(entry, kOwnMarker)) {
    (void)io::remove_file(entry);
    (void)update_mime_cache(data / "applications", CacheChange::remove);
  }
  fs::path package = data / "mime" / "packages" / kMimePackageName;
  if (file_holds(package, kOwnPackageMarker) && io::remove_file(package))
    refresh_mime_database(data / "mime");
  return {};
}

Status start_default_apps_settings() {
  struct Candidate {
    std::string_view desktop;  // the XDG_CURRENT_DESKTOP name it belongs to
    std::vector<const char*> argv;
  };
  const std::vector<Candidate> candidates = {
      {"gnome", {"gnome-control-center", "default-apps"}},
      {"kde", {"systemsettings", "kcm_componentchooser"}},
      {"kde", {"kcmshell5", "kcm_componentchooser"}},
      {"xfce", {"xfce4-mime-settings"}},
      {"x-cinnamon", {"cinnamon-settings", "default"}},
      {"mate", {"mate-default-applications-properties"}},
      {"lxqt", {"lxqt-config-file-associations"}},
  };
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  std::string desktops = to_lower_full(current ? current : "");
  auto belongs = [&](const Candidate& c) {
    return (":" + desktops + ":").find(":" + std::string(c.desktop) + ":") != std::string::npos;
  };
  std::vector<const Candidate*> order;
  for (const auto& c : candidates)
    if (belongs(c)) order.push_back(&c);
  for (const auto& c : candidates)
    if (!belongs(c)) order.push_back(&c);

  std::string cause = "no default-applications settings program found";
  for (const Candidate* c : order) {
    std::vector<gchar*> argv;
    for (const char* arg : c->argv) argv.push_back(const_cast<gchar*>(arg));
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib detaches the child, so nothing waits for it and
    // no zombie is left. Its output would disturb the headless driver's answer lines.
    if (g_spawn_async(nullptr, argv.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, &error))
      return {};
    if (error) {
      cause = error->message;
      g_error_free(error);
    }
  }
  return fail(std::move(cause));
}

}  // namespace korvel::platform
