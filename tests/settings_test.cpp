// The settings file: strict reading, the exact written layout, the protected AI key and the
// keeping of an unusable file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/config.hpp"
#include "support/test_app.hpp"
#include "util/base64.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedHome;
using test::write_file;

// A stand-in protector whose stored form is easy to predict: "SEALED" and the bytes reversed.
class ReversingProtection final : public platform::DataProtection {
 public:
  // The bytes "ab" become "SEALEDba". The reversal keeps the plain key from appearing in the blob,
  // and the prefix lets unprotect() tell its own blobs from others.
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) const override {
    std::vector<std::uint8_t> blob = {'S', 'E', 'A', 'L', 'E', 'D'};
    blob.insert(blob.end(), plain.rbegin(), plain.rend());
    return blob;
  }
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) const override {
    std::string_view prefix = "SEALED";
    // The length is checked first, since std::equal would otherwise read past the end of a blob
    // shorter than the six prefix bytes.
    if (blob.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), blob.begin()))
      return fail("foreign blob");
    // Walks from the last byte back and stops just after the prefix: "SEALEDba" gives "ab", and
    // the prefix alone gives an empty result.
    return std::vector<std::uint8_t>(blob.rbegin(), blob.rend() - prefix.size());
  }
};

// Refuses both directions, like a machine whose key store cannot be used. Its message is expected
// word for word in ReportingWriterRefusesWhenTheKeyCannotBeProtected.
class FailingProtection final : public platform::DataProtection {
 public:
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t>) const override {
    return fail("no key store");
  }
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t>) const override {
    return fail("no key store");
  }
};

// The text the file should hold for a key under ReversingProtection. It builds the blob itself
// instead of calling protect(), so the two must be changed together. For "ab" it is `dpapi:`
// followed by the Base64 of "SEALEDba".
std::string stored_form(std::string_view key) {
  std::vector<std::uint8_t> blob = {'S', 'E', 'A', 'L', 'E', 'D'};
  blob.insert(blob.end(), key.rbegin(), key.rend());
  return "dpapi:" + base64_encode(blob);
}

// A record with nested lists, optional values and a key, for the round trips. Fields not set here
// keep their defaults, so this does not cover every setting.
AppSettings sample_settings() {
  AppSettings s;
  s.theme = "light";
  s.daily_template = "daily.md";
  // The path holds characters outside ASCII, which have to survive writing and reading.
  s.last_vault = "/home/u/笔记";
  McpServerConfig server;
  server.name = "remote";
  server.command = "npx";
  server.args = {"-y", "server"};
  server.env = {{"TOKEN", "t"}};
  server.enabled = false;
  // One tool is set and four are not, so the round trip covers both a name and null.
  server.tool_map.upload = "put_file";
  s.mcp_configs = {server};
  s.active_mcp = "remote";
  s.sync_interval_minutes = 15;
  s.css_snippets = {{"a.css", true}, {"b.css", false}};
  s.ai_api_key = "sk-secret-1";
  s.language = "en";
  return s;
}

class SettingsFile : public ::testing::Test {
 protected:
  fs::path file() const { return home_.config_dir() / "settings.json"; }
  // Puts raw bytes in place without going through the writer, which is how the tests get files the
  // writer would never produce.
  void store(std::string_view bytes) { write_file(file(), bytes); }
  // Opens the key with the same protector the tests write with. A key sealed by another one would
  // read as empty.
  AppSettings load() { return load_settings(protection_); }

  ScopedHome home_;
  ReversingProtection protection_;
};

