// Opening a vault with a cache: the writer's own form is read directly, and a cache file is
// rewritten only when its content would change; a failed save leaves the old file whole.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/cache_reader.hpp"
#include "index/records_json.hpp"
#include "support/test_app.hpp"
#include "util/file_io.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

NotesMap sample_map(std::size_t count) {
  NotesMap notes;
  for (std::size_t i = 0; i < count; ++i) {
    NoteIndex n;
    n.path = "folder/笔记 " + std::to_string(1000 + i) + ".md";
    n.title = "笔记 \"" + std::to_string(i) + "\"";
    n.aliases = {"alias\t" + std::to_string(i)};
    n.tags = {"plan", "ctl\x01"};
    n.headings = {{1, "H\\" + std::to_string(i), 0}, {255, "", 7}};
    n.links = {{"[[N]]", "N", std::nullopt, std::nullopt, false, 1},
               {"![[N#s|a]]", "N", "s", "a", true, 2}};
    n.block_ids = {{"b" + std::to_string(i), 3}};
    n.mtime = 1700000000 + i;
    n.size = 18446744073709551615ull - i;
    notes[n.path] = n;
  }
  return notes;
}

TEST(CacheWriterForm, ReadsWhatTheWriterWrites) {
  for (std::size_t count : {0u, 1u, 2u, 700u}) {
    NotesMap notes = sample_map(count);
    std::string content = index_cache_content(notes);
    auto read = read_cache_in_writer_form(content);
    ASSERT_TRUE(read) << count;
    EXPECT_EQ(*read, notes) << count;
    EXPECT_EQ(parse_index_cache(content), notes) << count;
  }
}

// Strings are scanned several bytes at a time: a quotation mark, backslash, control character
// or non-ASCII character at any place of a string of any length reads back as written.
TEST(CacheWriterForm, EveryCharacterKindAtEveryPlaceReadsBack) {
  const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1f", "é", "计", "\x7f"};
  NotesMap notes;
  for (std::size_t length = 0; length <= 20; ++length)
    for (std::size_t at = 0; at <= length; ++at)
      for (const auto& special : specials) {
        NoteIndex n;
        n.title = std::string(length, 'a');
        if (at < length) n.title.replace(at, 1, special);
        n.path = fmt::format("{:02}/{:02}/{}.md", length, at, &special - specials);
        n.tags = {n.title};
        notes[n.path] = n;
      }
  auto read = read_cache_in_writer_form(index_cache_content(notes));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, notes);
  // An invalid byte or a raw control character is not the writer's form.
  for (const std::string& bad :
       std::vector<std::string>{"\xff", "\x80", "\n", std::string(1, '\0')}) {
    NotesMap one;
    NoteIndex n;
    n.path = "a.md";
    n.title = "ok";
    one[n.path] = n;
    std::string content = index_cache_content(one);
    content.replace(content.find("\"ok\""), 4, "\"o" + std::string(9, 'k') + bad + "k\"");
    EXPECT_FALSE(read_cache_in_writer_form(content)) << bad.size();
  }
}

// A file large enough to be read in slices loads whole.
TEST(IndexCache, ALargeFileLoadsWhole) {
  test::ScopedHome home;
  test::TempDir dir;
  fs::path cache = dir / "index.json";
  NotesMap notes = sample_map(16000);
  save_index_cache(notes, cache);
  ASSERT_GT(fs::file_size(cache), 4u << 20);
  EXPECT_EQ(load_index_cache(cache), notes);
}

// Each slice handed to the visitor while the file is read is a run of consecutive records;
// together they are every record, once.
TEST(CacheWriterForm, SlicesVisitEveryRecordOnce) {
  NotesMap notes = sample_map(700);
  std::mutex mutex;
  std::vector<std::string> seen;
  std::size_t slices = 0;
  auto read = read_cache_in_writer_form(index_cache_content(notes), [&](const NotesMap& slice) {
    std::lock_guard lock(mutex);
    ++slices;
    for (const auto& [path, note] : slice) seen.push_back(path);
  });
  ASSERT_TRUE(read);
  EXPECT_GT(slices, 1u);
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> paths;
  for (const auto& [path, note] : notes) paths.push_back(path);
  EXPECT_EQ(seen, paths);
}

