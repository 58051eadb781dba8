// The vault synchronisation: its pure steps, the guarded writer, and real passes through the
// mcp_sync command against a store served by an MCP server of our own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "mcp/sync.hpp"
#include "settings/config.hpp"
#include "support/peers.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Stamps access and modification time alike, in whole seconds. AT_SYMLINK_NOFOLLOW stamps a link
// itself rather than its target. ASSERT_EQ returns from this helper alone, so after a failure the
// calling test still runs on.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The stamp has to follow the write, because writing sets the modification time to the present.
void put(const fs::path& path, std::string_view content, std::int64_t mtime) {
  test::write_file(path, content);
  set_mtime(path, mtime);
}

// Drops order and repeats, so a comparison through this set does not notice a path that was
// reported twice. An item that is not a string throws.
std::set<std::string> as_set(const Json& list) {
  std::set<std::string> out;
  for (const auto& item : list) out.insert(item.get<std::string>());
  return out;
}

// Searches all levels below root for names with the ".korvel-" prefix. The emptiness checks built
// on it depend on that prefix matching the writer's temporary names.
std::vector<std::string> temp_files(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().starts_with(".korvel-")) out.push_back(entry.path());
  return out;
}

// ---- pure steps ----

TEST(SyncTools, FirstListedToolContainingAnyWordWins) {
  constexpr std::string_view list_words[] = {"list", "search", "readdir"};
  constexpr std::string_view read_words[] = {"download", "read_file", "get_file", "read"};
  constexpr std::string_view delete_words[] = {"delete", "remove", "rm"};
  std::vector<std::string> tools = {"readdir", "read_file"};
  EXPECT_EQ(resolve_tool(tools, list_words, std::nullopt).value(), "readdir");
  // The order of the tools outranks the order of the words: "readdir" contains the last word,
  // "read", and is listed before "read_file", which matches the earlier word "read_file".
  EXPECT_EQ(resolve_tool(tools, read_words, std::nullopt).value(), "readdir");
  // Matching ignores case, but the tool's own spelling is returned, since a call must use the name
  // as the server lists it.
  EXPECT_EQ(resolve_tool({"Remote_LIST"}, list_words, std::nullopt).value(), "Remote_LIST");
  // The message joins the words with "/" and the tools with ", ", both in the order given.
  EXPECT_EQ(resolve_tool(tools, delete_words, std::nullopt).error(),
            "在 MCP 工具中找不到匹配「delete/remove/rm」的操作，可用工具：readdir, read_file");
  // With no tools the message ends right after the colon.
  EXPECT_EQ(resolve_tool({}, delete_words, std::nullopt).error(),
            "在 MCP 工具中找不到匹配「delete/remove/rm」的操作，可用工具：");
  // A configured name replaces the word search entirely: "read_file" contains none of the list
  // words and is still chosen.
  EXPECT_EQ(resolve_tool(tools, list_words, "read_file").value(), "read_file");
  // A configured name must match exactly, case included. There is no falling back to the words,
  // though "readdir" would have matched one of them.
  EXPECT_EQ(resolve_tool(tools, list_words, "READDIR").error(), "配置的工具「READDIR」不存在");
}

