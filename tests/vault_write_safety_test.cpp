// Writes under conditions a user meets: a full disk, a vault folder moved or deleted while it is
// open, and file names the listing cannot show as they are.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "support/test_app.hpp"
#include "support/vault_fixture.hpp"
#include "util/file_io.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Every entry below `dir`, hidden ones and folders included, as paths relative to it.
std::set<std::string> tree_of(const fs::path& dir) {
  // Names are kept in their native bytes, so two that differ only in an invalid UTF-8 byte stay
  // apart when trees are compared.
  std::set<std::string> out;
  std::error_code ec;
  // With the error_code forms a missing or unreadable folder ends the loop instead of throwing; a
  // `dir` that does not exist gives an empty set.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec))
    out.insert(fs::relative(it->path(), dir).native());
  return out;
}

// An image's data as a JSON array of numbers. The remainder keeps each one within a byte: index
// 250 gives 250, index 251 starts again at 0.
Json bytes_json(std::size_t size) {
  Json out = Json::array();
  for (std::size_t i = 0; i < size; ++i) out.push_back(i % 251);
  return out;
}

// ---- a full disk ----

constexpr std::size_t kFree = 128 * 1024;  // room left on the disk
// 600,004 bytes against the 131,072 left free, yet small enough for big.md itself to fit on the 2
// MiB disk before the filler takes the rest.
constexpr std::size_t kBig = 600'004;      // more than that room

// A vault on a 2 MiB tmpfs that a filler file has filled up to kFree bytes.
class FullDisk : public ::testing::Test {
 protected:
  // The order matters: the mount comes first so that the vault lies on the small disk, and the
  // filling last, because writing big.md and opening the vault need room.
  void SetUp() override {
    // Mounting needs privileges a test run may lack. The skip leaves SetUp with `mounted` still
    // false, so TearDown leaves the folder alone.
    if (::mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=2m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                   << "); the full-disk cases need one";
    // Set right after the mount, so that TearDown unmounts even when a later assertion ends SetUp
    // early.
    mounted = true;
    write_file(root() / "big.md", std::string(kBig, 'b'));
    // Lies in a folder of its own off the small disk, so the source of the import takes none of
    // the room there.
    write_file(outside / "big.bin", std::string(kBig, 'i'));
    auto opened = app.call("open_vault", Json{{"path", root().string()}});
    ASSERT_TRUE(opened) << opened.error();
    fill_disk_leaving(kFree);
  }
  // Runs before the members are destroyed, so the tmpfs is detached by the time `disk` goes.
  // MNT_DETACH lets the unmount succeed even while a file on it is still open.
  void TearDown() override {
    if (!mounted) return;
    (void)app.call("close_vault");
    ::umount2(disk.path().c_str(), MNT_DETACH);
  }
  // A folder inside the mount rather than the mount itself, which keeps the filler out of
  // tree_of(root()).
  fs::path root() const { return disk / "vault"; }

  // Writes a filler outside the vault until the disk is full, then gives `room` bytes back.
  void fill_disk_leaving(std::size_t room) {
    fs::path filler = disk / "filler";
    int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(64 * 1024, 'f');
    off_t size = 0;
    // Ends at the first write that stores nothing. A short write just before that still counts
    // with the bytes it did store, so `size` stays the exact length of the filler.
    for (;;) {
      ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      size += n;
    }
    // Checked at once, before another call can change errno: the loop must have ended for lack of
    // space and not for some other error.
    ASSERT_EQ(errno, ENOSPC);
    // Cutting the end off the filler frees the room: a filler of 1,400,000 bytes would be cut to
    // 1,268,928 for a `room` of 131,072. One no longer than `room` is emptied, as a negative
    // length would be an error.
    ASSERT_EQ(
        ::ftruncate(fd, size > static_cast<off_t>(room) ? size - static_cast<off_t>(room) : 0), 0);
    ::close(fd);
  }

  // Members are destroyed in reverse order, so `app` goes before the folders it works in, and
  // `home` is in place before `app` is made.
  test::ScopedHome home;
  TempDir disk;
  TempDir outside;
  test::TestApp app;
  bool mounted = false;
};

// Each command gets more data than fits and must answer its own prefix with the system's error.
// Some cases name folders that do not exist yet, so the folders made on the way must be gone
// afterwards as well.
TEST_F(FullDisk, ANewFileIsWrittenWholeOrNotAtAllAndItsNewFoldersGo) {
  const std::string kNoSpace = "No space left on device (os error 28)";
  struct Case {
    const char* cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"create_note",
       {{"title", "n"}, {"content", std::string(kBig, 'c')}},
       "创建失败：" + kNoSpace},
      {"create_note",
       {{"folder", "new/deep"}, {"title", "n"}, {"content", std::string(kBig, 'c')}},
       "创建失败：" + kNoSpace},
      {"write_text_file",
       {{"path", "fresh/deeper/a.md"}, {"content", std::string(kBig, 'w')}},
       "写入失败：" + kNoSpace},
      {"write_text_file",
       {{"path", "fresh/deeper/a.canvas"}, {"content", std::string(kBig, 'w')}, {"free_name", true}},
       "写入失败：" + kNoSpace},
      {"duplicate_file", {{"path", "big.md"}}, "复制失败：" + kNoSpace},
      {"import_files",
       {{"folder", "imported/here"}, {"paths", {(outside / "big.bin").string()}}},
       "复制 big.bin 失败：" + kNoSpace},
      {"save_image", {{"data", bytes_json(kBig)}, {"ext", "png"}}, "写入图片失败：" + kNoSpace},
  };
  // Taken once for all cases: they share one vault, so each must leave it exactly as the first one
  // found it. Hidden entries count too, which shows up a leftover temporary file.
  const auto before = tree_of(root());
  for (const auto& c : cases) {
    auto answer = app.call(c.cmd, c.args);
    ASSERT_FALSE(answer) << c.cmd << " " << answer->dump();
    EXPECT_EQ(answer.error(), c.error) << c.cmd;
    EXPECT_EQ(tree_of(root()), before) << c.cmd << " left something behind";
  }
  // The tree holds names only, so the text of the file that duplicate_file read is compared
  // separately.
  EXPECT_EQ(read_file(root() / "big.md"), std::string(kBig, 'b'));

