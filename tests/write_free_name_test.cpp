// write_text_file with free_name: a new file under the wanted name or the first free one beside it, made in one
// step, never over a file another program makes at that name meanwhile.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "support/vault_fixture.hpp"
#include "util/file_io.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Works on its own copy of the arguments, so the caller's table stays as written.
Json with_free_name(Json args) {
  args["free_name"] = true;
  return args;
}
using io::testing::ReplaceStep;
using test::read_file;
using test::write_file;

// Every entry below `dir`, hidden ones and folders included.
std::set<std::string> tree_of(const fs::path& dir) {
  std::set<std::string> out;
  // This form throws on a folder that cannot be read, which fails the test instead of giving an
  // incomplete set.
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    out.insert(fs::relative(entry.path(), dir).native());
  return out;
}

class WriteUnderFreeName : public test::VaultTest {
 protected:
  void SetUp() override { open_vault(); }
  // The hook is set outside the fixture and captures `this`, so it has to be cleared before the
  // object goes, also when an assertion ended the test early.
  ~WriteUnderFreeName() override { io::testing::set_replace_hook({}); }

  // Runs `act` before the given step of every write of a file in the vault, failing the step
  // with the number `act` answers (0 lets it go on).
  void before_step(ReplaceStep step, std::function<int(const fs::path&)> act) {
    // `step` and `act` are captured by copy because the hook runs after before_step has returned.
    // Whatever `act` itself refers to must outlive the writes.
    io::testing::set_replace_hook([this, step, act](ReplaceStep now, const fs::path& target) {
      // rfind from position 0 is a prefix test: a target whose folder does not start with the
      // vault's path goes on undisturbed, as does any other step.
      if (now != step || target.parent_path().native().rfind(vault_root(), 0) != 0) return 0;
      return act(target);
    });
  }
  // Gives the path the command answers, which differs from `path` when that name was taken.
  Json write(std::string_view path, std::string_view content) {
    return ok_of("write_text_file", {{"path", path}, {"content", content}, {"free_name", true}});
  }
};

// Numbers start at 2 and go before the extension: with "two.canvas" and "two 2.canvas" there, the
// answer is "two 3.canvas".
TEST_F(WriteUnderFreeName, TakesTheWantedNameOrTheFirstFreeOneBesideIt) {
  write_file(at("taken.canvas"), "theirs");
  write_file(at("two.canvas"), "1");
  write_file(at("two 2.canvas"), "2");
  write_file(at("gap.graph"), "1");
  // Leaves 2 free below a taken 3, so the answer "gap 2.graph" shows that the first free number is
  // used and not the one after the highest.
  write_file(at("gap 3.graph"), "3");
  fs::create_directory(at("Folder"));
  // The link's target does not exist, but the link takes up the name, so the write must go to
  // "link 2.canvas".
  fs::create_symlink("nowhere.canvas", at("link.canvas"));
  struct Case {
    const char* path;
    const char* answer;
  } cases[] = {
      {"free.canvas", "free.canvas"},
      {"graphs/deep/Plan.graph", "graphs/deep/Plan.graph"},
      {"taken.canvas", "taken 2.canvas"},
      {"two.canvas", "two 3.canvas"},
      {"gap.graph", "gap 2.graph"},
      {"Folder", "Folder 2"},
      {"link.canvas", "link 2.canvas"},
      {"a.b（冲突副本 2026-01-02 0304）.canvas", "a.b（冲突副本 2026-01-02 0304）.canvas"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(c.path, std::string("mine ") + c.path), c.answer) << c.path;
    // The text contains the path asked for, which ties each file to the case that made it.
    EXPECT_EQ(read_file(at(c.answer)), std::string("mine ") + c.path) << c.path;
  }
  EXPECT_EQ(read_file(at("taken.canvas")), "theirs");
  EXPECT_EQ(read_file(at("two.canvas")), "1");
  EXPECT_EQ(read_file(at("two 2.canvas")), "2");
  EXPECT_TRUE(fs::is_directory(at("Folder")));
  EXPECT_FALSE(fs::exists(at("nowhere.canvas")));
  // Asked again, the same name gives the next one.
  EXPECT_EQ(write("free.canvas", "again"), "free 2.canvas");
  EXPECT_EQ(read_file(at("free.canvas")), "mine free.canvas");
}

