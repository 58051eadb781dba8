/*
 * Runs the index watcher on real temporary folders and checks what a file change does to the notes
 * map, the cache file and the "vault-changed" events. WatchedVault indexes a folder, starts the
 * watcher and stores the state in the app; a test then changes files and waits for a matching
 * event before it looks at the map or cache, because the watcher works on its own thread. Tests
 * that expect silence sleep for a while and then look at the recorded events. Batch processing and
 * event forwarding are also called directly, without a watcher.
 */
#include <gtest/gtest.h>

#include <thread>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/watcher.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Accepts both list shapes in a payload: plain path strings, and note records, from which it takes
// the path. As a set, the result does not depend on the order within a batch.
std::set<std::string> as_set(const Json& list) {
  std::set<std::string> out;
  for (const auto& item : list)
    out.insert(item.is_string() ? item.get<std::string>() : item["path"].get<std::string>());
  return out;
}

// An open vault with a running index watcher, as opening a folder leaves it.
class WatchedVault {
 public:
  explicit WatchedVault(test::TestApp& app, const fs::path& root, IndexWatcherTiming timing = {})
      : app_(app) {
    VaultState state;
    state.root = root;
    state.cache_path = index_cache_path(root);
    // Indexing comes before the watcher starts, so files already in the folder are in the map from
    // the beginning.
    state.notes = build_index(root);
    save_index_cache(state.notes, state.cache_path);
    auto watcher = start_index_watcher(app, root, timing);
    // A failed start is recorded but does not stop the constructor: the vault is then stored
    // without a watcher.
    EXPECT_TRUE(watcher) << (watcher ? "" : watcher.error());
    if (watcher) state.watcher.emplace(std::move(*watcher));
    *app.state().vault.lock() = std::move(state);
  }

  // Returns a copy taken under the lock, which is released at the end of the statement, so a test
  // can look at it while the watcher goes on. The vault must still be open.
  NotesMap notes() { return (*app_.state().vault.lock())->notes; }
  fs::path cache_path() { return (*app_.state().vault.lock())->cache_path; }

  // Waits for the next "vault-changed" after those already seen, for which `match` holds.
  std::optional<Json> wait_change(std::function<bool(const Json&)> match,
                                  std::chrono::milliseconds timeout = 10s) {
    // The name is checked first, so `match` sees only "vault-changed" payloads and can rely on
    // their keys.
    auto event = app_.wait_event(
        [&](const test::EmittedEvent& e) { return e.name == "vault-changed" && match(e.payload); },
        timeout);
    if (!event) return std::nullopt;
    return event->payload;
  }

 private:
  test::TestApp& app_;
};

// Members are destroyed in reverse order: the app goes first, while the watched folder and the
// home still exist.
class IndexWatcher : public ::testing::Test {
 protected:
  test::ScopedHome home;
  test::TempDir dir;
  test::TestApp app;
};

TEST_F(IndexWatcher, WriteUpdatesMapCacheAndEmits) {
  WatchedVault vault(app, dir.path());
  test::write_file(dir / "a.md", "Hello #plan");
  auto change = vault.wait_change([](const Json& p) { return !p["updated"].empty(); });
  ASSERT_TRUE(change);
  // A find result of 0 means the payload starts with this text, which fixes "updated" as the first
  // key and path and title as the first keys of a record.
  EXPECT_EQ(change->dump().find("{\"updated\":[{\"path\":\"a.md\",\"title\":\"a\""), 0u);
  EXPECT_EQ((*change)["removed"], Json::array());
  EXPECT_EQ((*change)["canvas_changed"], Json::array());
  EXPECT_EQ((*change)["graph_changed"], Json::array());
  EXPECT_EQ((*change)["updated"].size(), 1u);
  EXPECT_EQ(vault.notes().at("a.md").tags, std::vector<std::string>{"plan"});
  // Read right after the event, so the cache must be saved before the event goes out. The same
  // holds for the map one line above.
  EXPECT_TRUE(load_index_cache(vault.cache_path())->contains("a.md"));
}

