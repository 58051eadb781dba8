// The index of an open vault follows its folder through changes made while the vault opens and
// through the root folder being moved away, deleted or replaced: once quiet, the index, and the
// page's copy of it (the open reply merged with the "vault-changed" events), equal a fresh build.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include <fmt/format.h>

#include "index/build.hpp"
#include "index/records_json.hpp"
#include "support/vault_fixture.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::write_file;

// A note with enough text, links and tags to take the parser some time.
std::string note_text(std::size_t i, std::string_view tag) {
  std::string text = fmt::format("---\ntags: [{}, n{}]\n---\n# Note {}\n", tag, i % 50, i);
  for (int p = 0; p < 12; ++p)
    text += fmt::format("## Part {}\nSee [[note-{}]] and [[note-{}#Part 2|there]] #t{} ^b{}\n", p,
                        (i * 7 + p) % 997, (i + p) % 991, p, p);
  return text;
}

// The notes list as the page holds it: the open reply, then each event merged in.
class PageIndex {
 public:
  explicit PageIndex(const Json& reply_notes) {
    for (const auto& note : reply_notes) notes_[note["path"]] = note;
  }
  void apply(const Json& change) {
    for (const auto& note : change["updated"]) notes_[note["path"]] = note;
    for (const auto& path : change["removed"]) notes_.erase(path.get<std::string>());
  }
  Json list() const {
    Json out = Json::array();
    for (const auto& [path, note] : notes_) out.push_back(note);
    return out;
  }

 private:
  std::map<std::string, Json> notes_;
};

class VaultWatch : public ::testing::Test {
 protected:
  Json call_ok(std::string_view cmd, const Json& args = Json::object()) {
    auto r = app.call(cmd, args);
    EXPECT_TRUE(r) << cmd << ": " << r.error();
    return r ? *r : Json();
  }
  // What a fresh build of `root` holds, in the form of get_all_notes.
  static Json fresh_build(const fs::path& root) {
    return Json::parse(note_list_text(build_index(root)));
  }
  // The page's copy: `reply` with every "vault-changed" emitted so far merged in.
  Json page_notes(const Json& reply) {
    PageIndex page(reply);
    for (const auto& e : app.events())
      if (e.name == "vault-changed") page.apply(e.payload);
    return page.list();
  }
  // Waits until the index and the page's copy both equal `expected()`, a fresh look at the disk.
  ::testing::AssertionResult settles_to(const Json& reply, const std::function<Json()>& expected,
                                        std::chrono::seconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Json live, page, wanted;
    for (;;) {
      // Compared once no event came for a while, and again after every later event.
      while (app.wait_events_beyond(app.event_count(), 700ms) &&
             std::chrono::steady_clock::now() < deadline) {
      }
      live = call_ok("get_all_notes");
      page = page_notes(reply);
      wanted = expected();
      if (live == wanted && page == wanted) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > deadline) break;
    }
    std::set<std::string> in_live, in_wanted;
    for (const auto& n : live) in_live.insert(n.dump());
    for (const auto& n : wanted) in_wanted.insert(n.dump());
    std::string diff;
    for (const auto& n : in_live)
      if (!in_wanted.contains(n)) diff += " only in the index: " + n.substr(0, 80);
    for (const auto& n : in_wanted)
      if (!in_live.contains(n)) diff += " only in the build: " + n.substr(0, 80);
    return ::testing::AssertionFailure()
           << diff << " index " << live.size() << " notes, page " << page.size() << ", fresh build "
           << wanted.size() << (live == wanted ? "" : "; the index differs")
           << (page == wanted ? "" : "; the page differs");
  }

  test::ScopedHome home;
  test::TempDir outer;
  test::TestApp app;
};

TEST_F(VaultWatch, ChangesMadeWhileTheVaultOpensReachTheIndexAndThePage) {
  // Large enough that the build of the index lasts many quiet periods of the watcher.
  const fs::path root = outer / "vault";
  constexpr std::size_t kNotes = 1000;
  for (std::size_t i = 0; i < kNotes; ++i)
    write_file(root / fmt::format("f{}/note-{}.md", i % 40, i), note_text(i, "old"));

  auto opening = std::async(std::launch::async, [&] {
    return call_ok("open_vault", {{"path", root.string()}});
  });
  // Notes created and rewritten all through the opening, and once more after it.
  std::size_t during = 0;
  do {
    write_file(root / fmt::format("made/new-{}.md", during), note_text(during, "made"));
    write_file(root / fmt::format("f{}/note-{}.md", during % 40, during),
               note_text(during, fmt::format("rewritten{}", during)));
    ++during;
  } while (opening.wait_for(50ms) != std::future_status::ready);
  Json reply = opening.get()["notes"];
  ASSERT_FALSE(reply.empty());
  write_file(root / "made/after.md", "#after");

  EXPECT_TRUE(settles_to(reply, [&] { return fresh_build(root); }));
  auto notes = call_ok("get_all_notes");
  std::size_t made = 0;
  for (const auto& note : notes) made += note["path"].get<std::string>().starts_with("made/");
  EXPECT_EQ(made, during + 1);
}