  // What fits is still written.
  auto small = app.call("create_note", {{"folder", "new"}, {"title", "small"}, {"content", "s"}});
  ASSERT_TRUE(small) << small.error();
  // The same folder `new` was needed by a failed case above; it can be made again and this time
  // stays, since its note was written.
  EXPECT_EQ(*small, "new/small.md");
  EXPECT_EQ(read_file(root() / "new/small.md"), "s");
}

// ---- the vault folder moved or deleted while open ----

class VaultFolderGone : public ::testing::Test {
 protected:
  // The vault is opened while its folder still exists; each test then takes the folder away behind
  // the open app's back.
  void SetUp() override {
    write_file(root() / "a.md", "old text");
    write_file(root() / "sub/b.md", "b");
    write_file(outside / "pic.png", "png");
    auto opened = app.call("open_vault", Json{{"path", root().string()}});
    ASSERT_TRUE(opened) << opened.error();
  }
  // One level below the temporary folder, so that a snapshot of `parent` shows both a folder made
  // again at the old path and anything put beside it.
  fs::path root() const { return parent / "Notes"; }

  // Every command that creates, writes or moves something answers the error and makes nothing.
  void expect_writes_refused() {
    const std::string error = "知识库文件夹已不存在（被移动或删除）：" + root().string();
    struct Case {
      const char* cmd;
      Json args;
    } cases[] = {
        {"write_text_file", {{"path", "a.md"}, {"content", "new text"}}},
        {"write_text_file", {{"path", "sub/deep/c.md"}, {"content", "c"}}},
        {"write_text_file", {{"path", "sub/deep/n.canvas"}, {"content", "c"}, {"free_name", true}}},
        {"create_note", {{"title", "n"}}},
        {"create_note", {{"folder", "f"}, {"title", "n"}}},
        {"create_folder", {{"name", "d"}}},
        {"create_folder", {{"parent", "sub"}, {"name", "d"}}},
        {"rename_path", {{"path", "a.md"}, {"newName", "z"}}},
        {"duplicate_file", {{"path", "a.md"}}},
        {"import_files", {{"paths", {(outside / "pic.png").string()}}}},
        {"save_image", {{"data", {1, 2}}, {"ext", "png"}}},
    };
    // Taken after the folder has gone, so it holds whatever the calling test put in its place: the
    // moved folder, nothing, or a plain file.
    const auto before = tree_of(parent.path());
    for (const auto& c : cases) {
      auto answer = app.call(c.cmd, c.args);
      ASSERT_FALSE(answer) << c.cmd << " answered " << answer->dump();
      EXPECT_EQ(answer.error(), error) << c.cmd;
      // Asks for a folder and not for mere existence, because one caller has put a plain file at
      // this path. symlink_status looks at the entry itself and does not follow a link.
      EXPECT_FALSE(fs::is_directory(fs::symlink_status(root()))) << c.cmd << " re-created it";
      EXPECT_EQ(tree_of(parent.path()), before) << c.cmd;
    }
  }

