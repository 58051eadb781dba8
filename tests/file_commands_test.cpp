/*
 * Runs the vault's file commands by name through the test app, with JSON arguments, and checks
 * both the JSON answer or exact error text and what is then on disk. Most tests share a fixture
 * that opens a vault first, while the first test and the trash tests build their own home and app.
 * Within a test the steps often build on each other: a file made by one call decides the name or
 * the refusal the next call gets. Expected system errors are spelled out with their Linux numbers,
 * and several tests also list a folder afterwards to catch leftover temporary files.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>

#include "settings/config.hpp"
#include "support/vault_fixture.hpp"
#include "util/file_io.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The vault is open before a test body starts, so a failing call there is about its arguments or
// the files, not about a missing vault.
class FileCommands : public test::VaultTest {
 protected:
  void SetUp() override { open_vault(); }
  // The listing includes dot names, so a hidden temporary file left behind makes an exact
  // comparison fail. Directory order is unspecified, hence the sort.
  std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The arguments in the table are well formed, so the missing vault is the only reason to fail.
// Even an import of no files must fail, which shows that the vault is looked up before the list of
// paths matters.
TEST(FileCommandsWithoutVault, NeedAnOpenVault) {
  test::ScopedHome home;
  test::TestApp app;
  struct Case {
    const char* cmd;
    Json args;
  } cases[] = {
      {"read_text_file", {{"path", "a.md"}}},
      {"write_text_file", {{"path", "a.md"}, {"content", ""}}},
      {"path_exists", {{"path", "a.md"}}},
      {"list_dir", Json::object()},
      {"list_all_files_with_mtime", Json::object()},
      {"create_note", {{"title", "a"}}},
      {"create_folder", {{"name", "a"}}},
      {"rename_path", {{"path", "a.md"}, {"newName", "b"}}},
      {"delete_path", {{"path", "a.md"}}},
      {"delete_files", {{"paths", {"a.md"}}}},
      {"duplicate_file", {{"path", "a.md"}}},
      {"import_files", {{"paths", Json::array()}}},
      {"save_image", {{"data", {1}}, {"ext", "png"}}},
  };
  for (const auto& c : cases) {
    auto r = app.call(c.cmd, c.args);
    // Stops the test on a success, because the next line reads the error, which exists only on a
    // failure.
    ASSERT_FALSE(r) << c.cmd;
    EXPECT_EQ(r.error(), "尚未打开知识库") << c.cmd;
  }
  // The two commands for files outside a vault need none.
  TempDir dir;
  EXPECT_TRUE(app.call("write_external", {{"path", (dir / "x.txt").string()}, {"content", "hi"}}));
  auto bytes = app.call("read_external_binary", {{"path", (dir / "x.txt").string()}});
  ASSERT_TRUE(bytes);
  // Binary content comes back as an array of byte values: 'h' is 104 and 'i' is 105.
  EXPECT_EQ(*bytes, Json({104, 105}));
}

TEST_F(FileCommands, ReadWriteAndExists) {
  // Neither `notes` nor `notes/deep` exists yet, so the write has to make both folders.
  EXPECT_EQ(ok_of("write_text_file", {{"path", "notes/deep/a.md"}, {"content", "# 标题\n"}}),
            Json(nullptr));
  EXPECT_EQ(read_file(at("notes/deep/a.md")), "# 标题\n");
  EXPECT_EQ(ok_of("read_text_file", {{"path", "notes/deep/a.md"}}), "# 标题\n");
  // Backslashes separate folders just as slashes do, so this finds the file written above.
  EXPECT_EQ(ok_of("read_text_file", {{"path", "notes\\deep\\a.md"}}), "# 标题\n");
  EXPECT_EQ(ok_of("path_exists", {{"path", "notes/deep/a.md"}}), true);
  EXPECT_EQ(ok_of("path_exists", {{"path", "notes"}}), true);
  EXPECT_EQ(ok_of("path_exists", {{"path", "nope.md"}}), false);
  EXPECT_EQ(error_of("path_exists", {{"path", "../x"}}), "非法路径：\"../x\"");

  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so the read must fail as a whole instead
  // of returning the readable part or replacement characters.
  write_file(at("bad.md"), "ok \xff\xfe");
  EXPECT_EQ(error_of("read_text_file", {{"path", "bad.md"}}),
            "读取失败：stream did not contain valid UTF-8");
  EXPECT_EQ(error_of("read_text_file", {{"path", "missing.md"}}),
            "读取失败：No such file or directory (os error 2)");
  EXPECT_EQ(error_of("read_text_file", {{"path", "/etc/passwd"}}), "非法路径：\"/etc/passwd\"");
  // A plain file now holds the name that the next write needs for a folder, so making the folder
  // fails before any writing starts.
  write_file(at("file"), "");
  EXPECT_EQ(error_of("write_text_file", {{"path", "file/a.md"}, {"content", ""}}),
            "创建目录失败：File exists (os error 17)");
  EXPECT_EQ(error_of("write_text_file", {{"path", "notes"}, {"content", ""}}),
            "写入失败：Is a directory (os error 21)");
  // A NUL byte does not cut the path short.
  EXPECT_EQ(error_of("write_text_file", {{"path", std::string("x.md\0.txt", 9)}, {"content", ""}}),
            "写入失败：file name contained an unexpected NUL byte");
  // The explicit length 9 above (4 characters, the NUL, 4 more) keeps the whole name in the
  // string. Code that passed it on as a C string would have created `x.md`.
  EXPECT_FALSE(fs::exists(at("x.md")));
}

TEST_F(FileCommands, WriteReplacesThroughAHiddenTemporaryFile) {
  write_file(at("a.md"), "old");
  // Under the common umask 022 a new file gets 0644. Finding 0640 after the write shows that the
  // old file's mode was carried over to the replacement.
  fs::permissions(at("a.md"), fs::perms(0640));
  ok_of("write_text_file", {{"path", "a.md"}, {"content", "new content"}});
  EXPECT_EQ(read_file(at("a.md")), "new content");
  EXPECT_EQ(fs::status(at("a.md")).permissions(), fs::perms(0640));
  EXPECT_EQ(names_in(vault.path()), std::vector<std::string>{"a.md"});

  // A link stays a link and its file gets the content.
  write_file(at("real/target.md"), "t");
  // The link's target is relative and resolves from the folder that holds the link, here the vault
  // root. Replacing the path itself by a rename would turn the link into a plain file, so the
  // write has to work on the target.
  fs::create_symlink("real/target.md", at("link.md"));
  ok_of("write_text_file", {{"path", "link.md"}, {"content", "through"}});
  EXPECT_TRUE(fs::is_symlink(at("link.md")));
  EXPECT_EQ(read_file(at("real/target.md")), "through");
  // Looks beside the target, not beside the link, for a leftover temporary file.
  EXPECT_EQ(names_in(at("real")), std::vector<std::string>{"target.md"});
}

// The expected content is given as the text itself or as the SHA-256 of its bytes (lower-case hex,
// as the page's digest writes it).
TEST_F(FileCommands, AWriteWithTheExpectedTextReplacesOnlyAnUnchangedFile) {
  const std::string base_sha256 =
      "f34848ca92665c342abd5816c9e3eda0e82180671195362bcd0080544a3bc2ac";
  struct Case {
    std::string on_disk;
    bool written;
  };
  // Both forms of the expectation stand for the same text, so the same cases must give the same
  // outcome for either key.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"expected", "base\n"}, {"expected_sha256", base_sha256}}) {
    SCOPED_TRACE(key);
    const Json args = {{"path", "a.md"}, {"content", "mine\n"}, {key, value}};
    // Same size as the base but other bytes, and the base with a line added.
    for (const auto& c :
         std::vector<Case>{{"base\n", true}, {"base\nappended\n", false}, {"basf\n", false}}) {
      write_file(at("a.md"), c.on_disk);
      if (c.written) {
        EXPECT_EQ(ok_of("write_text_file", args), Json(nullptr));
      } else {
        EXPECT_EQ(error_of("write_text_file", args), "写入失败：文件已被其他程序改动");
      }
      // A refused write must leave the other program's bytes as they were, and the listing after
      // it shows that a refusal leaves no temporary file either.
      EXPECT_EQ(read_file(at("a.md")), c.written ? "mine\n" : c.on_disk);
      EXPECT_EQ(names_in(vault.path()), std::vector<std::string>{"a.md"});
    }
    // A file that is gone is written.
    fs::remove(at("b.md"));
    // The expectation only guards existing content. With no file there is nothing to overwrite, so
    // the write goes through, unlike with `must_exist` in the next test.
    EXPECT_EQ(ok_of("write_text_file", {{"path", "b.md"},
                                        {"content", "new"},
                                        {key, key == "expected" ? "old" : std::string(64, '0')}}),
              Json(nullptr));
    EXPECT_EQ(read_file(at("b.md")), "new");
    // The next round expects `a.md` to be the only name in the vault, so this file has to go.
    fs::remove(at("b.md"));
  }
}

// A write that must find its file makes nothing again: not the file, not its folder.
TEST_F(FileCommands, AWriteThatMustFindItsFileRefusesAGoneFileOrFolder) {
  const std::string gone = "写入失败：文件已不在原处（被移动或删除）";
  write_file(at("notes/a.md"), "base\n");
  struct Case {
    const char* path;
    Json extra;
  } cases[] = {
      {"notes/gone.md", Json::object()},
      {"notes/gone.md", {{"expected", "base\n"}}},
      {"away/a.md", {{"expected_sha256", std::string(64, '0')}}},
      {"away/deeper/a.md", Json::object()},
  };
  // The cases cover a missing file in an existing folder and one or two missing folders. When an
  // expectation is given too, the answer is still that the file is gone, not that it was changed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Json args = {{"path", c.path}, {"content", "mine"}, {"must_exist", true}};
    args.update(c.extra);
    EXPECT_EQ(error_of("write_text_file", args), gone);
    EXPECT_FALSE(fs::exists(at(c.path)));
  }
  // The folder must not appear even though the write is refused: making parents first and checking
  // for the file afterwards would fail here.
  EXPECT_FALSE(fs::exists(at("away")));
  EXPECT_EQ(names_in(at("notes")), std::vector<std::string>{"a.md"});

  // A file that is there is written as usual, and the other refusals keep their texts.
  EXPECT_EQ(ok_of("write_text_file", {{"path", "notes/a.md"},
                                      {"content", "mine\n"},
                                      {"expected", "base\n"},
                                      {"must_exist", true}}),
            Json(nullptr));
  EXPECT_EQ(read_file(at("notes/a.md")), "mine\n");
  // The write just above left "mine\n" on disk, so "base\n" no longer matches. The file exists,
  // which is why the refusal names a change and not a missing file.
  EXPECT_EQ(
      error_of(
          "write_text_file",
          {{"path", "notes/a.md"}, {"content", "x"}, {"expected", "base\n"}, {"must_exist", true}}),
      "写入失败：文件已被其他程序改动");
  // Without it, or with false or null, a gone file and its folders are made again.
  for (const Json& flag : {Json(false), Json(nullptr)}) {
    // Clears the folder made by the previous round, so that each flag value starts without file or
    // folder.
    fs::remove_all(at("away"));
    EXPECT_EQ(
        ok_of("write_text_file", {{"path", "away/a.md"}, {"content", "new"}, {"must_exist", flag}}),
        Json(nullptr));
    EXPECT_EQ(read_file(at("away/a.md")), "new");
  }
  // The flag has to be a real JSON boolean; 1 is not taken as true.
  EXPECT_EQ(
      error_of("write_text_file", {{"path", "notes/a.md"}, {"content", "x"}, {"must_exist", 1}}),
      "invalid args `must_exist` for command `write_text_file`: invalid type: integer `1`, "
      "expected a boolean");

  // The page tells a note gone from the vault's own folder gone by asking for the root.
  EXPECT_EQ(ok_of("path_exists", {{"path", ""}}), true);
  // The new name is a sibling of the vault folder, so the rename stays on one file system. The app
  // still has the vault open under the old path.
  const fs::path moved = vault.path().string() + "-moved";
  fs::rename(vault.path(), moved);
  EXPECT_EQ(ok_of("path_exists", {{"path", ""}}), false);
  // A missing vault folder has its own message, which wins over the one for a missing file, though
  // `notes/a.md` is out of reach as well.
  EXPECT_EQ(
      error_of("write_text_file", {{"path", "notes/a.md"}, {"content", "x"}, {"must_exist", true}}),
      "知识库文件夹已不存在（被移动或删除）：" + vault.path().string());
  // Puts the folder back at the path that `vault` still refers to.
  fs::rename(moved, vault.path());
}

// The caller sends the digest of the text it already holds. Null means that text is still current;
// a string is the new text.
TEST_F(FileCommands, AReadGivenTheDigestOfTheTextStillThereAnswersNull) {
  write_file(at("a.md"), "base\n");
  const std::string base_sha256 =
      "f34848ca92665c342abd5816c9e3eda0e82180671195362bcd0080544a3bc2ac";
  EXPECT_EQ(ok_of("read_text_file", {{"path", "a.md"}, {"unless_sha256", base_sha256}}),
            Json(nullptr));
  // Same length as before, so a comparison by size would wrongly answer null.
  write_file(at("a.md"), "basf\n");
  EXPECT_EQ(ok_of("read_text_file", {{"path", "a.md"}, {"unless_sha256", base_sha256}}),
            Json("basf\n"));
  // A missing file is an error and must not be mistaken for an unchanged one. Searching backwards
  // from position 0 can match only at the start, so the result 0 means that the message has this
  // prefix.
  EXPECT_EQ(error_of("read_text_file", {{"path", "gone.md"}, {"unless_sha256", base_sha256}})
                .rfind("读取失败：", 0),
            0u);
}

TEST_F(FileCommands, AWriteThatFailsHalfWayLeavesTheNoteWhole) {
  const std::string old(100, 'o');
  write_file(at("a.md"), old);
  // The file-size limit makes the write fail part of the way through, like a full disk.
  struct rlimit saved {};
  // The limit applies to the whole process, so the old value is kept to be put back below.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, the write that passes the limit
  // returns error 27 (EFBIG), which the command can report.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit drops; the hard one stays, so the process may raise it again without
  // privileges. The 20000 new bytes cannot fit under 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto answer =
      error_of("write_text_file", {{"path", "a.md"}, {"content", std::string(20000, 'n')}});
  // Limit and signal are restored before the checks, so that neither the test's own output nor
  // later tests run under them.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(answer, "写入失败：File too large (os error 27)");
  // Writing straight into the note would have left up to 4096 new bytes in place of the 100 old
  // ones.
  EXPECT_EQ(read_file(at("a.md")), old);
  EXPECT_EQ(names_in(vault.path()), std::vector<std::string>{"a.md"});
}

// Folders come before files, and within each group case is ignored: `alpha` precedes `Zeta`,
// although 'Z' (90) sorts before 'a' (97) by byte value.
TEST_F(FileCommands, ListDirSortsFoldersFirstAndSkipsHiddenNames) {
  write_file(at("b.md"), "");
  write_file(at("A.md"), "");
  fs::create_directories(at("Zeta"));
  fs::create_directories(at(".config"));
  fs::create_directories(at("node_modules"));
  write_file(at("Thumbs.db"), "");
  fs::create_directories(at("alpha"));
  write_file(at("pic.PNG"), "");
  // A link to a folder is listed as an entry of its own, with `is_dir` false and kind "other", and
  // therefore sorts among the files.
  fs::create_directory_symlink(at("alpha"), at("linked"));
  Json expected = Json::parse(R"([
    {"name":"alpha","path":"alpha","is_dir":true,"kind":"dir"},
    {"name":"Zeta","path":"Zeta","is_dir":true,"kind":"dir"},
    {"name":"A.md","path":"A.md","is_dir":false,"kind":"md"},
    {"name":"b.md","path":"b.md","is_dir":false,"kind":"md"},
    {"name":"linked","path":"linked","is_dir":false,"kind":"other"},
    {"name":"pic.PNG","path":"pic.PNG","is_dir":false,"kind":"image"}])");
  EXPECT_EQ(ok_of("list_dir", Json::object()), expected);
  EXPECT_EQ(ok_of("list_dir", {{"path", nullptr}}), expected);
  EXPECT_EQ(ok_of("list_dir", {{"path", ""}}), expected);

  write_file(at("Zeta/x.canvas"), "");
  // The returned path counts from the vault root, not from the listed folder, so it can be passed
  // to other commands unchanged.
  EXPECT_EQ(ok_of("list_dir", {{"path", "Zeta"}}),
            Json::parse(
                R"([{"name":"x.canvas","path":"Zeta/x.canvas","is_dir":false,"kind":"canvas"}])"));
  EXPECT_EQ(error_of("list_dir", {{"path", "b.md"}}),
            "读取目录失败：Not a directory (os error 20)");
  EXPECT_EQ(error_of("list_dir", {{"path", ".."}}), "非法路径：\"..\"");
  EXPECT_EQ(error_of("list_dir", {{"path", 5}}),
            "invalid args `path` for command `list_dir`: invalid type: integer `5`, expected a "
            "string");
}

TEST_F(FileCommands, ListAllFilesWithMtimeNewestFirst) {
  // Writes a file and sets its access and modification times to the given second, so the expected
  // order does not depend on how fast the test runs. A failed ASSERT leaves only this lambda, not
  // the test.
  auto stamp = [&](const char* rel, std::time_t seconds) {
    write_file(at(rel), "x");
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, at(rel).c_str(), times, 0), 0);
  };
  stamp("n.md", 1000);
  stamp("sub/x.png", 3000);
  stamp("y.canvas", 2000);
  stamp("sub/deeper/z.graph", 4000);
  // This file and the two below carry the newest stamps, so they would head the list if names of
  // other kinds, hidden folders or `node_modules` were not left out.
  stamp("notes.txt", 5000);
  stamp(".git/HEAD.md", 6000);
  stamp("node_modules/m.md", 6000);
  // Five seconds before the epoch; the list reports such a time as 0.
  stamp("old.md", -5);
  // Following this link would list the files of `sub` a second time. The link to a single file is
  // left out as well.
  fs::create_directory_symlink(at("sub"), at("linked"));
  fs::create_symlink(at("n.md"), at("n-link.md"));
  Json expected = Json::parse(R"([
    {"path":"sub/deeper/z.graph","mtime":4000,"kind":"graph"},
    {"path":"sub/x.png","mtime":3000,"kind":"image"},
    {"path":"y.canvas","mtime":2000,"kind":"canvas"},
    {"path":"n.md","mtime":1000,"kind":"md"},
    {"path":"old.md","mtime":0,"kind":"md"}])");
  EXPECT_EQ(ok_of("list_all_files_with_mtime"), expected);
}

// The cases run in order against one vault, so their order matters. With `Plan.md` on disk, the
// title "Plan" gives `Plan 2.md` and then `Plan 3.md`. The title with outer spaces and a final dot
// loses those but keeps the space before the dot, and ".markdown" does not count as a note's
// extension.
TEST_F(FileCommands, CreateNoteNamesTable) {
  struct Case {
    Json args;
    const char* path;
  } cases[] = {
      {{{"title", "a/b: c"}}, "a-b- c.md"},
      {{{"title", "Plan.MD"}}, "Plan.MD"},
      {{{"title", "Plan"}}, "Plan 2.md"},  // 'Plan.MD' differs from 'Plan.md' here
      {{{"title", "Plan"}}, "Plan 3.md"},
      {{{"title", ""}}, "未命名.md"},
      {{{"title", "x.markdown"}}, "x.markdown.md"},
      {{{"title", " 草稿 . "}}, "草稿 .md"},
      {{{"folder", "daily/2025"}, {"title", "today"}, {"content", "# t"}}, "daily/2025/today.md"},
      {{{"folder", nullptr}, {"title", "A"}, {"content", nullptr}}, "A.md"},
  };
  write_file(at("Plan.md"), "");
  for (const auto& c : cases) EXPECT_EQ(ok_of("create_note", c.args), c.path) << c.args.dump();
  EXPECT_EQ(read_file(at("daily/2025/today.md")), "# t");
  EXPECT_EQ(read_file(at("A.md")), "");
  // Slashes in a title become dashes, but a folder is a real path: it may have several levels and
  // is refused when it leaves the vault.
  EXPECT_EQ(error_of("create_note", {{"folder", "../x"}, {"title", "a"}}), "非法路径：\"../x\"");
  write_file(at("file"), "");
  EXPECT_EQ(error_of("create_note", {{"folder", "file"}, {"title", "a"}}),
            "创建目录失败：File exists (os error 17)");
}

TEST_F(FileCommands, CreateFolderTakesAFreeName) {
  EXPECT_EQ(ok_of("create_folder", {{"name", "New"}}), "New");
  EXPECT_EQ(ok_of("create_folder", {{"name", "New"}}), "New 2");
  // The missing parents are made on the way. The colon is replaced in the new name only.
  EXPECT_EQ(ok_of("create_folder", {{"parent", "a/b"}, {"name", "c:d"}}), "a/b/c-d");
  EXPECT_TRUE(fs::is_directory(at("a/b/c-d")));
  // Nothing usable remains of a name made of dots, so the default name is used.
  EXPECT_EQ(ok_of("create_folder", {{"parent", nullptr}, {"name", "..."}}), "未命名");
}

// The cases build on each other: `a.md` renamed to "a" finds its own name taken and becomes `a
// 2.md`, which the last case renames again. The kept extension is lower-cased (`.JPG` gives
// `trip.jpg`), but one typed with the new name stays as typed (`trip.PNG`). A folder's name is
// split at the dot too, so `my.notes` becomes `work.notes`.
TEST_F(FileCommands, RenameKeepsTheExtension) {
  write_file(at("notes/Photo.JPG"), "jpg");
  write_file(at("a.md"), "a");
  write_file(at("Photo.PNG"), "png");
  fs::create_directories(at("my.notes/inner"));
  write_file(at("my.notes/inner/n.md"), "n");
  struct Case {
    const char* path;
    const char* new_name;
    const char* result;
  } cases[] = {
      {"notes/Photo.JPG", "trip", "notes/trip.jpg"},
      {"a.md", "a", "a 2.md"},
      {"Photo.PNG", "trip.PNG", "trip.PNG"},
      {"my.notes", "work", "work.notes"},
      {"a 2.md", "x/y", "x-y.md"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok_of("rename_path", {{"path", c.path}, {"newName", c.new_name}}), c.result)
        << c.path;
  EXPECT_EQ(read_file(at("notes/trip.jpg")), "jpg");
  EXPECT_EQ(read_file(at("work.notes/inner/n.md")), "n");
  EXPECT_EQ(error_of("rename_path", {{"path", "gone.md"}, {"newName", "b"}}), "文件不存在");
  EXPECT_EQ(error_of("rename_path", {{"path", ""}, {"newName", "b"}}), "不能重命名知识库根目录");
  EXPECT_EQ(error_of("rename_path", {{"path", "."}, {"newName", "b"}}), "不能重命名知识库根目录");
  // The refused renames must not have moved the vault folder.
  EXPECT_TRUE(fs::is_directory(vault.path()));
  EXPECT_EQ(error_of("rename_path", {{"path", "a.md"}}),
            "invalid args `newName` for command `rename_path`: command rename_path missing "
            "required key newName");
}

TEST_F(FileCommands, DuplicateNamesCopies) {
  write_file(at("a.md"), "body");
  write_file(at(".gitignore"), "x");
  fs::permissions(at("a.md"), fs::perms(0600));
  EXPECT_EQ(ok_of("duplicate_file", {{"path", "a.md"}}), "a 副本.md");
  EXPECT_EQ(ok_of("duplicate_file", {{"path", "a.md"}}), "a 副本 2.md");
  // The leading dot does not start an extension, so the suffix goes at the end of the whole name.
  EXPECT_EQ(ok_of("duplicate_file", {{"path", ".gitignore"}}), ".gitignore 副本");
  EXPECT_EQ(read_file(at("a 副本 2.md")), "body");
  // The copy takes over the private mode 0600 instead of the default for new files.
  EXPECT_EQ(fs::status(at("a 副本.md")).permissions(), fs::perms(0600));
  EXPECT_EQ(error_of("duplicate_file", {{"path", "none.md"}}), "文件不存在");
  fs::create_directories(at("folder"));
  EXPECT_EQ(error_of("duplicate_file", {{"path", "folder"}}),
            "复制失败：Is a directory (os error 21)");
}

TEST_F(FileCommands, ImportCopiesAndSkipsWhatCannotBeRead) {
  TempDir outside;
  write_file(outside / "pic.png", "png");
  write_file(outside / "a:b.md", "ab");
  write_file(at("in/pic.png"), "existing");
  Json paths = {(outside / "pic.png").string(), "relative.md", (outside / "missing.md").string(),
                (outside / "a:b.md").string()};
  // The relative and the missing path are dropped without an error, so the answer can be shorter
  // than the input and its positions need not match. `pic.png` is taken in the target folder and
  // gets a number; the colon becomes a dash.
  EXPECT_EQ(ok_of("import_files", {{"folder", "in"}, {"paths", paths}}),
            Json({"in/pic 2.png", "in/a-b.md"}));
  EXPECT_EQ(read_file(at("in/pic 2.png")), "png");
  EXPECT_EQ(read_file(at("in/pic.png")), "existing");
  EXPECT_EQ(ok_of("import_files", {{"paths", Json::array()}}), Json::array());

  // A folder does exist, so it is not skipped like a missing path: it makes the whole call fail.
  fs::create_directories(outside / "dir");
  EXPECT_EQ(error_of("import_files",
                     {{"paths", {(outside / "pic.png").string(), (outside / "dir").string()}}}),
            "复制 dir 失败：Is a directory (os error 21)");
  EXPECT_EQ(read_file(at("pic.png")), "png");  // the copy made before stays
  EXPECT_EQ(error_of("import_files", {{"paths", (outside / "pic.png").string()}}),
            "invalid args `paths` for command `import_files`: invalid type: string \"" +
                (outside / "pic.png").string() + "\", expected a sequence");
}

TEST_F(FileCommands, SaveImageNamesAndFolders) {
  const std::regex name(R"(assets/Pasted image \d{14}\.(jpg|png))");
  // The extension loses its leading dot and its capitals. The bytes are the start of a PNG
  // signature, yet the name follows the given extension, not the content.
  Json first = ok_of("save_image", {{"data", {137, 80, 78, 71}}, {"ext", ".JPG"}});
  ASSERT_TRUE(first.is_string());
  EXPECT_TRUE(std::regex_match(first.get<std::string>(), name)) << first;
  EXPECT_TRUE(first.get<std::string>().ends_with(".jpg"));
  EXPECT_EQ(read_file(at(first.get<std::string>())), "\x89PNG");

  Json png = ok_of("save_image", {{"data", Json::array()}, {"ext", ""}});
  EXPECT_TRUE(png.get<std::string>().ends_with(".png")) << png;

  // Within one second the second image gets a number (the clock may tick in between).
  Json a = ok_of("save_image", {{"data", {1}}, {"ext", "gif"}});
  Json b = ok_of("save_image", {{"data", {2}}, {"ext", "gif"}});
  EXPECT_NE(a, b);
  // Cuts the four characters of ".gif". If both calls fell into the same second, the second name
  // is this stem with " 2" added.
  std::string stem_a = a.get<std::string>().substr(0, a.get<std::string>().size() - 4);
  if (b.get<std::string>().starts_with(stem_a)) {
    EXPECT_EQ(b, stem_a + " 2.gif");
  }

  AppSettings settings = load_settings();
  // The setting takes effect on the next call, without opening the vault again. Outer spaces and
  // slashes are stripped, so this means the folder `media` inside the vault.
  settings.attachments_dir = " /media/ ";
  write_settings(settings);
  EXPECT_TRUE(ok_of("save_image", {{"data", {1}}, {"ext", "png"}})
                  .get<std::string>()
                  .starts_with("media/Pasted image "));
  settings.attachments_dir = "../x";
  write_settings(settings);
  EXPECT_EQ(error_of("save_image", {{"data", {1}}, {"ext", "png"}}), "非法路径：\"../x\"");
  // Nothing is left after stripping, so images go to the default folder `assets` again.
  settings.attachments_dir = "  //  ";
  write_settings(settings);
  EXPECT_TRUE(ok_of("save_image", {{"data", {1}}, {"ext", "png"}})
                  .get<std::string>()
                  .starts_with("assets/"));
  // An extension that climbs out of the folder is refused.
  EXPECT_TRUE(
      error_of("save_image", {{"data", {1}}, {"ext", "png/../../x"}}).starts_with("非法路径："));
  write_file(at("blocked"), "");
  settings.attachments_dir = "blocked";
  write_settings(settings);
  EXPECT_EQ(error_of("save_image", {{"data", {1}}, {"ext", "png"}}),
            "创建附件目录失败：File exists (os error 17)");
  // 256 is one more than a byte can hold. The attachment folder is still blocked here, so this
  // message also shows that arguments are checked before the folder is made.
  EXPECT_EQ(error_of("save_image", {{"data", {1, 256}}, {"ext", "png"}}),
            "invalid args `data` for command `save_image`: invalid value: integer `256`, "
            "expected u8");
}

TEST_F(FileCommands, ExternalFiles) {
  TempDir outside;
  EXPECT_EQ(error_of("read_external_binary", {{"path", "x.png"}}), "必须使用绝对路径");
  EXPECT_EQ(error_of("write_external", {{"path", "x.html"}, {"content", "x"}}), "必须使用绝对路径");
  EXPECT_EQ(error_of("read_external_binary", {{"path", (outside / "no.png").string()}}),
            "读取失败：No such file or directory (os error 2)");
  // Unlike a write inside the vault, an external write does not make missing folders.
  EXPECT_EQ(
      error_of("write_external", {{"path", (outside / "no/x.html").string()}, {"content", "x"}}),
      "写入失败：No such file or directory (os error 2)");
  // The old content is longer than the new, so a write that did not truncate the file would leave
  // a tail behind.
  write_file(outside / "x.html", "old longer content");
  ok_of("write_external", {{"path", (outside / "x.html").string()}, {"content", "新"}});
  EXPECT_EQ(read_file(outside / "x.html"), "新");
  EXPECT_EQ(ok_of("read_external_binary", {{"path", (outside / "x.html").string()}}),
            Json({0xE6, 0x96, 0xB0}));
}

// ---- deleting to the trash ----

fs::path trash_dir() {
  // The variable must be set when this is called, because building a path from a null pointer is
  // undefined. It is read on each call, so the result follows the current environment.
  const char* data = std::getenv("XDG_DATA_HOME");
  return fs::path(data) / "Trash";
}

// Trashing leaves two things: the content under `files` and an info entry of the same name that
// records the original absolute path. GoogleTest runs suites whose names end in DeathTest before
// the others.
TEST(TrashDeathTest, DeletedNoteLandsInTheTrashWithItsInfo) {
  KV_IN_FRESH_PROCESS({
    test::ScopedHome home;
    TempDir vault;
    test::TestApp app;
    write_file(vault / "notes/a.md", "# keep me");
    EXPECT_TRUE(app.call("open_vault", {{"path", vault.path().string()}}));
    auto done = app.call("delete_path", {{"path", "notes/a.md"}});
    EXPECT_TRUE(done) << done.error();
    EXPECT_FALSE(fs::exists(vault / "notes/a.md"));
    EXPECT_EQ(read_file(trash_dir() / "files/a.md"), "# keep me");
    std::string info = read_file(trash_dir() / "info/a.md.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path=" + (vault / "notes/a.md").string()), std::string::npos) << info;

    // A folder goes with its content.
    write_file(vault / "dir/inner.md", "i");
    EXPECT_TRUE(app.call("delete_path", {{"path", "dir"}}));
    EXPECT_EQ(read_file(trash_dir() / "files/dir/inner.md"), "i");

    auto root = app.call("delete_path", {{"path", ""}});
    EXPECT_EQ(test::error_text(root), "不能删除知识库根目录");
    EXPECT_EQ(test::error_text(app.call("delete_path", {{"path", "."}})), "不能删除知识库根目录");
    EXPECT_TRUE(fs::is_directory(vault.path()));
    auto missing = app.call("delete_path", {{"path", "missing.md"}});
    EXPECT_TRUE(!missing && missing.error().starts_with("删除失败：")) << test::error_text(missing);
  });
}

// Two kinds of failure behave differently. A path outside the vault ends the call at once: `a.md`
// before it is already gone, `b.md` after it stays. A missing file does not: `b.md` between two
// missing ones is still trashed, and the error joins both failures with "; ".
TEST(TrashDeathTest, DeleteFilesSkipsTheRootAndStopsAtARefusedPath) {
  KV_IN_FRESH_PROCESS({
    test::ScopedHome home;
    TempDir vault;
    test::TestApp app;
    write_file(vault / "a.md", "a");
    write_file(vault / "b.md", "b");
    write_file(vault / "c.md", "c");
    EXPECT_TRUE(app.call("open_vault", {{"path", vault.path().string()}}));
    auto done = app.call("delete_files", {{"paths", {"", "a.md"}}});
    EXPECT_EQ(done.value_or(Json()), Json({"a.md"}));

    write_file(vault / "a.md", "a");
    auto refused = app.call("delete_files", {{"paths", {"a.md", "../x", "b.md"}}});
    EXPECT_EQ(test::error_text(refused), "非法路径：\"../x\"");
    EXPECT_FALSE(fs::exists(vault / "a.md"));
    EXPECT_TRUE(fs::exists(vault / "b.md"));

    auto partly = app.call("delete_files", {{"paths", {"gone1.md", "b.md", "gone2.md"}}});
    ASSERT_FALSE(partly);
    EXPECT_TRUE(partly.error().starts_with("gone1.md: ")) << partly.error();
    EXPECT_NE(partly.error().find("; gone2.md: "), std::string::npos) << partly.error();
    EXPECT_FALSE(fs::exists(vault / "b.md"));
    EXPECT_TRUE(fs::exists(trash_dir() / "files/b.md"));
  });
}

}  // namespace
}  // namespace korvel
