// A batch of the index watcher parses its notes before it takes the vault lock, so that the
// commands (the editor's writes above all) do not wait for a large note's parse; what changes
// meanwhile must still end up in the notes map and the event, never a record of older text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "index/watcher.hpp"
#include "support/vault_fixture.hpp"

namespace korvel {
namespace {

using namespace std::chrono_literals;

class BatchParse : public test::VaultTest {
 protected:
  // A note of many lines, each with a link: its parse takes a while, its record tells its text.
  static std::string note(std::string_view heading, int lines = 20000) {
    std::string text = fmt::format("# {}\n", heading);
    for (int i = 0; i < lines; ++i) text += fmt::format("line {} [[Target {}]]\n", i, i % 50);
    return text;
  }
  static std::string first_heading(const NoteIndex& record) {
    return record.headings.empty() ? std::string() : record.headings.front().text;
  }
  NoteIndex record_of(const std::string& rel) {
    auto vault = app.state().vault.lock();
    return (*vault)->notes.at(rel);
  }
  void write(const std::string& rel, const std::string& content) {
    ok_of("write_text_file", {{"path", rel}, {"content", content}});
  }

  std::atomic<bool> stopping{false};
};

TEST_F(BatchParse, ParsesBeforeTakingTheLockThatACommandHolds) {
  test::write_file(at("big.md"), note("first"));
  open_vault();
  test::write_file(at("big.md"), note("second"));
  std::promise<void> parsed;
  std::future<BatchOutcome> outcome;
  {
    // A command holds the vault for as long as the batch's parse takes.
    auto held = app.state().vault.lock();
    outcome = std::async(std::launch::async, [&] {
      return process_batch(app, vault.path(), {at("big.md")}, false, stopping, {}, nullptr,
                           [&, once = true]() mutable {
                             if (std::exchange(once, false)) parsed.set_value();
                           });
    });
    ASSERT_EQ(parsed.get_future().wait_for(30s), std::future_status::ready);
  }
  BatchOutcome done = outcome.get();
  ASSERT_TRUE(done.change);
  ASSERT_EQ(done.change->updated.size(), 1u);
  EXPECT_EQ(first_heading(done.change->updated[0]), "second");
  EXPECT_EQ(first_heading(record_of("big.md")), "second");
  EXPECT_EQ(record_of("big.md").links.size(), 20000u);
}

// The editor saves again while the batch parses the note (here: between the parse and the
// lock): the record taken is the one of the text now on disk.
TEST_F(BatchParse, AWriteDuringTheParseIsNotLost) {
  open_vault();
  write("big.md", note("typed"));
  write("other.md", "# other");
  int calls = 0;
  BatchOutcome done = process_batch(app, vault.path(), {at("big.md"), at("other.md")}, false,
                                    stopping, {}, nullptr, [&] {
                                      // Commands run while the batch parses, this write too.
                                      if (++calls == 1) write("big.md", note("typed more"));
                                    });
  EXPECT_EQ(calls, 2) << "the changed note is parsed again before the lock";
  ASSERT_TRUE(done.change);
  ASSERT_EQ(done.change->updated.size(), 2u);
  for (const auto& record : done.change->updated) {
    if (record.path == "big.md") {
      EXPECT_EQ(first_heading(record), "typed more");
    }
  }
  EXPECT_EQ(first_heading(record_of("big.md")), "typed more");
  EXPECT_EQ(first_heading(record_of("other.md")), "other");
  EXPECT_EQ(record_of("big.md").size, note("typed more").size());
}

// A note written again at every try is parsed under the lock at the last one, as it is then.
TEST_F(BatchParse, ANoteThatKeepsChangingIsTakenAsItIsUnderTheLock) {
  open_vault();
  write("busy.md", note("v0", 200));
  int calls = 0;
  BatchOutcome done =
      process_batch(app, vault.path(), {at("busy.md")}, false, stopping, {}, nullptr,
                    [&] { write("busy.md", note(fmt::format("v{}", ++calls), 200)); });
  EXPECT_EQ(calls, 3);
  ASSERT_TRUE(done.change);
  ASSERT_EQ(done.change->updated.size(), 1u);
  EXPECT_EQ(first_heading(done.change->updated[0]), "v3");
  EXPECT_EQ(first_heading(record_of("busy.md")), "v3");
}

// A note removed after its parse is reported removed, not stored from the parse.
TEST_F(BatchParse, ANoteDeletedAfterItsParseIsRemoved) {
  open_vault();
  write("gone.md", "# gone");
  bool deleted = false;
  BatchOutcome done =
      process_batch(app, vault.path(), {at("gone.md")}, false, stopping, {}, nullptr, [&] {
        if (!std::exchange(deleted, true)) std::filesystem::remove(at("gone.md"));
      });
  ASSERT_TRUE(done.change);
  EXPECT_TRUE(done.change->updated.empty());
  EXPECT_EQ(done.change->removed, std::vector<std::string>{"gone.md"});
  EXPECT_FALSE((*app.state().vault.lock())->notes.contains("gone.md"));
}

TEST(VaultChangeText, IsTheDumpOfTheJsonValue) {
  NoteIndex record;
  record.path = "dir/\"q\" \\ 中.md";
  record.title = "\"q\" \\ 中";
  record.aliases = {"a\tb", "\x01"};
  record.tags = {"plan"};
  record.headings = {{2, "H \"1\"", 3}};
  record.links = {{"[[x|y]]", "x", std::nullopt, std::string("y"), false, 4},
                  {"![[img.png#p]]", "img.png", std::string("p"), std::nullopt, true, 5}};
  record.block_ids = {{"id-1", 6}};
  record.mtime = 1700000000;
  record.size = 42;
  NoteIndex bare;
  bare.path = "b.md";
  bare.title = "b";
  const std::vector<VaultChange> changes = {
      {},
      {{record, bare}, {"gone.md", "ü.md"}, {"c.canvas"}, {"g.graph"}},
      {{}, {"bad \xC3\x28.md"}, {}, {}},
  };
  for (const auto& change : changes)
    EXPECT_EQ(vault_change_text(change),
              vault_change_json(change).dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace
}  // namespace korvel
