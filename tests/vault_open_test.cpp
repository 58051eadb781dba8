// Opening a vault with its index, the index watcher's events, and the headless driver.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/records_json.hpp"
#include "index/watcher.hpp"
#include "settings/config.hpp"
#include "support/vault_fixture.hpp"
#include "util/json_strict.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::EmittedEvent;
using test::read_file;
using test::TempDir;
using test::write_file;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class VaultOpen : public test::VaultTest {};

// Tells whether an event carries a fresh record for the path. Notes listed only under "removed" do
// not count. The event name is checked first, because the payload of another event need not have
// an "updated" list.
bool updates(const EmittedEvent& e, std::string_view path) {
  if (e.name != "vault-changed") return false;
  for (const auto& note : e.payload["updated"])
    if (note["path"] == path) return true;
  return false;
}

TEST_F(VaultOpen, AnswersTheNotesInPathOrderAndWritesTheCache) {
  // The files are written out of path order and include a canvas and a note in a hidden folder.
  // Two of the four should come back, with "a/z.md" ahead of "b.md".
  write_file(at("b.md"), "# B");
  write_file(at("a/z.md"), "#tag");
  write_file(at("c.canvas"), "{}");
  write_file(at(".hidden/x.md"), "x");
  Json opened = ok_of("open_vault", {{"path", vault_root()}});
  ASSERT_EQ(opened["notes"].size(), 2u);
  EXPECT_EQ(opened["notes"][0]["path"], "a/z.md");
  EXPECT_EQ(opened["notes"][1]["path"], "b.md");
  EXPECT_EQ(opened["notes"][1]["headings"][0]["text"], "B");

  // The cache file is named by the SHA-256 of the root's text, so the exact spelling of the path
  // selects the file.
  const fs::path cache = home.config_dir() / "cache/index" / (sha256_hex(vault_root()) + ".json");
  // The opening's save is synced and put in place on the saving thread.
  settle_index_cache(cache);
  ASSERT_TRUE(fs::exists(cache));
  auto content = parse_json_strict(read_file(cache));
  ASSERT_TRUE(content);
  // The strict parser has accepted the file by now, so these checks concern its content alone:
  // format version 1 and the same two notes as in the answer.
  EXPECT_EQ((*content)["version"], 1);
  EXPECT_EQ((*content)["notes"].size(), 2u);

  // Another spelling of the folder has a cache file of its own.
  ok_of("open_vault", {{"path", vault_root() + "/"}});
  const fs::path other = home.config_dir() / "cache/index" / (sha256_hex(vault_root() + "/") + ".json");
  settle_index_cache(other);
  EXPECT_TRUE(fs::exists(other));
  ok_of("close_vault");
}

// Closing keeps the records for the next opening to read into; whatever changed meanwhile, and
// whichever vault they belonged to, an opening answers what a fresh build of its folder finds.
TEST_F(VaultOpen, ReopeningAnswersTheFolderAsItIsNow) {
  // The first version is rich in tags, links and a block id, and the later one is shorter.
  // Anything left over from the old record would then show up in the comparison.
  write_file(at("a.md"), "---\ntags: [one, two]\n---\n# A\n[[b]] [[c#s|alias]] ^id1\n");
  write_file(at("b.md"), "# B\n## B2\n#tag\n");
  write_file(at("sub/d.md"), "[[a]]\n");
  TempDir other;
  write_file(other / "a.md", "# Another A with a longer title\n[[x]] [[y]] [[z]] #t1 #t2 #t3\n");
  write_file(other / "e.md", "# E\n");

  // Builds an index straight from the folder and holds both the opening's answer and get_all_notes
  // to it. The vault has to be open when this runs, and its files must not change in between. The
  // fresh notes pass through their text form, so that both sides are compared as parsed JSON.
  auto expect_fresh = [&](const Json& opened, const fs::path& root) {
    Json fresh = Json::parse(note_list_text(build_index(root)));
    EXPECT_EQ(opened["notes"], fresh) << root;
    EXPECT_EQ(ok_of("get_all_notes"), fresh) << root;
  };
  expect_fresh(ok_of("open_vault", {{"path", vault_root()}}), vault.path());
  ok_of("close_vault");
  // One note changes, one disappears and one is new, all while the vault is closed and no watcher
  // can report it.
  write_file(at("a.md"), "# A again\n[[b]]\n");
  fs::remove(at("b.md"));
  write_file(at("c.md"), "# C\n#new\n");
  expect_fresh(ok_of("open_vault", {{"path", vault_root()}}), vault.path());

  // Both vaults have their cache files; each reopening reads into the other's records.
  expect_fresh(ok_of("open_vault", {{"path", other.path().string()}}), other.path());
  // The first round starts with the other vault still open, so the opening replaces it directly.
  // The second round starts from a closed vault, and both ways must give fresh answers.
  for (int round = 0; round < 2; ++round) {
    expect_fresh(ok_of("open_vault", {{"path", vault_root()}}), vault.path());
    ok_of("close_vault");
    expect_fresh(ok_of("open_vault", {{"path", other.path().string()}}), other.path());
    ok_of("close_vault");
  }
}