TEST_F(WriteUnderFreeName, ANameAnotherProgramTakesMeanwhileKeepsItsTextAndTheNextFreeOneIsWritten) {
  // The other program's file appears after the name was chosen and our text written, just
  // before it is put in place: first under the wanted name, then under the next one too.
  std::set<std::string> taken_meanwhile;
  // Asks for "x.canvas": the hook puts a file there, the write moves on to "x 2.canvas", finds
  // that taken in the same way, and ends at "x 3.canvas", which the hook leaves alone.
  before_step(ReplaceStep::Rename, [&](const fs::path& target) {
    std::string name = target.filename();
    if (name != "x.canvas" && name != "x 2.canvas") return 0;
    // insert answers true only the first time, so the other program's file is written once per
    // name. The 0 below injects no error: the file now there is what stops the write.
    if (taken_meanwhile.insert(name).second) write_file(target, "theirs " + name);
    return 0;
  });
  EXPECT_EQ(write("x.canvas", "mine"), "x 3.canvas");
  EXPECT_EQ(read_file(at("x.canvas")), "theirs x.canvas");
  EXPECT_EQ(read_file(at("x 2.canvas")), "theirs x 2.canvas");
  EXPECT_EQ(read_file(at("x 3.canvas")), "mine");
  // The two attempts that lost their name must not leave their already written text behind in a
  // temporary file.
  EXPECT_EQ(tree_of(vault.path()), (std::set<std::string>{"x.canvas", "x 2.canvas", "x 3.canvas"}));
}

// One failure at each of four steps, for three kinds of path: a free name, one whose folders must
// first be made, and one already taken. The tree must be the same after each.
TEST_F(WriteUnderFreeName, AFailingWriteLeavesNothingBehind) {
  write_file(at("keep.md"), "k");
  const auto before = tree_of(vault.path());
  struct Case {
    ReplaceStep step;
    int errnum;
    const char* error;
  } cases[] = {
      {ReplaceStep::Write, ENOSPC, "写入失败：No space left on device (os error 28)"},
      {ReplaceStep::Sync, EIO, "写入失败：Input/output error (os error 5)"},
      {ReplaceStep::Close, EDQUOT, "写入失败：Disk quota exceeded (os error 122)"},
      {ReplaceStep::Rename, EACCES, "写入失败：Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    // The hook refers to `c`, an element of `cases`, which lives until the end of the test; it is
    // cleared below before the last write.
    before_step(c.step, [&](const fs::path&) { return c.errnum; });
    for (const char* path : {"new.canvas", "graphs/new/a.graph", "keep.md"}) {
      EXPECT_EQ(error_of("write_text_file", {{"path", path}, {"content", "x"}, {"free_name", true}}), c.error) << path;
      EXPECT_EQ(tree_of(vault.path()), before) << path << " left something behind";
    }
  }
  io::testing::set_replace_hook({});
  // Gets the plain name and not "new 2.canvas", so the failed attempts have not used it up.
  EXPECT_EQ(write("new.canvas", "x"), "new.canvas");
}

TEST_F(WriteUnderFreeName, RefusesWhatItCannotMakeAndWritesNothing) {
  // A plain file where "file/a.canvas" needs a folder.
  write_file(at("file"), "a file");
  const auto before = tree_of(vault.path());
  // The NUL case gives its length, 10, explicitly; without it the string would end after "a". The
  // last case leaves out `content` altogether.
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"path", "../x.canvas"}, {"content", ""}}, "非法路径：\"../x.canvas\""},
      {{{"path", ""}, {"content", ""}}, "写入失败：Is a directory (os error 21)"},
      {{{"path", "."}, {"content", ""}}, "写入失败：Is a directory (os error 21)"},
      {{{"path", "file/a.canvas"}, {"content", ""}}, "创建目录失败：File exists (os error 17)"},
      {{{"path", std::string("a\0b.canvas", 10)}, {"content", ""}},
       "写入失败：file name contained an unexpected NUL byte"},
      {{{"path", "a.canvas"}},
       "invalid args `content` for command `write_text_file`: command write_text_file missing "
       "required key content"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of("write_text_file", with_free_name(c.args)), c.error) << c.args.dump();
    EXPECT_EQ(tree_of(vault.path()), before) << c.args.dump();
  }
}

TEST_F(WriteUnderFreeName, WithEveryNumberedNameTakenNothingIsWritten) {
  write_file(at("full/n.graph"), "");
  // Together with "n.graph" the numbers 2 to 999 make 999 files, so no name is left to try.
  for (int n = 2; n <= 999; ++n) write_file(at("full/n " + std::to_string(n) + ".graph"), "");
  auto error = error_of("write_text_file", {{"path", "full/n.graph"}, {"content", "x"}, {"free_name", true}});
  EXPECT_TRUE(error.starts_with("没有可用的名称：")) << error;
  // Still 999: the refused write has added neither "n 1000.graph" nor a temporary file.
  EXPECT_EQ(tree_of(at("full")).size(), 999u);
}

// Uses no fixture, because WriteUnderFreeName opens a vault in its SetUp.
TEST(WriteUnderFreeNameWithoutVault, NeedsAnOpenVault) {
  test::ScopedHome home;
  test::TestApp app;
  auto answer = app.call("write_text_file", {{"path", "a.canvas"}, {"content", ""}, {"free_name", true}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "尚未打开知识库");
}

}  // namespace
}  // namespace korvel
