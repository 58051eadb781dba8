#include "platform/desktop_integration.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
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
  fs::path icon_png(int size) const {
    return data() / "icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) /
           "apps/korvel.png";
  }
  fs::path icon_svg() const { return data() / "icons/hicolor/scalable/apps/korvel.svg"; }
};

// Width and height from a PNG's header; zeros when it is not one.
std::pair<int, int> png_size(const fs::path& path) {
  const std::string bytes = test::read_file(path);
  // A PNG starts with an eight-byte signature, and its first chunk holds the width at offset 16
  // and the height at 20, so 24 bytes are the least that can be read.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto word = [&](size_t at) {
    int value = 0;
    // The numbers are stored highest byte first: 0, 0, 1, 0 gives 1 * 256 + 0 = 256. The cast
    // keeps bytes from 128 up from counting as negative where char is signed.
    for (size_t i = at; i < at + 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[i]);
    return value;
  };
  return {word(16), word(20)};
}

std::string self_path() {
  // The fixture runs commands inside the test process, so the program an entry should name is this
  // test binary, found through its /proc link.
  return fs::read_symlink("/proc/self/exe").string();
}

// The Exec value as a desktop reads it: string escapes first, then the quoting rules.
std::vector<std::string> exec_argv(const fs::path& desktop_file, const char* group) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(file, desktop_file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    // GKeyFile undoes the string escapes here, and the shell parser below undoes the quoting. A
    // missing file, a missing key or bad quoting ends in an empty list, which then differs from
    // the expected arguments.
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

// Gives an empty string both when the file can't be loaded and when the key is absent, so callers
// can expect "" for a key that was removed.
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
  // The "%f" must come out as an argument of its own; inside the quotes it would become part of
  // the program's path and no file would be passed.
  EXPECT_EQ(exec_argv(entry(), "Desktop Entry"), (std::vector<std::string>{self_path(), "%f"}));
  EXPECT_EQ(exec_argv(entry(), "Desktop Action open-with-korvel"),
            (std::vector<std::string>{self_path(), "%f"}));
  const std::string xml = read_file(package());
  EXPECT_NE(xml.find("<glob pattern=\"*.canvas\"/>"), std::string::npos);
  EXPECT_NE(xml.find("type=\"application/x-korvel-canvas\""), std::string::npos);
  // The list of defaults must not be written as a side effect of registering.
  EXPECT_FALSE(fs::exists(data() / "applications/mimeapps.list"));
  // The desktop's own reader takes the entry, with the icon installed in the user's theme.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
  ASSERT_NE(info, nullptr);
  // The returned string belongs to the caller and is freed below, while the icon it was made from
  // still belongs to the app info and is not released here.
  gchar* icon = g_icon_to_string(g_app_info_get_icon(G_APP_INFO(info)));
  EXPECT_STREQ(icon, "korvel");
  g_free(icon);
  g_object_unref(info);
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    EXPECT_EQ(png_size(icon_png(size)), std::make_pair(size, size)) << size;
  EXPECT_NE(read_file(icon_svg()).find("<svg"), std::string::npos);
  // The globs2 file is written by this tool, so it is checked only on machines that have it.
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

TEST(DesktopExec, QuotesThePathAndKeepsTheFileCodeOutside) {
  struct Case {
    std::string program;
    std::string exec;
  } cases[] = {
      {"/opt/Korvel App/korvel", "\"/opt/Korvel App/korvel\" %f"},
      {"/a\"b", "\"/a\\\\\"b\" %f"},
      {"/a$b`c", "\"/a\\\\$b\\\\`c\" %f"},
      {"/a\\b", "\"/a\\\\\\\\b\" %f"},
      {"/100%", "env \"/100%%\" %f"},
  };
  // Two layers of escaping are stacked. For a quote, the quoting rule gives \" and the key file
  // rule then doubles the backslash, giving \\". A backslash becomes two and then four. A percent
  // sign is doubled, and the row that has one starts the program through env.
  for (const auto& c : cases)
    EXPECT_EQ(platform::desktop_exec_line(c.program), c.exec) << c.program;
}

// A stand-in program at `path` that writes the arguments it was started with, each ended by NUL.
void write_stand_in(const fs::path& path, const fs::path& out) {
  // The arguments go to a ".part" file that is then renamed, so a test that waits for `out` to
  // appear can't read it half written. The path of `out` is placed inside single quotes in the
  // script and so must not contain one.
  write_file(path, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + out.string() + ".part' && mv '" +
                       out.string() + ".part' '" + out.string() + "'\n");
  fs::permissions(path, fs::perms(0755));
}

std::vector<std::string> nul_separated(const std::string& text) {
  std::vector<std::string> items;
  // Only items closed by a NUL are kept: "a\0b\0" gives "a" and "b", empty arguments survive, and
  // a tail without its NUL is dropped.
  for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    items.push_back(text.substr(start, end - start));
  return items;
}

TEST(DesktopExec, TheDesktopStartsExactlyTheProgramWithTheFile) {
  test::TempDir dir;
  const fs::path out = dir / "args";
  const fs::path note = dir / "my note $x.md";
  write_file(note, "# x\n");
  // The folder names hold characters that mean something to the shell, to the key file format or
  // to the entry's field codes, such as a folder that itself contains "%f".
  for (const std::string folder : {"Korvel App", "a$HOME b", "q\"uote's", "back\\slash\\", "100%",
                                   "50%% %f", "tick`x`", "all \"$`\\% 'x' ;&|<>*?#()~"}) {
    SCOPED_TRACE(folder);
    fs::create_directories(dir / folder);
    const std::string program = (dir / folder / "korvel").string();
    // The program has to be in place before the entry is asked for, because a path that can't be
    // started gives an error in place of an entry.
    write_stand_in(program, out);
    auto text = platform::desktop_entry_for(program);
    ASSERT_TRUE(text) << text.error();
    write_file(dir / "t.desktop", *text);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename((dir / "t.desktop").c_str());
    ASSERT_NE(info, nullptr);

    // Clears the last round's result; otherwise the wait below would end at once on the old file.
    fs::remove(out);
    GList* files = g_list_append(nullptr, g_file_new_for_path(note.c_str()));
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), files, nullptr, &error))
        << (error ? error->message : "");
    if (error) g_error_free(error);
    // The list holds the only reference to the file object, so the list and its element are
    // released together.
    g_list_free_full(files, g_object_unref);
    g_object_unref(info);
    // The launched program isn't a child the test can wait for, so it polls: 400 steps of 25 ms,
    // ten seconds at most.
    for (int i = 0; i < 400 && !fs::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The script records $0 first, so this checks both the program's path and that the note, with
    // a space and a dollar sign in its name, arrives as one argument.
    EXPECT_EQ(nul_separated(read_file(out)), (std::vector<std::string>{program, note.string()}));
  }

  // No entry the desktop can start the program from: an error, nothing claimed.
  const std::string missing = (dir / "not there/korvel").string();
  EXPECT_EQ(platform::desktop_entry_for(missing).error(),
            "生成桌面启动项失败：桌面无法按此路径启动程序：" + missing);
  fs::create_directories(dir / "x=1%");
  // The program exists and can be run here, so the refusal comes from the path alone: the percent
  // sign calls for env, and env would take a word with "=" for a variable.
  write_stand_in(dir / "x=1%/korvel", out);
  EXPECT_FALSE(platform::desktop_entry_for((dir / "x=1%/korvel").string()));
}

