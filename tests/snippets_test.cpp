/*
 * Drives the commands that list, create, read and delete CSS snippets, through the fixture's ok_of
 * and error_of and the app's command table. The tests compare the replies, error texts included,
 * and then look at the files on disk. A fresh home for each test keeps them apart.
 */
#include <gtest/gtest.h>

#include "support/vault_fixture.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class Snippets : public test::VaultTest {
 protected:
  fs::path dir() const { return home.config_dir() / "snippets"; }
};

TEST_F(Snippets, ListsCssFilesInByteOrder) {
  EXPECT_EQ(ok_of("snippet_files"), Json::array());
  EXPECT_TRUE(fs::is_directory(dir()));
  for (const char* name : {"dark.css", "Print.CSS", "notes.txt", "B.css", ".css"})
    write_file(dir() / name, "");
  fs::create_directories(dir() / "x.css");
  // Byte order puts '.' (0x2E) before 'B' (0x42), 'P' (0x50), 'd' (0x64) and 'x' (0x78). The
  // extension matches in either case, and a folder with that extension is listed too.
  EXPECT_EQ(ok_of("snippet_files"), Json({".css", "B.css", "Print.CSS", "dark.css", "x.css"}));
}

TEST_F(Snippets, CreateReadDelete) {
  EXPECT_EQ(ok_of("create_snippet_file", {{"name", "theme"}}), Json(nullptr));
  const std::string content = read_file(dir() / "theme.css");
  EXPECT_EQ(content, "/* Korvel 自定义样式片段 */\n");
  // Counted in bytes: seven Chinese characters of three bytes make 21, and the ASCII around them
  // adds 14.
  EXPECT_EQ(content.size(), 35u);
  EXPECT_EQ(ok_of("read_snippet_file", {{"name", "theme.css"}}), content);
  EXPECT_EQ(error_of("create_snippet_file", {{"name", "theme"}}), "同名片段已存在");
  // Create appends .css only where it is lacking, so "theme" and "theme.css" name the same file.
  EXPECT_EQ(error_of("create_snippet_file", {{"name", "theme.css"}}), "同名片段已存在");
  ok_of("create_snippet_file", {{"name", "Theme.CSS"}});
  EXPECT_TRUE(fs::exists(dir() / "Theme.CSS"));
  ok_of("create_snippet_file", {{"name", " a"}});
  EXPECT_TRUE(fs::exists(dir() / " a.css"));

  EXPECT_EQ(ok_of("delete_snippet_file", {{"name", "theme.css"}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(dir() / "theme.css"));
  EXPECT_EQ(error_of("delete_snippet_file", {{"name", "theme.css"}}),
            "删除失败：No such file or directory (os error 2)");
  EXPECT_EQ(error_of("read_snippet_file", {{"name", "gone.css"}}),
            "读取失败：No such file or directory (os error 2)");
  write_file(dir() / "bad.css", "\xff");
  EXPECT_EQ(error_of("read_snippet_file", {{"name", "bad.css"}}),
            "读取失败：stream did not contain valid UTF-8");
}

TEST_F(Snippets, RefusesNamesOutsideTheFolder) {
  // A real file at "../theme.css" shows that the refusal comes from the name and not from a
  // missing file; its content is checked again at the end.
  write_file(home.config_dir() / "theme.css", "outside");
  struct Case {
    const char* cmd;
    std::string name;
  } cases[] = {
      {"read_snippet_file", "theme"},        {"read_snippet_file", "..\\theme.css"},
      {"read_snippet_file", "../theme.css"}, {"delete_snippet_file", "../theme.css"},
      {"delete_snippet_file", "theme"},      {"create_snippet_file", "   "},
      {"create_snippet_file", ""},           {"create_snippet_file", "a/b"},
      {"create_snippet_file", ".."},         {"create_snippet_file", std::string("a\0b", 3)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(c.cmd, {{"name", c.name}}), "非法片段文件名") << c.cmd << " " << c.name;
  EXPECT_EQ(read_file(home.config_dir() / "theme.css"), "outside");
}

TEST_F(Snippets, CreateDoesNotWriteThroughALink) {
  fs::create_directories(dir());
  // The link's target does not exist, so a check that follows links would find the name free. The
  // expected error is that of the create call itself, which must refuse an existing link.
  fs::create_symlink(vault / "elsewhere.css", dir() / "linked.css");
  EXPECT_EQ(error_of("create_snippet_file", {{"name", "linked"}}),
            "创建失败：File exists (os error 17)");
  EXPECT_FALSE(fs::exists(vault / "elsewhere.css"));
}

}  // namespace
}  // namespace korvel