// A cache read into the records of an index that was closed gives exactly what a fresh read
// gives, however the records it reuses differ: longer and shorter texts and lists, items that
// appear or vanish, optional texts set or cleared, paths the closed index did not have and
// records of paths the file no longer holds.
TEST(CacheWriterForm, RecordsReadIntoClosedOnesAreWhatTheFileHolds) {
  NotesMap closed = sample_map(400);
  NotesMap now = sample_map(450);  // 50 paths the closed index did not have
  std::size_t i = 0;
  for (auto it = now.begin(); it != now.end(); ++i) {
    NoteIndex& n = it->second;
    switch (i % 6) {
      case 0:
        n.tags.clear();
        n.links.pop_back();
        n.headings.clear();
        break;
      case 1:
        n.tags = {"a much longer tag than the one this record held before", "t2", "t3"};
        n.links.push_back({"[[x|y]]", "x", std::nullopt, "y", false, 9});
        n.links[1].set_subpath(std::nullopt);
        break;
      case 2:
        n.title.clear();
        n.aliases = {"", "b"};
        n.links[0].set_alias("now set");
        n.block_ids.clear();
        break;
      case 3:
        if (i < 400) {  // a record of the closed index that the file no longer holds
          it = now.erase(it);
          continue;
        }
        break;
      default:
        n.title += std::string(100, 'x');
        n.headings.push_back({3, "added", 12});
    }
    ++it;
  }
  std::string content = index_cache_content(now);
  RecycledRecords recycled{NotesMap(closed)};
  auto read = read_cache_in_writer_form(content, {}, &recycled);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, now);
  EXPECT_EQ(parse_index_cache(content), now);

  // The same map read again into its own records; and a file that is not in the writer's form
  // leaves nothing half read.
  RecycledRecords again{std::move(*read)};
  read = read_cache_in_writer_form(content, {}, &again);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, now);
  RecycledRecords spare{NotesMap(closed)};
  EXPECT_FALSE(read_cache_in_writer_form(content.substr(0, content.size() / 2) + "]}", {}, &spare));
}

TEST(CacheWriterForm, OtherFormsAreLeftToTheStrictReader) {
  std::string good = index_cache_content(sample_map(3));
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string other_forms[] = {
      " " + good,
      good + "\n",
      replaced("\"title\":", "\"title\" :"),
      replaced("\\t", "\\u0009"),
      replaced("\\u0001", "\\u0001\\/"),
      replaced("\\u0001", "\\u0001\\u00e9"),
      replaced("\\u0001",
               "\\u0001"
               "\xc3\xa9\\u00E9"),
      replaced("\"mtime\":1700000000", "\"mtime\":01700000000"),
      replaced("\"level\":1", "\"level\":1.0"),
      "{\"notes\":[],\"version\":1}",
  };
  for (const auto& text : other_forms) EXPECT_FALSE(read_cache_in_writer_form(text)) << text;
  // Still valid files: the strict reader takes them where JSON allows it.
  EXPECT_TRUE(parse_index_cache(" " + good));
  EXPECT_TRUE(parse_index_cache(replaced("\\t", "\\u0009")));

  // Records out of map order, duplicated, or broken.
  NotesMap two = sample_map(2);
  std::string a, b;
  write_note_index(a, two.begin()->second);
  write_note_index(b, std::next(two.begin())->second);
  for (const std::string& list : {b + "," + a, a + "," + a, a + ",", a + "," + b.substr(1)})
    EXPECT_FALSE(read_cache_in_writer_form("{\"version\":1,\"notes\":[" + list + "]}")) << list;
  EXPECT_FALSE(read_cache_in_writer_form("{\"version\":2,\"notes\":[]}"));
  EXPECT_FALSE(read_cache_in_writer_form(""));
}

struct VaultWithCache {
  test::ScopedHome home;
  test::TempDir dir;
  fs::path root = dir / "vault";
  fs::path cache;
  VaultWithCache() {
    fs::create_directories(root / "sub");
    test::write_file(root / "a.md", "# A\n[[b]] #tag\n");
    test::write_file(root / "sub/b.md", "---\naliases: [bee]\n---\nbody ^id\n");
    cache = index_cache_path(root);
  }
  struct stat stat_cache() const {
    struct stat st {};
    ::stat(cache.c_str(), &st);
    return st;
  }
};

TEST(WarmOpen, NothingChangedLeavesTheCacheFileAlone) {
  VaultWithCache v;
  test::TestApp app;
  ASSERT_TRUE(app.call("open_vault", {{"path", v.root.string()}}));
  ASSERT_TRUE(app.call("close_vault"));
  struct stat before = v.stat_cache();
  std::string content = test::read_file(v.cache);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(app.call("open_vault", {{"path", v.root.string()}}));
  struct stat after = v.stat_cache();
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(test::read_file(v.cache), content);
}

