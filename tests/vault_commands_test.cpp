/*
 * Drives the vault commands by name and checks each effect where it lands: in the command's
 * answer, in the registry file "vaults.json" and in the last_vault setting. Opening or creating a
 * vault records an entry and makes it the last vault, while forgetting one drops its entry and can
 * move last_vault to another. The tests read the registry and settings back directly, so a
 * command's answer is checked against stored state. Entries stand newest first, so the order of
 * the openings inside a test decides what its later lines expect.
 */
#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "support/vault_fixture.hpp"
#include "vault/registry.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

class VaultCommands : public test::VaultTest {
 protected:
  // Returns the entries by value. A list fetched before a command does not show what the command
  // changed, so tests call this again after each step.
  std::vector<VaultEntry> registry() { return load_vaults(config_dir()); }
  fs::path registry_file() { return home.config_dir() / "vaults.json"; }
};

TEST_F(VaultCommands, OpeningRecordsTheVaultAndAnswersRootAndNotes) {
  // With nothing recorded yet the list is an empty array, not null and not an error.
  EXPECT_EQ(ok_of("list_vaults"), Json::array());
  Json opened = ok_of("open_vault", {{"path", vault_root()}});
  EXPECT_EQ(opened["root"], vault_root());
  EXPECT_TRUE(opened["notes"].is_array());
  // Sorted by name, "notes" would come before "root", so this pins the order in which the answer
  // writes its keys.
  EXPECT_EQ(opened.begin().key(), "root");

  Json listed = ok_of("list_vaults");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["path"], vault_root());
  EXPECT_EQ(listed[0]["name"], vault.path().filename().string());
  std::vector<std::string> keys;
  for (auto it = listed[0].begin(); it != listed[0].end(); ++it) keys.push_back(it.key());
  // Key order is part of the format here too. An alphabetical object would give last_opened, name,
  // path.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "last_opened"}));
  // Compares bytes, not values: writing out the entries just read must reproduce the file exactly,
  // layout included.
  EXPECT_EQ(read_file(registry_file()), serialize_vaults(registry()));
  // No temporary file may be left beside the registry once the command has answered.
  EXPECT_FALSE(fs::exists(home.config_dir() / "vaults.tmp"));
  EXPECT_EQ(load_settings().last_vault, vault_root());
  EXPECT_EQ(ok_of("get_vault_root"), vault_root());
}

TEST_F(VaultCommands, TwoSpellingsOfOneFolderAreTwoEntries) {
  // Paths are matched as written, without being normalised, so one extra "/" is enough to make a
  // second entry.
  const std::string slash = vault_root() + "/";
  ok_of("open_vault", {{"path", vault_root()}});
  ok_of("open_vault", {{"path", slash}});
  auto entries = registry();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, slash);  // newest first
  EXPECT_EQ(entries[1].path, vault_root());
  // The name is taken from the last path component, so both spellings share it although their
  // paths differ.
  EXPECT_EQ(entries[0].name, entries[1].name);

  // Opening a spelling already recorded updates its entry in place of adding a third. The count
  // stays at two and the entry moves to the front.
  ok_of("open_vault", {{"path", vault_root()}});
  entries = registry();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, vault_root());
  EXPECT_EQ(load_settings().last_vault, vault_root());
}

TEST_F(VaultCommands, AnInvalidRegistryCountsAsEmptyAndIsRewritten) {
  fs::create_directories(home.config_dir());
  // The entry lacks last_opened, which makes the text invalid as a registry. The listing then
  // answers an empty array in place of failing.
  write_file(registry_file(), R"([{"path":"/x","name":"x"}])");
  EXPECT_EQ(ok_of("list_vaults"), Json::array());
  ok_of("open_vault", {{"path", vault_root()}});
  auto entries = registry();
  ASSERT_EQ(entries.size(), 1u);
  // The opening started from an empty list, so the rewritten file holds the new vault alone and
  // "/x" is gone.
  EXPECT_EQ(entries[0].path, vault_root());
}