TEST_F(SettingsFile, InvalidFilesGiveTheDefaultsWhole) {
  // The two NUL cases give the length explicitly, because the string would otherwise end at the
  // NUL: 17 characters and the NUL make 18, and 2 + 1 + 7 make 10. Many cases hold a valid theme
  // beside the fault, which shows that nothing is taken from a file that fails later. The 100000
  // open brackets must end in the defaults too and not in an exhausted stack.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"only whitespace", " \n\t\r"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"byte-order mark before a valid record", "\xEF\xBB\xBF{\"theme\":\"light\"}"},
      {"text after the value", "{\"theme\":\"light\"} x"},
      {"second value", "{}{}"},
      {"NUL byte after the value", std::string("{\"theme\":\"light\"}\0", 18)},
      {"NUL byte and text after the value", std::string("{}\0garbage", 10)},
      {"trailing comma", "{\"theme\":\"light\",}"},
      {"comment", "{\"theme\":\"light\"} // note"},
      {"block comment", "/* x */ {\"theme\":\"light\"}"},
      {"single quotes", "{'theme':'light'}"},
      {"form feed as whitespace", "\f{\"theme\":\"light\"}"},
      {"no-break space as whitespace", "\xC2\xA0{}"},
      {"array at the top", "[]"},
      {"null at the top", "null"},
      {"string at the top", "\"x\""},
      {"unclosed object", "{\"theme\":\"light\""},
      {"same key twice", "{\"theme\":\"light\",\"theme\":\"dark\"}"},
      {"same key twice with equal values", "{\"theme\":\"light\",\"theme\":\"light\"}"},
      {"unknown key twice", "{\"extra\":1,\"extra\":1}"},
      {"same key twice in a server", "{\"mcp_configs\":[{\"name\":\"a\",\"name\":\"b\"}]}"},
      {"same key twice in a tool map",
       "{\"mcp_configs\":[{\"tool_map\":{\"list\":null,\"list\":null}}]}"},
      {"same key twice in a snippet",
       "{\"css_snippets\":[{\"name\":\"a\",\"enabled\":true,\"enabled\":true}]}"},
      {"theme null", "{\"theme\":null}"},
      {"theme a number", "{\"theme\":5}"},
      {"theme a boolean", "{\"theme\":true}"},
      {"daily_template a number", "{\"daily_template\":1}"},
      {"interval -1", "{\"sync_interval_minutes\":-1}"},
      {"interval -0", "{\"sync_interval_minutes\":-0}"},
      {"interval 2.5", "{\"sync_interval_minutes\":2.5}"},
      {"interval 1.0", "{\"sync_interval_minutes\":1.0}"},
      {"interval 1e3", "{\"sync_interval_minutes\":1e3}"},
      {"interval as text", "{\"sync_interval_minutes\":\"5\"}"},
      {"interval null", "{\"sync_interval_minutes\":null}"},
      {"interval beyond 64 bits", "{\"sync_interval_minutes\":18446744073709551616}"},
      {"interval with a leading zero", "{\"sync_interval_minutes\":05}"},
      {"interval with a plus sign", "{\"sync_interval_minutes\":+5}"},
      {"snippet without enabled", "{\"css_snippets\":[{\"name\":\"a.css\"}]}"},
      {"snippet without name", "{\"css_snippets\":[{\"enabled\":true}]}"},
      {"snippet enabled as text", "{\"css_snippets\":[{\"name\":\"a\",\"enabled\":\"true\"}]}"},
      {"snippets not a list", "{\"css_snippets\":{}}"},
      {"servers not a list", "{\"mcp_configs\":{}}"},
      {"server not an object", "{\"mcp_configs\":[5]}"},
      {"args holding a number", "{\"mcp_configs\":[{\"args\":[\"a\",1]}]}"},
      {"env holding a number", "{\"mcp_configs\":[{\"env\":{\"A\":1}}]}"},
      {"env a list", "{\"mcp_configs\":[{\"env\":[]}]}"},
      {"enabled null", "{\"mcp_configs\":[{\"enabled\":null}]}"},
      {"tool name a number", "{\"mcp_configs\":[{\"tool_map\":{\"upload\":3}}]}"},
      {"tool map null", "{\"mcp_configs\":[{\"tool_map\":null}]}"},
      {"lone high surrogate", "{\"theme\":\"\\ud800\"}"},
      {"lone low surrogate", "{\"theme\":\"\\udc00\"}"},
      {"high surrogate before a letter", "{\"theme\":\"\\ud800\\u0041\"}"},
      {"lone surrogate in an unknown key", "{\"x\":\"\\ud83d\"}"},
      {"invalid UTF-8 in a string", "{\"theme\":\"\xFF\"}"},
      {"encoded surrogate in UTF-8", "{\"theme\":\"\xED\xA0\x80\"}"},
      {"raw control character in a string", "{\"theme\":\"a\x01\"}"},
      {"bad escape", "{\"theme\":\"\\x41\"}"},
      {"unknown key with broken value", "{\"extra\":[1,}"},
      {"ai key null", "{\"ai_api_key\":null}"},
      {"pathologically deep nesting",
       "{\"extra\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"theme\":\"x\"}"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    store(bytes);
    // All or nothing: a readable theme beside the broken part must not come through.
    EXPECT_EQ(load(), AppSettings::defaults());
    // Reading neither repairs nor renames a bad file. It is set aside only when a write replaces
    // it.
    EXPECT_EQ(read_file(file()), bytes) << "reading must leave the file untouched";
  }
}

