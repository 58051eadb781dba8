/*
 * Pins down the fixed values of the application context: identity, the one window, the content
 * security policy and the calls that window may make. build_app_context returns a result that can
 * hold an error, so the tests assert success before reading members. Grants are checked from two
 * sides: is_granted is asked about chosen window and call pairs, while shell_grants is walked
 * whole and counted. The policy text is spelled out once, and the context's csp is then compared
 * with content_security_policy().
 */
#include "app/app_context.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(AppContext, PolicyIsOneLineOfDirectivesInOrder) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; img-src 'self' kvlasset: data: blob:; media-src 'self' kvlasset: "
            "data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; "
            "connect-src 'self' ipc: http://ipc.localhost kvlasset:");
}

TEST(AppContext, IdentityAndMainWindow) {
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.product_name, "Korvel");
  EXPECT_EQ(context->identity.version, "0.2.0");
  EXPECT_EQ(context->identity.identifier, "com.korvel.app");
  EXPECT_EQ(context->identity.description, "Korvel - 本地优先 Markdown 知识库");
  // An ASSERT, as is the null check below, because the lines after it read through the window
  // pointer; a failed EXPECT would carry on and dereference null.
  ASSERT_EQ(context->windows.size(), 1u);
  const WindowConfig* main = context->window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->create);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Korvel");
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 800);
  EXPECT_EQ(main->min_width, 960);
  EXPECT_EQ(main->min_height, 600);
  EXPECT_TRUE(main->center);
  EXPECT_FALSE(main->decorations);
  EXPECT_TRUE(main->resizable);
  EXPECT_EQ(context->window("other"), nullptr);
  EXPECT_EQ(context->csp, content_security_policy());
}

TEST(AppContext, GrantLookup) {
  auto context = build_app_context();
  ASSERT_TRUE(context);
  struct Case {
    const char* window;
    const char* call;
    bool granted;
  };
  // Refused rows sit close to granted ones to show that the match is exact: a capital W, a
  // trailing space, a missing call name and a missing "plugin:" prefix each turn a granted
  // minimize into a refusal. The last two rows use granted calls with another window name and an
  // empty one.
  const Case cases[] = {
      {"main", "plugin:window|minimize", true},
      {"main", "plugin:window|toggle_maximize", true},
      {"main", "plugin:window|internal_toggle_maximize", true},
      {"main", "plugin:window|close", true},
      {"main", "plugin:window|start_dragging", true},
      {"main", "plugin:window|scene_identifier", true},
      {"main", "plugin:dialog|open", true},
      {"main", "plugin:dialog|save", true},
      {"main", "plugin:dialog|message", true},
      {"main", "plugin:event|listen", true},
      {"main", "plugin:event|emit_to", true},
      {"main", "plugin:app|version", true},
      {"main", "plugin:app|supports_multiple_windows", true},
      {"main", "plugin:path|is_absolute", true},
      {"main", "plugin:webview|internal_toggle_devtools", true},
      {"main", "plugin:image|rgba", true},
      {"main", "plugin:resources|close", true},
      {"main", "plugin:menu|set_as_help_menu_for_nsapp", true},
      {"main", "plugin:tray|set_show_menu_on_left_click", true},
      {"main", "plugin:window|set_title", false},
      {"main", "plugin:window|set_size", false},
      {"main", "plugin:dialog|ask", false},
      {"main", "plugin:fs|read_file", false},
      {"main", "plugin:shell|open", false},
      {"main", "plugin:Window|minimize", false},
      {"main", "plugin:window|minimize ", false},
      {"main", "plugin:window", false},
      {"main", "window|minimize", false},
      {"main", "plugin:resources|new", false},
      {"other", "plugin:window|minimize", false},
      {"", "plugin:app|version", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(context->is_granted(c.window, c.call), c.granted) << c.window << " " << c.call;
}

TEST(AppContext, EveryGrantNamesOnlyTheMainWindow) {
  // Counted by hand while walking, so a grant added or dropped shows up even if its window is
  // right; 34+3+4+8+8+4+5+1+22+12 gives the 101 expected below.
  std::size_t count = 0;
  for (const auto& grant : shell_grants()) {
    EXPECT_EQ(grant.window, "main");
    ++count;
  }
  // window 34, dialog 3, event 4, app 8, path 8, webview 4, image 5, resources 1, menu 22,
  // tray 12.
  EXPECT_EQ(count, 101u);
}

}  // namespace
}  // namespace korvel
