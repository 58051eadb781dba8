#include "platform/desktop_integration.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/vault_fixture.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class DesktopIntegration : public test::VaultTest {
 protected:
  fs::path data() const { return home.path() / "data"; }
  fs::path entry() const { return data() / "applications" / platform::kDesktopFileName; }
  fs::path package() const { return data() / "mime/packages" / platform::kMimePackageName; }
};

std::string self_path() {
  return fs::read_symlink("/proc/self/exe").string();
}

// The Exec value as a desktop reads it: string escapes first, then the quoting rules.
std::vector<std::string> exec_argv(const fs::path& desktop_file, const char* group) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(file, desktop_file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, group, "Exec", nullptr);
    gchar** parsed = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &parsed, nullptr)) {
      for (gchar** p = parsed; *p; ++p) argv.push_back(*p);
      g_strfreev(parsed);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return argv;
}

std::string key_of(const fs::path& desktop_file, const char* group, const char* key) {
  GKeyFile* file = g_key_file_new();
  std::string value;
  if (g_key_file_load_from_file(file, desktop_file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* v = g_key_file_get_string(file, group, key, nullptr)) {
      value = v;
      g_free(v);
    }
  }
  g_key_file_free(file);
  return value;
}

TEST_F(DesktopIntegration, RegisterOffersTheProgramForTheThreeTypes) {
  EXPECT_EQ(ok_of("register_context_menu"), Json(nullptr));
  ASSERT_TRUE(fs::exists(entry()));
  EXPECT_EQ(key_of(entry(), "Desktop Entry", "Name"), "Korvel");
  EXPECT_EQ(key_of(entry(), "Desktop Entry", "MimeType"),
            "text/markdown;text/x-markdown;application/x-korvel-canvas;");
  EXPECT_EQ(key_of(entry(), "Desktop Entry", "NoDisplay"), "true");
  EXPECT_EQ(key_of(entry(), "Desktop Action open-with-korvel", "Name"), "用 Korvel 打开");
  EXPECT_EQ(exec_argv(entry(), "Desktop Entry"), (std::vector<std::string>{self_path(), "%f"}));
  EXPECT_EQ(exec_argv(entry(), "Desktop Action open-with-korvel"),
            (std::vector<std::string>{self_path(), "%f"}));
  const std::string xml = read_file(package());
  EXPECT_NE(xml.find("<glob pattern=\"*.canvas\"/>"), std::string::npos);
  EXPECT_NE(xml.find("type=\"application/x-korvel-canvas\""), std::string::npos);
  // Never the default application: the desktop's choice of defaults is left alone.
  EXPECT_FALSE(fs::exists(home.path() / "config/mimeapps.list"));
  EXPECT_FALSE(fs::exists(data() / "applications/mimeapps.list"));
  if (fs::exists("/usr/bin/update-mime-database")) {
    std::string globs = read_file(data() / "mime/globs2");
    EXPECT_NE(globs.find("application/x-korvel-canvas:*.canvas"), std::string::npos) << globs;
  }

  // A second registration leaves the same entries.
  const std::string first = read_file(entry());
  EXPECT_EQ(ok_of("register_context_menu"), Json(nullptr));
  EXPECT_EQ(read_file(entry()), first);
  EXPECT_EQ(read_file(package()), xml);
}

std::vector<std::string> apps_for(const char* type) {
  std::vector<std::string> ids;
  GList* all = g_app_info_get_all_for_type(type);
  for (GList* l = all; l; l = l->next) ids.push_back(g_app_info_get_id(G_APP_INFO(l->data)));
  g_list_free_full(all, g_object_unref);
  return ids;
}