TEST_F(DesktopIntegration, UnregisterRemovesOnlyOwnEntries) {
  // Another program's association for Markdown, and the user's defaults.
  write_file(data() / "applications/other.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\n"
             "MimeType=text/markdown;\n");
  write_file(data() / "mime/packages/other.xml", "<mime-info/>");
  write_file(data() / "icons/hicolor/48x48/apps/other.png", "not ours");
  // The cache is given an earlier owner for Markdown and an unrelated type, so that both adding
  // and removing the program's own id can be seen against entries that must survive.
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
  // The program was the only one listed for this type, so the key reads as empty once it is gone,
  // whereas text/markdown keeps its other owner.
  EXPECT_EQ(key_of(data() / "applications/mimeinfo.cache", "MIME Cache", "text/x-markdown"), "");
  EXPECT_FALSE(fs::exists(package()));
  for (int size : {16, 24, 32, 48, 64, 128, 256}) EXPECT_FALSE(fs::exists(icon_png(size))) << size;
  EXPECT_FALSE(fs::exists(icon_svg()));
  EXPECT_EQ(read_file(data() / "icons/hicolor/48x48/apps/other.png"), "not ours");
  EXPECT_TRUE(fs::exists(data() / "applications/other.desktop"));
  EXPECT_EQ(read_file(data() / "mime/packages/other.xml"), "<mime-info/>");
  EXPECT_EQ(read_file(home.path() / "config/mimeapps.list"),
            "[Default Applications]\ntext/markdown=other.desktop\n");
  // Twice, and a file of that name that is not ours stays.
  EXPECT_EQ(ok_of("unregister_context_menu"), Json(nullptr));
  // The file has the program's own file name but different content, so the name alone does not
  // decide what is removed.
  write_file(entry(), "[Desktop Entry]\nName=Someone else\n");
  EXPECT_EQ(ok_of("unregister_context_menu"), Json(nullptr));
  EXPECT_TRUE(fs::exists(entry()));
}

