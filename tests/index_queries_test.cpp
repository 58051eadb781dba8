/*
 * Tests the commands that search and link notes, called by name with JSON arguments as the
 * application receives them. A test writes notes to a temporary folder, opens it so that the index
 * is built from the disk, then calls commands and checks their JSON. Notes written after opening
 * are not in the index until it is built again, and several tests depend on that. One test leaves
 * the application out and compares the link resolver's tables with the plain matching rule on a
 * random vault.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/queries.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Members are constructed in the order they are declared and destroyed in reverse, so the home and
// the folder exist before the application and outlive it.
class Queries : public ::testing::Test {
 protected:
  // Opens the folder as a vault (without a watcher: these commands read the map only).
  void open() {
    VaultState state;
    state.root = dir.path();
    state.cache_path = index_cache_path(dir.path());
    // Reads the disk now, so notes must be written before open(). Calling it again replaces the
    // whole state.
    state.notes = build_index(dir.path());
    *app.state().vault.lock() = std::move(state);
  }
  void note(const std::string& rel, const std::string& text) { test::write_file(dir / rel, text); }
  Json call(std::string_view name, const Json& args = Json::object()) {
    auto r = app.call(name, args);
    // A failed command is recorded with its error and gives a null value, so the test goes on; use
    // app.call() directly where an error is expected.
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
    return r ? *r : Json();
  }
  // Takes one text field from each item in order; backlinks use "source" where the other lists use
  // "path".
  std::vector<std::string> paths(const Json& list, const char* key = "path") {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item[key].get<std::string>());
    return out;
  }

  test::ScopedHome home;
  test::TempDir dir;
  test::TestApp app;
};

// Without a vault, a blank search answers an empty list before the vault is looked at, while a
// real one reports an error. The tag search reports the error even for an empty tag, and the plain
// getters answer with empty results.
TEST_F(Queries, NoVault) {
  EXPECT_EQ(*app.call("search_files", {{"query", "  "}}), Json::array());
  EXPECT_EQ(app.call("search_files", {{"query", "x"}}).error(), "尚未打开知识库");
  EXPECT_EQ(*app.call("search_content", {{"query", ""}}), Json::array());
  EXPECT_EQ(app.call("search_content", {{"query", "x"}}).error(), "尚未打开知识库");
  EXPECT_EQ(app.call("search_by_tag", {{"tag", ""}}).error(), "尚未打开知识库");
  EXPECT_EQ(app.call("rebuild_index").error(), "尚未打开知识库");
  EXPECT_EQ(*app.call("get_all_notes"), Json::array());
  EXPECT_EQ(*app.call("get_tags"), Json::array());
  EXPECT_EQ(*app.call("get_backlinks", {{"path", "a.md"}}), Json::array());
  EXPECT_EQ(*app.call("resolve_link", {{"target", "a"}}), Json(nullptr));
  // The vault is still closed here, so the arguments are checked before the command looks for one.
  EXPECT_EQ(app.call("search_files", Json::object()).error(),
            "invalid args `query` for command `search_files`: command search_files missing "
            "required key query");
}

TEST_F(Queries, PoisonedLock) {
  open();
  app.state().vault.mark_broken();
  // A blank query returns before it needs the lock, so it succeeds even now.
  EXPECT_EQ(*app.call("search_files", {{"query", " "}}), Json::array());
  for (auto [name, args] :
       std::vector<std::pair<const char*, Json>>{{"search_files", {{"query", "x"}}},
                                                 {"search_content", {{"query", "x"}}},
                                                 {"search_by_tag", {{"tag", "x"}}},
                                                 {"rebuild_index", Json::object()},
                                                 {"get_all_notes", Json::object()},
                                                 {"get_tags", Json::object()},
                                                 {"get_backlinks", {{"path", "a"}}},
                                                 {"resolve_link", {{"target", "a"}}}})
    EXPECT_EQ(app.call(name, args).error(), "poisoned lock: another task failed inside") << name;
}

TEST_F(Queries, SearchFilesScoresAndLimit) {
  note("b/plan.md", "");
  note("a/project-plan.md", "");
  note("a/x.md", "---\naliases: [Planning]\n---\n");
  note("planning-folder/zzz.md", "");
  open();
  Json hits = call("search_files", {{"query", " PLAN "}});
  // Map order would put a/project-plan.md first, so this order comes from the ranking: the title
  // equal to "plan", then the alias that starts with it, then the title that contains it, and last
  // the note where just the folder matches.
  EXPECT_EQ(paths(hits), (std::vector<std::string>{"b/plan.md", "a/x.md", "a/project-plan.md",
                                                   "planning-folder/zzz.md"}));
  EXPECT_EQ(hits[1].dump(), "{\"path\":\"a/x.md\",\"title\":\"x\",\"aliases\":[\"Planning\"]}");
  for (int i = 0; i < 60; ++i) note("many/m" + std::to_string(100 + i) + ".md", "");
  open();
  // All sixty names, m100 to m159, match; the list stops at fifty.
  EXPECT_EQ(call("search_files", {{"query", "m1"}}).size(), 50u);
}

TEST_F(Queries, SearchContentLinesAndCuts) {
  note("a.md", "---\ntitle: x\n---\nplan\nPlan\r\nnothing\nPLAN");
  note("b.md", "  " + std::string(250, 'x') + "plan\n");
  note("c.md", "plan" + std::string(196, 'y') + "\n");
  std::string chinese;
  for (int i = 0; i < 150; ++i) chinese += "计";
  note("d.md", chinese + "plan\n");
  note("legacy.md", "plan \xE9t\xE9\n");
  note("big.md", std::string(2097153, 'p') + "\nplan\n");
  open();
  Json hits = call("search_content", {{"query", "plan"}});
  std::vector<std::pair<std::string, int>> where;
  for (const auto& h : hits) where.emplace_back(h["path"], h["line_no"]);
  EXPECT_EQ(where,
            (std::vector<std::pair<std::string, int>>{
                {"a.md", 4}, {"a.md", 5}, {"a.md", 7}, {"b.md", 1}, {"c.md", 1}, {"d.md", 1}}));
  EXPECT_EQ(hits[1]["text"], "Plan");
  // Leading spaces go first, then the line is cut to 200 characters. The match lies beyond the cut
  // and the line is still a hit.
  EXPECT_EQ(hits[3]["text"], std::string(200, 'x'));
  EXPECT_EQ(hits[4]["text"].get<std::string>().size(), 200u);
  // The cut counts characters, not bytes: 150 + 4 are 154 characters, though they take 454 bytes,
  // and stay whole.
  EXPECT_EQ(hits[5]["text"], chinese + "plan");
}

TEST_F(Queries, SearchContentStopsAt300InMapOrder) {
  for (int n = 0; n < 4; ++n) {
    std::string text;
    for (int i = 0; i < 250; ++i) text += "common word\n";
    note("n" + std::to_string(n) + ".md", text);
  }
  open();
  Json hits = call("search_content", {{"query", "common"}});
  ASSERT_EQ(hits.size(), 300u);
  EXPECT_EQ(hits[249]["path"], "n0.md");
  EXPECT_EQ(hits[250]["path"], "n1.md");
  // n0.md gives 250 hits, which leaves 50 for n1.md, one for each of its first 50 lines.
  EXPECT_EQ(hits[299]["line_no"], 50);
}

TEST_F(Queries, SearchContentStopsAt300AcrossManyNotes) {
  // One hit per note: the limit falls among notes searched together, well after the first ones.
  auto name = [](int n) { return fmt::format("n{:03}.md", n); };
  for (int n = 0; n < 500; ++n) note(name(n), "before\nthe needle\n");
  open();
  Json hits = call("search_content", {{"query", "NEEDLE"}});
  ASSERT_EQ(hits.size(), 300u);
  for (int n = 0; n < 300; ++n) {
    EXPECT_EQ(hits[n]["path"], name(n));
    EXPECT_EQ(hits[n]["line_no"], 2);
  }
}

TEST_F(Queries, SearchFilesLowerCasesNamesFully) {
  // The two characters beyond ASCII that lower-case to ASCII letters, in a title, a folder and
  // an alias; and an ASCII query against names holding other characters.
  note("\u212Aelvin scale.md", "");
  note("\u0130stanbul/trip.md", "");
  note("x.md", "---\naliases: [\u212AILN]\n---\n");
  note("\u00C4rger KILN.md", "");
  open();
  // U+212A lower-cases to "k", and U+0130 to "i" followed by the combining dot U+0307, which is
  // why that query has to spell out the dot.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"kelvin", {"\u212Aelvin scale.md"}},
      {"i\u0307stanbul", {"\u0130stanbul/trip.md"}},
      {"kiln", {"x.md", "\u00C4rger KILN.md"}},
      {"\u00E4rger", {"\u00C4rger KILN.md"}},
  };
  for (const auto& [query, expected] : cases) {
    Json hits = call("search_files", {{"query", query}});
    EXPECT_EQ(paths(hits), expected) << query;
  }
}

TEST_F(Queries, SearchContentOverManyNotesOfMixedText) {
  // Long notes before short ones and ASCII beside other text, in map order, so that a note read
  // or lower-cased after another could only hit through what the other left behind.
  std::vector<std::pair<std::string, int>> expected;
  for (int n = 0; n < 300; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "n%03d.md", n);
    switch (n % 5) {
      case 0:
        note(name, std::string(6000, 'f') + "\nZebra one\n");
        expected.emplace_back(name, 2);
        break;
      case 1:
        note(name, "short\n");
        break;
      case 2:
        note(name, "笔记 ÄRGER\n\u212AELVIN zebra\n");
        expected.emplace_back(name, 2);
        break;
      case 3:
        note(name, "ÄÖÜ");
        break;
      case 4:
        // The last line stops one letter short of "zebra". It could only match if an "a" were left
        // behind it from a longer text.
        note(name, "ZEBR\u0130\nzebr");
        break;
    }
  }
  note("gone.md", "zebra");
  note("folder.md", "zebra");
  note("large.md", "zebra");
  open();
  // These three are in the index with "zebra" in them, and change on disk after it was built: one
  // is gone, one is a folder, one has grown past the limit. Each is passed over without failing
  // the search.
  fs::remove(dir / "gone.md");
  fs::remove(dir / "folder.md");
  fs::create_directory(dir / "folder.md");
  test::write_file(dir / "large.md", "zebra\n" + std::string(kMaxSearchedFileBytes, 'z'));
  Json hits = call("search_content", {{"query", "zebra"}});
  std::vector<std::pair<std::string, int>> where;
  for (const auto& h : hits) where.emplace_back(h["path"], h["line_no"]);
  EXPECT_EQ(where, expected);
  EXPECT_EQ(hits[0]["text"], "Zebra one");
  EXPECT_EQ(hits[1]["text"], "\u212AELVIN zebra");
  // The 300 notes fall into five kinds of 60, and each query here matches one kind.
  EXPECT_EQ(call("search_content", {{"query", "kelvin"}}).size(), 60u);
  EXPECT_EQ(call("search_content", {{"query", "ärger"}}).size(), 60u);
  EXPECT_EQ(call("search_content", {{"query", "zebri\u0307"}}).size(), 60u);
  EXPECT_EQ(call("search_content", {{"query", "äöü"}}).size(), 60u);
}

TEST_F(Queries, TagsAndTagSearch) {
  note("a.md", "#project/alpha");
  note("b.md", "#project/beta");
  note("c.md", "#Project");
  note("d.md", "#a/b/c #a/b #x//y");
  note("e.md", "no tags");
  open();
  // A nested tag also counts for its parents, so "project" has two notes. A note counts once for a
  // tag: d.md reaches "a" by two tags and adds one. Upper and lower case stay apart, and "x//y"
  // has the parents "x" and "x/".
  Json tags = call("get_tags");
  EXPECT_EQ(
      tags.dump(),
      "[{\"tag\":\"Project\",\"count\":1},{\"tag\":\"a\",\"count\":1},{\"tag\":\"a/b\","
      "\"count\":1},{\"tag\":\"a/b/c\",\"count\":1},{\"tag\":\"project\",\"count\":2},"
      "{\"tag\":\"project/alpha\",\"count\":1},{\"tag\":\"project/beta\",\"count\":1},"
      "{\"tag\":\"x\",\"count\":1},{\"tag\":\"x/\",\"count\":1},{\"tag\":\"x//y\",\"count\":1}]");
  EXPECT_EQ(paths(call("search_by_tag", {{"tag", "PROJ"}})),
            (std::vector<std::string>{"a.md", "b.md", "c.md"}));
  // An empty tag matches the notes that have at least one tag, so e.md is left out.
  EXPECT_EQ(paths(call("search_by_tag", {{"tag", ""}})),
            (std::vector<std::string>{"a.md", "b.md", "c.md", "d.md"}));
  EXPECT_TRUE(call("search_by_tag", {{"tag", "#proj"}}).empty());
}

TEST_F(Queries, ResolveLink) {
  note("a/Note.md", "");
  note("b/note.md", "");
  note("notes/project.md", "---\naliases: [Proj, note]\n---\n");
  open();
  auto resolve = [&](const char* t) { return call("resolve_link", {{"target", t}}).dump(); };
  // Names match without regard to case, so two files qualify; the first in map order is given and
  // marked ambiguous. A folder in the target, as in "b/Note", settles it, and a folder that fits
  // nothing does not fall back to the name.
  EXPECT_EQ(resolve("Note"), "{\"path\":\"a/Note.md\",\"ambiguous\":true}");
  EXPECT_EQ(resolve("b/Note"), "{\"path\":\"b/note.md\",\"ambiguous\":false}");
  EXPECT_EQ(resolve("b\\Note.md"), "{\"path\":\"b/note.md\",\"ambiguous\":false}");
  EXPECT_EQ(resolve("c/Note"), "null");
  EXPECT_EQ(resolve("note.MD"), "{\"path\":\"a/Note.md\",\"ambiguous\":true}");
  EXPECT_EQ(resolve(" Proj "), "{\"path\":\"notes/project.md\",\"ambiguous\":false}");
  EXPECT_EQ(resolve(""), "null");
}

TEST_F(Queries, Backlinks) {
  note("a/Note.md", "[[a/Note]] self");
  note("b/note.md", "");
  note("c.md", "[[Note]] and [[b/note|x]]\n![[b/note.md#h]]\n[[#local]]");
  open();
  Json b = call("get_backlinks", {{"path", "b/note.md"}});
  // "[[Note]]" resolves to a/Note.md and "[[#local]]" names no other note, so two of the four
  // links in c.md point here.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].dump(),
            "{\"source\":\"c.md\",\"source_title\":\"c\",\"link\":{\"raw\":\"[[b/note|x]]\","
            "\"target\":\"b/note\",\"subpath\":null,\"alias\":\"x\",\"embed\":false,\"line\":0}}");
  EXPECT_TRUE(b[1]["link"]["embed"].get<bool>());
  Json a = call("get_backlinks", {{"path", "a/Note.md"}});
  // The note's link to itself is not listed.
  EXPECT_EQ(paths(a, "source"), std::vector<std::string>{"c.md"});
}

// The per-call tables give what the rule gives note by note.
TEST(LinkResolver, SameAsRuleOnRandomVault) {
  // The fixed seed lets a failure be repeated with the same build.
  std::mt19937 rng(7);
  const char* names[] = {"Note", "note", "Plan", "a", "Ä", "ä", "x.y", "Note.md"};
  const char* folders[] = {"", "a/", "b/", "A/", "deep/er/"};
  NotesMap notes;
  for (int i = 0; i < 60; ++i) {
    NoteIndex n;
    n.path = std::string(folders[rng() % 5]) + names[rng() % 8] + std::to_string(rng() % 3) + ".md";
    if (rng() % 2) n.path = std::string(folders[rng() % 5]) + names[rng() % 8] + ".md";
    if (rng() % 3 == 0) n.aliases = {names[rng() % 8], names[rng() % 8]};
    // Equal paths overwrite each other, so the map may hold fewer than sixty notes.
    notes[n.path] = n;
  }
  LinkResolver resolver(notes);
  std::vector<std::string> targets;
  for (const auto& [path, n] : notes) {
    targets.push_back(path);
    targets.push_back(path.substr(0, path.size() - 3));
    // For a path without a folder, rfind gives npos, and adding one wraps to zero, so the whole
    // path is taken.
    targets.push_back(" " + path.substr(path.rfind('/') + 1) + " ");
  }
  for (const char* name : names) targets.push_back(name);
  targets.push_back("A\\Note0");
  for (const auto& t : targets) EXPECT_EQ(resolver.resolve(t), match_link_target(notes, t)) << t;

  for (const auto& [path, n] : notes) {
    NoteIndex linker;
    linker.path = "zz-linker.md";
    for (const auto& t : targets) linker.links.push_back({"[[" + t + "]]", t, {}, {}, false, 0});
    // The linker goes into a copy, so `notes` stays unchanged for the next path.
    NotesMap with = notes;
    with[linker.path] = linker;
    std::size_t expected = 0;
    for (const auto& t : targets) {
      auto r = match_link_target(with, t);
      // Counts the links that the plain rule leads to this path, repeated targets included, since
      // the linker holds one link for each entry.
      if (r && r->path == path && !t.empty()) ++expected;
    }
    EXPECT_EQ(find_backlinks(with, path).size(), expected) << path;
  }
}

TEST_F(Queries, RebuildAndAllNotes) {
  note("a.md", "#a");
  open();
  note("b.md", "#b");
  (*app.state().vault.lock())->notes["ghost.md"] = NoteIndex{};
  // The index now lacks b.md, written after opening, and holds a ghost with no file. Rebuilding
  // from the disk must mend both, and the calls below check that the result also reached the state
  // and the cache on disk.
  Json rebuilt = call("rebuild_index");
  EXPECT_EQ(paths(rebuilt), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_EQ(call("get_all_notes"), rebuilt);
  auto cached = load_index_cache(index_cache_path(dir.path()));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->size(), 2u);
}

}  // namespace
}  // namespace korvel