TEST_F(SettingsFile, ValidFilesReadKeyByKey) {
  McpServerConfig bare;  // what {} reads as
  // The expected record is given as a change to the defaults, so each case states only what its
  // bytes should alter, and an empty function means the file reads as the defaults.
  struct Case {
    const char* what;
    std::string bytes;
    std::function<void(AppSettings&)> expect;  // applied to the defaults
  };
  // Several cases mark the edge of what InvalidFilesGiveTheDefaultsWhole refuses. A repeated key
  // is tolerated inside a skipped value and in env, but not among the keys of a record. 120 nested
  // brackets are read, 100000 are not. A null is accepted for daily_template, which is optional,
  // but not for theme.
  const std::vector<Case> cases = {
      {"no keys", "{}", [](AppSettings&) {}},
      {"one key", "{\"theme\":\"light\"}", [](AppSettings& s) { s.theme = "light"; }},
      {"key of another case", "{\"Theme\":\"light\"}", [](AppSettings&) {}},
      {"unknown key holding objects", "{\"extra\":[{\"a\":{\"b\":[null,1.5,-2]}}],\"theme\":\"x\"}",
       [](AppSettings& s) { s.theme = "x"; }},
      {"repeated keys inside a skipped value", "{\"extra\":{\"a\":1,\"a\":2}}",
       [](AppSettings&) {}},
      {"daily_template null", "{\"daily_template\":null}", [](AppSettings&) {}},
      {"daily_template set", "{\"daily_template\":\"t.md\"}",
       [](AppSettings& s) { s.daily_template = "t.md"; }},
      {"empty server", "{\"mcp_configs\":[{}]}",
       [bare](AppSettings& s) { s.mcp_configs = {bare}; }},
      {"env names a variable twice", "{\"mcp_configs\":[{\"env\":{\"A\":\"1\",\"A\":\"2\"}}]}",
       [](AppSettings& s) {
         McpServerConfig c;
         // env is a plain map from name to value, so a repeated name is no error and the later
         // value wins: "2" replaces "1".
         c.env = {{"A", "2"}};
         s.mcp_configs = {c};
       }},
      {"snippet with an extra key",
       "{\"css_snippets\":[{\"name\":\"a\",\"enabled\":true,\"x\":1}]}",
       [](AppSettings& s) {
         s.css_snippets = {{"a", true}};
       }},
      {"largest interval", "{\"sync_interval_minutes\":18446744073709551615}",
       [](AppSettings& s) { s.sync_interval_minutes = 18446744073709551615ull; }},
      {"interval zero", "{\"sync_interval_minutes\":0}", [](AppSettings&) {}},
      {"whitespace around", " \t\r\n{ \"theme\" : \"light\" }\r\n\t ",
       [](AppSettings& s) { s.theme = "light"; }},
      {"escaped surrogate pair and escapes", "{\"theme\":\"\\ud83d\\ude00\\u00e9\\/\\n\"}",
       [](AppSettings& s) { s.theme = "\xF0\x9F\x98\x80\xC3\xA9/\n"; }},
      {"NUL escape", "{\"daily_tag\":\"a\\u0000b\"}",
       [](AppSettings& s) { s.daily_tag = std::string("a\0b", 3); }},
      {"key in the clear", "{\"ai_api_key\":\"sk-plain\"}",
       [](AppSettings& s) { s.ai_api_key = "sk-plain"; }},
      {"empty key", "{\"ai_api_key\":\"\"}", [](AppSettings&) {}},
      {"nested unknown value",
       "{\"extra\":" + std::string(120, '[') + std::string(120, ']') + ",\"theme\":\"x\"}",
       [](AppSettings& s) { s.theme = "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store(c.bytes);
    // A fresh record for each case, so the changes of one cannot leak into the next.
    AppSettings expected;
    c.expect(expected);
    EXPECT_EQ(load(), expected);
  }
}

TEST_F(SettingsFile, NoFileGivesDefaultsAndReadingCreatesNone) {
  EXPECT_EQ(load(), AppSettings::defaults());
  // Loading creates the folder but not the file.
  EXPECT_TRUE(fs::is_directory(home_.config_dir()));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFile, DefaultsAreWrittenInTheExactLayout) {
  write_settings(AppSettings::defaults(), protection_);
  std::string written = read_file(file());
  EXPECT_EQ(written,
            read_file(fs::path(KORVEL_SOURCE_DIR) / "tests/fixtures/settings_default.json"));
  // 21 keys and the two braces make 23 lines. The last one has no newline after it, which leaves
  // 22. Adding a setting changes this number and the fixture.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 22);  // 23 lines
  EXPECT_EQ(written.back(), '}');
  // The temporary file was moved onto settings.json, so no trace of it may remain.
  EXPECT_FALSE(fs::exists(home_.config_dir() / "settings.tmp"));
}

TEST_F(SettingsFile, NestedRecordsAndEscapesInTheLayout) {
  AppSettings s;
  s.theme = std::string("q\"b\\\b\t\n\f\r\x01\x1f\x7f/é", 15);
  McpServerConfig server;
  server.name = "n";
  server.env = {{"A", "1"}};
  s.mcp_configs = {server};
  s.css_snippets = {{"x.css", true}};
  write_settings(s, protection_);
  std::string written = read_file(file());
  EXPECT_NE(written.find("  \"theme\": \"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/é\",\n"),
            std::string::npos)
      << written;
  // Each level is indented by two spaces. An empty list such as args stays on one line, while env
  // with a single entry is spread over three. The comma at the end is there because more keys
  // follow.
  const std::string servers =
      "  \"mcp_configs\": [\n"
      "    {\n"
      "      \"name\": \"n\",\n"
      "      \"command\": \"\",\n"
      "      \"args\": [],\n"
      "      \"env\": {\n"
      "        \"A\": \"1\"\n"
      "      },\n"
      "      \"enabled\": true,\n"
      "      \"tool_map\": {\n"
      "        \"list\": null,\n"
      "        \"download\": null,\n"
      "        \"upload\": null,\n"
      "        \"delete\": null,\n"
      "        \"mkdir\": null\n"
      "      }\n"
      "    }\n"
      "  ],\n";
  EXPECT_NE(written.find(servers), std::string::npos) << written;
  const std::string snippets =
      "  \"css_snippets\": [\n"
      "    {\n"
      "      \"name\": \"x.css\",\n"
      "      \"enabled\": true\n"
      "    }\n"
      "  ],\n";
  EXPECT_NE(written.find(snippets), std::string::npos) << written;
  // The exact text is only half of it: the same file must also give back the record, control
  // characters included.
  EXPECT_EQ(load(), s);
}

TEST_F(SettingsFile, WrittenRecordReadsBackWhole) {
  AppSettings s = sample_settings();
  write_settings(s, protection_);
  // Covers what the layout tests do not: the key is sealed on the way out and opened on the way
  // in, and comes back equal.
  EXPECT_EQ(load(), s);
}

TEST_F(SettingsFile, KeyInTheClearIsProtectedOnTheNextWrite) {
  store("{\"ai_api_key\":\"sk-plain\",\"theme\":\"light\"}");
  AppSettings read = load();
  // A value without the `dpapi:` prefix is taken as the key itself, so a key typed in by hand
  // works at once.
  EXPECT_EQ(read.ai_api_key, "sk-plain");
  // Nothing is converted on reading. It is this write that replaces the plain key with the sealed
  // one.
  write_settings(read, protection_);
  std::string written = read_file(file());
  EXPECT_NE(written.find("\"ai_api_key\": \"" + stored_form("sk-plain") + "\""), std::string::npos)
      << written;
  EXPECT_EQ(written.find("sk-plain"), std::string::npos);
  // The sealed form must open to the same key, so the change goes unnoticed by whoever reads the
  // settings.
  EXPECT_EQ(load().ai_api_key, "sk-plain");
}

TEST_F(SettingsFile, EmptyKeyIsStoredEmpty) {
  write_settings(AppSettings::defaults(), protection_);
  // An empty key is not passed through the protector. Otherwise the file would hold `dpapi:` and
  // the Base64 of the bare prefix "SEALED".
  EXPECT_NE(read_file(file()).find("\"ai_api_key\": \"\""), std::string::npos);
}

TEST_F(SettingsFile, UnopenableKeyReadsEmptyAndTheRestStands) {
  // The cases fail at different steps. "!!!" does not decode, while {1, 2, 3, 4} and "ABC" decode
  // but lack the SEALED prefix. `dpapi:` alone leaves no bytes to open. The last blob opens
  // properly, but to the single byte 0xFF, which is not valid UTF-8.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"foreign blob", "dpapi:" + base64_encode(std::vector<std::uint8_t>{1, 2, 3, 4})},
      {"not Base64", "dpapi:!!!"},
      {"unpadded Base64", "dpapi:QUJD"},  // valid; the blob "ABC" is foreign
      {"prefix alone", "dpapi:"},
      {"invalid UTF-8 inside",
       "dpapi:" + base64_encode(std::vector<std::uint8_t>{'S', 'E', 'A', 'L', 'E', 'D', 0xFF})},
  };
  for (const auto& [what, stored] : cases) {
    SCOPED_TRACE(what);
    store("{\"theme\":\"light\",\"ai_api_key\":\"" + stored + "\"}");
    AppSettings read = load();
    // Unlike a malformed file, a key that does not open costs only the key. The theme is still
    // read, so the user has to enter just the key again.
    EXPECT_EQ(read.ai_api_key, "");
    EXPECT_EQ(read.theme, "light");
  }
}

TEST_F(SettingsFile, KeyThatCannotBeProtectedIsNeverWrittenInTheClear) {
  AppSettings s = sample_settings();
  FailingProtection failing;
  // This writer has no way to report the problem, so it stores the rest of the record and leaves
  // the key empty, where the reporting writer refuses the whole save.
  write_settings(s, failing);  // silent, as for every writer but save_settings
  std::string written = read_file(file());
  EXPECT_NE(written.find("\"ai_api_key\": \"\""), std::string::npos);
  EXPECT_EQ(written.find(s.ai_api_key), std::string::npos);
  // The theme differs from the default "dark", so reading "light" proves that the record was
  // really written.
  EXPECT_EQ(load().theme, "light");
}

TEST_F(SettingsFile, ReportingWriterRefusesWhenTheKeyCannotBeProtected) {
  write_settings(sample_settings(), protection_);
  std::string before = read_file(file());
  AppSettings changed = sample_settings();
  // The change makes the new record differ from the stored one beyond its key, so even a partial
  // write would show in the comparison of the bytes below.
  changed.theme = "dark";
  FailingProtection failing;
  Status saved = save_settings_file(changed, failing);
  ASSERT_FALSE(saved);
  // The protector's own message follows the common prefix, so the user learns the cause.
  EXPECT_EQ(saved.error(), "写入失败：no key store");
  // Refusing keeps the previously sealed key. Writing with an empty key, as write_settings does,
  // would have wiped it.
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFile) {
  write_settings(sample_settings(), protection_);
  std::string before = read_file(file());
  // A folder in the way of 'settings.tmp' makes the write fail, even for a privileged user.
  fs::create_directories(home_.config_dir() / "settings.tmp" / "x");
  // The defaults differ from the stored sample, so the comparison after each attempt would notice
  // a write that got through.
  write_settings(AppSettings::defaults(), protection_);  // silent
  EXPECT_EQ(read_file(file()), before);
  // The same obstacle through the reporting writer: the file is spared in the same way, but the
  // caller gets an error.
  Status saved = save_settings_file(AppSettings::defaults(), protection_);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("写入失败：")) << saved.error();
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(SettingsFile, FailedMoveLeavesTheOldFileAndTheNewTextInTmp) {
  // A non-empty folder named "settings.json" cannot be replaced by the move.
  fs::create_directories(file() / "x");
  // Here the first step works and the second fails: the text is written to settings.tmp in full,
  // and then the move onto settings.json is refused.
  Status saved = save_settings_file(AppSettings::defaults(), protection_);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("写入失败：")) << saved.error();
  EXPECT_TRUE(fs::is_directory(file() / "x"));
  // The complete new text stays in settings.tmp, so what the user tried to save can still be found
  // there.
  EXPECT_EQ(read_file(home_.config_dir() / "settings.tmp"),
            read_file(fs::path(KORVEL_SOURCE_DIR) / "tests/fixtures/settings_default.json"));
  // A folder in place of the file reads like an unusable file, as the defaults. The text left in
  // settings.tmp is not picked up.
  EXPECT_EQ(load(), AppSettings::defaults());
}