// GIO reads the data folders once per process: each check runs in a fresh one.
TEST(DesktopIntegrationDeathTest, TheDesktopOffersTheProgramForItsTypes) {
  KV_IN_FRESH_PROCESS({
    test::ScopedHome home;
    test::TestApp app;
    EXPECT_TRUE(app.call("register_context_menu"));
    for (const char* type : {"text/markdown", "text/x-markdown", "application/x-korvel-canvas"})
      EXPECT_EQ(apps_for(type), std::vector<std::string>{"korvel.desktop"}) << type;
    if (fs::exists("/usr/bin/update-mime-database")) {
      write_file(home.path() / "plan.canvas", "{\"nodes\":[]}");
      GFile* file = g_file_new_for_path((home.path() / "plan.canvas").c_str());
      GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                          G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
      EXPECT_STREQ(info ? g_file_info_get_content_type(info) : "", "application/x-korvel-canvas");
      if (info) g_object_unref(info);
      g_object_unref(file);
    }
  });
  KV_IN_FRESH_PROCESS({
    test::ScopedHome home;
    test::TestApp app;
    EXPECT_TRUE(app.call("register_context_menu"));
    EXPECT_TRUE(app.call("unregister_context_menu"));
    EXPECT_EQ(apps_for("text/markdown"), std::vector<std::string>{});
  });
}