TEST_F(VaultOpen, AWriteArrivesAsVaultChangedWithTheNewRecord) {
  open_vault();
  ok_of("write_text_file", {{"path", "notes/a.md"}, {"content", "# Hello\n#tag [[b]]\n"}});
  // The record arrives by an event after the command has answered, so the test waits for one that
  // names this note and passes over others.
  auto event = app.wait_event([](const EmittedEvent& e) { return updates(e, "notes/a.md"); });
  ASSERT_TRUE(event);
  const Json& note = event->payload["updated"][0];
  // The title comes from the file name "a.md", not from the heading "Hello".
  EXPECT_EQ(note["title"], "a");
  EXPECT_EQ(note["tags"], Json({"tag"}));
  EXPECT_EQ(note["links"][0]["target"], "b");
  EXPECT_EQ(event->payload["removed"], Json::array());
  // The temporary file of the write is not reported as anything.
  for (const auto& e : app.events())
    for (const char* list : {"updated", "removed", "canvas_changed", "graph_changed"})
      for (const auto& item : e.payload[list]) {
        // Some items are plain path strings and others are records with a "path" key, so the path
        // is taken according to the item's type.
        std::string path =
            item.is_string() ? item.get<std::string>() : item["path"].get<std::string>();
        EXPECT_EQ(path.find(".korvel-"), std::string::npos) << e.payload.dump();
      }
  ok_of("close_vault");
}

TEST_F(VaultOpen, ASecondVaultNeverTakesTheFirstVaultsBatches) {
  TempDir second;
  write_file(at("first.md"), "# first");
  open_vault();
  // Changes to the first vault are still on their way when the second one opens.
  write_file(at("late.md"), "# late");
  ok_of("write_text_file", {{"path", "later.md"}, {"content", "x"}});
  // Replaces the open vault without closing it first, which is the case where batches of the old
  // one can still be on their way.
  ok_of("open_vault", {{"path", second.path().string()}});
  // Must follow the opening: events sent while the first vault was open are legitimate and would
  // fail the loop below.
  app.clear_events();
  write_file(at("after.md"), "# after");

  // A batch of the first vault's thread, processed now, is dropped by the root comparison.
  std::atomic<bool> stopping{false};
  // Calling this directly with the first vault's root makes the late batch certain, where relying
  // on the watcher's timing would not.
  BatchOutcome outcome =
      process_batch(app, vault.path(), {at("late.md"), at("after.md")}, false, stopping);
  // A dropped batch is neither a change nor a lock failure, so both flags stay false.
  EXPECT_FALSE(outcome.change);
  EXPECT_FALSE(outcome.lock_broken);

  ok_of("write_text_file", {{"path", "own.md"}, {"content", "# own"}});
  // Waiting for the second vault's own change also gives stray batches time to appear before the
  // events are searched.
  ASSERT_TRUE(app.wait_event([](const EmittedEvent& e) { return updates(e, "own.md"); }));
  for (const auto& e : app.events())
    for (const char* rel : {"late.md", "later.md", "after.md", "first.md"})
      EXPECT_FALSE(updates(e, rel)) << e.payload.dump();
  // The events alone could miss a wrong merge, so the stored state is checked too: the second
  // root, and no note but its own.
  auto notes = app.state().vault.lock();
  ASSERT_TRUE(notes->has_value());
  EXPECT_EQ((*notes)->root, second.path());
  EXPECT_EQ((*notes)->notes.size(), 1u);
  EXPECT_TRUE((*notes)->notes.contains("own.md"));
}

