/*
 * Builds note maps from small folders written for each test and compares them with expected keys,
 * with records parsed singly or with a map read back from a cache. The disk is the input
 * throughout: build_index walks a root and parses what it finds, while reconcile_index and
 * reconcile_index_diff bring an existing map up to date in place. That map must therefore be built
 * before the files are altered, or there is no older record to keep, replace or remove.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/parser.hpp"
#include "index/reconcile.hpp"
#include "index/walker.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Keys come out in the map's own order, which the expected lists rely on: capitals sort before
// small letters, so B.MD precedes a.md.
std::vector<std::string> keys(const NotesMap& notes) {
  std::vector<std::string> out;
  for (const auto& [k, v] : notes) out.push_back(k);
  return out;
}

// Sets access and modification time to the same whole second. A failed assertion leaves only this
// helper, and the calling test runs on.
void set_mtime(const fs::path& path, time_t seconds) {
  struct utimbuf times {
    seconds, seconds
  };
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(IndexBuild, WalkRules) {
  test::TempDir dir;
  for (const char* rel : {"a.md", "B.MD", "c.Md", "d.markdown", "e.mdx", "sub/deep/f.md",
                          ".git/g.md", "node_modules/h.md", ".hidden/i.md", ".scratch.md",
                          "$RECYCLE.BIN/j.md", "System Volume Information/k.md", "x.txt"})
    test::write_file(dir / rel, "x");
  // A directory with a note's extension must not become a note.
  fs::create_directories(dir / "folder.md");
  fs::create_symlink(dir / "a.md", dir / "link.md");
  fs::create_directories(dir / "elsewhere");
  test::write_file(dir / "elsewhere/l.md", "x");
  // The note behind this link is expected once, under elsewhere/, and not a second time under
  // linked/.
  fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
  NotesMap notes = build_index(dir.path());
  EXPECT_EQ(keys(notes),
            (std::vector<std::string>{"B.MD", "a.md", "c.Md", "elsewhere/l.md", "sub/deep/f.md"}));
  EXPECT_TRUE(index::is_skipped_name(".x"));
  EXPECT_FALSE(index::is_skipped_name(""));
  // Skipped names are matched with case, unlike the extension below, where mD counts as md.
  EXPECT_FALSE(index::is_skipped_name("Node_modules"));
  EXPECT_TRUE(index::is_md_extension("mD"));
  EXPECT_FALSE(index::is_md_extension("markdown"));
}

// The rule that skips dotted names applies below the root, not to the root itself. A root that
// does not exist gives an empty map.
TEST(IndexBuild, RootNamedWithDotIsWalked) {
  test::TempDir dir;
  test::write_file(dir / ".notes/a.md", "#t");
  EXPECT_EQ(keys(build_index(dir / ".notes")), std::vector<std::string>{"a.md"});
  EXPECT_TRUE(build_index(dir / "missing").empty());
}

TEST(IndexBuild, ManyNotesSameMapWhateverTheOrder) {
  test::TempDir dir;
  for (int i = 0; i < 300; ++i)
    test::write_file(dir / ("f" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".md"),
                     "# N" + std::to_string(i) + "\n[[n" + std::to_string(i + 1) + "]] #t" +
                         std::to_string(i % 5));
  NotesMap a = build_index(dir.path());
  NotesMap b = build_index(dir.path());
  EXPECT_EQ(a.size(), 300u);
  EXPECT_EQ(a, b);
  NotesMap c;
  // Parsing each path in a call of its own must give the record that the build of all 300 gave, so
  // a record cannot depend on its neighbours.
  for (const auto& [k, v] : a) c[k] = *parse_notes(dir.path(), {k})[0];
  EXPECT_EQ(a, c);
}

// The parser gathers each note's lists in buffers its thread keeps: a note after one with many
// links, headings and block ids (more than the buffers keep), after a huge front matter, an empty
// file or invalid UTF-8 gets only its own, the same as parsed alone, and the cache reads back
// what was built.
TEST(IndexBuild, EachNoteGetsOnlyItsOwnRecords) {
  test::TempDir dir;
  std::string many;
  for (int i = 0; i < 5000; ++i)
    many += "# H" + std::to_string(i) + "\n[[L" + std::to_string(i) + "#s|a]] ^b" +
            std::to_string(i) + "\n";
  std::string front = "---\ntags:\n";
  for (int i = 0; i < 20000; ++i) front += "  - t" + std::to_string(i) + "\n";
  front += "aliases: [x]\n---\n# after\n";
  const std::pair<const char*, std::string> notes[] = {
      {"many.md", many},
      {"front.md", front},
      {"empty.md", ""},
      {"bad.md", "# Bad \xFF\xFE title\n[[N\xC3o]] #t\xE2\x82"},
      {"plain.md", "nothing to index"},
      {"one.md", "# One\n[[x]]"},
  };
  for (const auto& [rel, text] : notes) test::write_file(dir / rel, text);
  NotesMap built = build_index(dir.path());
  ASSERT_EQ(built.size(), std::size(notes));
  for (const auto& [rel, text] : notes) {
    SCOPED_TRACE(rel);
    const NoteIndex& n = built.at(rel);
    EXPECT_EQ(n, *parse_notes(dir.path(), {rel})[0]);
    // Equal capacity and size show that a record holds no spare room from the larger lists
    // gathered before it.
    EXPECT_EQ(n.links.capacity(), n.links.size());
    EXPECT_EQ(n.headings.capacity(), n.headings.size());
  }
  EXPECT_EQ(built.at("many.md").links.size(), 5000u);
  EXPECT_EQ(built.at("many.md").block_ids.size(), 5000u);
  EXPECT_EQ(built.at("front.md").tags.size(), 20000u);
  EXPECT_EQ(built.at("front.md").headings.size(), 1u);
  EXPECT_TRUE(built.at("empty.md").links.empty());
  EXPECT_TRUE(built.at("plain.md").headings.empty());
  // Lines count from 0: the link stands on the second line of the note and is recorded with 1.
  EXPECT_EQ(built.at("one.md").links, (std::vector<NoteLink>{{"[[x]]", "x", {}, {}, false, 1}}));
  // The lone lead byte C3 becomes the replacement character EF BF BD, and the o after it survives.
  EXPECT_EQ(built.at("bad.md").links.at(0).target(), "N\xEF\xBF\xBDo");

  // One after another on this thread, in both orders.
  for (const char* first : {"many.md", "one.md"})
    for (const auto& [rel, text] : notes) {
      SCOPED_TRACE(std::string(first) + " then " + rel);
      std::string before = test::read_file(dir / first);
      (void)parse_note_content(first, before, 0, before.size());
      // The time passed here is 0, so the lists are compared one by one, not the whole records.
      NoteIndex b = parse_note_content(rel, text, 0, text.size());
      const NoteIndex& n = built.at(rel);
      EXPECT_EQ(b.links, n.links);
      EXPECT_EQ(b.headings, n.headings);
      EXPECT_EQ(b.block_ids, n.block_ids);
      EXPECT_EQ(b.tags, n.tags);
    }

  fs::path cache = dir / "cache.json";
  save_index_cache(built, cache);
  EXPECT_EQ(load_index_cache(cache), built);
}

TEST(IndexBuild, ReconcileKeepsChangesAddsAndRemoves) {
  test::TempDir dir;
  test::write_file(dir / "keep.md", "#old");
  test::write_file(dir / "edit.md", "#old");
  test::write_file(dir / "gone.md", "#old");
  // Both times are set before the build so that the records carry them. Later edit.md differs in
  // time and in size, 6 bytes against 4, while keep.md matches in both.
  set_mtime(dir / "keep.md", 1000000);
  set_mtime(dir / "edit.md", 1000000);
  NotesMap notes = build_index(dir.path());
  fs::remove(dir / "gone.md");
  test::write_file(dir / "new.md", "#new");
  // Same size, same second: the stale record stays.
  test::write_file(dir / "keep.md", "#oLd");
  set_mtime(dir / "keep.md", 1000000);
  test::write_file(dir / "edit.md", "#newer");
  IndexDiff diff = reconcile_index_diff(dir.path(), notes);
  EXPECT_EQ(keys(notes), (std::vector<std::string>{"edit.md", "keep.md", "new.md"}));
  EXPECT_EQ(notes["keep.md"].tags, std::vector<std::string>{"old"});
  EXPECT_EQ(notes["edit.md"].tags, std::vector<std::string>{"newer"});
  EXPECT_EQ(diff.removed, std::vector<std::string>{"gone.md"});
  // The two are edit.md and new.md; the removed note is reported only in the other list.
  EXPECT_EQ(diff.updated.size(), 2u);
}

TEST(IndexBuild, LockedNoteKeepsCachedRecord) {
  // Permission bits do not stop root from reading, so the note would not be locked.
  if (geteuid() == 0) GTEST_SKIP() << "root reads unreadable files";
  test::TempDir dir;
  test::write_file(dir / "a.md", "#one");
  NotesMap notes = build_index(dir.path());
  // The new text has 6 bytes instead of 4, so the record no longer matches the file and the old
  // tag can only come from the failed read.
  test::write_file(dir / "a.md", "#two22");
  fs::permissions(dir / "a.md", fs::perms::none);
  reconcile_index(dir.path(), notes);
  EXPECT_EQ(notes["a.md"].tags, std::vector<std::string>{"one"});
  // A fresh build has no earlier record to fall back on, so the unreadable note is left out.
  EXPECT_TRUE(build_index(dir.path()).empty());
}

TEST(IndexBuild, OpenSequenceWritesCache) {
  test::ScopedHome home;
  test::TempDir dir;
  test::write_file(dir / "b.md", "#b");
  test::write_file(dir / "a.md", "#a");
  fs::path cache = index_cache_path(dir.path());
  // A cache that was not yet written loads as no value, not as an empty map.
  EXPECT_FALSE(load_index_cache(cache));
  NotesMap notes = build_index(dir.path());
  reconcile_index(dir.path(), notes);
  save_index_cache(notes, cache);
  auto loaded = load_index_cache(cache);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, notes);
  // The list follows the paths, not the order of writing: b.md was created first.
  EXPECT_EQ(collect_notes(notes).front().path, "a.md");
}

}  // namespace
}  // namespace korvel