TEST_F(VaultCommands, OpenAndCreateErrors) {
  write_file(at("file.md"), "x");
  EXPECT_EQ(error_of("open_vault", {{"path", at("file.md").string()}}), "所选路径不是文件夹");
  // Failures from the system carry a fixed prefix followed by the system's text and error number.
  EXPECT_EQ(error_of("open_vault", {{"path", at("missing").string()}}),
            "无法访问文件夹：No such file or directory (os error 2)");
  // Anything already at the path is refused with the same text, be it a folder as here or a plain
  // file as in the next check.
  EXPECT_EQ(error_of("create_vault", {{"path", vault_root()}}), "目录已存在");
  EXPECT_EQ(error_of("create_vault", {{"path", at("file.md").string()}}), "目录已存在");
  // Here a plain file stands where a parent folder is needed. Nothing exists at the full path, so
  // the refusal comes from making the folder, with error 20.
  EXPECT_EQ(error_of("create_vault", {{"path", at("file.md/sub").string()}}),
            "创建失败：Not a directory (os error 20)");
  // A dangling link is nothing to read, and the folder cannot be made in its place.
  fs::create_symlink(at("nowhere"), at("dangling"));
  EXPECT_EQ(error_of("create_vault", {{"path", at("dangling").string()}}),
            "创建失败：File exists (os error 17)");
  // None of the refused calls may leave an entry behind.
  EXPECT_EQ(registry().size(), 0u);
  EXPECT_EQ(error_of("open_vault", Json::object()),
            "invalid args `path` for command `open_vault`: command open_vault missing required "
            "key path");
}

TEST_F(VaultCommands, CreateMakesTheFolderWithParentsAndOpensIt) {
  // Neither "new" nor "new/deeper" exists yet, so the command has to make the parents as well.
  const std::string path = at("new/deeper/vault").string();
  Json opened = ok_of("create_vault", {{"path", path}});
  EXPECT_EQ(opened["root"], path);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(ok_of("get_vault_root"), path);
  EXPECT_EQ(registry().at(0).name, "vault");
}

TEST_F(VaultCommands, CloseAndRootQueries) {
  // Closing with no vault open is no error and answers null, just as closing an open one does.
  EXPECT_EQ(ok_of("close_vault"), Json(nullptr));
  // Having no vault is reported as an empty string, not as null.
  EXPECT_EQ(ok_of("get_vault_root"), "");
  open_vault();
  EXPECT_EQ(ok_of("close_vault"), Json(nullptr));
  EXPECT_EQ(ok_of("get_vault_root"), "");
  EXPECT_EQ(error_of("read_text_file", {{"path", "a.md"}}), "尚未打开知识库");
}

TEST_F(VaultCommands, ForgetMovesTheLastVaultToTheNewestRemaining) {
  TempDir other, third;
  ok_of("open_vault", {{"path", other.path().string()}});
  ok_of("open_vault", {{"path", third.path().string()}});
  // The order of openings sets up the next step: with this vault forgotten, "third" is the newest
  // one left, ahead of "other".
  ok_of("open_vault", {{"path", vault_root()}});  // the last vault, and open
  ASSERT_EQ(registry().size(), 3u);

  ok_of("forget_vault", {{"path", vault_root()}});
  auto entries = registry();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(load_settings().last_vault, third.path().string());
  // Forgetting the open vault leaves it open.
  EXPECT_EQ(ok_of("get_vault_root"), vault_root());

  // Not the last vault: "settings.json" stays as it is.
  const std::string settings_before = read_file(settings_path());
  // Moves the file's time back an hour, so that even a rewrite with identical bytes would show as
  // a changed time.
  fs::last_write_time(settings_path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  // The time is read back because the file system may store it more coarsely than the clock gave
  // it.
  auto stamp = fs::last_write_time(settings_path());
  ok_of("forget_vault", {{"path", other.path().string()}});
  EXPECT_EQ(read_file(settings_path()), settings_before);
  EXPECT_EQ(fs::last_write_time(settings_path()), stamp);
  EXPECT_EQ(registry().size(), 1u);

  ok_of("forget_vault", {{"path", third.path().string()}});
  // With no entry left to fall back on, last_vault becomes unset, not an empty string.
  EXPECT_EQ(load_settings().last_vault, std::nullopt);
  EXPECT_EQ(read_file(registry_file()), "[]");
  // Forgetting an unknown path still rewrites the registry.
  ok_of("forget_vault", {{"path", "/nowhere"}});
  EXPECT_EQ(read_file(registry_file()), "[]");
}

TEST_F(VaultCommands, OpenPathFromOsPicksTheDeepestRegisteredVault) {
  fs::create_directories(at("Work/Notes/sub"));
  write_file(at("Work/Notes/sub/a.md"), "# a");
  ok_of("open_vault", {{"path", at("Work").string()}});
  // Both vaults contain the file. "Work" would give the relative path "Notes/sub/a.md", the deeper
  // one gives "sub/a.md".
  ok_of("open_vault", {{"path", at("Work/Notes").string() + "/"}});

  Json opened = ok_of("open_path_from_os", {{"path", at("Work/Notes/sub/a.md").string()}});
  EXPECT_EQ(opened["root"], at("Work/Notes").string());
  EXPECT_EQ(opened["rel"], "sub/a.md");
  std::vector<std::string> keys;
  for (auto it = opened.begin(); it != opened.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "notes", "rel"}));
  // The normalised root is an entry of its own beside the spelling with "/".
  EXPECT_EQ(registry().size(), 3u);
  EXPECT_EQ(registry()[0].path, at("Work/Notes").string());
}