TEST_F(VaultOpen, AfterCloseChangesProduceNoEvent) {
  open_vault();
  ok_of("close_vault");
  // Clearing after the close leaves only events caused by the write below.
  app.clear_events();
  write_file(at("x.md"), "x");
  // Nothing should arrive, so a passing run waits out the full 700 milliseconds.
  EXPECT_FALSE(app.wait_event("vault-changed", std::chrono::milliseconds(700)));
}

// Runs the headless driver with the given input lines and returns its output lines.
std::vector<Json> run_driver(const std::vector<Json>& lines, const fs::path& dir) {
  // dump() without an indent writes no line breaks, which keeps each request on one line as the
  // driver's input needs.
  std::string input;
  for (const auto& line : lines) input += line.dump() + "\n";
  write_file(dir / "input.jsonl", input);
  // The command goes through a shell, and the quotes keep a path with spaces in one piece.
  std::string command =
      std::string(KORVEL_BINARY_DIR) + "/korvel-invoke < '" + (dir / "input.jsonl").string() + "'";
  std::vector<Json> out;
  FILE* pipe = popen(command.c_str(), "r");
  // If the driver cannot be started the result is empty, which the caller's check on the number of
  // lines catches.
  if (!pipe) return out;
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  pclose(pipe);
  // Splits at line feeds and accepts a last line without one. For "a\nb" the first end is 1, the
  // second search finds nothing and takes the text's length 3, and pos becomes 4, which ends the
  // loop.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // With exceptions turned off, a line that is not JSON becomes a discarded value. It still
    // counts as a line and does not abort the test.
    out.push_back(Json::parse(text.substr(pos, end - pos), nullptr, false));
    pos = end + 1;
  }
  return out;
}

TEST_F(VaultOpen, HeadlessDriverCreatesWritesAndReportsTheChange) {
  TempDir work;
  const std::string root = (work / "v").string();
  // The wait of 800 after the write leaves time for the change to be reported before the driver
  // reaches the end of its input.
  auto out = run_driver({{{"cmd", "create_vault"}, {"args", {{"path", root}}}},
                         {{"cmd", "write_text_file"},
                          {"args", {{"path", "daily/today.md"}, {"content", "# Today\n#plan\n"}}}},
                         {{"wait", 800}},
                         {{"cmd", "read_text_file"}, {"args", {{"path", "daily/today.md"}}}},
                         {{"cmd", "duplicate_file"}, {"args", {{"path", "daily/today.md"}}}},
                         {{"asset", "kvlasset://vault/daily%2Ftoday.md"}},
                         {{"cmd", "list_vaults"}}},
                        work.path());
  // Events share the output with the answers, so there may be more lines than the seven requests.
  ASSERT_GE(out.size(), 7u);
  EXPECT_EQ(out[0]["ok"]["root"], root);
  EXPECT_EQ(out[1], Json({{"ok", nullptr}}));
  bool reported = false;
  for (const auto& line : out)
    if (line.contains("event") && line["event"] == "vault-changed")
      for (const auto& note : line["payload"]["updated"])
        if (note["path"] == "daily/today.md" && note["tags"] == Json({"plan"})) reported = true;
  EXPECT_TRUE(reported);
  std::vector<Json> answers;
  // An event can fall between two answers. Once events are taken out, an answer's index equals its
  // request's index.
  for (const auto& line : out)
    if (!line.contains("event")) answers.push_back(line);
  // The wait is answered too, so index 3 is the reading of the file and index 6 the list of
  // vaults.
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[3]["ok"], "# Today\n#plan\n");
  EXPECT_EQ(answers[4]["ok"], "daily/today 副本.md");
  EXPECT_EQ(answers[5]["status"], 200);
  EXPECT_EQ(answers[6]["ok"][0]["path"], root);
  // The driver is a separate process, so this reads settings it saved to disk.
  EXPECT_EQ(load_settings().last_vault, root);
}

}  // namespace
}  // namespace korvel