TEST_F(IndexWatcher, BurstBecomesOneBatch) {
  // A longer quiet period than the default keeps a busy test machine from splitting the burst.
  WatchedVault vault(app, dir.path(), {std::chrono::milliseconds(600), std::chrono::seconds(5)});
  // Five writes about 30 ms apart take some 150 ms. No gap comes near the 600 ms quiet period, and
  // the 5 s limit is not reached.
  for (int i = 0; i < 5; ++i) {
    test::write_file(dir / "a.md", "v" + std::to_string(i));
    std::this_thread::sleep_for(30ms);
  }
  auto change = vault.wait_change([](const Json& p) { return !p["updated"].empty(); });
  ASSERT_TRUE(change);
  // More than two quiet periods, so a second batch would have been emitted by the time of the
  // count.
  std::this_thread::sleep_for(1500ms);
  int batches = 0;
  for (const auto& e : app.events())
    if (e.name == "vault-changed") ++batches;
  EXPECT_EQ(batches, 1);
  EXPECT_EQ((*change)["updated"].size(), 1u);
  EXPECT_EQ(vault.notes().at("a.md").size, 2u);
}

TEST_F(IndexWatcher, DeleteAndRename) {
  test::write_file(dir / "a.md", "#a");
  test::write_file(dir / "gone.md", "#g");
  test::write_file(dir / "node_modules/x.md", "#x");
  WatchedVault vault(app, dir.path());
  fs::remove(dir / "gone.md");
  fs::remove(dir / "node_modules/x.md");
  // `match` sees one payload at a time, so both deletions must arrive in the same batch. The path
  // under node_modules is reported like the other.
  auto removed = vault.wait_change([](const Json& p) { return p["removed"].size() == 2; });
  ASSERT_TRUE(removed);
  EXPECT_EQ(as_set((*removed)["removed"]), (std::set<std::string>{"gone.md", "node_modules/x.md"}));
  EXPECT_FALSE(vault.notes().contains("gone.md"));
  EXPECT_FALSE(load_index_cache(vault.cache_path())->contains("gone.md"));

  app.clear_events();
  fs::rename(dir / "a.md", dir / "b.md");
  // Both lists are checked on this one payload: a rename must give the old path as removed and the
  // new one as updated together.
  auto renamed = vault.wait_change([](const Json& p) { return !p["removed"].empty(); });
  ASSERT_TRUE(renamed);
  EXPECT_EQ(as_set((*renamed)["removed"]), std::set<std::string>{"a.md"});
  EXPECT_EQ(as_set((*renamed)["updated"]), std::set<std::string>{"b.md"});
  EXPECT_TRUE(vault.notes().contains("b.md"));
  EXPECT_FALSE(vault.notes().contains("a.md"));
}

TEST_F(IndexWatcher, OtherFilesCanvasAndGraph) {
  WatchedVault vault(app, dir.path());
  test::write_file(dir / "x.txt", "x");
  // A file of no special kind still causes an event, with all four lists empty.
  auto plain = vault.wait_change([](const Json&) { return true; });
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain,
            Json::parse(R"({"updated":[],"removed":[],"canvas_changed":[],"graph_changed":[]})"));
  app.clear_events();
  test::write_file(dir / "a.canvas", "{}");
  // The extension is matched without regard to case, while the reported path keeps its own
  // spelling. A.MD below shows the same for notes.
  test::write_file(dir / "b.GRAPH", "{}");
  auto kinds = vault.wait_change(
      [](const Json& p) { return !p["canvas_changed"].empty() && !p["graph_changed"].empty(); });
  ASSERT_TRUE(kinds);
  EXPECT_EQ(as_set((*kinds)["canvas_changed"]), std::set<std::string>{"a.canvas"});
  EXPECT_EQ(as_set((*kinds)["graph_changed"]), std::set<std::string>{"b.GRAPH"});
  test::write_file(dir / "A.MD", "#up");
  auto upper = vault.wait_change([](const Json& p) { return !p["updated"].empty(); });
  ASSERT_TRUE(upper);
  EXPECT_TRUE(vault.notes().contains("A.MD"));
}