TEST_F(DesktopIntegration, UnregisterWithNothingRegisteredSucceeds) {
  // Checked before and after, to show that unregistering doesn't create the data folder on its way
  // to finding nothing.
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
  // A directory now stands at the entry's own path, so opening it for writing fails with EISDIR,
  // error 21. The blocked "mime" path was cleared first so that it can't be the cause.
  fs::create_directories(entry());
  // A file that cannot be written answers the cause alone.
  EXPECT_EQ(error_of("register_context_menu", Json::object()), "Is a directory (os error 21)");
  // The icon written before it goes on unregistering, though no entry of ours was written.
  EXPECT_TRUE(fs::exists(icon_png(32)));
  EXPECT_EQ(ok_of("unregister_context_menu"), Json(nullptr));
  EXPECT_FALSE(fs::exists(icon_png(32)));

  // The data folder itself is unusable.
  fs::remove_all(data());
  // The same obstacle gives two errors: making the folder finds a file of that name (17), while
  // unregistering looks below it and finds it is not a directory (20).
  write_file(data(), "a file");
  EXPECT_EQ(error_of("register_context_menu", Json::object()),
            "打开注册表失败：File exists (os error 17)");
  EXPECT_EQ(error_of("unregister_context_menu", Json::object()),
            "打开注册表失败：Not a directory (os error 20)");
}

// ---- A desktop of its own ----------------------------------------------------------------

