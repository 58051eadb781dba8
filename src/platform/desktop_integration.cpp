#include "platform/desktop_integration.hpp"

#include "platform/user_dirs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "util/file_io.hpp"
#include "util/text.hpp"

namespace korvel::platform {

namespace fs = std::filesystem;

namespace {

// Marks the files this layer wrote, so that unregistering never removes someone else's.
constexpr std::string_view kOwnMarker = "X-Korvel-Registered=true";
constexpr std::string_view kOwnPackageMarker = "<!-- Korvel file types -->";
constexpr const char* kEntryGroup = "Desktop Entry";
// The entry remembers the defaults that registering pinned, as "type:app;" items, so that
// unregistering takes away those pins and no other.
constexpr const char* kPinsKey = "X-Korvel-Pinned-Defaults";
constexpr const char* kDefaultsGroup = "Default Applications";

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

KeyFile new_key_file() {
  return KeyFile(g_key_file_new(), &g_key_file_free);
}

std::vector<std::string> string_list(GKeyFile* file, const char* group, const char* key) {
  gsize count = 0;
  gchar** list = g_key_file_get_string_list(file, group, key, &count, nullptr);
  std::vector<std::string> values;
  for (gsize i = 0; i < count; ++i) values.emplace_back(list[i]);
  g_strfreev(list);
  return values;
}

void set_string_list(GKeyFile* file, const char* group, const char* key,
                     const std::vector<std::string>& values) {
  std::vector<const gchar*> items;
  for (const auto& value : values) items.push_back(value.c_str());
  g_key_file_set_string_list(file, group, key, items.data(), items.size());
}

std::string key_file_text(GKeyFile* file) {
  gsize length = 0;
  gchar* data = g_key_file_to_data(file, &length, nullptr);
  std::string text(data ? data : "", length);
  g_free(data);
  return text;
}

// $XDG_CONFIG_HOME when it is absolute, else ~/.config: where the user's mimeapps.list lives.
fs::path user_config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  return home_dir() / ".config";
}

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
  KeyFile file = new_key_file();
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
    std::vector<std::string> apps = string_list(file.get(), kMimeCacheGroup, type);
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
    set_string_list(file.get(), kMimeCacheGroup, type, apps);
  }
  if (!changed) return {};
  gsize keys = 0;
  gchar** left = g_key_file_get_keys(file.get(), kMimeCacheGroup, &keys, nullptr);
  g_strfreev(left);
  if (change == CacheChange::remove && keys == 0) return io::remove_file(cache);
  return io::replace_file(cache, key_file_text(file.get()));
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

// ---- Keeping the defaults ----------------------------------------------------------------

// The types whose default registering keeps, each with the types a desktop falls back to for
// it: the canvas type is new to the desktop until the MIME package is in place, and then it
// derives from JSON.
struct KeptType {
  const char* type;
  const char* fallback;
};
constexpr KeptType kKeptTypes[] = {
    {"text/markdown", nullptr},
    {"text/x-markdown", nullptr},
    {kCanvasMimeType, "application/json"},
};

// The application the desktop opens `type` with while this program is not listed for it: its
// default when that is another program, else the first other program offered for the type or
// the types it derives from (those come in the order the desktop picks a default by).
std::string default_without_us(const char* type) {
  std::string found;
  auto consider = [&](GAppInfo* info) {
    const char* id = info ? g_app_info_get_id(info) : nullptr;
    if (found.empty() && id && std::string_view(id) != kDesktopFileName) found = id;
  };
  if (GAppInfo* info = g_app_info_get_default_for_type(type, FALSE)) {
    consider(info);
    g_object_unref(info);
  }
  if (found.empty()) {
    GList* all = g_app_info_get_all_for_type(type);
    for (GList* l = all; l; l = l->next) consider(G_APP_INFO(l->data));
    g_list_free_full(all, g_object_unref);
  }
  return found;
}

std::vector<DefaultPin> pins_of_entry(const fs::path& entry) {
  std::vector<DefaultPin> pins;
  KeyFile file = new_key_file();
  if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) return pins;
  for (const auto& item : string_list(file.get(), kEntryGroup, kPinsKey)) {
    auto colon = item.find(':');
    if (colon != std::string::npos) pins.push_back({item.substr(0, colon), item.substr(colon + 1)});
  }
  return pins;
}

Result<KeyFile> load_mimeapps(const fs::path& list) {
  KeyFile file = new_key_file();
  if (!io::exists(list)) return file;
  GError* error = nullptr;
  if (!g_key_file_load_from_file(
          file.get(), list.c_str(),
          static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
          &error)) {
    std::string cause = error ? error->message : "unreadable mimeapps.list";
    if (error) g_error_free(error);
    return fail(list.string() + ": " + cause);
  }
  return file;
}