TEST_F(IndexWatcher, FoldersCreatedMovedInMovedOutDeleted) {
  test::TempDir outside;
  test::write_file(outside / "incoming/one.md", "#one");
  test::write_file(outside / "incoming/deep/two.md", "#two");
  test::write_file(dir / "old/a.md", "#a");
  test::write_file(dir / "old/sub/b.md", "#b");
  test::write_file(dir / "doomed/c.md", "#c");
  WatchedVault vault(app, dir.path());

  // A folder made and filled at once: the files inside are seen.
  fs::create_directories(dir / "made/inner");
  // The file may be written before the new folders are being watched, so its own event can be
  // missed. It is found only if the contents of a new folder are looked at as well.
  test::write_file(dir / "made/inner/new.md", "#new");
  // Asks the map and not the payload, so it does not matter which batch brought the note in.
  ASSERT_TRUE(
      vault.wait_change([&](const Json&) { return vault.notes().contains("made/inner/new.md"); }));

  // Moved in from outside.
  fs::rename(outside / "incoming", dir / "incoming");
  // The rename moves the folder as a whole and the files inside cause no events of their own, so
  // both notes, one of them in a subfolder, must be found by walking it.
  ASSERT_TRUE(vault.wait_change([&](const Json&) {
    auto n = vault.notes();
    return n.contains("incoming/one.md") && n.contains("incoming/deep/two.md");
  }));

  // Moved out: its notes leave the map and are reported.
  app.clear_events();
  fs::rename(dir / "old", outside / "old");
  auto out = vault.wait_change([](const Json& p) { return p["removed"].size() >= 2; });
  ASSERT_TRUE(out);
  EXPECT_EQ(as_set((*out)["removed"]), (std::set<std::string>{"old/a.md", "old/sub/b.md"}));
  EXPECT_FALSE(vault.notes().contains("old/a.md"));
  // Nothing from the moved folder arrives any more.
  app.clear_events();
  // On Linux a watch stays with a folder that is moved, so the watches on the folder and its
  // subfolders must be given up, or this write would still be seen.
  test::write_file(outside / "old/a.md", "#changed");
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(app.events().empty());

  // Deleted whole.
  fs::remove_all(dir / "doomed");
  // Looks for the one path among whatever else the batch reports.
  auto deleted = vault.wait_change([](const Json& p) {
    for (const auto& r : p["removed"])
      if (r == "doomed/c.md") return true;
    return false;
  });
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(vault.notes().contains("doomed/c.md"));

  // Renamed inside the vault.
  app.clear_events();
  fs::rename(dir / "incoming", dir / "renamed");
  // All four conditions use one copy of the map, so old and new paths are judged at the same
  // moment.
  ASSERT_TRUE(vault.wait_change([&](const Json&) {
    auto n = vault.notes();
    return n.contains("renamed/one.md") && n.contains("renamed/deep/two.md") &&
           !n.contains("incoming/one.md") && !n.contains("incoming/deep/two.md");
  }));
}

// Writes come every 50 ms, so the 200 ms quiet period has no chance to run out; only the 800 ms
// limit can bring the batch.
TEST_F(IndexWatcher, BusyFileStillReachesIndexWithinMaxWait) {
  WatchedVault vault(app, dir.path(),
                     {std::chrono::milliseconds(200), std::chrono::milliseconds(800)});
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Ends by itself after 400 rounds, about 20 s, even if `done` were not set.
    for (int i = 0; !done && i < 400; ++i) {
      test::write_file(dir / "busy.md", "#v" + std::to_string(i));
      std::this_thread::sleep_for(50ms);
    }
  });
  auto change = vault.wait_change([](const Json& p) { return !p["updated"].empty(); }, 5s);
  done = true;
  // Joined before the result is checked, because destroying a std::thread that is still joinable
  // terminates the program.
  writer.join();
  EXPECT_TRUE(change);
}

TEST_F(IndexWatcher, UnreadableNoteIsNotReportedRemoved) {
  WatchedVault vault(app, dir.path());
  // A folder with a note's extension cannot be read as a note, yet it exists, so it must not count
  // as a deleted one.
  fs::create_directories(dir / "folder.md");
  test::write_file(dir / "folder.md/inner.txt", "x");
  auto change = vault.wait_change([](const Json&) { return true; });
  ASSERT_TRUE(change);
  EXPECT_EQ((*change)["removed"], Json::array());
}

TEST_F(IndexWatcher, LockedNoteKeepsItsRecordAndIsNotReportedRemoved) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads unreadable files";
  test::write_file(dir / "a.md", "#one");
  WatchedVault vault(app, dir.path());
  // Changing the permissions triggers the batch. The file is still there but cannot be read, so
  // the record from the first indexing, with its tag "one", has to stay.
  fs::permissions(dir / "a.md", fs::perms::none);
  auto change = vault.wait_change([](const Json&) { return true; });
  ASSERT_TRUE(change);
  EXPECT_EQ((*change)["removed"], Json::array());
  EXPECT_EQ((*change)["updated"], Json::array());
  EXPECT_EQ(vault.notes().at("a.md").tags, std::vector<std::string>{"one"});
  fs::permissions(dir / "a.md", fs::perms::owner_all);
}