// Points the user's folders and the system's data and configuration folders at `root` for the
// scope. The system folders hold the machine's MIME database and only the applications a test
// puts there. GIO reads these folders once per process, so what the desktop makes of them is
// asked of fresh processes: the headless driver registers, `gio mime` reports.
class SandboxDesktop {
 public:
  SandboxDesktop() {
    // Holds the names of all the variables changed below; one that is set but missing here would
    // leak into later tests, as they are saved before the first setenv.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME", "XDG_DATA_DIRS",
                             "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "LC_ALL"}) {
      const char* old = std::getenv(name);
      // An empty optional records that the variable was not set, which differs from being set to
      // an empty string and is restored with unsetenv.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    setenv("XDG_DATA_HOME", data().c_str(), 1);
    setenv("HOME", root_.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", system().c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "system-config").c_str(), 1);
    // Fixes the language of the child processes, because mime() recognises the lines of `gio mime`
    // by their English wording.
    setenv("LC_ALL", "C", 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    fs::create_directories(system() / "applications");
    // Links in the machine's MIME database so that common types are known, while the applications
    // folder beside it starts out empty.
    fs::create_directory_symlink("/usr/share/mime", system() / "mime");
  }
  // The body runs before the members are destroyed, so the environment no longer points into root_
  // when that folder's object goes.
  ~SandboxDesktop() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  fs::path config() const { return root_ / "config"; }
  fs::path data() const { return root_ / "data"; }
  fs::path system() const { return root_ / "system"; }
  fs::path mimeapps() const { return config() / "mimeapps.list"; }

  // An application of the system, found through its folder's mimeinfo.cache.
  void add_system_app(const std::string& id, const std::vector<std::string>& types) {
    std::string list;
    for (const auto& type : types) list += type + ";";
    // The command is the ordinary `true` program, because GIO doesn't load an entry whose program
    // it can't find.
    write_file(system() / "applications" / id, "[Desktop Entry]\nType=Application\nName=" + id +
                                                   "\nExec=true %f\nMimeType=" + list + "\n");
    // The cache file is rewritten whole on each call, so its lines are collected in cache_ to keep
    // applications added earlier. Give a type to one application only, since a second one would
    // make a second line with the same key.
    for (const auto& type : types) cache_ += type + "=" + id + ";\n";
    write_file(system() / "applications/mimeinfo.cache", "[MIME Cache]\n" + cache_);
  }

  // One command of the real table in a process of its own (the headless driver, or a copy of
  // it at `program`); its answer line.
  Json call(const std::string& command,
            const fs::path& program = fs::path(KORVEL_BINARY_DIR) / "korvel-invoke") const {
    write_file(root_ / "input.jsonl", Json{{"cmd", command}, {"args", Json::object()}}.dump());
    // The request goes through a file to the driver's standard input, and both paths are passed as
    // words, so odd characters in `program` don't reach the script. The child inherits the
    // redirected environment.
    std::string line = run("\"$0\" < \"$1\"", {program.string(), (root_ / "input.jsonl").string()});
    // Parsing without exceptions turns an empty or broken answer into a discarded value, so the
    // caller's comparison fails instead of the test ending in a throw.
    return Json::parse(line, nullptr, false);
  }

  struct Mime {
    std::string default_app;  // empty when there is none
    std::vector<std::string> recommended;
  };
  // What the desktop answers for `type`, from a process of its own.
  Mime mime(const std::string& type) const {
    std::string text = run("gio mime \"$0\" 2>&1", {type});
    Mime mime;
    std::istringstream lines(text);
    // Tab-indented names appear under more than one heading, so a flag remembers whether the
    // latest heading was the recommended one; another kind of line clears it.
    bool in_recommended = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("Default application for")) {
        // Takes what follows the last ": ", so a line ending in ": other.desktop" gives
        // "other.desktop". Without such a line the field stays empty.
        mime.default_app = line.substr(line.rfind(": ") + 2);
      } else if (line.starts_with("Recommended applications")) {
        in_recommended = true;
      } else if (line.starts_with("\t") && in_recommended) {
        mime.recommended.push_back(line.substr(1));
      } else {
        in_recommended = false;
      }
    }
    return mime;
  }

 private:
  // Runs a shell script with its words passed as $0, $1, … (never spliced into the script).
  static std::string run(const std::string& script, const std::vector<std::string>& words) {
    // The script is wrapped in single quotes as it stands, so it must not contain one itself.
    std::string command = "sh -c '" + script + "'";
    for (const auto& word : words) {
      command += " '";
      // A single quote can't be escaped inside single quotes, so it closes them, adds an escaped
      // quote and opens them again: it's becomes 'it'\''s'.
      for (char c : word) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
      command += "'";
    }
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
      pclose(pipe);
    }
    return text;
  }

  test::TempDir root_;
  // Filled in the constructor and read back in the destructor, with no value meaning that the
  // variable was unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string cache_;
};

