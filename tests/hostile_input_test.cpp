// Files and peers from outside: text nested too deep, alias bombs, pipes and devices, broken
// registries and names the system cannot hold. Each is answered with an error or passed over,
// and nothing the user had is lost.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>

#include "app/command_table.hpp"
#include "commands/assets.hpp"
#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/front_matter.hpp"
#include "mcp/sync.hpp"
#include "settings/config.hpp"
#include "support/vault_fixture.hpp"
#include "util/json_strict.hpp"
#include "vault/paths.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Well-formed JSON that is exactly depth arrays deep: nested(3) gives "[[[]]]". A parser can
// therefore refuse it for its depth alone, not for bad syntax.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The depth check only counts brackets and leaves validity to the parser. In ["\"[[[", 1] the
// escaped quote does not end the string, so the depth stays 1. In ["\\", [[]]] the backslash
// itself is escaped, the string ends there, and the arrays after it reach depth 3, over the limit
// of 2. Closing brackets with no opening ones, as in "]]]][[", must not upset the count: the two
// that open afterwards still fit in 2.
TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t max;
    bool within;
  } cases[] = {
      {"[]", 1, true},
      {"[[]]", 1, false},
      {R"({"a":[1]})", 2, true},
      {R"({"a":{"b":[]}})", 2, false},
      {R"(["[[[[", "{{{{"])", 1, true},
      {R"(["\"[[[", 1])", 1, true},
      {R"(["\\", [[]]])", 2, false},
      {"]]]][[", 2, true},
      {nested(kMaxJsonDepth), kMaxJsonDepth, true},
      {nested(kMaxJsonDepth + 1), kMaxJsonDepth, false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text, c.max), c.within) << c.text;
  // Text over the limit comes back as a discarded value, the same form a syntax error takes, so
  // callers need only one check.
  EXPECT_TRUE(parse_json_bounded<Json>(nested(100000)).is_discarded());
  EXPECT_EQ(parse_json_bounded<Json>(nested(3)).dump(), "[[[]]]");
}

class Hostile : public test::VaultTest {
 protected:
  fs::path registry() const { return home.config_dir() / "vaults.json"; }
};

TEST_F(Hostile, DeeplyNestedRegistryIsKeptAsideNotCrashedOn) {
  // The deep value sits under an extra key of an otherwise complete entry, and every bracket is
  // closed, so depth is the only reason to reject this registry.
  std::string text =
      R"([{"path":"/v","name":"v","last_opened":"x","extra":)" + nested(100000) + "}]";
  fs::create_directories(home.config_dir());
  write_file(registry(), text);
  // Listing answers an empty list, not an error, when the registry cannot be read.
  EXPECT_EQ(ok_of("list_vaults"), Json::array());
  open_vault();
  // The unreadable list is kept whole beside the new one.
  EXPECT_EQ(read_file(home.config_dir() / "vaults.invalid.json"), text);
  Json listed = ok_of("list_vaults");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["path"], vault_root());
  // A second bad file goes to the next free name; the first one kept is not touched.
  write_file(registry(), "[1");
  open_vault();
  EXPECT_EQ(read_file(home.config_dir() / "vaults.invalid.json"), text);
  EXPECT_EQ(read_file(home.config_dir() / "vaults.invalid.2.json"), "[1");
  // A valid registry is replaced without a copy.
  open_vault();
  // The opening before this one left a valid registry, so a third copy would mean that good files
  // are set aside too.
  EXPECT_FALSE(fs::exists(home.config_dir() / "vaults.invalid.3.json"));
}

TEST_F(Hostile, DeeplyNestedCacheIsRebuilt) {
  write_file(at("a.md"), "# A\n");
  open_vault();
  ok_of("close_vault");
  fs::path cache = index_cache_path(vault.path());
  ASSERT_TRUE(fs::exists(cache));
  // The deep value is tried both beside the notes and inside a note's entry. The first text lists
  // no notes, so the one note found after opening can only come from reading the folder again.
  for (std::string deep :
       {R"({"version":1,"x":)" + nested(100000) + R"(,"notes":[]})",
        R"({"version":1,"notes":[{"path":"a.md","x":)" + nested(100000) + "}]}"}) {
    write_file(cache, deep);
    auto opened = app.call("open_vault", Json{{"path", vault_root()}});
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ((*opened)["notes"].size(), 1u);
  }
}

TEST_F(Hostile, DeeplyNestedSettingsAreUnusable) {
  fs::create_directories(home.config_dir());
  write_file(home.config_dir() / "settings.json", R"({"theme":)" + nested(100000) + "}");
  // Only the shape of the answer is checked: an unusable settings file still gives an object, not
  // an error.
  EXPECT_TRUE(ok_of("get_settings").is_object());
}

TEST(HostileDriver, DeeplyNestedCommandLineIsInvalidArgs) {
  test::ScopedHome home;
  test::TempDir dir;
  // Two commands, one to a line. The second is harmless and shows that the program goes on reading
  // after it has refused the first.
  std::string lines = R"({"cmd":"list_vaults","args":)" + nested(100000) + "}\n" +
                      R"({"cmd":"list_vaults"})" + "\n";
  write_file(dir / "input.jsonl", lines);
  // The shell that popen starts does the redirection; the single quotes keep a path with spaces in
  // one piece.
  std::string command =
      std::string(KORVEL_BINARY_DIR) + "/korvel-invoke < '" + (dir / "input.jsonl").string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // Zero here means a normal exit with status 0, so a refused command does not make the whole run
  // fail.
  EXPECT_EQ(pclose(pipe), 0);
  std::string expected = Json{{"err", kArgsTooDeep}}.dump() + "\n" + R"({"ok":[]})" + "\n";
  EXPECT_EQ(out, expected);
}

TEST_F(Hostile, PipesAndDevicesAreRefusedWithoutWaiting) {
  open_vault();
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  // Code that opened it plainly would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);
  // Reading this device never reaches an end. The link gives it an ordinary name inside the vault,
  // so the check has to judge what a link points at, not the link itself.
  fs::create_symlink("/dev/zero", at("zero.md"));
  write_file(at("real.md"), "real");
  fs::create_symlink(at("real.md"), at("link.md"));
  for (const char* name : {"pipe.md", "zero.md"}) {
    EXPECT_EQ(error_of("read_text_file", {{"path", name}}), "读取失败：not a regular file") << name;
    EXPECT_EQ(error_of("read_external_binary", {{"path", at(name).string()}}),
              "读取失败：not a regular file")
        << name;
    EXPECT_EQ(serve_vault_asset(app, std::string("kvlasset://vault/") + name).status, 404) << name;
  }
  // Copies are refused the same way, and leave no copy behind.
  EXPECT_EQ(error_of("duplicate_file", {{"path", "pipe.md"}}),
            "复制失败：Invalid argument (os error 22)");
  EXPECT_FALSE(fs::exists(at("pipe 副本.md")));
  // Links to regular files are still followed.
  EXPECT_EQ(ok_of("read_text_file", {{"path", "link.md"}}), "real");
  EXPECT_EQ(serve_vault_asset(app, "kvlasset://vault/link.md").status, 200);
}

TEST_F(Hostile, NulInTheParentOfANewFolderIsAnInvalidPath) {
  open_vault();
  fs::create_directories(at("a"));
  // The length is given because the constructor would otherwise stop at the NUL and yield just
  // "a".
  std::string parent("a\0b", 3);
  EXPECT_EQ(error_of("create_folder", {{"parent", parent}, {"name", "x"}}),
            invalid_path_error(parent));
  // Passed to a system call, the parent would be cut to "a", a folder that exists, and the new
  // folder would silently land there.
  EXPECT_FALSE(fs::exists(at("a/x")));
}

TEST_F(Hostile, AliasBombCountsAsInvalidFrontMatter) {
  // The anchor a holds 9 items and each later one holds nine aliases of the one before, so b
  // stands for 81 items and j, the tenth, for 9^10, about 3.5 billion. The text itself stays under
  // a kilobyte.
  std::string yaml = "a: &a [x, x, x, x, x, x, x, x, x]\n";
  char previous = 'a';
  for (char name = 'b'; name <= 'j'; ++name, ++previous)
    yaml += fmt::format("{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n", name,
                        previous);
  yaml += "tags: [t]\naliases: [A]\n";
  write_file(at("bomb.md"), "---\n" + yaml + "---\nbody #inline\n");
  open_vault();
  Json notes = ok_of("get_all_notes");
  ASSERT_EQ(notes.size(), 1u);
  // The tag t and the alias A are well formed but are dropped with the rest of the front matter,
  // while the tag in the body is still indexed.
  EXPECT_EQ(notes[0]["tags"], Json::array({"inline"}));
  EXPECT_EQ(notes[0]["aliases"], Json::array());
  // A few aliases of small anchors stay well inside the budget.
  FrontMatterValues small = read_front_matter("base: &b [x, y]\ntags: *b\naliases: *b\n");
  EXPECT_EQ(small.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(small.aliases, (std::vector<std::string>{"x", "y"}));
}

TEST(HostileFrontMatter, DeepFlowNestingIsRefusedWithoutRecursingThatDeep) {
  auto nested_flow = [](std::size_t depth) {
    return std::string(depth, '[') + "a" + std::string(depth, ']');
  };
  // The aliases come first and are valid on their own; they must be dropped too, so a refusal
  // halfway leaves no partial result.
  FrontMatterValues deep = read_front_matter("aliases: [x]\ntags: " + nested_flow(100000));
  EXPECT_TRUE(deep.aliases.empty());
  EXPECT_TRUE(deep.tags.empty());
  // Ordinary nesting is read.
  FrontMatterValues shallow = read_front_matter("aliases: [x]\ntags: [t, " + nested_flow(50) + "]");
  // The inner lists are accepted but add nothing: the "a" 50 levels down does not become a tag.
  EXPECT_EQ(shallow.aliases, std::vector<std::string>{"x"});
  EXPECT_EQ(shallow.tags, std::vector<std::string>{"t"});
}

// A lone carriage return ends a line just as a line feed does, so it never becomes part of a
// value: 0x1F before one still reads as the number 31. Inside double quotes a break folds into one
// space. Tabs may separate tokens and are trimmed around a value but kept within it; used as
// indentation, as in the last case, they make the front matter yield nothing.
TEST(HostileFrontMatter, LineBreaksAndTabsReadAsYamlDoesOnBothPaths) {
  using V = std::vector<std::string>;
  struct Case {
    std::string yaml;
    V tags;
    V aliases;
  } cases[] = {
      {"tags: [a, b]\r\r\n", {"a", "b"}, {}},
      {"tags: 0x1F\r", {"31"}, {}},
      {"tags: .NAN\r", {"NaN"}, {}},
      {"tags: a\raliases: b", {"a"}, {"b"}},
      {"tags: a\r\naliases: b\r\n", {"a"}, {"b"}},
      {"tags: \"a\r b\"\n", {"a b"}, {}},
      {"tags:\t[t1,\tt2]", {"t1", "t2"}, {}},
      {"tags:\t[t1,\tt2]\naliases:\tx\t\n", {"t1", "t2"}, {"x"}},
      {"tags:\t\n  - a\t\n  - b\n", {"a", "b"}, {}},
      {"tags: [\ta\t]\n", {"a"}, {}},
      {"tags: a\tb\n", {"a\tb"}, {}},
      {"tags:\n\t- a\n", {}, {}},
  };
  for (const auto& c : cases) {
    // Both readers are held to the same expected lists, so a difference between them shows up as a
    // failure of one.
    for (const auto& values : {read_front_matter(c.yaml), read_front_matter_general(c.yaml)}) {
      EXPECT_EQ(values.tags, c.tags) << c.yaml;
      EXPECT_EQ(values.aliases, c.aliases) << c.yaml;
    }
  }
}

// Each folder name is 200 bytes, which common file systems accept, so it is the total length that
// is refused. With a PATH_MAX of 4096 the loop runs 21 times and gives 4221 bytes before the file
// name.
TEST(HostileSync, RemotePathLongerThanTheSystemTakesIsRefused) {
  test::TempDir root;
  std::string rel;
  while (rel.size() < PATH_MAX) rel += std::string(200, 'd') + "/";
  rel += "note.md";
  auto written = write_vault_file(root.path(), rel, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "写入本地失败：File name too long");
  // The refusal must come before any parent folder is made, or the root would not be empty.
  EXPECT_TRUE(fs::is_empty(root.path()));
  // A long path the system can still reach is written.
  std::string reachable = std::string(200, 'd') + "/" + std::string(200, 'e') + ".md";
  ASSERT_TRUE(write_vault_file(root.path(), reachable, "y"));
  EXPECT_EQ(read_file(root / reachable), "y");
}

TEST_F(Hostile, StaleTemporaryFilesOfOursAreRemovedOnOpen) {
  // The last lies in a folder the index skips but others may write in.
  const char* old_ours[] = {".korvel-abcdefgh12.tmp", "sub/.korvel-0123456789abcdef.tmp",
                            "$RECYCLE.BIN/deep/.korvel-abcdefgh13.tmp"};
  // Near misses of the names above: too short a middle part, capital letters, a longer ending, and
  // an ordinary note.
  const char* kept[] = {".korvel-notours.tmp", "sub/.korvel-ABCDEFGH12.tmp",
                        ".korvel-abcdefgh12.tmpx", "note.md"};
  fs::create_directories(at("sub"));
  fs::create_directories(at("$RECYCLE.BIN/deep"));
  for (const char* name : old_ours) write_file(at(name), "x");
  for (const char* name : kept) write_file(at(name), "x");
  // Its name has the same form as those to be removed and its times are left as they are, so only
  // its age can save it.
  write_file(at("sub/.korvel-fresh00000.tmp"), "x");
  const timespec old_times[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
  for (const char* name : old_ours)
    ASSERT_EQ(::utimensat(AT_FDCWD, at(name).c_str(), old_times, 0), 0);
  // These are aged as well, so that only their names can be what keeps them.
  for (const char* name : kept) ASSERT_EQ(::utimensat(AT_FDCWD, at(name).c_str(), old_times, 0), 0);
  // Ours in a folder the index passes over, a link and a folder bearing our name, all old:
  // none is touched, nor what the link points at.
  fs::create_directories(at(".hidden"));
  fs::create_directories(at("sub/.korvel-folder0000.tmp"));
  const char* passed_over[] = {".hidden/.korvel-abcdefgh12.tmp", "outside-target"};
  for (const char* name : passed_over) write_file(at(name), "x");
  fs::create_symlink(at("outside-target"), at("sub/.korvel-link000000.tmp"));
  for (const char* name : passed_over)
    ASSERT_EQ(::utimensat(AT_FDCWD, at(name).c_str(), old_times, 0), 0);
  // Without AT_SYMLINK_NOFOLLOW the call would change the times of the target, and the link would
  // survive merely for being new.
  ASSERT_EQ(::utimensat(AT_FDCWD, at("sub/.korvel-link000000.tmp").c_str(), old_times,
                        AT_SYMLINK_NOFOLLOW),
            0);
  open_vault();
  for (const char* name : old_ours) EXPECT_FALSE(fs::exists(at(name))) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(at(name))) << name;
  for (const char* name : passed_over) EXPECT_TRUE(fs::exists(at(name))) << name;
  EXPECT_TRUE(fs::is_symlink(at("sub/.korvel-link000000.tmp")));
  EXPECT_TRUE(fs::is_directory(at("sub/.korvel-folder0000.tmp")));
  // One younger than a minute may belong to a write still running.
  EXPECT_TRUE(fs::exists(at("sub/.korvel-fresh00000.tmp")));

  // An opening that loads the index from its cache sweeps as well.
  for (const char* name : old_ours) {
    // The first opening deleted these files, so they are written again, and aged again because a
    // new file would be spared.
    write_file(at(name), "x");
    ASSERT_EQ(::utimensat(AT_FDCWD, at(name).c_str(), old_times, 0), 0);
  }
  open_vault();
  for (const char* name : old_ours) EXPECT_FALSE(fs::exists(at(name))) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(at(name))) << name;
}

}  // namespace
}  // namespace korvel