TEST_F(IndexWatcher, NoteMovedOutIsRemoved) {
  test::TempDir outside;
  test::write_file(dir / "a.md", "#a");
  WatchedVault vault(app, dir.path());
  // Only the old path lies inside the vault, so there is no new path to go with it and the note
  // simply counts as removed.
  fs::rename(dir / "a.md", outside / "a.md");
  auto change = vault.wait_change([](const Json& p) { return !p["removed"].empty(); });
  ASSERT_TRUE(change);
  EXPECT_EQ(as_set((*change)["removed"]), std::set<std::string>{"a.md"});
  EXPECT_FALSE(vault.notes().contains("a.md"));
}

TEST_F(IndexWatcher, DropsBatchForAnotherRootAndStopsOnClose) {
  WatchedVault vault(app, dir.path());
  (*app.state().vault.lock())->root = dir / "other";
  // The watcher still runs for the first root while the open vault names another, so its batch
  // must not produce an event.
  test::write_file(dir / "a.md", "#a");
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(app.events().empty());
  (*app.state().vault.lock())->root = dir.path();

  // Closing while holding the lock, as closing a vault does, stops the thread.
  {
    auto guard = app.state().vault.lock();
    // Destroys the watcher while the vault lock is held. Stopping must therefore not wait for a
    // thread that is itself waiting for this lock, or both would hang.
    guard->reset();
  }
  test::write_file(dir / "b.md", "#b");
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(app.events().empty());
}

TEST_F(IndexWatcher, BrokenLockEndsTheThread) {
  WatchedVault vault(app, dir.path());
  app.state().vault.mark_broken();
  test::write_file(dir / "a.md", "#a");
  std::this_thread::sleep_for(700ms);
  // A second write after the first has had time to be handled: the thread must stay silent, not
  // just skip one batch.
  test::write_file(dir / "b.md", "#b");
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(vault.notes().contains("a.md"));
}

TEST_F(IndexWatcher, OverflowReconcilesWithFolder) {
  test::write_file(dir / "stale.md", "#s");
  test::write_file(dir / "kept.md", "#k");
  VaultState state;
  state.root = dir.path();
  state.cache_path = index_cache_path(dir.path());
  state.notes = build_index(dir.path());
  *app.state().vault.lock() = std::move(state);
  fs::remove(dir / "stale.md");
  test::write_file(dir / "fresh.md", "#f");
  std::atomic<bool> stopping{false};
  // No watcher runs here, so nothing else changes the map. The path list is empty, so the
  // differences can come only from comparing the map with the folder.
  BatchOutcome outcome = process_batch(app, dir.path(), {}, true, stopping);
  ASSERT_TRUE(outcome.change);
  EXPECT_EQ(outcome.change->removed, std::vector<std::string>{"stale.md"});
  // kept.md did not change and must not be listed, so fresh.md is the only update.
  ASSERT_EQ(outcome.change->updated.size(), 1u);
  EXPECT_EQ(outcome.change->updated[0].path, "fresh.md");
  // This test has not saved a cache itself, so the file must come from process_batch.
  EXPECT_TRUE(load_index_cache(index_cache_path(dir.path()))->contains("fresh.md"));
}

TEST_F(IndexWatcher, ForwardDropsErrors) {
  auto [tx, rx] = make_channel<platform::FsEvent>();
  forward_fs_event(tx, fail("boom"));
  forward_fs_event(tx, platform::FsEvent{platform::FsEventKind::Modify, {"/x"}});
  bool closed = false;
  // The error was sent first, so getting the event here shows that the error never entered the
  // channel.
  auto first = rx.try_recv(closed);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->paths, std::vector<fs::path>{"/x"});
  EXPECT_FALSE(rx.try_recv(closed));
}

TEST_F(IndexWatcher, RootThatCannotBeWatchedFails) {
  // The folder is never created. The failure must come back as an error text, not as a watcher
  // that sees nothing.
  auto watcher = start_index_watcher(app, dir / "missing");
  ASSERT_FALSE(watcher);
  EXPECT_FALSE(watcher.error().empty());
}

}  // namespace
}  // namespace korvel