bool lists(const std::vector<std::string>& apps, const std::string& app) {
  return std::find(apps.begin(), apps.end(), app) != apps.end();
}

TEST(DesktopDefaults, RegisteringKeepsTheDefaultAndOnlyAddsToOpenWith) {
  SandboxDesktop desktop;
  desktop.add_system_app("other.desktop", {"text/markdown", "application/json"});
  // Proves that the sandbox works before anything is registered; without an earlier default the
  // checks below would say nothing about keeping one.
  ASSERT_EQ(desktop.mime("text/markdown").default_app, "other.desktop");

  EXPECT_EQ(desktop.call("register_context_menu"), Json({{"ok", nullptr}}));
  for (const char* type : {"text/markdown", "text/x-markdown", "application/x-korvel-canvas"}) {
    auto after = desktop.mime(type);
    // other.desktop claims text/markdown and application/json, not the other two types by name, so
    // for those its place as default comes through types it does claim.
    EXPECT_EQ(after.default_app, "other.desktop") << type;
    EXPECT_TRUE(lists(after.recommended, "korvel.desktop")) << type;
  }
  // Registering again changes nothing.
  const std::string pins = read_file(desktop.mimeapps());
  const std::string entry = read_file(desktop.data() / "applications/korvel.desktop");
  EXPECT_EQ(desktop.call("register_context_menu"), Json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(desktop.mimeapps()), pins);
  EXPECT_EQ(read_file(desktop.data() / "applications/korvel.desktop"), entry);

  EXPECT_EQ(desktop.call("unregister_context_menu"), Json({{"ok", nullptr}}));
  auto gone = desktop.mime("text/markdown");
  EXPECT_EQ(gone.default_app, "other.desktop");
  EXPECT_FALSE(lists(gone.recommended, "korvel.desktop"));
  // The list didn't exist before registering, so once the pins are taken out the file itself has
  // to go too.
  EXPECT_FALSE(fs::exists(desktop.mimeapps()));
}

TEST(DesktopDefaults, TheUsersOwnChoicesStay) {
  SandboxDesktop desktop;
  desktop.add_system_app("other.desktop", {"text/markdown"});
  desktop.add_system_app("third.desktop", {"image/png"});
  // A default the user chose before: registering neither changes nor removes it.
  const std::string chosen =
      "# mine\n[Added Associations]\nimage/png=other.desktop;\n\n"
      "[Default Applications]\ntext/markdown=third.desktop\n";
  write_file(desktop.mimeapps(), chosen);
  EXPECT_EQ(desktop.call("register_context_menu"), Json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(desktop.mimeapps()), chosen);
  EXPECT_EQ(desktop.mime("text/markdown").default_app, "third.desktop");
  EXPECT_EQ(desktop.call("unregister_context_menu"), Json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(desktop.mimeapps()), chosen);

  // The user's file without a default: the pin goes into it and comes out again, leaving it
  // as it was.
  const std::string without = "# mine\n[Added Associations]\nimage/png=other.desktop;\n";
  write_file(desktop.mimeapps(), without);
  EXPECT_EQ(desktop.call("register_context_menu"), Json({{"ok", nullptr}}));
  EXPECT_EQ(desktop.mime("text/markdown").default_app, "other.desktop");
  EXPECT_EQ(desktop.call("unregister_context_menu"), Json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(desktop.mimeapps()), without);

  // A default the user chose after registering stays when unregistering.
  EXPECT_EQ(desktop.call("register_context_menu"), Json({{"ok", nullptr}}));
  // Registering wrote the default in force into the user's list, which is what keeps it first once
  // another program claims the type.
  EXPECT_NE(read_file(desktop.mimeapps()).find("text/markdown=other.desktop;"), std::string::npos);
  EXPECT_EQ(desktop.mime("text/markdown").default_app, "other.desktop");
  std::string changed = read_file(desktop.mimeapps());
  // Plays the user choosing another program afterwards, by swapping the pinned line in place.
  // Unregistering must see that the value is no longer its own pin and leave the file as it is.
  changed.replace(changed.find("text/markdown=other.desktop;"),
                  std::string_view("text/markdown=other.desktop;").size(),
                  "text/markdown=third.desktop;");
  write_file(desktop.mimeapps(), changed);
  EXPECT_EQ(desktop.call("unregister_context_menu"), Json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(desktop.mimeapps()), changed);
  EXPECT_EQ(desktop.mime("text/markdown").default_app, "third.desktop");
}