TEST_F(VaultCommands, OpenPathFromOsWithoutAVaultOpensTheFilesFolder) {
  write_file(at("Work/Notes/sub/a.md"), "# a");
  // No registered vault contains the file, so the folder holding it becomes the root and the
  // relative path is the bare file name.
  Json opened = ok_of("open_path_from_os", {{"path", at("Work/Notes/sub/a.md").string()}});
  EXPECT_EQ(opened["root"], at("Work/Notes/sub").string());
  EXPECT_EQ(opened["rel"], "a.md");
  EXPECT_EQ(error_of("open_path_from_os", {{"path", "Work/a.md"}}), "必须使用绝对路径");
}

TEST_F(VaultCommands, OpenPathFromOsMatchesLetterCaseOnlyForTheSameFolder) {
  // Two folders that differ in letter case are two folders here.
  write_file(at("Notes/x.md"), "");
  write_file(at("notes/a.md"), "# a");
  // Only "Notes" is registered. If letter case were ignored, the file in "notes" would be opened
  // under the wrong root.
  ok_of("open_vault", {{"path", at("Notes").string()}});
  Json opened = ok_of("open_path_from_os", {{"path", at("notes/a.md").string()}});
  EXPECT_EQ(opened["root"], at("notes").string());
  EXPECT_EQ(opened["rel"], "a.md");

  // The same folder reached under another spelling (a link named in capitals) counts.
  fs::create_directory_symlink(at("notes"), at("NOTESLINK"));
  fs::create_directory_symlink(at("notes"), at("noteslink"));
  // The registered spelling and the one asked for differ in case, yet both links lead to the same
  // folder. The answer keeps the registered spelling as its root.
  ok_of("open_vault", {{"path", at("noteslink").string()}});
  opened = ok_of("open_path_from_os", {{"path", at("NOTESLINK/a.md").string()}});
  EXPECT_EQ(opened["root"], at("noteslink").string());
  EXPECT_EQ(opened["rel"], "a.md");
}

TEST_F(VaultCommands, OpenAsTempCopiesIntoTheTempVault) {
  write_file(at("one/plan.md"), "first");
  write_file(at("two/plan.md"), "second");
  Json opened = ok_of("open_as_temp", {{"path", at("one/plan.md").string()}});
  const fs::path temp = home.config_dir() / "temp";
  EXPECT_EQ(opened["root"], temp.string());
  EXPECT_EQ(opened["rel"], "plan.md");
  EXPECT_EQ(read_file(temp / "plan.md"), "first");

  opened = ok_of("open_as_temp", {{"path", at("two/plan.md").string()}});
  // A file of the same name replaces the earlier copy; no numbered name is chosen beside it.
  EXPECT_EQ(read_file(temp / "plan.md"), "second");
  // The temporary vault is recorded like any other, under its folder name.
  EXPECT_EQ(registry().at(0).name, "temp");
  EXPECT_EQ(load_settings().last_vault, temp.string());

  // Opening the temporary copy itself again keeps its content.
  ok_of("open_as_temp", {{"path", (temp / "plan.md").string()}});
  EXPECT_EQ(read_file(temp / "plan.md"), "second");

  EXPECT_EQ(error_of("open_as_temp", {{"path", at("missing.md").string()}}), "文件不存在");
  // A relative path gets the same answer as a missing file, although "one/plan.md" exists below
  // the vault.
  EXPECT_EQ(error_of("open_as_temp", {{"path", "one/plan.md"}}), "文件不存在");
  // A folder does exist, so it gets past the existence check and fails only in the copying, with
  // error 21.
  EXPECT_EQ(error_of("open_as_temp", {{"path", at("one").string()}}),
            "拷贝失败：Is a directory (os error 21)");
}

TEST_F(VaultCommands, BrokenLockIsReportedAndNothingChanges) {
  open_vault();
  // Puts the vault's lock into its failed state, which the commands below must report in place of
  // their usual answers.
  app.state().vault.mark_broken();
  for (const char* cmd : {"close_vault", "get_vault_root", "list_dir", "list_all_files_with_mtime"})
    EXPECT_EQ(error_of(cmd, Json::object()), kPoisonedLock) << cmd;
  EXPECT_EQ(error_of("open_vault", {{"path", vault_root()}}), kPoisonedLock);
  EXPECT_EQ(error_of("read_text_file", {{"path", "a.md"}}), kPoisonedLock);
  // Commands without the vault still answer.
  EXPECT_EQ(ok_of("list_vaults").size(), 1u);
}

}  // namespace
}  // namespace korvel
