// The page receives record lists as the exact bytes it always did: key order, escaping, numbers
// and replaced invalid bytes, for every command that answers with lists of records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace korvel;

namespace {

// One line of the golden file per call, in this order.
const std::vector<std::pair<std::string, Json>> kCalls = {
    {"open_vault", {{"path", "@ROOT@"}}},
    {"get_all_notes", Json::object()},
    {"search_files", {{"query", "plan"}}},
    {"search_files", {{"query", "ü"}}},
    {"search_content", {{"query", "plan"}}},
    {"get_backlinks", {{"path", "Plan.md"}}},
    {"search_by_tag", {{"tag", "work"}}},
    {"get_tags", Json::object()},
    {"rebuild_index", Json::object()},
    {"open_path_from_os", {{"path", "@ROOT@/项目/Ünïcödé 😀.md"}}},
};

std::vector<std::string> golden_lines() {
  std::ifstream in(fs::path(KORVEL_SOURCE_DIR) / "tests/fixtures/reply-vault.golden");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The fixture vault with every file's time fixed, so that the records' mtime is known.
void copy_fixture(const fs::path& to) {
  fs::copy(fs::path(KORVEL_SOURCE_DIR) / "tests/fixtures/reply-vault", to,
           fs::copy_options::recursive);
  const timespec fixed[2] = {{1767323045, 0}, {1767323045, 0}};
  for (const auto& entry : fs::recursive_directory_iterator(to))
    if (entry.is_regular_file()) ::utimensat(AT_FDCWD, entry.path().c_str(), fixed, 0);
}

}  // namespace

TEST(ReplyBytes, RecordListsKeepTheirExactText) {
  test::ScopedHome home;
  test::TempDir dir;
  fs::path root = dir / "库 vault";
  copy_fixture(root);
  auto golden = golden_lines();
  ASSERT_EQ(golden.size(), kCalls.size());

  test::TestApp app;
  for (std::size_t i = 0; i < kCalls.size(); ++i) {
    std::string args = kCalls[i].second.dump();
    replace_all(args, "@ROOT@", root.string());
    std::string expected = golden[i];
    replace_all(expected, "\"@ROOT@\"", Json(root.string()).dump());
    EXPECT_EQ(app.call_text(kCalls[i].first, Json::parse(args)), expected) << kCalls[i].first;
  }
}

TEST(ReplyBytes, WarmOpenAnswersTheSameTextAsTheColdOne) {
  test::ScopedHome home;
  test::TempDir dir;
  fs::path root = dir / "vault";
  copy_fixture(root);
  test::TestApp app;
  std::string cold = app.call_text("open_vault", {{"path", root.string()}});
  ASSERT_TRUE(cold.starts_with("{\"ok\":")) << cold;
  ASSERT_TRUE(app.call("close_vault"));
  EXPECT_EQ(app.call_text("open_vault", {{"path", root.string()}}), cold);
}

// A warm open writes its reply around the notes where the cache file's text lies; roots that are
// escaped in the reply, or long, must give the same bytes as the cold open, with and without the
// opened file's path. (A backslash is a separator to open_path_from_os, so that root is opened
// by open_vault alone.)
TEST(ReplyBytes, WarmOpenUnderAnyRootAnswersTheColdText) {
  const std::vector<std::pair<std::string, bool>> roots = {
      {"quote\"and\\backslash", false},
      {"quote\"only", true},
      {"项目 Ünïcödé 😀", true},
      {"tab\tand\x01control", true},
      {std::string(120, 'x') + "/" + std::string(120, 'y') + "/" + std::string(120, 'z'), true},
  };
  for (const auto& [name, from_os] : roots) {
    test::ScopedHome home;
    test::TempDir dir;
    fs::path root = dir / name;
    fs::create_directories(root.parent_path());
    copy_fixture(root);
    test::TestApp app;
    std::vector<std::pair<std::string, Json>> calls = {{"open_vault", {{"path", root.string()}}}};
    if (from_os) calls.push_back({"open_path_from_os", {{"path", (root / "Plan.md").string()}}});
    for (const auto& [cmd, args] : calls) {
      // Each command starts without a cache.
      fs::remove_all(home.config_dir() / "cache");
      std::string cold = app.call_text(cmd, args);
      ASSERT_TRUE(cold.starts_with("{\"ok\":{\"root\":")) << cold;
      ASSERT_TRUE(app.call("close_vault"));
      EXPECT_EQ(app.call_text(cmd, args), cold) << cmd << " under " << name;
      ASSERT_TRUE(app.call("close_vault"));
    }
  }
}
