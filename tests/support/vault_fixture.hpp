#pragma once
// A redirected home, an app and a vault folder, for the vault and file command tests.
#include <gtest/gtest.h>

#include <string>

#include "support/test_app.hpp"

namespace korvel::test {

// The error text of a result, or a marker with the value.
inline std::string error_text(const Result<Json>& r) {
  return r ? std::string("<ok: ") + r->dump() + ">" : r.error();
}

class VaultTest : public ::testing::Test {
 protected:
  // Opens the vault folder (created empty) through the real command.
  void open_vault() {
    auto opened = app.call("open_vault", Json{{"path", vault_root()}});
    ASSERT_TRUE(opened) << opened.error();
  }
  std::string vault_root() const { return vault.path().string(); }
  std::filesystem::path at(std::string_view rel) const { return vault / rel; }
  std::string error_of(std::string_view cmd, const Json& args) {
    return error_text(app.call(cmd, args));
  }
  Json ok_of(std::string_view cmd, const Json& args = Json::object()) {
    auto r = app.call(cmd, args);
    EXPECT_TRUE(r) << cmd << ": " << r.error();
    return r ? *r : Json();
  }

  ScopedHome home;
  TempDir vault;
  TestApp app;
};

// GLib reads $XDG_DATA_HOME once per process; a test that uses the trash runs its body in a
// fresh process of its own, so that the trash is the one of its redirected home.
#define KV_IN_FRESH_PROCESS(body)                           \
  do {                                                      \
    GTEST_FLAG_SET(death_test_style, "threadsafe");         \
    EXPECT_EXIT(                                            \
        {                                                   \
          body;                                             \
          std::exit(::testing::Test::HasFailure() ? 1 : 0); \
        },                                                  \
        ::testing::ExitedWithCode(0), "");                  \
  } while (0)

}  // namespace korvel::test