TEST(WarmOpen, AChangeOrAnotherFormIsRewrittenAsTheWriterWritesIt) {
  VaultWithCache v;
  test::TestApp app;
  ASSERT_TRUE(app.call("open_vault", {{"path", v.root.string()}}));
  ASSERT_TRUE(app.call("close_vault"));
  std::string first = test::read_file(v.cache);

  // A cache in another valid form holds the same records: it is taken, then rewritten.
  test::write_file(v.cache, " " + first + "\n");
  auto opened = app.call("open_vault", {{"path", v.root.string()}});
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["notes"].size(), 2u);
  // An opening's save is synced and put in place on the saving thread.
  settle_index_cache(v.cache);
  EXPECT_EQ(test::read_file(v.cache), first);
  ASSERT_TRUE(app.call("close_vault"));

  // A note added while the vault was closed.
  test::write_file(v.root / "c.md", "# C\n");
  ASSERT_TRUE(app.call("open_vault", {{"path", v.root.string()}}));
  auto cached = load_index_cache(v.cache);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->contains("c.md"));
  EXPECT_EQ(test::read_file(v.cache), index_cache_content(*cached));
}

// Edits, removals and additions made while the vault was closed give the map and the file a
// full build gives.
TEST(WarmOpen, ChangesWhileClosedGiveWhatAFullBuildGives) {
  VaultWithCache v;
  test::TestApp app;
  ASSERT_TRUE(app.call("open_vault", {{"path", v.root.string()}}));
  ASSERT_TRUE(app.call("close_vault"));

  test::write_file(v.root / "a.md", "# A changed, and longer\n[[c]]\n");
  fs::remove(v.root / "sub/b.md");
  test::write_file(v.root / "sub/c.md", "# C\n");
  auto opened = app.call("open_vault", {{"path", v.root.string()}});
  ASSERT_TRUE(opened);
  NotesMap built = build_index(v.root);
  EXPECT_EQ(opened->at("notes"), Json::parse(note_list_text(built)));
  settle_index_cache(v.cache);
  EXPECT_EQ(test::read_file(v.cache), index_cache_content(built));
}

// A rename keeps a note's size and time, and a name with a backslash walks as a second file
// under a path that a folder's note already has: neither may pass for an unchanged folder.
TEST(WarmOpen, RenamedNotesAndAlteredNamesAreReconciled) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"renamed", [](const fs::path& root) { fs::rename(root / "sub/b.md", root / "sub/d.md"); }},
      {"renamed folder", [](const fs::path& root) { fs::rename(root / "sub", root / "bus"); }},
      {"backslash name beside a removal",
       [](const fs::path& root) {
         fs::remove(root / "a.md");
         test::write_file(root / "sub\\b.md", "# other\n#x\n");
       }},
  };
  for (const auto& c : cases) {
    VaultWithCache v;
    test::TestApp app;
    ASSERT_TRUE(app.call("open_vault", {{"path", v.root.string()}}));
    ASSERT_TRUE(app.call("close_vault"));
    c.change(v.root);
    auto opened = app.call("open_vault", {{"path", v.root.string()}});
    ASSERT_TRUE(opened) << c.name;
    NotesMap built = build_index(v.root);
    EXPECT_EQ(opened->at("notes"), Json::parse(note_list_text(built))) << c.name;
    settle_index_cache(v.cache);
    EXPECT_EQ(test::read_file(v.cache), index_cache_content(built)) << c.name;
  }
}

// An opening answers once its cache content is written: the sync to the disk and the rename
// finish on the saving thread, while the old file (here none) stands whole. Reading the file,
// another save and closing the vault wait for them.
TEST(WarmOpen, AnOpeningsSaveFinishesAfterItAnswers) {
  VaultWithCache v;
  std::mutex mutex;
  std::condition_variable changed;
  bool syncing = false, release = false;
  io::testing::set_replace_hook([&](io::testing::ReplaceStep step, const fs::path& target) {
    if (target != v.cache || step != io::testing::ReplaceStep::Sync) return 0;
    std::unique_lock lock(mutex);
    syncing = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return 0;
  });
  test::TestApp app;
  auto opened = app.call("open_vault", {{"path", v.root.string()}});
  ASSERT_TRUE(opened);
  const NotesMap built = build_index(v.root);
  EXPECT_EQ(opened->at("notes"), Json::parse(note_list_text(built)));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return syncing; });
  }
  EXPECT_FALSE(fs::exists(v.cache));
  std::optional<NotesMap> loaded;
  std::thread reader([&] { loaded = load_index_cache(v.cache); });
  std::thread closer([&] { EXPECT_TRUE(app.call("close_vault")); });
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  reader.join();
  closer.join();
  io::testing::set_replace_hook({});
  EXPECT_EQ(loaded, built);
  EXPECT_EQ(test::read_file(v.cache), index_cache_content(built));
  EXPECT_FALSE(fs::exists(v.cache.parent_path() / (v.cache.stem().string() + ".json.tmp")));
}