// The pins that keep each type's default where it is. A type the user chose a default for
// keeps that choice untouched; a pin of an earlier registration that is still in place stays
// ours; a type nothing opens stays without a default (the program does not pin itself).
// Reads only: the pins are written once the entry that remembers them is.
std::vector<DefaultPin> plan_pins(GKeyFile* mimeapps, const std::vector<DefaultPin>& earlier) {
  std::vector<DefaultPin> pins;
  std::vector<const char*> seen;
  for (const auto& kept : kKeptTypes) {
    // An alias is the same type to the desktop: one pin covers both.
    if (std::any_of(seen.begin(), seen.end(),
                    [&](const char* t) { return g_content_type_equals(t, kept.type); }))
      continue;
    seen.push_back(kept.type);
    std::vector<std::string> chosen = string_list(mimeapps, kDefaultsGroup, kept.type);
    if (!chosen.empty()) {
      for (const auto& pin : earlier)
        if (pin.type == kept.type && chosen == std::vector<std::string>{pin.app})
          pins.push_back(pin);
      continue;
    }
    std::string app = default_without_us(kept.type);
    if (app.empty() && kept.fallback) app = default_without_us(kept.fallback);
    if (!app.empty()) pins.push_back({kept.type, app});
  }
  return pins;
}

// mimeapps.list is edited line by line rather than rewritten through GKeyFile, so that taking
// the pins away again gives back the user's file as it was, byte for byte.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string trimmed(std::string_view line) {
  size_t begin = line.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return std::string(line.substr(begin, line.find_last_not_of(" \t\r") - begin + 1));
}

// The header line of the defaults group and the end of its lines, if the file has the group.
struct GroupLines {
  size_t header;
  size_t end;
};
std::optional<GroupLines> defaults_group(const std::vector<std::string>& lines) {
  const std::string header = "[" + std::string(kDefaultsGroup) + "]";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (trimmed(lines[i]) != header) continue;
    size_t end = i + 1;
    while (end < lines.size() && !trimmed(lines[end]).starts_with("[")) ++end;
    return GroupLines{i, end};
  }
  return std::nullopt;
}

std::string key_of_line(const std::string& line) {
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : trimmed(std::string_view(line).substr(0, eq));
}

Status write_pins(const fs::path& list, GKeyFile* mimeapps, const std::vector<DefaultPin>& pins) {
  std::vector<std::string> added;
  for (const auto& pin : pins)
    if (!g_key_file_has_key(mimeapps, kDefaultsGroup, pin.type.c_str(), nullptr))
      added.push_back(pin.type + "=" + pin.app + ";");
  if (added.empty()) return {};
  std::string text;
  if (io::exists(list)) {
    auto read = io::read_bytes(list);
    if (!read) return fail(std::move(read.error()));
    text = std::move(*read);
  }
  std::vector<std::string> lines = lines_of(text);
  if (auto group = defaults_group(lines)) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(group->header + 1), added.begin(),
                 added.end());
  } else {
    lines.push_back("[" + std::string(kDefaultsGroup) + "]");
    lines.insert(lines.end(), added.begin(), added.end());
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  KV_CHECK(io::create_dirs(list.parent_path()));
  return io::replace_file(list, out);
}

// Takes away the pins that still name what registering put there; a default the user changed
// since stays. The file goes when nothing else was in it.
void remove_pins(const fs::path& list, const std::vector<DefaultPin>& pins) {
  if (pins.empty()) return;
  auto loaded = load_mimeapps(list);
  auto text = io::read_bytes(list);
  if (!loaded || !text) return;
  std::vector<std::string> lines = lines_of(*text);
  auto group = defaults_group(lines);
  if (!group) return;
  bool changed = false;
  for (const auto& pin : pins) {
    if (string_list(loaded->get(), kDefaultsGroup, pin.type.c_str()) !=
        std::vector<std::string>{pin.app})
      continue;
    for (size_t i = group->end; i-- > group->header + 1;) {
      if (key_of_line(lines[i]) != pin.type) continue;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      --group->end;
      changed = true;
    }
  }
  if (!changed) return;
  if (group->end == group->header + 1)
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(group->header));
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  if (out.find_first_not_of(" \t\r\n") == std::string::npos)
    (void)io::remove_file(list);
  else
    (void)io::replace_file(list, out);
}

// ---- The icon ----------------------------------------------------------------------------

struct IconFile {
  fs::path path;
  std::string_view bytes;
};

std::string_view as_text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The icon in the user's hicolor theme: one PNG per size, and the SVG for any other size.
std::vector<IconFile> icon_files(const fs::path& data) {
  const fs::path theme = data / "icons" / "hicolor";
  std::vector<IconFile> files;
  for (const auto& image : app_icon_images())
    files.push_back(
        {theme / fmt::format("{0}x{0}", image.size) / "apps" / (std::string(kIconName) + ".png"),
         as_text(image.png)});
  files.push_back(
      {theme / "scalable" / "apps" / (std::string(kIconName) + ".svg"), as_text(app_icon_svg())});
  return files;
}

