#pragma once
// The fixed description of the application that the shell runs: identity, the window "main",
// the page's content-security policy and the shell commands the page may call. Pure data, so
// that it can be checked without a window.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace korvel {

struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view author;
  std::string_view description;
};

struct WindowConfig {
  std::string_view label;
  bool create;  // created when the event loop is ready
  std::string_view url;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool center;
  bool decorations;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool visible;
  bool focus;
  bool fullscreen;
  bool maximized;
};

// One shell command the page may call: "plugin:<group>|<command>" from the window `window`.
struct Grant {
  std::string_view window;
  std::string_view group;
  std::string_view command;
};

struct AppContext {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::span<const Grant> grants;

  const WindowConfig* window(std::string_view label) const;
  // True when `call` ("plugin:<group>|<command>") is granted to the window `label`.
  bool is_granted(std::string_view label, std::string_view call) const;
};

// The content-security policy of the page, one line of directives.
std::string content_security_policy();
std::span<const Grant> shell_grants();

// Builds the context; made of constants, it fails only if building itself breaks.
Result<AppContext> build_app_context();

}  // namespace korvel