TEST(DesktopExec, QuotesThePathAndKeepsTheFileCodeOutside) {
  struct Case {
    std::string program;
    std::string exec;
  } cases[] = {
      {"/opt/Korvel App/korvel", "\"/opt/Korvel App/korvel\" %f"},
      {"/a\"b", "\"/a\\\\\"b\" %f"},
      {"/a$b`c", "\"/a\\\\$b\\\\`c\" %f"},
      {"/a\\b", "\"/a\\\\\\\\b\" %f"},
      {"/100%", "\"/100%%\" %f"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::desktop_exec_line(c.program), c.exec) << c.program;

  // Read back the way a desktop reads it, a path with every special character gives one
  // argument.
  test::TempDir dir;
  const std::string program = "/opt/My \"Korvel\" $HOME `x` \\ 100%/korvel";
  write_file(dir / "t.desktop", platform::desktop_entry_text(program));
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(
      g_key_file_load_from_file(file, (dir / "t.desktop").c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  ASSERT_NE(exec, nullptr);
  std::string unescaped_percent;
  for (const char* p = exec; *p; ++p) {
    unescaped_percent += *p;
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(unescaped_percent.c_str(), nullptr, &argv, nullptr));
  EXPECT_EQ(std::string(argv[0]), program);
  EXPECT_EQ(std::string(argv[1]), "%f");
  EXPECT_EQ(argv[2], nullptr);
  g_strfreev(argv);
  g_free(exec);
  g_key_file_free(file);
}

TEST_F(DesktopIntegration, UnregisterRemovesOnlyOwnEntries) {
  // Another program's association for Markdown, and the user's defaults.
  write_file(data() / "applications/other.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\n"
             "MimeType=text/markdown;\n");
  write_file(data() / "mime/packages/other.xml", "<mime-info/>");
  write_file(data() / "applications/mimeinfo.cache",
             "[MIME Cache]\ntext/markdown=other.desktop;\nimage/png=other.desktop;\n");
  write_file(home.path() / "config/mimeapps.list",
             "[Default Applications]\ntext/markdown=other.desktop\n");
  ok_of("register_context_menu");
  EXPECT_EQ(read_file(home.path() / "config/mimeapps.list"),
            "[Default Applications]\ntext/markdown=other.desktop\n");

  // Listed after the other program for Markdown, never in its place.
  EXPECT_EQ(key_of(data() / "applications/mimeinfo.cache", "MIME Cache", "text/markdown"),
            "other.desktop;korvel.desktop;");
  EXPECT_EQ(key_of(data() / "applications/mimeinfo.cache", "MIME Cache", "text/x-markdown"),
            "korvel.desktop;");

  EXPECT_EQ(ok_of("unregister_context_menu"), Json(nullptr));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(key_of(data() / "applications/mimeinfo.cache", "MIME Cache", "text/markdown"),
            "other.desktop;");
  EXPECT_EQ(key_of(data() / "applications/mimeinfo.cache", "MIME Cache", "image/png"),
            "other.desktop;");
  EXPECT_EQ(key_of(data() / "applications/mimeinfo.cache", "MIME Cache", "text/x-markdown"), "");
  EXPECT_FALSE(fs::exists(package()));
  EXPECT_TRUE(fs::exists(data() / "applications/other.desktop"));
  EXPECT_EQ(read_file(data() / "mime/packages/other.xml"), "<mime-info/>");
  EXPECT_EQ(read_file(home.path() / "config/mimeapps.list"),
            "[Default Applications]\ntext/markdown=other.desktop\n");
  // Twice, and a file of that name that is not ours stays.
  EXPECT_EQ(ok_of("unregister_context_menu"), Json(nullptr));
  write_file(entry(), "[Desktop Entry]\nName=Someone else\n");
  EXPECT_EQ(ok_of("unregister_context_menu"), Json(nullptr));
  EXPECT_TRUE(fs::exists(entry()));
}

TEST_F(DesktopIntegration, UnregisterWithNothingRegisteredSucceeds) {
  EXPECT_FALSE(fs::exists(data()));
  EXPECT_EQ(ok_of("unregister_context_menu"), Json(nullptr));
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(DesktopIntegration, FailuresCarryTheirTexts) {
  // The MIME folder cannot be made: the desktop entry written before stays.
  write_file(data() / "mime", "a file");
  EXPECT_EQ(error_of("register_context_menu", Json::object()),
            "写入注册表失败：Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(entry()));

  // A file where the entry should be written.
  fs::remove(data() / "mime");
  fs::remove(entry());
  fs::create_directories(entry());
  // A file that cannot be written answers the cause alone.
  EXPECT_EQ(error_of("register_context_menu", Json::object()), "Is a directory (os error 21)");

  // The data folder itself is unusable.
  fs::remove_all(data());
  write_file(data(), "a file");
  EXPECT_EQ(error_of("register_context_menu", Json::object()),
            "打开注册表失败：File exists (os error 17)");
  EXPECT_EQ(error_of("unregister_context_menu", Json::object()),
            "打开注册表失败：Not a directory (os error 20)");
}

// Points PATH at a folder of stand-in programs for the scope.
class ScopedPath {
 public:
  explicit ScopedPath(const fs::path& dir) {
    if (const char* old = std::getenv("PATH")) path_ = old;
    if (const char* old = std::getenv("XDG_CURRENT_DESKTOP")) desktop_ = old;
    setenv("PATH", dir.c_str(), 1);
  }
  ~ScopedPath() {
    setenv("PATH", path_.c_str(), 1);
    if (desktop_)
      setenv("XDG_CURRENT_DESKTOP", desktop_->c_str(), 1);
    else
      unsetenv("XDG_CURRENT_DESKTOP");
  }

 private:
  std::string path_;
  std::optional<std::string> desktop_;
};

TEST_F(DesktopIntegration, DefaultAppsSettingsStartWithoutWaiting) {
  test::TempDir bin;
  {
    ScopedPath path(bin.path());
    auto none = error_of("open_default_apps_settings", Json::object());
    EXPECT_TRUE(none.starts_with("Open settings failed: ")) << none;
  }
  // A stand-in settings program that keeps running until the test lets it go (or its folder
  // goes away).
  const fs::path started = bin / "started", release = bin / "release", ended = bin / "ended",
                 args = bin / "args";
  const std::string script = "#!/bin/sh\nPATH=/usr/bin:/bin\necho \"$@\" > '" + args.string() +
                             "'\ntouch '" + started.string() + "'\nwhile [ ! -e '" +
                             release.string() + "' ] && [ -d '" + bin.path().string() +
                             "' ]; do sleep 0.05; done\ntouch '" + ended.string() + "'\n";
  for (const char* name : {"xfce4-mime-settings", "gnome-control-center"}) {
    write_file(bin / name, script);
    fs::permissions(bin / name, fs::perms(0755));
  }
  {
    ScopedPath path(bin.path());
    setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    EXPECT_EQ(ok_of("open_default_apps_settings"), Json(nullptr));
    // The command answered while the program still runs.
    EXPECT_FALSE(fs::exists(release));
    for (int i = 0; i < 200 && !fs::exists(started); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(started));
    EXPECT_EQ(read_file(args), "default-apps\n");
    write_file(release, "");
    for (int i = 0; i < 200 && !fs::exists(ended); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(ended));
  }
}

}  // namespace
}  // namespace korvel
