/*
 * Holds the path helpers to tables of inputs and exact results, with no vault opened. Joining,
 * stripping and naming are checked as plain text work, while picking a unique name needs a
 * temporary folder because it depends on which files exist. Failure messages name the table's
 * input, since one loop covers many cases.
 */
#include "vault/paths.hpp"

#include <gtest/gtest.h>

#include "support/test_app.hpp"
#include "util/json.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Empty text and "." both mean the root itself. Backslashes count as separators and repeated ones
// collapse. A drive-like "C:" is accepted inside the path, as in "x/C:y", but not at its start.
TEST(SafeJoin, AcceptsRelativePaths) {
  const fs::path root = "/vault";
  struct Case {
    std::string rel;
    std::string joined;
  } cases[] = {
      {"", "/vault"},
      {".", "/vault"},
      {"a/b.md", "/vault/a/b.md"},
      {"./a", "/vault/a"},
      {"a/./b", "/vault/a/b"},
      {"a\\b.md", "/vault/a/b.md"},
      {"a//b", "/vault/a/b"},
      {"笔记/今天.md", "/vault/笔记/今天.md"},
      {"x/C:y", "/vault/x/C:y"},
  };
  for (const auto& c : cases) {
    auto joined = safe_join(root, c.rel);
    ASSERT_TRUE(joined) << c.rel << ": " << joined.error();
    EXPECT_EQ(joined->string(), c.joined) << c.rel;
  }
}

// Any ".." is refused, even in "a/../b", which would stay inside the root. The message shows the
// path quoted and escaped, so a single backslash appears as two. The text with a zero byte is
// built with its length of 5, as it would otherwise end at that byte.
TEST(SafeJoin, RefusesEscapingPathsWithQuotedText) {
  struct Case {
    std::string rel;
    std::string error;
  } cases[] = {
      {"..", "非法路径：\"..\""},
      {"a/../b", "非法路径：\"a/../b\""},
      {"/a", "非法路径：\"/a\""},
      {"C:a", "非法路径：\"C:a\""},
      {"C:/a", "非法路径：\"C:/a\""},
      {"\\a", "非法路径：\"\\\\a\""},
      {"C:\\a", "非法路径：\"C:\\\\a\""},
      {"\\\\host\\share\\a", "非法路径：\"\\\\\\\\host\\\\share\\\\a\""},
      {"..\\a", "非法路径：\"..\\\\a\""},
      {"a/..", "非法路径：\"a/..\""},
      {"../\"q\"\t\n\r", "非法路径：\"../\\\"q\\\"\\t\\n\\r\""},
      {std::string("../\0x", 5), "非法路径：\"../\\0x\""},
      {"a:b", "非法路径：\"a:b\""},
      {"../\x01\x7f", "非法路径：\"../\\u{1}\\u{7f}\""},
      {"../中文", "非法路径：\"../中文\""},
  };
  for (const auto& c : cases) {
    auto joined = safe_join("/vault", c.rel);
    ASSERT_FALSE(joined) << c.rel;
    EXPECT_EQ(joined.error(), c.error);
  }
}

TEST(VaultRelPath, StripsWholeComponents) {
  EXPECT_EQ(vault_rel_path("/V", "/V/notes/a.md"), "notes/a.md");
  EXPECT_EQ(vault_rel_path("/V", "/V"), "");
  EXPECT_EQ(vault_rel_path("/V/", "/V/a.md"), "a.md");
  // "/vault" is a prefix of this text but not a whole component of it, so the path comes back
  // unchanged.
  EXPECT_EQ(vault_rel_path("/vault", "/vault2/x"), "/vault2/x");
  EXPECT_EQ(vault_rel_path("/V", "/V/odd\\name.md"), "odd/name.md");
  // The byte 0xFF is not valid UTF-8 and is replaced by U+FFFD, which takes the three bytes EF BF
  // BD.
  EXPECT_EQ(vault_rel_path("/V", "/V/bad\xff.md"), "bad\xEF\xBF\xBD.md");
}

TEST(UniquePath, PicksTheFirstFreeNumberedName) {
  test::TempDir dir;
  EXPECT_EQ(*unique_path(dir / "a.md"), dir / "a.md");
  test::write_file(dir / "a.md", "");
  test::write_file(dir / "a 3.md", "");
  // The first gap is used, not the highest number plus one: "a 3.md" exists, but 2 is still free.
  EXPECT_EQ(*unique_path(dir / "a.md"), dir / "a 2.md");
  test::write_file(dir / "a 2.md", "");
  EXPECT_EQ(*unique_path(dir / "a.md"), dir / "a 4.md");
  fs::create_directory(dir / "New");
  EXPECT_EQ(*unique_path(dir / "New"), dir / "New 2");
  test::write_file(dir / "a.tar.gz", "");
  // The number goes before the last extension only.
  EXPECT_EQ(*unique_path(dir / "a.tar.gz"), dir / "a.tar 2.gz");
  test::write_file(dir / ".gitignore", "");
  // A leading dot starts the name and not an extension, so the number goes at the end.
  EXPECT_EQ(*unique_path(dir / ".gitignore"), dir / ".gitignore 2");
}

TEST(UniquePath, FailsWhenEveryCandidateIsTaken) {
  test::TempDir dir;
  test::write_file(dir / "n", "");
  // Takes every number from 2 to 999. The search stops there with an error and does not go on to
  // 1000.
  for (int i = 2; i <= 999; ++i) test::write_file(dir / ("n " + std::to_string(i)), "");
  auto result = unique_path(dir / "n");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("n"), std::string::npos);
}

// Spaces are trimmed before the final dots: " Plan. " becomes "Plan." and then "Plan", while "name
// ." loses its dot and keeps the space before it. If nothing is left, the placeholder name is
// used. Each forbidden character gives a dash of its own, so six in a row give six.
TEST(SanitizeFileName, ReplacesAndTrims) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a/b:c?", "a-b-c-"},   {" Plan. ", "Plan"},          {"...", "未命名"},
      {"", "未命名"},         {"name .", "name "},          {"  ...  ", "未命名"},
      {"\"*<>|\\", "------"}, {"\u3000标题\u3000", "标题"}, {"a\tb", "a\tb"},
      {"x..", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

// The page forms daily-note paths with its own copy of this rule; both are held
// to the same table.
TEST(SanitizeFileName, MatchesThePageFixture) {
  Json cases =
      Json::parse(test::read_file(fs::path(KORVEL_SOURCE_DIR) / "tests/fixtures/file_names.json"));
  // An empty table would let the loop pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c[0].get<std::string>()), c[1].get<std::string>()) << c[0];
  }
}

// The ending needs its dot, so "md" and "x.cmd" are both "other". Only the last ending counts:
// "a.canvas.md" is a note.
TEST(FileKind, ByLowerCasedEnding) {
  struct Case {
    std::string name, kind;
  } cases[] = {
      {"Photo.JPG", "image"},   {"Notes.MarkDown", "md"}, {"x.cmd", "other"},
      {"md", "other"},          {"map.graph", "graph"},   {"a.canvas.md", "md"},
      {"archive.zip", "other"}, {"b.canvas", "canvas"},   {"i.AVIF", "image"},
      {"v.svg", "image"},       {"ÉTÉ.MD", "md"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_kind(c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace korvel