TEST(SyncRemoteList, AcceptedShapes) {
  struct Case {
    std::string text;
    std::vector<std::string> paths;
  };
  // Text is taken as a JSON array or as an object with "files", and otherwise line by line, where
  // blank lines and lines beginning with "{" are dropped. In an array, numbers, nulls and nested
  // arrays are passed over. An object whose "path" has the wrong type is dropped whole; its "name"
  // does not stand in, hence no "skipped.md".
  const Case cases[] = {
      {"[]", {}},
      {R"({"files":["a.md"]})", {}},
      {"a.md\n  b/c.md \r\n{\"x\":1}\n\n  {y\nlast", {"a.md", "b/c.md", "last"}},
      {R"(["s.md", 5, null, {"path":"p.md"}, {"name":"n.md"}, {"file":"f.md"},
          {"path":5,"name":"skipped.md"}, {"size":1}, ["nested"]])",
       {"s.md", "p.md", "n.md", "f.md"}},
      {"not json [", {"not json ["}},
      // Lines are trimmed of Unicode white space.
      {"\u3000a.md\u00A0\n\u2003{\"x\":1}\n\u3000\nb.md\u2028", {"a.md", "b.md"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> paths;
    for (const auto& e : parse_remote_list(c.text)) paths.push_back(e.path);
    EXPECT_EQ(paths, c.paths) << c.text;
  }
  // Four entries that each keep their path, while unusable numbers become empty values instead of
  // discarding the entry.
  auto entries = parse_remote_list(
      R"([{"path":"a","size":3,"mtime":5},{"name":"b","modified":7,"size":"3"},)"
      R"({"file":"c","mtime":-1,"modified":9},{"path":"d","size":1.5,"mtime":1e3}])");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].size, 3u);
  EXPECT_EQ(entries[0].mtime, 5u);
  // The size "3" is a string, not a number, so it counts as unknown.
  EXPECT_EQ(entries[1].size, std::nullopt);
  // "modified" supplies the time when "mtime" is absent.
  EXPECT_EQ(entries[1].mtime, 7u);
  // An "mtime" that is present but negative gives no time, and "modified":9 is not consulted in
  // its place.
  EXPECT_EQ(entries[2].mtime, std::nullopt);
  // Sizes and times must be written as integers: 1.5 is refused, and so is 1e3, although its value
  // is whole.
  EXPECT_EQ(entries[3].size, std::nullopt);
  EXPECT_EQ(entries[3].mtime, std::nullopt);
}

TEST(SyncPlan, ReasonsAndOrder) {
  // Leading slashes are stripped before the path becomes a key, so "//only-remote.md" and
  // "only-remote.md" meet in one entry and six inputs give five keys.
  RemoteMap remote = remote_map({{"/same.md", 4, 1},
                                 {"remote-newer.md", 1, 200},
                                 {"local-newer.md", 1, 50},
                                 {"no-stamp.md", std::nullopt, std::nullopt},
                                 {"//only-remote.md", 9, 9},
                                 {"only-remote.md", 10, 10}});
  ASSERT_EQ(remote.size(), 5u);
  EXPECT_EQ(remote.at("only-remote.md").size, 10u);  // the later entry replaces
  // same.md has size 4 on both sides, which is enough to leave it out of the plan despite the
  // times 999 and 1. The other shared paths differ in size, so their times decide: 200 against 100
  // downloads, 50 against 100 uploads, and a missing remote time uploads.
  std::vector<LocalFile> local = {{"same.md", 4, 999},
                                  {"remote-newer.md", 2, 100},
                                  {"local-newer.md", 2, 100},
                                  {"no-stamp.md", 2, 100},
                                  {"only-local.md", 1, 1}};
  auto plan = plan_sync(local, remote);
  std::vector<std::tuple<std::string, std::string, std::string>> got;
  for (const auto& item : plan) got.emplace_back(item.path, item.reason, item.direction);
  // Local files come first in the order they were given, followed by what exists remotely but not
  // locally. Unchanged files have no item at all.
  std::vector<std::tuple<std::string, std::string, std::string>> want = {
      {"remote-newer.md", "云端较新", "download"},
      {"local-newer.md", "本地较新", "upload"},
      {"no-stamp.md", "本地较新", "upload"},
      {"only-local.md", "云端不存在", "upload"},
      {"only-remote.md", "本地不存在", "download"}};
  EXPECT_EQ(got, want);
  // Against an empty store all five local files are planned, same.md included.
  EXPECT_EQ(plan_sync(local, remote_map({})).size(), local.size());
}

TEST(SyncWalk, SkipsHiddenNamesLinksAndSpecialFiles) {
  test::TempDir dir;
  fs::path root = dir / ".vault";  // a vault whose own name begins with "." is walked
  test::write_file(root / "a.md", "abc");
  test::write_file(root / "sub/b.md", "b");
  test::write_file(root / ".git/config", "x");
  test::write_file(root / "sub/.hidden.md", "x");
  test::write_file(root / "node_modules/m.js", "x");
  test::write_file(root / "Thumbs.db", "x");
  // Skipped names are compared with case: "Thumbs.db" is left out while "thumbs.db" is an ordinary
  // file.
  test::write_file(root / "thumbs.db", "kept");
  fs::create_symlink(root / "a.md", root / "link.md");
  // If this link were followed, sub/b.md would turn up a second time as sublink/b.md.
  fs::create_directory_symlink(root / "sub", root / "sublink");
  // Opening a pipe for reading can block until a writer appears, so the walk has to tell it apart
  // by its type.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  set_mtime(root / "a.md", 1234);

  auto files = walk_vault(root);
  std::map<std::string, LocalFile> by_path;
  for (const auto& f : files) by_path[f.rel_path] = f;
  // Counted on the list itself, because by_path would merge repeated paths and hide them.
  EXPECT_EQ(files.size(), 3u);
  ASSERT_TRUE(by_path.contains("a.md"));
  EXPECT_EQ(by_path["a.md"].size, 3u);
  EXPECT_EQ(by_path["a.md"].mtime, 1234u);
  EXPECT_TRUE(by_path.contains("sub/b.md"));
  EXPECT_TRUE(by_path.contains("thumbs.db"));
}