  test::ScopedHome home;
  TempDir parent;
  TempDir outside;
  test::TestApp app;
};

TEST_F(VaultFolderGone, RenamedFromOutside) {
  fs::rename(root(), parent / "Notes moved");
  expect_writes_refused();
  EXPECT_EQ(read_file(parent / "Notes moved/a.md"), "old text");
  // The open vault does not follow its folder to the new name: the refused writes, renames and
  // imports have not reached the moved files either.
  EXPECT_EQ(tree_of(parent / "Notes moved"), (std::set<std::string>{"a.md", "sub", "sub/b.md"}));

  // Moved back, the vault takes writes again.
  fs::rename(parent / "Notes moved", root());
  // The same app goes on without open_vault being called again, so the refusal depends on the
  // folder being there at the time of the write.
  EXPECT_TRUE(app.call("write_text_file", {{"path", "a.md"}, {"content", "new text"}}));
  EXPECT_EQ(read_file(root() / "a.md"), "new text");
}

// Two states of the same path: first nothing is there, then a plain file. Both must give the same
// error, and the file must keep its text.
TEST_F(VaultFolderGone, DeletedOrReplacedByAFile) {
  fs::remove_all(root());
  expect_writes_refused();
  write_file(root(), "a file now");
  expect_writes_refused();
  EXPECT_EQ(read_file(root()), "a file now");
}

TEST(CreateDirsBelow, NeverMakesTheRootOrWhatLiesAbove) {
  TempDir dir;
  fs::path root = dir / "gone/vault";
  io::MadeFolders made;
  // The root and its parent `gone` are both missing. The call must fail with ENOENT instead of
  // filling in the path from the top, as fs::create_directories would.
  auto created = io::create_dirs_below(root, root / "a/b", made);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_empty(dir.path()));

  fs::create_directories(root);
  {
    // The inner block sets the moment of the undoing: when `undone` is destroyed at its end, the
    // folders recorded in it are removed.
    io::MadeFolders undone;
    ASSERT_TRUE(io::create_dirs_below(root, root / "a/b", undone));
    EXPECT_TRUE(fs::is_directory(root / "a/b"));
  }
  // Not kept: both folders are gone again, the root stays.
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(fs::is_empty(root));
  {
    // After keep() the destructor leaves the folders in place.
    io::MadeFolders kept;
    ASSERT_TRUE(io::create_dirs_below(root, root / "a/b", kept));
    write_file(root / "a/x.md", "x");
    kept.keep();
  }
  // `a/b` is empty and could have been removed, so its presence shows the effect of keep(); `a`
  // alone would not, as it holds a file.
  EXPECT_TRUE(fs::is_directory(root / "a/b"));
}

TEST(WriteNew, NeverReplacesWhatIsThereAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "taken.md", "mine");
  write_file(dir / "source.md", "source");
  // A link to nothing still occupies its name, though fs::exists follows it and answers false.
  // Both write_new and copy_file must count it as taken.
  fs::create_symlink("nowhere.md", dir / "dangling.md");
  const std::string exists = "File exists (os error 17)";
  for (const char* name : {"taken.md", "dangling.md"}) {
    auto written = io::write_new(dir / name, "new");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error(), exists) << name;
    auto copied = io::copy_file(dir / "source.md", dir / name, false);
    ASSERT_FALSE(copied) << name;
    EXPECT_EQ(copied.error(), exists) << name;
  }
  EXPECT_EQ(read_file(dir / "taken.md"), "mine");
  // Would exist if a write had gone through the link to its target.
  EXPECT_FALSE(fs::exists(dir / "nowhere.md"));
  EXPECT_EQ(tree_of(dir.path()), (std::set<std::string>{"dangling.md", "source.md", "taken.md"}));
  ASSERT_TRUE(io::write_new(dir / "free.md", "new"));
  EXPECT_EQ(read_file(dir / "free.md"), "new");
}