// An opening watches each folder as its walk of the tree reaches it: the folders the index
// enters, those it passes over, and those no walk enters, with a cache file and without.
TEST_F(VaultWatch, EveryFolderIsWatchedOnceTheVaultIsOpen) {
  const fs::path root = outer / "vault";
  const std::vector<std::string> folders = {
      "", "deep/a/b/c", "deep/a/b", ".git/objects/ab", "$RECYCLE.BIN/sub", "node_modules/pkg/lib"};
  for (const auto& folder : folders) write_file(root / folder / "note.md", "# N\n#n\n");
  for (const char* opening : {"without a cache file", "from its cache file"}) {
    SCOPED_TRACE(opening);
    call_ok("close_vault");
    call_ok("open_vault", {{"path", root.string()}});
    app.clear_events();
    for (const auto& folder : folders) {
      SCOPED_TRACE(folder);
      const std::string rel = folder.empty() ? "x.canvas" : folder + "/x.canvas";
      write_file(root / rel, opening);
      auto event = app.wait_event(
          [&](const test::EmittedEvent& e) {
            if (e.name != "vault-changed") return false;
            for (const auto& path : e.payload["canvas_changed"])
              if (path == rel) return true;
            return false;
          },
          10s);
      EXPECT_TRUE(event);
    }
  }
  call_ok("close_vault");
}

// One way the root goes away and comes back: `away` runs on the open vault, `back` after the
// index has emptied.
struct RootLoss {
  const char* name;
  std::function<void(const fs::path& outer, const fs::path& root)> away;
  std::function<void(const fs::path& outer, const fs::path& root)> back;
};

const RootLoss kRootLosses[] = {
    {"renamed away, edited there and renamed back",
     [](const fs::path& outer, const fs::path& root) {
       fs::rename(root, outer / "moved");
       write_file(outer / "moved/sub/b.md", "# B\n#edited-while-away\n");
     },
     [](const fs::path& outer, const fs::path& root) { fs::rename(outer / "moved", root); }},
    {"its parent folder renamed and renamed back",
     [](const fs::path& outer, const fs::path&) { fs::rename(outer / "parent", outer / "p2"); },
     [](const fs::path& outer, const fs::path&) { fs::rename(outer / "p2", outer / "parent"); }},
    {"deleted and made again", [](const fs::path&, const fs::path& root) { fs::remove_all(root); },
     [](const fs::path&, const fs::path& root) {
       write_file(root / "restored.md", "#restored");
       write_file(root / "sub/b.md", "#b-again");
     }},
    {"replaced by a file, then moved back over it",
     [](const fs::path& outer, const fs::path& root) {
       fs::rename(root, outer / "moved");
       write_file(root, "not a folder");
     },
     [](const fs::path& outer, const fs::path& root) {
       fs::remove(root);
       fs::rename(outer / "moved", root);
     }},
};

TEST_F(VaultWatch, RootThatGoesAwayEmptiesTheIndexAndIsReconciledWhenBack) {
  for (const auto& loss : kRootLosses) {
    SCOPED_TRACE(loss.name);
    call_ok("close_vault");
    fs::remove_all(outer / "parent");
    fs::remove_all(outer / "moved");
    const fs::path root = outer / "parent/vault";
    write_file(root / "a.md", "# A\n#a");
    write_file(root / "sub/b.md", "# B\n#b");
    write_file(root / "sub/deep/c.md", "# C\n[[a]]");
    Json reply = call_ok("open_vault", {{"path", root.string()}})["notes"];
    app.clear_events();
    ASSERT_EQ(reply.size(), 3u);

    loss.away(outer.path(), root);
    // While the root is missing the index holds nothing, as a fresh build of it would.
    ASSERT_TRUE(settles_to(reply, [] { return Json::array(); }));

    loss.back(outer.path(), root);
    ASSERT_TRUE(settles_to(reply, [&] { return fresh_build(root); }));
    ASSERT_FALSE(call_ok("get_all_notes").empty());

    // The folder that came back is watched again.
    write_file(root / "sub/deep/later.md", "#later");
    ASSERT_TRUE(settles_to(reply, [&] { return fresh_build(root); }));
    EXPECT_EQ(call_ok("get_all_notes").size(), fresh_build(root).size());
    bool later = false;
    for (const auto& note : call_ok("get_all_notes")) later |= note["path"] == "sub/deep/later.md";
    EXPECT_TRUE(later);
  }
  call_ok("close_vault");
}

}  // namespace
}  // namespace korvel
