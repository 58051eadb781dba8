/*
 * Covers how page commands get their arguments and how files named at start-up reach the page.
 * Args is run straight against JSON values to fix the exact error texts, while the table is
 * checked for order and for refusing unknown names. For files, store_pending_file picks a
 * candidate from the program's arguments into shared state, and get_pending_file takes it out
 * once. A second instance goes another way: its candidate is emitted as an event and the pending
 * slot stays empty.
 */
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

// A tiny command set exercising every argument kind through the same Args the real table uses.
TEST(Args, PullsEachKindWithTheTableTexts) {
  struct Case {
    const char* what;
    Json args;
    std::function<Result<void>(const Args&)> pull;
    std::string error;  // empty: success
  };
  // Each getter lambda passes on the failure and drops the value, so the table compares nothing
  // but success or the message. One signature lets a row choose its getter.
  auto text = [](const Args& a) -> Result<void> {
    KV_TRY(v, a.text("path"));
    (void)v;
    return {};
  };
  auto opt = [](const Args& a) -> Result<void> {
    KV_TRY(v, a.opt_text("folder"));
    (void)v;
    return {};
  };
  auto list = [](const Args& a) -> Result<void> {
    KV_TRY(v, a.text_list("paths"));
    (void)v;
    return {};
  };
  auto bytes = [](const Args& a) -> Result<void> {
    KV_TRY(v, a.byte_list("data"));
    (void)v;
    return {};
  };
  // Two kinds of refusal are kept apart for bytes: 256 and -1 are integers outside 0 to 255 and
  // give "invalid value", while 1.5 is the wrong kind of number and gives "invalid type".
  // Arguments that are not an object read as if the key were missing.
  std::vector<Case> cases = {
      {"missing text", Json::object(), text,
       "invalid args `path` for command `cmd_x`: command cmd_x missing required key path"},
      {"text as number", Json{{"path", 5}}, text,
       "invalid args `path` for command `cmd_x`: invalid type: integer `5`, expected a string"},
      {"text as null", Json{{"path", nullptr}}, text,
       "invalid args `path` for command `cmd_x`: invalid type: null, expected a string"},
      {"text ok", Json{{"path", "a.md"}}, text, ""},
      {"not an object", Json::array(), text,
       "invalid args `path` for command `cmd_x`: command cmd_x missing required key path"},
      {"optional absent", Json::object(), opt, ""},
      {"optional null", Json{{"folder", nullptr}}, opt, ""},
      {"optional mistyped", Json{{"folder", true}}, opt,
       "invalid args `folder` for command `cmd_x`: invalid type: boolean `true`, expected a "
       "string"},
      {"list as string", Json{{"paths", "a"}}, list,
       "invalid args `paths` for command `cmd_x`: invalid type: string \"a\", expected a sequence"},
      {"list with number", Json{{"paths", Json::array({"a", 1})}}, list,
       "invalid args `paths` for command `cmd_x`: invalid type: integer `1`, expected a string"},
      {"bytes ok", Json{{"data", Json::array({0, 255})}}, bytes, ""},
      {"byte out of range", Json{{"data", Json::array({1, 256})}}, bytes,
       "invalid args `data` for command `cmd_x`: invalid value: integer `256`, expected u8"},
      {"negative byte", Json{{"data", Json::array({-1})}}, bytes,
       "invalid args `data` for command `cmd_x`: invalid value: integer `-1`, expected u8"},
      {"byte as float", Json{{"data", Json::array({1.5})}}, bytes,
       "invalid args `data` for command `cmd_x`: invalid type: floating point `1.5`, expected u8"},
  };
  for (const auto& c : cases) {
    auto result = c.pull(Args("cmd_x", c.args));
    // A case that should fail but succeeds is shown as "<ok>", so the mismatch prints both texts
    // and error() is not read from a success.
    if (c.error.empty())
      EXPECT_TRUE(result) << c.what << ": " << result.error();
    else
      EXPECT_EQ(result ? std::string("<ok>") : result.error(), c.error) << c.what;
  }
}

TEST(CommandTable, NamesAreUniqueAndExact) {
  auto table = command_table();
  // Strictly less between neighbours proves two things at once: the names are sorted, and no name
  // occurs twice. Starting at 1 keeps i - 1 in range for an empty table.
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);
  test::TestApp app;
  // Near misses in case, a trailing space and a trailing newline, to show that a name is not
  // folded or trimmed before it is looked up.
  for (const char* name : {"List_Vaults", "list_vaults ", "", "get_pending_file\n"}) {
    auto result = app.call(name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("Command ") + name + " not found");
  }
}

TEST(PendingFile, LastCandidateWinsAndIsAnsweredOnce) {
  struct Case {
    std::vector<std::string> argv;
    Json pending;
  } cases[] = {
      {{"korvel"}, nullptr},
      {{"korvel", "C:\\notes\\Plan.MD"}, "C:\\notes\\Plan.MD"},
      {{"korvel", "a.md", "b.canvas"}, "b.canvas"},
      {{"korvel", "a.md", "b.txt"}, "a.md"},
      {{"korvel", "x.mdx", "x.markdown.bak"}, nullptr},
      {{"korvel", ".md"}, ".md"},
      {{"/opt/prog.md"}, nullptr},
      {{"korvel", "a.md", "bad\xff.md"}, "a.md"},
      {{"korvel", "Ünïcode.MARKDOWN"}, "Ünïcode.MARKDOWN"},
  };
  // The rows show the choice: the first argument is the program and is skipped, even as
  // "/opt/prog.md"; the ending is matched without regard to case; an argument that isn't UTF-8 is
  // passed over, so "a.md" wins against the later "bad\xff.md".
  for (const auto& c : cases) {
    test::TestApp app(c.argv);
    store_pending_file(app);
    // The needless "x" argument is ignored. This call takes the value out of the slot, which is
    // why the same command answers null on the next line.
    EXPECT_EQ(*app.call("get_pending_file", Json{{"x", 1}}), c.pending);
    EXPECT_EQ(*app.call("get_pending_file"), Json(nullptr));
  }
}

TEST(PendingFile, BrokenLockAnswersNull) {
  test::TestApp app({"korvel", "a.md"});
  store_pending_file(app);
  // The file is stored before the lock is marked, so null can't be put down to an empty slot.
  app.state().pending_file.mark_broken();
  EXPECT_EQ(*app.call("get_pending_file"), Json(nullptr));
}

TEST(PendingFile, GuardLeftByExceptionMarksTheLock) {
  AppState state;
  try {
    // The guard is destroyed while the exception unwinds the block, and that is what marks the
    // lock. The other lock in the same state was not held and stays usable.
    auto guard = state.vault.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(state.vault.broken());
  EXPECT_FALSE(state.pending_file.broken());
}

TEST(SecondInstance, EmitsTheLastCandidateOnly) {
  test::TestApp app;
  forward_second_instance(app, std::vector<std::string>{"korvel"});
  forward_second_instance(app, std::vector<std::string>{"korvel", "a.md", "b.md"});
  forward_second_instance(app, std::vector<std::string>{"korvel", "D:\\y.canvas"});
  auto events = app.events();
  // Three calls but two events: the first had no file to pass on. With "a.md" and "b.md" together
  // only the later one is sent.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "os-open-file");
  EXPECT_EQ(events[0].payload, Json("b.md"));
  EXPECT_EQ(events[1].payload, Json("D:\\y.canvas"));
  EXPECT_FALSE(*app.state().pending_file.lock());
}

}  // namespace
}  // namespace korvel