TEST(DesktopDefaults, TheProgramsOwnPathDecidesWhetherAnEntryCanBeWritten) {
  SandboxDesktop desktop;
  const fs::path odd = desktop.data().parent_path() / "odd%dir $x/korvel-invoke";
  fs::create_directories(odd.parent_path());
  // The driver registers the path it runs from, so it has to be copied into the oddly named folder
  // to test that path.
  fs::copy_file(fs::path(KORVEL_BINARY_DIR) / "korvel-invoke", odd);
  EXPECT_EQ(desktop.call("register_context_menu", odd), Json({{"ok", nullptr}}));
  const fs::path entry = desktop.data() / "applications/korvel.desktop";
  // GIO's reader returns null when it can't find the entry's program, so a non-null result means
  // that the percent sign, space and dollar sign were escaped well enough to lead back to the
  // file.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  EXPECT_NE(info, nullptr);
  if (info) g_object_unref(info);

  // env would read a path holding "=" as a variable: no entry can start it.
  const fs::path unusable = desktop.data().parent_path() / "a=b%/korvel-invoke";
  fs::create_directories(unusable.parent_path());
  fs::copy_file(fs::path(KORVEL_BINARY_DIR) / "korvel-invoke", unusable);
  EXPECT_EQ(desktop.call("register_context_menu", unusable),
            Json({{"err", "生成桌面启动项失败：桌面无法按此路径启动程序：" + unusable.string()}}));
}

TEST(DesktopDefaults, WithNothingToOpenATypeNoDefaultIsWritten) {
  SandboxDesktop desktop;
  // No system application was added, so there is no default to preserve and nothing to pin. The
  // program still shows up as recommended, though mimeapps.list is not created.
  ASSERT_EQ(desktop.mime("text/markdown").default_app, "");
  EXPECT_EQ(desktop.call("register_context_menu"), Json({{"ok", nullptr}}));
  EXPECT_TRUE(lists(desktop.mime("text/markdown").recommended, "korvel.desktop"));
  EXPECT_FALSE(fs::exists(desktop.mimeapps()));
  EXPECT_EQ(desktop.call("unregister_context_menu"), Json({{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(desktop.mimeapps()));
  EXPECT_EQ(desktop.mime("text/markdown").recommended, std::vector<std::string>{});
}

// Points PATH at a folder of stand-in programs for the scope.
class ScopedPath {
 public:
  explicit ScopedPath(const fs::path& dir) {
    if (const char* old = std::getenv("PATH")) path_ = old;
    // XDG_CURRENT_DESKTOP is saved here as well, although only PATH is changed, so a test may set
    // it inside the scope and have it put back.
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
    // The folder is still empty, so no settings program can be found on PATH and the command has
    // to report the failure.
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
    // Set after the ScopedPath was made, so the old value is already saved and comes back at the
    // end of the block.
    setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    EXPECT_EQ(ok_of("open_default_apps_settings"), Json(nullptr));
    // The command answered while the program still runs.
    EXPECT_FALSE(fs::exists(release));
    // Polls for up to ten seconds, 200 steps of 50 ms, since the command returns without waiting
    // for the program to start.
    for (int i = 0; i < 200 && !fs::exists(started); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(started));
    EXPECT_EQ(read_file(args), "default-apps\n");
    write_file(release, "");
    // Waits for the program to finish after its release, so it is no longer using the folder when
    // the test leaves it.
    for (int i = 0; i < 200 && !fs::exists(ended); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(ended));
  }
}

}  // namespace
}  // namespace korvel