// ---- the guarded writer ----

TEST(SyncWrite, ReplacesThroughATemporaryFileAndKeepsPermissions) {
  test::TempDir vault;
  test::write_file(vault / "n.md", "old");
  ::chmod((vault / "n.md").c_str(), 0600);
  ASSERT_TRUE(write_vault_file(vault.path(), "n.md", "new content"));
  EXPECT_EQ(test::read_file(vault / "n.md"), "new content");
  // The mask leaves the plain permission bits, which must still be the 0600 set before the write,
  // even though the content was replaced.
  EXPECT_EQ(fs::status(vault / "n.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A backslash in the relative path separates folders like a slash, and the missing folders a and
  // a/b are created on the way.
  ASSERT_TRUE(write_vault_file(vault.path(), "a/b\\c.md", "deep"));
  EXPECT_EQ(test::read_file(vault / "a/b/c.md"), "deep");
  EXPECT_TRUE(temp_files(vault.path()).empty());
}

TEST(SyncWrite, FailuresLeaveNothingHalfWritten) {
  test::TempDir vault;
  // A folder with something in it stands where the note would go, so the final replacement cannot
  // succeed.
  fs::create_directories(vault / "folder.md/inner");
  test::write_file(vault / "file", "keep");
  auto onto_folder = write_vault_file(vault.path(), "folder.md", "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_TRUE(onto_folder.error().starts_with("写入本地失败：")) << onto_folder.error();
  EXPECT_TRUE(fs::is_directory(vault / "folder.md/inner"));
  // Here the parent is a regular file, so the write stops at creating the folder and reports a
  // different prefix than the case above.
  auto under_file = write_vault_file(vault.path(), "file/x.md", "x");
  ASSERT_FALSE(under_file);
  EXPECT_TRUE(under_file.error().starts_with("创建目录失败：")) << under_file.error();
  EXPECT_EQ(test::read_file(vault / "file"), "keep");
  EXPECT_TRUE(temp_files(vault.path()).empty());
}

TEST(SyncWrite, NeverOutsideTheVaultNorThroughLinksNorIntoSkippedNames) {
  test::TempDir dir;
  fs::path vault = dir / "vault", outside = dir / "outside";
  fs::create_directories(vault);
  test::write_file(outside / "target.md", "outside");
  fs::create_directory_symlink(outside, vault / "linked");
  fs::create_symlink(outside / "target.md", vault / "note-link.md");
  // The cases cover parent steps, absolute and drive-like paths, a link as a folder and as the
  // file itself, names that the walk skips, an empty path and an embedded NUL. That last string
  // needs its explicit length of 7, since a plain literal would end at the NUL; the error shows
  // the byte escaped as \0.
  const std::pair<std::string, std::string> refused[] = {
      {"../escape.md", R"(非法路径："../escape.md")"},
      {"/abs.md", R"(非法路径："/abs.md")"},
      {"C:x.md", R"(非法路径："C:x.md")"},
      {"a/../../b.md", R"(非法路径："a/../../b.md")"},
      {"linked/target.md", R"(非法路径："linked/target.md")"},
      {"linked/new/x.md", R"(非法路径："linked/new/x.md")"},
      {"note-link.md", R"(非法路径："note-link.md")"},
      {".git/hooks/pre-commit", R"(非法路径：".git/hooks/pre-commit")"},
      {"sub/node_modules/x.js", R"(非法路径："sub/node_modules/x.js")"},
      {"Thumbs.db", R"(非法路径："Thumbs.db")"},
      {"", R"(非法路径："")"},
      {std::string("nul\0.md", 7), R"(非法路径："nul\0.md")"},
  };
  for (const auto& [rel, error] : refused) {
    auto written = write_vault_file(vault, rel, "evil");
    ASSERT_FALSE(written) << rel;
    EXPECT_EQ(written.error(), error);
  }
  EXPECT_EQ(test::read_file(outside / "target.md"), "outside");
  // The refusal must come before any folder is made: creating the parents of "linked/new/x.md"
  // first would leave "new" behind the link, outside the vault.
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_FALSE(fs::exists(dir / "escape.md"));
  // Likewise, refused names inside the vault leave no empty parent folders.
  EXPECT_FALSE(fs::exists(vault / ".git"));
  EXPECT_FALSE(fs::exists(vault / "sub"));
  // The link must still be a link; replacing it with a regular file would leave the target intact
  // but lose the link.
  EXPECT_TRUE(fs::is_symlink(vault / "note-link.md"));
}

// ---- real passes through the commands ----

class SyncCommandTest : public ::testing::Test {
 protected:
  // The log file is not created here, so its absence later shows that no server wrote to it.
  void SetUp() override {
    fs::create_directories(vault_);
    fs::create_directories(store_);
  }
  // Describes a node process that serves store_. SYNC_LOG is set after the caller's variables are
  // taken, so it overrides an entry of the same name.
  McpServerConfig sync_server(std::map<std::string, std::string> env = {}) {
    McpServerConfig config;
    config.name = "store";
    config.command = "node";
    config.args = {test::peer_script("sync-server.mjs"), store_.string()};
    env["SYNC_LOG"] = log_.string();
    config.env = std::move(env);
    return config;
  }
  // Starts from default settings, so each call replaces the earlier configurations instead of
  // adding to them. An empty optional and an empty string are different choices of active server.
  void activate(std::vector<McpServerConfig> configs, std::optional<std::string> active) {
    AppSettings settings;
    settings.mcp_configs = std::move(configs);
    settings.active_mcp = std::move(active);
    write_settings(settings);
  }
  // Sets the state directly instead of going through the open command. The lock is released on
  // return, before a test calls a command that needs it.
  void open_vault() {
    auto vault = app_.state().vault.lock();
    *vault = VaultState{vault_, {}, {}, std::nullopt};
  }
  // Reads one JSON value per line, in file order, which lets a test check what was called before
  // what. A malformed line throws and fails the test.
  std::vector<Json> log_lines() {
    std::vector<Json> out;
    std::istringstream in(test::read_file(log_));
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  std::vector<test::EmittedEvent> events(std::string_view name) {
    std::vector<test::EmittedEvent> out;
    for (auto& e : app_.events())
      if (e.name == name) out.push_back(e);
    return out;
  }

  // Declaration order matters: dir_ must exist before the three paths built from it, and app_
  // comes last so that it is destroyed before the folders it works in.
  test::ScopedHome home_;
  test::TempDir dir_;
  fs::path vault_ = dir_ / "vault";
  fs::path store_ = dir_ / "store";
  fs::path log_ = dir_ / "calls.jsonl";
  test::TestApp app_;
};

TEST_F(SyncCommandTest, TwoWayPass) {
  // Both texts are five bytes long but differ in content and time. Equal size keeps the file out
  // of the plan, so each side retains its own text.
  put(vault_ / "same.md", "12345", 1000);
  put(store_ / "same.md", "abcde", 1'700'000'000);
  put(vault_ / "local-newer.md", "local version two", 1'700'000'000);
  put(store_ / "local-newer.md", "old", 1'600'000'000);
  put(vault_ / "remote-newer.md", "old local", 1'600'000'000);
  put(store_ / "remote-newer.md", "remote newer text", 1'700'000'000);
  put(vault_ / "sub/deep/new.md", "新的笔记", 1'700'000'000);
  // The bytes 0x89 and 0xff are not valid UTF-8 here, so reading this file as text fails.
  put(vault_ / "image.png", std::string("\x89PNG\r\n\x1a\n\xff", 9), 1'700'000'000);
  put(vault_ / ".hidden/x.md", "hidden", 1);
  put(vault_ / "node_modules/y.md", "module", 1);
  put(store_ / "remote/only.md", "from the store", 1'700'000'000);
  put(store_ / "中文/笔记.md", "内容", 1'700'000'000);
  activate({sync_server()}, "store");
  open_vault();

  auto reply = app_.call("mcp_sync");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(as_set((*reply)["uploaded"]),
            (std::set<std::string>{"local-newer.md", "sub/deep/new.md"}));
  EXPECT_EQ(as_set((*reply)["downloaded"]),
            (std::set<std::string>{"remote-newer.md", "remote/only.md", "中文/笔记.md"}));
  EXPECT_EQ((*reply)["skipped"], Json::array());
  ASSERT_EQ((*reply)["errors"].size(), 1u);
  // One file's failure is recorded as its path followed by the reason, and the pass as a whole
  // still succeeds.
  EXPECT_TRUE(
      (*reply)["errors"][0].get<std::string>().starts_with("image.png：读取本地文件失败："));
  // The store lists same, local-newer, remote-newer, remote/only and 中文/笔记.
  EXPECT_EQ((*reply)["remote_files"], 5);
  // Counted before the downloads: same, local-newer, remote-newer, sub/deep/new and image.png. The
  // hidden and node_modules files are not included, and the two newly downloaded paths would have
  // made it seven.
  EXPECT_EQ((*reply)["local_files"], 5);
  std::vector<std::string> keys;
  for (auto& [key, value] : reply->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"uploaded", "downloaded", "skipped", "errors",
                                            "remote_files", "local_files"}));

  // Both sides now hold the newer text; nothing was deleted.
  EXPECT_EQ(test::read_file(store_ / "local-newer.md"), "local version two");
  EXPECT_EQ(test::read_file(store_ / "sub/deep/new.md"), "新的笔记");
  EXPECT_EQ(test::read_file(vault_ / "remote-newer.md"), "remote newer text");
  EXPECT_EQ(test::read_file(vault_ / "remote/only.md"), "from the store");
  EXPECT_EQ(test::read_file(vault_ / "中文/笔记.md"), "内容");
  EXPECT_EQ(test::read_file(vault_ / "same.md"), "12345");
  EXPECT_EQ(test::read_file(store_ / "same.md"), "abcde");
  EXPECT_FALSE(fs::exists(store_ / "image.png"));
  EXPECT_FALSE(fs::exists(store_ / ".hidden"));
  EXPECT_TRUE(temp_files(vault_).empty());

  // The calls the store saw: one list, the folder made before its upload, no delete.
  bool listed = false, made_folder = false;
  for (const auto& call : log_lines()) {
    EXPECT_NE(call["tool"], "delete_file");
    // Plain assignment, so the last list call decides the result.
    if (call["tool"] == "list_files") listed = call["args"] == Json{{"path", ""}, {"prefix", ""}};
    if (call["tool"] == "mkdir") made_folder |= call["args"]["path"] == "sub/deep";
    if (call["tool"] == "upload_file" && call["args"]["path"] == "sub/deep/new.md") {
      EXPECT_TRUE(made_folder);
    }
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(made_folder);

  // Progress: the list, the count, then one event per item numbered from 1.
  auto progress = events("mcp-sync-progress");
  // One event for the list, one for the count, and six items: two uploads, three downloads and the
  // image that fails.
  ASSERT_EQ(progress.size(), 8u);
  EXPECT_EQ(progress[0].payload.dump(), R"({"message":"获取云端文件列表…","done":0,"total":0})");
  EXPECT_EQ(progress[1].payload.dump(), R"({"message":"共 6 项待同步","done":0,"total":6})");
  std::set<std::string> messages;
  // Event 2 must carry done 1 and event 7 done 6. Messages go into a set because the order of the
  // items is not part of the check.
  for (std::size_t i = 2; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].payload["done"], i - 1);
    EXPECT_EQ(progress[i].payload["total"], 6);
    messages.insert(progress[i].payload["message"]);
  }
  EXPECT_EQ(messages, (std::set<std::string>{
                          "上传 local-newer.md（本地较新）", "下载 remote-newer.md（云端较新）",
                          "上传 sub/deep/new.md（云端不存在）", "上传 image.png（云端不存在）",
                          "下载 remote/only.md（本地不存在）", "下载 中文/笔记.md（本地不存在）"}));
  auto done = events("mcp-sync-done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].payload, *reply);
  EXPECT_TRUE(events("mcp-sync-error").empty());

  // A second pass finds both sides in step except the unreadable image.
  app_.clear_events();
  // Transferred files now have equal sizes on both sides, which drops them from the plan whatever
  // their new times are. The image is still absent from the store, so it is tried and fails again.
  auto again = app_.call("mcp_sync");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["uploaded"], Json::array());
  EXPECT_EQ((*again)["downloaded"], Json::array());
  EXPECT_EQ((*again)["errors"].size(), 1u);
}

TEST_F(SyncCommandTest, RemotePathsStayInsideTheVault) {
  fs::path outside = dir_ / "outside";
  test::write_file(outside / "evil.md", "outside");
  fs::create_directory_symlink(outside, vault_ / "linked");
  fs::create_symlink(outside / "evil.md", vault_ / "note-link.md");
  put(store_ / "linked/evil.md", "overwritten?", 1'700'000'000);
  put(store_ / "note-link.md", "overwritten through the link?", 1'700'000'000);
  put(store_ / ".git/hooks/pre-commit", "#!/bin/sh\nrm -rf /\n", 1'700'000'000);
  // The extra entries give the list paths that no file under store_ could produce: one with a
  // parent step and one with a leading slash, which is stripped to "top.md".
  activate({sync_server({{"SYNC_EXTRA_LIST", R"(["../escape.md", {"path":"/top.md","size":1}])"}})},
           "store");
  put(store_ / "top.md", "top", 1'700'000'000);
  open_vault();

  auto reply = app_.call("mcp_sync");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(as_set((*reply)["downloaded"]), (std::set<std::string>{"top.md"}));
  // Each refused path appears twice, first as the label of the item and then inside the writer's
  // own message. Four refusals do not stop top.md from arriving.
  EXPECT_EQ(as_set((*reply)["errors"]),
            (std::set<std::string>{R"(../escape.md：非法路径："../escape.md")",
                                   R"(linked/evil.md：非法路径："linked/evil.md")",
                                   R"(note-link.md：非法路径："note-link.md")",
                                   R"(.git/hooks/pre-commit：非法路径：".git/hooks/pre-commit")"}));
  EXPECT_EQ(test::read_file(outside / "evil.md"), "outside");
  EXPECT_FALSE(fs::exists(dir_ / "escape.md"));
  EXPECT_FALSE(fs::exists(vault_ / ".git"));
  EXPECT_EQ(test::read_file(vault_ / "top.md"), "top");
}

TEST_F(SyncCommandTest, NothingToDo) {
  activate({sync_server()}, "store");
  open_vault();
  auto reply = app_.call("mcp_sync");
  ASSERT_TRUE(reply) << reply.error();
  // Comparing the whole text fixes the key order and requires empty lists rather than nulls.
  EXPECT_EQ(
      reply->dump(),
      R"({"uploaded":[],"downloaded":[],"skipped":[],"errors":[],"remote_files":0,"local_files":0})");
  auto progress = events("mcp-sync-progress");
  // The list and count events are sent even when there are no items to follow.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[1].payload.dump(), R"({"message":"共 0 项待同步","done":0,"total":0})");
}

TEST_F(SyncCommandTest, Refusals) {
  // Two configurations share the name "dup", the disabled one first. The expected refusal shows
  // that the first match decides, without a search for an enabled one further on.
  McpServerConfig disabled = sync_server();
  disabled.name = "dup";
  disabled.enabled = false;
  McpServerConfig enabled_dup = sync_server();
  enabled_dup.name = "dup";
  struct Case {
    std::vector<McpServerConfig> configs;
    std::optional<std::string> active;
    bool open;
    std::string error;
  };
  // No choice, an empty name and a name differing in case give separate messages. The last case
  // has a valid server, so the closed vault is what stops it.
  const Case cases[] = {
      {{sync_server()}, std::nullopt, true, "未选择 MCP 服务，请先在设置中配置并激活"},
      {{sync_server()}, "", true, "找不到 MCP 配置："},
      {{sync_server()}, "Store", true, "找不到 MCP 配置：Store"},
      {{disabled, enabled_dup}, "dup", true, "MCP 服务「dup」已停用"},
      {{sync_server()}, "store", false, "尚未打开知识库"},
  };
  for (const auto& c : cases) {
    activate(c.configs, c.active);
    if (c.open)
      open_vault();
    else
      app_.state().vault.lock()->reset();
    auto reply = app_.call("mcp_sync");
    ASSERT_FALSE(reply) << c.error;
    EXPECT_EQ(reply.error(), c.error);
  }
  activate({sync_server()}, "store");
  open_vault();
  // Settings and vault are valid again, leaving the broken lock as the one cause of refusal. It is
  // marked after open_vault, which takes the same lock.
  app_.state().vault.mark_broken();
  auto poisoned = app_.call("mcp_sync");
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
  // Events are not cleared in this test, so this covers all six calls: a refusal reaches the
  // caller through the reply alone.
  EXPECT_TRUE(app_.events().empty());
  EXPECT_FALSE(fs::exists(log_));  // no server was started
}

TEST_F(SyncCommandTest, PassFailureIsAnErrorEvent) {
  // This server offers no tool matching a delete word. The pass fails over that even though a sync
  // makes no delete call, because the tools are resolved up front.
  McpServerConfig filesystem;
  filesystem.name = "fs";
  filesystem.command = "node";
  filesystem.args = {test::filesystem_server(), store_.string()};
  McpServerConfig mapped = sync_server();
  mapped.name = "mapped";
  mapped.tool_map.list = "no_such_tool";
  activate({filesystem, mapped}, "fs");
  open_vault();
  auto reply = app_.call("mcp_sync");
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with(
      "在 MCP 工具中找不到匹配「delete/remove/rm」的操作，可用工具：read_file, read_text_file, "))
      << reply.error();
  // Unlike the refusals above, a failure once the pass is under way is also sent as an event, with
  // the same text as the reply.
  auto error_events = events("mcp-sync-error");
  ASSERT_EQ(error_events.size(), 1u);
  EXPECT_EQ(error_events[0].payload, reply.error());
  EXPECT_TRUE(events("mcp-sync-done").empty());

  // The configured list tool does not exist, and although this server has a list tool that the
  // words would find, the pass fails.
  activate({filesystem, mapped}, "mapped");
  auto unmapped = app_.call("mcp_sync");
  ASSERT_FALSE(unmapped);
  EXPECT_EQ(unmapped.error(), "配置的工具「no_such_tool」不存在");
}

// ---- mcp_test ----

TEST_F(SyncCommandTest, McpTestAnswers) {
  // "enabled" is false, yet the test call runs: a server can be tried while it is switched off.
  Json fs_config = {{"name", "fs"},
                    {"command", "node"},
                    {"args", {test::filesystem_server(), store_.string()}},
                    {"enabled", false}};
  auto ok = app_.call("mcp_test", {{"config", fs_config}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["ok"], true);
  // On success this is the name the server reports for itself, not the configured "fs".
  EXPECT_EQ((*ok)["server_name"], "secure-filesystem-server");
  EXPECT_EQ((*ok)["error"], "");
  // Must be an ASSERT, since the next line reads the first tool.
  ASSERT_GT((*ok)["tools"].size(), 5u);
  EXPECT_EQ((*ok)["tools"][0]["name"], "read_file");
  std::vector<std::string> keys;
  for (auto& [key, value] : ok->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "server_name", "tools", "error"}));

  // A server that cannot start is still an answered call, with ok false and the configured name in
  // place of the server's. Name and command suffice as a configuration.
  auto missing = app_.call("mcp_test", {{"config", {{"name", "nx"}, {"command", "korvel-nope"}}}});
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(
      missing->dump(),
      R"({"ok":false,"server_name":"nx","tools":[],"error":"无法启动 MCP 服务：korvel-nope"})");

  // The process starts, but its tool list is malformed, so the answer falls back to the configured
  // name and an empty list.
  Json bad_tools = {{"name", "cfg"},
                    {"command", "node"},
                    {"args", {test::peer_script("script-server.mjs"), "bad-tools"}}};
  auto listed = app_.call("mcp_test", {{"config", bad_tools}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(
      listed->dump(),
      R"({"ok":false,"server_name":"cfg","tools":[],"error":"工具列表获取失败：tools/list 返回格式异常"})");

  // Bad arguments, by contrast, fail the command itself instead of giving an answer with ok false.
  auto no_config = app_.call("mcp_test", Json::object());
  ASSERT_FALSE(no_config);
  EXPECT_EQ(no_config.error(),
            "invalid args `config` for command `mcp_test`: command mcp_test missing required key "
            "config");
  // "args" is a string where a list is expected. Just the prefix is compared, leaving the wording
  // of the parse error open.
  auto bad_config = app_.call("mcp_test", {{"config", {{"args", "x"}}}});
  ASSERT_FALSE(bad_config);
  EXPECT_TRUE(bad_config.error().starts_with("invalid args `config` for command `mcp_test`: "));
}

}  // namespace
}  // namespace korvel