TEST_F(SettingsFile, UnusableFileIsKeptBesideBeforeItIsReplaced) {
  const std::string first = "{\"mcp_configs\":[{\"name\":\"remote\"}], oops}";
  store(first);
  EXPECT_EQ(load(), AppSettings::defaults());  // reading stays as it was
  // The writer looks at the file it is about to replace. This one does not parse, so its bytes are
  // put aside before the new record takes its place.
  write_settings(sample_settings(), protection_);
  EXPECT_EQ(read_file(home_.config_dir() / "settings.invalid.json"), first);
  EXPECT_EQ(load(), sample_settings());

  // A valid file is replaced without a copy; the next bad edit gets a name of its own.
  write_settings(AppSettings::defaults(), protection_);
  // The file replaced just now was valid, so no second copy may appear. This check must stay ahead
  // of the next bad edit, which does create that name.
  EXPECT_FALSE(fs::exists(home_.config_dir() / "settings.invalid.2.json"));
  // Well formed at first sight, but a repeated key makes it as unusable as broken syntax, so it
  // has to be kept too.
  const std::string second = "{\"theme\":\"light\",\"theme\":\"dark\"}";
  store(second);
  write_settings(AppSettings::defaults(), protection_);
  // The first copy must not be overwritten by the second. The number in the new name is what keeps
  // the two apart.
  EXPECT_EQ(read_file(home_.config_dir() / "settings.invalid.json"), first);
  EXPECT_EQ(read_file(home_.config_dir() / "settings.invalid.2.json"), second);
  EXPECT_EQ(read_file(file()),
            read_file(fs::path(KORVEL_SOURCE_DIR) / "tests/fixtures/settings_default.json"));
}