IntegrationStatus write_icon(const fs::path& data) {
  for (const auto& file : icon_files(data)) {
    if (auto made = io::create_dirs(file.path.parent_path()); !made)
      return std::unexpected(error(IntegrationStep::create_key, made.error()));
    if (auto same = io::read_bytes(file.path); same && *same == file.bytes) continue;
    if (auto written = io::replace_file(file.path, file.bytes); !written)
      return std::unexpected(error(IntegrationStep::set_value, written.error()));
  }
  return {};
}

// Removes the icon files that registering wrote: all of them along with our entry, else only
// those holding exactly this build's icon (a registration that failed before its entry).
void remove_icon(const fs::path& data, bool with_entry) {
  for (const auto& file : icon_files(data)) {
    auto bytes = io::read_bytes(file.path);
    if (bytes && (with_entry || *bytes == file.bytes)) (void)io::remove_file(file.path);
  }
}

}  // namespace

std::string desktop_exec_line(const std::string& program) {
  // Inside the quotes ", `, $ and \ take a backslash; % is doubled so that it is not a field
  // code; then the value is escaped as a desktop-entry string. GLib looks for the program
  // named by the first word before it turns "%%" back into "%", and refuses an entry whose
  // program it does not find, so a path holding "%" is started through env.
  std::string quoted = program.find('%') == std::string::npos ? "\"" : "env \"";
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

std::string desktop_entry_text(const std::string& program, const std::vector<DefaultPin>& pins) {
  std::string exec = desktop_exec_line(program);
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.5\n";
  text += "Name=Korvel\n";
  text += "Comment=Korvel 文档\n";
  text += "Exec=" + exec + "\n";
  text += "Icon=" + std::string(kIconName) + "\n";
  text += "Terminal=false\n";
  // Not shown in application menus; offered for its file types only.
  text += "NoDisplay=true\n";
  text += "MimeType=text/markdown;text/x-markdown;" + std::string(kCanvasMimeType) + ";\n";
  text += "Actions=open-with-korvel;\n";
  text += std::string(kOwnMarker) + "\n";
  if (!pins.empty()) {
    text += std::string(kPinsKey) + "=";
    for (const auto& pin : pins) text += pin.type + ":" + pin.app + ";";
    text += "\n";
  }
  text += "\n[Desktop Action open-with-korvel]\n";
  text += "Name=用 Korvel 打开\n";
  text += "Exec=" + exec + "\n";
  return text;
}

Result<std::string> desktop_entry_for(const std::string& program,
                                      const std::vector<DefaultPin>& pins) {
  std::string text = desktop_entry_text(program, pins);
  // env would take a path holding "=" for a variable to set rather than the program to start.
  bool loads = !(program.find('%') != std::string::npos && program.find('=') != std::string::npos);
  if (loads) {
    // The desktop's own reader decides: it refuses an entry whose program it cannot find (a
    // path that was not valid UTF-8 names no file once made text).
    KeyFile file = new_key_file();
    GDesktopAppInfo* info = nullptr;
    if (g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
      info = g_desktop_app_info_new_from_keyfile(file.get());
    loads = info != nullptr;
    if (info) g_object_unref(info);
  }
  if (!loads) return fail("生成桌面启动项失败：桌面无法按此路径启动程序：" + program);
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
  const fs::path apps = data / "applications";
  const fs::path entry = apps / kDesktopFileName;
  const fs::path mimeapps = user_config_home() / "mimeapps.list";

  // The desktop lists a user's own applications before the system's, so that an entry of ours
  // would become the default of every type nobody chose one for. Each type's current default
  // is asked for before anything is written and pinned, and the entry remembers the pins.
  auto chosen = load_mimeapps(mimeapps);
  if (!chosen) return std::unexpected(error(IntegrationStep::set_value, chosen.error()));
  std::vector<DefaultPin> pins =
      plan_pins(chosen->get(),
                file_holds(entry, kOwnMarker) ? pins_of_entry(entry) : std::vector<DefaultPin>{});
  auto text = desktop_entry_for(*program, pins);
  if (!text) return std::unexpected(error(IntegrationStep::set_value, text.error()));

  if (auto written = write_icon(data); !written) return written;
  if (auto written = write_entry(apps, kDesktopFileName, *text); !written) return written;
  if (auto pinned = write_pins(mimeapps, chosen->get(), pins); !pinned)
    return std::unexpected(error(IntegrationStep::set_value, pinned.error()));
  if (auto listed = update_mime_cache(apps, CacheChange::add); !listed)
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
  bool ours = file_holds(entry, kOwnMarker);
  if (ours) {
    std::vector<DefaultPin> pins = pins_of_entry(entry);
    (void)io::remove_file(entry);
    (void)update_mime_cache(data / "applications", CacheChange::remove);
    remove_pins(user_config_home() / "mimeapps.list", pins);
  }
  remove_icon(data, ours);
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