// A reader of the list while it is written gets, stretch by stretch and in order, exactly the
// finished text, whatever order the slices were written in.
TEST(GrowingList, AReaderMeanwhileGetsTheWholeTextInOrder) {
  const NotesMap notes = sample_map(3000);
  GrowingText growing;
  std::string streamed;
  std::thread reader([&] {
    for (;;) {
      std::optional<std::string_view> piece = growing.next(streamed.size());
      ASSERT_TRUE(piece);
      if (piece->empty()) return;
      streamed += *piece;
    }
  });
  std::string text = note_list_text(notes, "head", "}", &growing);
  growing.finish(true);
  reader.join();
  EXPECT_EQ(text, note_list_text(notes, "head", "}"));
  EXPECT_EQ(streamed, text);
}

TEST(GrowingList, AReaderOfATextGivenUpGetsNothing) {
  GrowingText growing;
  std::optional<std::string_view> got = std::string_view("unset");
  std::thread reader([&] { got = growing.next(0); });
  growing.finish(false);
  reader.join();
  EXPECT_FALSE(got);
  // Finishing again changes nothing.
  growing.finish(true);
  EXPECT_FALSE(growing.next(0));
}

// A cold open of more notes than one slice of the list: the file written while the list was
// being written is what a full build's save writes.
TEST(ColdOpen, TheCacheWrittenBesideTheListIsTheWholeList) {
  test::ScopedHome home;
  test::TempDir dir;
  const fs::path root = dir / "vault";
  for (int folder = 0; folder < 3; ++folder) {
    fs::create_directories(root / fmt::format("f{}", folder));
    for (int i = 0; i < 400; ++i)
      test::write_file(root / fmt::format("f{}/n{}.md", folder, i),
                       fmt::format("# N{}\n[[n{}]] #t{}\n", i, i + 1, folder));
  }
  test::TestApp app;
  auto opened = app.call("open_vault", {{"path", root.string()}});
  ASSERT_TRUE(opened);
  ASSERT_TRUE(app.call("close_vault"));
  const NotesMap built = build_index(root);
  ASSERT_EQ(built.size(), 1200u);
  EXPECT_EQ(opened->at("notes"), Json::parse(note_list_text(built)));
  settle_index_cache(index_cache_path(root));
  EXPECT_EQ(test::read_file(index_cache_path(root)), index_cache_content(built));
}

TEST(WarmOpen, AFailedSaveLeavesTheOldCacheWhole) {
  VaultWithCache v;
  NotesMap notes = build_index(v.root);
  save_index_cache(notes, v.cache);
  std::string old = test::read_file(v.cache);

  // A map too large for the file-size limit: the write fails half-way.
  NotesMap big = sample_map(400);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = old.size() + 100;
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  save_index_cache(big, v.cache);
  setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_EQ(test::read_file(v.cache), old);
  EXPECT_FALSE(fs::exists(v.cache.parent_path() / (v.cache.stem().string() + ".json.tmp")));
  EXPECT_EQ(load_index_cache(v.cache), notes);
}

// The watcher's saves are written on a thread of their own; whatever the order of queued and
// direct saves, the file ends with the last one made, and a load sees it.
TEST(LaterSave, TheLastSaveMadeIsTheFileReadBack) {
  test::ScopedHome home;
  test::TempDir dir;
  const fs::path cache = dir / "cache" / "index" / "x.json";
  const NotesMap one = sample_map(1), two = sample_map(2), three = sample_map(3);

  save_index_cache_later(one, cache);
  save_index_cache_later(two, cache);
  EXPECT_EQ(load_index_cache(cache), two);

  save_index_cache_later(three, cache);
  save_index_cache(one, cache);
  settle_index_cache(cache);
  EXPECT_EQ(test::read_file(cache), index_cache_content(one));

  save_index_cache(two, cache);
  save_index_cache_later(three, cache);
  settle_index_cache(cache);
  EXPECT_EQ(test::read_file(cache), index_cache_content(three));
}

}  // namespace
}  // namespace korvel