TEST_F(SettingsFile, MissingFileLeavesNothingBeside) {
  write_settings(AppSettings::defaults(), protection_);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home_.config_dir()))
    names.push_back(entry.path().filename().string());
  // The full listing rules out both a leftover settings.tmp and an empty settings.invalid.json
  // made for a file that never existed.
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFile, FolderRecreatedWhenDeleted) {
  write_settings(sample_settings(), protection_);
  // Removes the folder between two uses in the same process, so whether it exists must be checked
  // again each time and not remembered from the first write.
  fs::remove_all(home_.config_dir());
  EXPECT_EQ(load(), AppSettings::defaults());
  write_settings(sample_settings(), protection_);
  EXPECT_EQ(load(), sample_settings());
}

// The real per-user protector, under the scoped data folder.
TEST_F(SettingsFile, UserProtectionRoundTripKeepsTheKeyOutOfEveryFile) {
  AppSettings s = sample_settings();
  // Without a protector argument the real one is used, here and in load_settings() below. Its blob
  // cannot be predicted, so only the `dpapi:` prefix is checked and the round trip has to prove
  // the rest.
  write_settings(s);
  std::string written = read_file(file());
  EXPECT_NE(written.find("\"ai_api_key\": \"dpapi:"), std::string::npos);
  EXPECT_EQ(load_settings(), s);
  // Searches the whole scoped home and not just settings.json, so a plain key left in a temporary
  // file, a copy or the protector's own data folder would be found as well.
  for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
    // Folders come up in the walk too but have no content to read.
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(read_file(entry.path()).find(s.ai_api_key), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace korvel