// ---- names the text cannot hold ----

class UnshowableNames : public test::VaultTest {
 protected:
  void SetUp() override {
    // Made with raw bytes: an invalid UTF-8 byte, a backslash, and a folder with a bad byte.
    write_file(at("bad\xff"
                  "name.md"),
               "bad bytes");
    // On Linux a backslash is an ordinary character in a name, so this is one file at the top of
    // the vault and not a file in a folder `back`.
    write_file(at("back\\slash.md"), "backslash");
    // The file's own name is fine here; only the folder above it cannot be shown, which must be
    // enough to refuse the path.
    write_file(at("dir\xfe/n.md"), "in a bad folder");
    // A name that really holds U+FFFD is an ordinary name.
    write_file(at("real\xef\xbf\xbd.md"), "real");
    open_vault();
  }
};

TEST_F(UnshowableNames, ListedPathsAreRefusedAndNothingIsWrittenElsewhere) {
  // Listed as the text can show them.
  std::set<std::string> listed;
  for (const auto& entry : ok_of("list_dir")) listed.insert(entry["path"].get<std::string>());
  // The shown forms: the bytes ff and fe each turn into U+FFFD (ef bf bd in UTF-8), and the
  // backslash turns into a slash.
  const std::string bad = "bad\xef\xbf\xbdname.md", back = "back/slash.md", dir = "dir\xef\xbf\xbd";
  EXPECT_EQ(listed, (std::set<std::string>{bad, back, dir, "real\xef\xbf\xbd.md"}));

  auto refused = [](std::string_view rel) {
    return "文件名含有无效编码或反斜杠，无法按显示的路径读写：\"" + std::string(rel) + "\"";
  };
  // `before` is the path of the vault folder, and `tree` the entries it held before the cases ran.
  const auto before = test::VaultTest::vault.path();
  const auto tree = tree_of(before);
  // `rel` is the path the error must quote. For create_note and create_folder that is the
  // unshowable folder, not the new entry's path.
  struct Case {
    const char* cmd;
    Json args;
    std::string rel;
  } cases[] = {
      {"read_text_file", {{"path", bad}}, bad},
      {"read_text_file", {{"path", back}}, back},
      {"read_text_file", {{"path", dir + "/n.md"}}, dir + "/n.md"},
      {"write_text_file", {{"path", bad}, {"content", "x"}}, bad},
      {"write_text_file", {{"path", back}, {"content", "x"}}, back},
      {"write_text_file", {{"path", dir + "/n.md"}, {"content", "x"}}, dir + "/n.md"},
      {"list_dir", {{"path", dir}}, dir},
      {"create_note", {{"folder", dir}, {"title", "t"}}, dir},
      {"create_folder", {{"parent", dir}, {"name", "t"}}, dir},
      {"rename_path", {{"path", bad}, {"newName", "good"}}, bad},
      {"duplicate_file", {{"path", back}}, back},
      {"delete_path", {{"path", back}}, back},
      {"delete_files", {{"paths", {bad}}}, bad},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.cmd, c.args), refused(c.rel)) << c.cmd << " " << c.rel;
    // Taken literally, the shown path would name another file: writing "back/slash.md" would make
    // a folder `back`. An unchanged tree rules that out.
    EXPECT_EQ(tree_of(before), tree) << c.cmd << " " << c.rel;
  }
  EXPECT_EQ(read_file(at("bad\xff"
                         "name.md")),
            "bad bytes");
  EXPECT_EQ(read_file(at("back\\slash.md")), "backslash");
  EXPECT_EQ(read_file(at("dir\xfe/n.md")), "in a bad folder");

  // Ordinary names beside them, and a name that really holds U+FFFD, are read and written.
  EXPECT_EQ(ok_of("read_text_file", {{"path", "real\xef\xbf\xbd.md"}}), "real");
  ok_of("write_text_file", {{"path", "real\xef\xbf\xbd.md"}, {"content", "still real"}});
  EXPECT_EQ(read_file(at("real\xef\xbf\xbd.md")), "still real");
  // No folder `back` exists yet. The refusal of "back/slash.md" concerns that one path, so another
  // name below `back` can still be made.
  ok_of("write_text_file", {{"path", "back/other.md"}, {"content", "o"}});
  EXPECT_EQ(read_file(at("back/other.md")), "o");
}

}  // namespace
}  // namespace korvel
