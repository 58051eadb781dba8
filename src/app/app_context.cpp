/*
 * Assembles the application's description from compile-time tables: identity, main window, page
 * policy and permitted shell calls. The command lists are grouped by area, then flattened during
 * compilation into one static array of grants. build_app_context copies the identity and window
 * into the context and writes out the policy, but the grants stay a view of that array. Calls are
 * checked against the grants by exact match, so a command that is not listed is refused.
 */
#include "app/app_context.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>

namespace korvel {

namespace {

// Designated initializers must follow the order of the struct's fields; a field left out would
// silently become an empty view.
constexpr AppIdentity kIdentity{
    .product_name = "Korvel",
    .version = "0.2.0",
    .identifier = "com.korvel.app",
    .package_name = "korvel",
    .author = "korvel",
    .description = "Korvel - 本地优先 Markdown 知识库",
};

// With decorations off the system draws no title bar; dragging, minimizing and closing from the
// page go through the "window" grants below. A flag left out here would be false.
constexpr WindowConfig kMainWindow{
    .label = "main",
    .create = true,
    .url = "index.html",
    .title = "Korvel",
    .width = 1280,
    .height = 800,
    .min_width = 960,
    .min_height = 600,
    .center = true,
    .decorations = false,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .visible = true,
    .focus = true,
    .fullscreen = false,
    .maximized = false,
};

// The shell's IPC reaches the backend through "ipc:" and the plain-http origin of its reserved
// local host name.
constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

// `sources` is a space-separated list that may contain the placeholder "{ipc}", filled in by
// content_security_policy.
struct Directive {
  std::string_view name;
  std::string_view sources;
};

// Under the CSP standard, "default-src" covers the fetch kinds that have no directive of their
// own, such as frames. A new scheme has to be added to each directive that loads from it, because
// a specific directive replaces the default instead of extending it.
constexpr std::array kDirectives{
    Directive{"default-src", "'self'"},
    Directive{"img-src", "'self' kvlasset: data: blob:"},
    Directive{"media-src", "'self' kvlasset: data:"},
    Directive{"style-src", "'self' 'unsafe-inline'"},
    Directive{"font-src", "'self' data:"},
    Directive{"script-src", "'self'"},
    Directive{"connect-src", "'self' ipc: {ipc} kvlasset:"},
};

struct GroupGrants {
  std::string_view group;
  std::span<const std::string_view> commands;
};

// Adding a name to one of these lists is enough to grant it, since the size of the flat array is
// computed. Matching is case-sensitive.
constexpr std::string_view kWindow[] = {
    "minimize",
    "maximize",
    "unmaximize",
    "toggle_maximize",
    "internal_toggle_maximize",
    "close",
    "start_dragging",
    "get_all_windows",
    "scale_factor",
    "inner_position",
    "outer_position",
    "inner_size",
    "outer_size",
    "is_fullscreen",
    "is_minimized",
    "is_maximized",
    "is_focused",
    "is_decorated",
    "is_resizable",
    "is_maximizable",
    "is_minimizable",
    "is_closable",
    "is_visible",
    "is_enabled",
    "is_always_on_top",
    "title",
    "theme",
    "current_monitor",
    "primary_monitor",
    "monitor_from_point",
    "available_monitors",
    "cursor_position",
    "activity_name",
    "scene_identifier",
};
constexpr std::string_view kDialog[] = {"open", "save", "message"};
constexpr std::string_view kEvent[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view kApp[] = {
    "version",         "name",
    "identifier",      "bundle_type",
    "shell_version",   "register_listener",
    "remove_listener", "supports_multiple_windows",
};
constexpr std::string_view kPath[] = {"resolve_directory", "resolve", "normalize", "join",
                                      "dirname",           "extname", "basename",  "is_absolute"};
constexpr std::string_view kWebview[] = {"get_all_webviews", "webview_position", "webview_size",
                                         "internal_toggle_devtools"};
constexpr std::string_view kImage[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kResources[] = {"close"};
constexpr std::string_view kMenu[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};
constexpr std::string_view kTray[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};

// The same command name can occur in several groups, such as "close" in "window" and "resources",
// so a grant holds for the pair and not for the name alone.
constexpr GroupGrants kGroups[] = {
    {"window", kWindow}, {"dialog", kDialog},   {"event", kEvent}, {"app", kApp},
    {"path", kPath},     {"webview", kWebview}, {"image", kImage}, {"resources", kResources},
    {"menu", kMenu},     {"tray", kTray},
};

// Gives kGrants its array size. It walks the same kGroups as the loop that fills the array, so the
// two counts agree.
constexpr std::size_t count_grants() {
  std::size_t n = 0;
  for (const auto& g : kGroups) n += g.commands.size();
  return n;
}

// Every grant names the window "main" and nothing else.
constexpr auto kGrants = [] {
  std::array<Grant, count_grants()> grants{};
  std::size_t i = 0;
  for (const auto& g : kGroups)
    for (auto command : g.commands) grants[i++] = Grant{"main", g.group, command};
  return grants;
}();

}  // namespace

// Joins the directives in table order, with "; " between them and none at the end: "default-src
// 'self'; img-src 'self' kvlasset: data: blob:; ...".
std::string content_security_policy() {
  std::string policy;
  for (const auto& d : kDirectives) {
    if (!policy.empty()) policy += "; ";
    policy += d.name;
    policy += ' ';
    std::string sources(d.sources);
    if (auto at = sources.find("{ipc}"); at != std::string::npos)
      sources.replace(at, 5, kIpcOrigin);
    policy += sources;
  }
  return policy;
}

// The span views static storage, so it stays valid for the whole run.
std::span<const Grant> shell_grants() {
  return kGrants;
}

// The pointer refers to an element of `windows`, so it must not be kept beyond the context or a
// change to that vector. An unknown label gives null.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

bool AppContext::is_granted(std::string_view label, std::string_view call) const {
  constexpr std::string_view prefix = "plugin:";
  if (!call.starts_with(prefix)) return false;
  call.remove_prefix(prefix.size());
  // "plugin:window|close" splits into group "window" and command "close". Only the first bar
  // splits; a second one would stay in the command and match no entry.
  auto bar = call.find('|');
  if (bar == std::string_view::npos) return false;
  auto group = call.substr(0, bar);
  auto command = call.substr(bar + 1);
  for (const auto& g : grants)
    if (g.window == label && g.group == group && g.command == command) return true;
  return false;
}

Result<AppContext> build_app_context() {
  try {
    return AppContext{
        .identity = kIdentity,
        .windows = {kMainWindow},
        .csp = content_security_policy(),
        .grants = shell_grants(),
    };
  } catch (const std::exception& e) {
    // Building the strings and the vector can throw, for instance when memory runs out; callers
    // get that as an error result.
    return fail(fmt::format("failed to create the application context: {}", e.what()));
  }
}

}  // namespace korvel
