/*
 * Checks the registry's text form and the operations on its list, without running a command.
 * Reading is all or nothing: one bad entry refuses the whole text. Recording an opening updates or
 * adds an entry, takes its name from the path and sorts the list by comparing the time texts,
 * newest first. The formatting of those times and the strict JSON reader are tested at the end.
 */
#include "vault/registry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/config.hpp"
#include "support/vault_fixture.hpp"
#include "util/json_strict.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

TEST(VaultRegistry, ReadsStrictly) {
  const VaultEntry a{"/v/a", "a", "2025-01-02T03:04:05+08:00"};
  struct Case {
    const char* what;
    std::string text;
    // No value means the text was refused. That differs from an empty list, which is the valid
    // result of "[]".
    std::optional<std::vector<VaultEntry>> entries;
  } cases[] = {
      {"empty array", "[]", std::vector<VaultEntry>{}},
      {"object form", R"([{"path":"/v/a","name":"a","last_opened":"2025-01-02T03:04:05+08:00"}])",
       std::vector{a}},
      {"keys in any order, other keys skipped",
       R"([{"x":[1,{"y":2}],"last_opened":"2025-01-02T03:04:05+08:00","name":"a","path":"/v/a"}])",
       std::vector{a}},
      {"array form", R"([["/v/a","a","2025-01-02T03:04:05+08:00"]])", std::vector{a}},
      {"white space around", " \n\t[]\r\n ", std::vector<VaultEntry>{}},
      {"missing last_opened", R"([{"path":"/v/a","name":"a"}])", std::nullopt},
      {"key twice", R"([{"path":"/v/a","path":"/v/a","name":"a","last_opened":"x"}])",
       std::nullopt},
      {"number value", R"([{"path":"/v/a","name":1,"last_opened":"x"}])", std::nullopt},
      {"null value", R"([{"path":null,"name":"a","last_opened":"x"}])", std::nullopt},
      {"short array form", R"([["/v/a","a"]])", std::nullopt},
      {"long array form", R"([["/v/a","a","x","y"]])", std::nullopt},
      {"text after the array", "[] x", std::nullopt},
      {"second value", "[] []", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF[]", std::nullopt},
      {"an object, not an array", "{}", std::nullopt},
      {"empty text", "", std::nullopt},
      {"cut off", R"([{"path":"/v/a")", std::nullopt},
      {"comment", "[] // x", std::nullopt},
      {"trailing comma", R"([["/v/a","a","x"],])", std::nullopt},
      {"entry not a record", "[1]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_vaults(c.text), c.entries) << c.what;
}

TEST(VaultRegistry, WritesTwoSpaceLayoutWithoutFinalLineFeed) {
  // An empty list stays on one line, without the line breaks used around entries.
  EXPECT_EQ(serialize_vaults({}), "[]");
  std::vector<VaultEntry> entries = {{"/v/a \"q\" \\", "a", "2025-01-02T03:04:05+08:00"},
                                     {"/笔记", "笔记", "2025-01-01T00:00:00.500+00:00"}};
  EXPECT_EQ(serialize_vaults(entries),
            "[\n"
            "  {\n"
            "    \"path\": \"/v/a \\\"q\\\" \\\\\",\n"
            "    \"name\": \"a\",\n"
            "    \"last_opened\": \"2025-01-02T03:04:05+08:00\"\n"
            "  },\n"
            "  {\n"
            "    \"path\": \"/笔记\",\n"
            "    \"name\": \"笔记\",\n"
            "    \"last_opened\": \"2025-01-01T00:00:00.500+00:00\"\n"
            "  }\n"
            "]");
}

TEST(VaultRegistry, OpeningSortsNewestFirstAndKeepsTies) {
  std::vector<VaultEntry> entries = {{"/a", "a", "2025-01-03T00:00:00+00:00"},
                                     {"/b", "b", "2025-01-02T00:00:00+00:00"},
                                     {"/c", "c", "2025-01-02T00:00:00+00:00"}};
  // "/c" moves from last to first by its new time, and the other two keep their order by date, the
  // 3rd before the 2nd.
  record_opening(entries, "/c", "2025-01-04T00:00:00+00:00");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "/c");
  EXPECT_EQ(entries[1].path, "/a");
  EXPECT_EQ(entries[2].path, "/b");

  // The same instant as an existing entry: the earlier order stands.
  record_opening(entries, "/d/", "2025-01-04T00:00:00+00:00");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, "/c");
  // The new entry ties with "/c" and stays behind it. Its path keeps the final "/", while its name
  // "d" does not.
  EXPECT_EQ(entries[1].path, "/d/");
  EXPECT_EQ(entries[1].name, "d");

  // A text that is a prefix of another sorts as the smaller one.
  std::vector<VaultEntry> prefix = {{"/x", "x", "2025-01-04T00:00:00"},
                                    {"/y", "y", "2025-01-04T00:00:00.5+00:00"}};
  // The opening recorded here carries the oldest time and so ends up last: the position follows
  // the time text, not the order of calls.
  record_opening(prefix, "/z", "2025-01-01T00:00:00+00:00");
  EXPECT_EQ(prefix[0].path, "/y");
  EXPECT_EQ(prefix[1].path, "/x");
  EXPECT_EQ(prefix[2].path, "/z");
}

TEST(VaultRegistry, UpdatesOnlyTheFirstEntryOfThePath) {
  std::vector<VaultEntry> entries = {{"/a", "old", "2025-01-01T00:00:00+00:00"},
                                     {"/a", "old", "2025-01-01T00:00:00+00:00"}};
  // The time and the name are both refreshed, "old" becoming "a", but only in the first of the two
  // equal paths.
  record_opening(entries, "/a", "2025-02-01T00:00:00+00:00");
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_EQ(entries[0].last_opened, "2025-02-01T00:00:00+00:00");
  EXPECT_EQ(entries[1].name, "old");
  // Removing, unlike recording, takes out every entry with the path, so both go at once.
  remove_vault_entry(entries, "/a");
  EXPECT_TRUE(entries.empty());
}

// Final slashes and "." components are skipped. Where no ordinary last component remains, as with
// "/" or "/a/..", the whole text serves as the name.
TEST(VaultRegistry, NamesTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/u/Notes", "Notes"},
      {"/home/u/Notes/", "Notes"},
      {"/home/u/./Notes/.", "Notes"},
      {"/", "/"},
      {"/a/..", "/a/.."},
      {"relative", "relative"},
      {"/data/笔记", "笔记"},
  };
  for (const auto& c : cases) EXPECT_EQ(vault_name(c.path), c.name) << c.path;
}

