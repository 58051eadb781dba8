// Every file the program replaces through a temporary file (notes, settings, the vault registry,
// the index cache, the files a synchronisation downloads): the content is synced to the disk
// before the rename, and a step that fails leaves the old file whole and no temporary file behind.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "mcp/sync.hpp"
#include "support/vault_fixture.hpp"
#include "util/file_io.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using io::testing::ReplaceStep;
using test::read_file;
using test::write_file;

// Records the steps of every replacement while it lives; can fail one step of one target.
class StepRecorder {
 public:
  StepRecorder() {
    io::testing::set_replace_hook([this](ReplaceStep step, const fs::path& target) {
      std::lock_guard lock(mutex_);
      const std::string name = target.filename();
      steps_.emplace_back(name, step);
      return name == fail_name_ && step == fail_step_ ? fail_errno_ : 0;
    });
  }
  ~StepRecorder() { io::testing::set_replace_hook({}); }

  void fail(std::string name, ReplaceStep step, int errnum) {
    std::lock_guard lock(mutex_);
    fail_name_ = std::move(name);
    fail_step_ = step;
    fail_errno_ = errnum;
  }
  // The steps taken for the files of that name, in order.
  std::vector<ReplaceStep> steps_of(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::vector<ReplaceStep> out;
    for (const auto& [n, step] : steps_)
      if (n == name) out.push_back(step);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, ReplaceStep>> steps_;
  std::string fail_name_;
  ReplaceStep fail_step_ = ReplaceStep::Write;
  int fail_errno_ = 0;
};

// Temporary files left in a folder: ours are hidden and end in ".tmp".
std::vector<std::string> temp_files(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename();
    if (name.ends_with(".tmp")) out.push_back(name);
  }
  return out;
}

class FileReplace : public test::VaultTest {
 protected:
  fs::path cache_file() const {
    return home.config_dir() / "cache/index" / (sha256_hex(vault_root()) + ".json");
  }
  fs::path registry_file() const { return home.config_dir() / "vaults.json"; }
  fs::path settings_file() const { return home.config_dir() / "settings.json"; }

  // One way of replacing a file, as a user reaches it: the file it replaces, and the act, which
  // answers an error text or "" for success.
  struct Writer {
    std::string what;
    std::function<fs::path(FileReplace&)> target;
    std::function<std::string(FileReplace&, std::string_view content)> write;
  };
  static std::vector<Writer> writers() {
    auto answer = [](const Result<Json>& r) { return r ? std::string() : r.error(); };
    return {
        {"note", [](FileReplace& t) { return t.at("n.md"); },
         [answer](FileReplace& t, std::string_view content) {
           return answer(t.app.call("write_text_file", {{"path", "n.md"}, {"content", content}}));
         }},
        {"settings", [](FileReplace& t) { return t.settings_file(); },
         [answer](FileReplace& t, std::string_view content) {
           return answer(t.app.call("save_settings", {{"settings", {{"daily_tag", content}}}}));
         }},
        {"registry", [](FileReplace& t) { return t.registry_file(); },
         [answer](FileReplace& t, std::string_view content) {
           // Each opening of another folder adds an entry.
           fs::create_directories(t.vault / content);
           return answer(t.app.call("open_vault", {{"path", (t.vault / content).string()}}));
         }},
        {"index cache", [](FileReplace& t) { return t.cache_file(); },
         [answer](FileReplace& t, std::string_view content) {
           // A note of another size makes the opening refresh the cache.
           write_file(t.at("n.md"), content);
           std::string error = answer(t.app.call("open_vault", {{"path", t.vault_root()}}));
           t.app.call("close_vault");
           return error;
         }},
        {"sync download", [](FileReplace& t) { return t.at("n.md"); },
         [](FileReplace& t, std::string_view content) {
           auto written = write_vault_file(t.vault.path(), "n.md", content);
           return written ? std::string() : written.error();
         }},
    };
  }
};

TEST_F(FileReplace, EveryWriterSyncsBeforeItRenames) {
  open_vault();
  for (const auto& writer : writers()) {
    StepRecorder recorder;
    ASSERT_EQ(writer.write(*this, "one"), "") << writer.what;
    std::vector<ReplaceStep> steps = recorder.steps_of(writer.target(*this).filename().string());
    ASSERT_FALSE(steps.empty()) << writer.what;
    ASSERT_EQ(steps.size() % 4, 0u) << writer.what;
    for (std::size_t i = 0; i < steps.size(); i += 4) {
      const std::vector<ReplaceStep> one(steps.begin() + i, steps.begin() + i + 4);
      EXPECT_EQ(one, (std::vector{ReplaceStep::Write, ReplaceStep::Sync, ReplaceStep::Close,
                                  ReplaceStep::Rename}))
          << writer.what;
    }
  }
}

TEST_F(FileReplace, AFailedStepKeepsTheOldFileWholeAndLeavesNoTemporaryFile) {
  struct Case {
    ReplaceStep step;
    int errnum;
  };
  const Case cases[] = {
      {ReplaceStep::Write, ENOSPC},
      {ReplaceStep::Sync, EIO},
      {ReplaceStep::Close, EDQUOT},
      {ReplaceStep::Rename, EXDEV},
  };
  open_vault();
  for (const auto& writer : writers()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(writer.what + " failing step " + std::to_string(static_cast<int>(c.step)));
      if (writer.what == "note") open_vault();  // the registry writer opens other folders
      ASSERT_EQ(writer.write(*this, "before"), "");
      const fs::path target = writer.target(*this);
      const std::string before = read_file(target);

      StepRecorder recorder;
      recorder.fail(target.filename(), c.step, c.errnum);
      std::string error = writer.write(*this, "after");
      EXPECT_EQ(read_file(target), before);
      // The settings and the registry keep their new text in the temporary file when only the
      // rename failed.
      const bool kept =
          c.step == ReplaceStep::Rename && (writer.what == "settings" || writer.what == "registry");
      std::vector<std::string> left = temp_files(target.parent_path());
      if (kept) {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0], writer.what == "settings" ? "settings.tmp" : "vaults.tmp");
        EXPECT_NE(read_file(target.parent_path() / left[0]).find("after"), std::string::npos);
        fs::remove(target.parent_path() / left[0]);
      } else {
        EXPECT_EQ(left, std::vector<std::string>{});
      }
      // The writers that answer the page say why, in the words they always used.
      if (writer.what == "note" || writer.what == "settings") {
        EXPECT_EQ(error, "写入失败：" + io::error_text(c.errnum));
      } else if (writer.what == "sync download") {
        EXPECT_EQ(error, "写入本地失败：" + io::error_message(c.errnum));
      }
    }
  }
}

TEST(ReplaceAt, AFixedTemporaryNameIsReusedAndANewFileGetsTheModeAsked) {
  test::TempDir dir;
  const mode_t saved = ::umask(022);
  ASSERT_TRUE(io::replace_through(dir / "x.json", "one", {.temp_name = "x.tmp", .mode = 0640}));
  ::umask(saved);
  EXPECT_EQ(fs::status(dir / "x.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A leftover of a killed write is truncated, not appended to.
  write_file(dir / "x.tmp", "a much longer leftover than the content");
  ASSERT_TRUE(io::replace_through(dir / "x.json", "two", {.temp_name = "x.tmp"}));
  EXPECT_EQ(read_file(dir / "x.json"), "two");
  EXPECT_FALSE(fs::exists(dir / "x.tmp"));
  auto missing = io::replace_through(dir / "no/x.json", "new", {.temp_name = "x.tmp"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), io::error_text(ENOENT));
}

}  // namespace
}  // namespace korvel