// Sets TZ for the scope.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The old value is copied before setenv runs, because the pointer from getenv may not stay
    // valid after the environment changes.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    // The C library keeps its own time zone data, and tzset makes it read TZ again.
    tzset();
  }
  ~ScopedTz() {
    // A TZ that was unset before is unset again; setting it to empty text would be a different
    // state.
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Has no value if TZ was not set when the scope began.
  std::optional<std::string> saved_;
};

TEST(VaultRegistry, FormatsLocalTimeAsRfc3339) {
  // One fixed instant serves all cases, so the expected texts differ only by zone and fraction.
  const std::time_t when = 1735787045;  // 2025-01-02T03:04:05Z
  struct Case {
    const char* tz;
    long nanos;
    const char* text;
  } cases[] = {
      {"UTC0", 0, "2025-01-02T03:04:05+00:00"},
      {"UTC0", 500'000'000, "2025-01-02T03:04:05.500+00:00"},
      {"UTC0", 123'456'000, "2025-01-02T03:04:05.123456+00:00"},
      {"UTC0", 1, "2025-01-02T03:04:05.000000001+00:00"},
      {"CST-8", 0, "2025-01-02T11:04:05+08:00"},
      {"NST+3:30", 10'000'000, "2025-01-01T23:34:05.010-03:30"},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so the earlier zone is back before the next case sets its
    // own.
    ScopedTz tz(c.tz);
    EXPECT_EQ(rfc3339_local(std::timespec{when, c.nanos}), c.text) << c.tz << " " << c.nanos;
  }
}

TEST(StrictJson, RefusesWhatTheLenientParserTakes) {
  // A key may repeat at different levels or in separate objects; only a repeat within one object
  // is refused, as in the next check.
  EXPECT_TRUE(parse_json_strict(R"({"a":{"b":1},"b":{"b":2}})"));
  EXPECT_FALSE(parse_json_strict(R"({"a":{"b":1,"b":2}})"));
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF{}"));
  EXPECT_FALSE(parse_json_strict("{} {}"));
  // Half of a surrogate pair stands for no character, so the escape is refused although its digits
  // are well formed.
  EXPECT_FALSE(parse_json_strict(R"(["\ud800"])"));
  // A raw byte that is not valid UTF-8 is refused, not replaced.
  EXPECT_FALSE(parse_json_strict("[\"\xff\"]"));
}

}  // namespace
}  // namespace korvel
