// get_settings, save_settings and get_config_dirs through the real command table.
#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedHome;
using test::TestApp;
using test::write_file;

// Refusals of the `settings` argument, whether it is missing or does not fit, carry this prefix.
// The tests append the reader's own message to it, so a change of wording here shows up in several
// of them.
const std::string kArgError = "invalid args `settings` for command `save_settings`: ";

// Each of the 21 keys holds a value other than its default. A field that gets lost while saving or
// loading therefore comes back as the default and breaks the comparison with this record. A new
// setting should be added here with a non-default value too.
Json full_record() {
  return Json::parse(R"({
    "theme": "light", "attachments_dir": "att", "templates_dir": "tpl", "daily_dir": "d",
    "daily_format": "YYYY", "daily_template": "t.md", "daily_tag": "daily",
    "last_vault": "/v", "mcp_configs": [{"name": "s", "command": "npx", "args": ["-y"],
      "env": {"K": "V"}, "enabled": false,
      "tool_map": {"list": "ls", "download": null, "upload": "put", "delete": null,
                   "mkdir": "md"}}],
    "active_mcp": "s", "sync_interval_minutes": 30,
    "css_snippets": [{"name": "a.css", "enabled": true}],
    "ai_provider": "anthropic", "ai_base_url": "http://127.0.0.1:1/v1", "ai_api_key": "sk-x",
    "ai_model": "m", "language": "en", "font_scale": "xl", "log_template": "L",
    "log_templates_dir": "lt", "log_template_name": "n"})");
}

class SettingsCommands : public ::testing::Test {
 protected:
  // Follows home_.config_dir(), so tests that plant or inspect the file look in the scoped folder.
  fs::path file() const { return home_.config_dir() / "settings.json"; }
  // Reads the settings through the command, not from the file. A failed call is recorded and
  // yields null, so the caller's own comparison fails as well and the empty reply is not
  // dereferenced.
  Json get() {
    auto reply = app_.call("get_settings");
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *reply : Json();
  }

  // Declared before app_ so that the scoped home is in place when the app is constructed and
  // outlives it on destruction. Swapping the two would build the app against the surrounding
  // environment.
  ScopedHome home_;
  TestApp app_;
};

TEST_F(SettingsCommands, GetWithoutFileGivesDefaultsAndWritesNothing) {
  Json reply = get();
  EXPECT_EQ(reply, settings_to_value(AppSettings::defaults()));
  // The comparison above takes both sides from the same writer. The literal text also pins the
  // default values themselves, the key order, and that unset optional fields appear as null
  // instead of being left out.
  EXPECT_EQ(reply.dump(),
            R"({"theme":"dark","attachments_dir":"assets","templates_dir":"templates",)"
            R"("daily_dir":"daily","daily_format":"YYYY-MM-DD","daily_template":null,)"
            R"("daily_tag":"","last_vault":null,"mcp_configs":[],"active_mcp":null,)"
            R"("sync_interval_minutes":0,"css_snippets":[],"ai_provider":"openai",)"
            R"("ai_base_url":"https://api.openai.com/v1","ai_api_key":"",)"
            R"("ai_model":"gpt-4o-mini","language":"zh","font_scale":"sm","log_template":"",)"
            R"("log_templates_dir":"log-templates","log_template_name":""})");
  // Reading may create the folder but must not leave a file behind.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(fs::is_directory(home_.config_dir()));
}

TEST_F(SettingsCommands, SaveThenGetGivesTheRecordWithThePlainKey) {
  auto saved = app_.call("save_settings", {{"settings", full_record()}});
  ASSERT_TRUE(saved) << saved.error();
  // Success carries no data: the reply is JSON null.
  EXPECT_EQ(*saved, Json(nullptr));
  EXPECT_EQ(get(), full_record());
  // The page gets the key back in plain form while the file holds only the protected form, marked
  // by `dpapi:`. The first search proves the plain key is absent, the second that something was
  // stored in its place.
  std::string stored = read_file(file());
  EXPECT_EQ(stored.find("sk-x"), std::string::npos);
  EXPECT_NE(stored.find("\"ai_api_key\": \"dpapi:"), std::string::npos);
}

// The shell's own dialogs follow the language the page reads from the same file.
TEST_F(SettingsCommands, StoredLanguageIsThePagesLanguage) {
  EXPECT_EQ(stored_language(), "zh");
  ASSERT_TRUE(app_.call("save_settings", {{"settings", full_record()}}));
  EXPECT_EQ(stored_language(), "en");
  // The record names only the language. The other keys fall back to their defaults, as
  // SaveReplacesTheWholeRecord checks.
  ASSERT_TRUE(app_.call("save_settings", {{"settings", {{"language", "zh"}}}}));
  EXPECT_EQ(stored_language(), "zh");
  // A file the page cannot use gives it the defaults.
  write_file(file(), R"({"language": "en", "language": "en"})");
  // Both entries say "en", so "zh" can only come from the whole file being refused for its
  // repeated key.
  EXPECT_EQ(stored_language(), "zh");
}

TEST_F(SettingsCommands, SaveReplacesTheWholeRecord) {
  ASSERT_TRUE(app_.call("save_settings", {{"settings", full_record()}}));
  // The second save names only the theme. Nothing of the first record may survive, so the expected
  // value starts from the defaults and not from full_record().
  ASSERT_TRUE(app_.call("save_settings", {{"settings", {{"theme", "light"}}}}));
  AppSettings expected;
  expected.theme = "light";
  EXPECT_EQ(get(), settings_to_value(expected));

  // An empty object is a valid record that means all defaults. The file is compared byte for byte
  // with the fixture, so the layout counts as well as the values.
  ASSERT_TRUE(app_.call("save_settings", {{"settings", Json::object()}}));
  EXPECT_EQ(read_file(file()),
            read_file(fs::path(KORVEL_SOURCE_DIR) / "tests/fixtures/settings_default.json"));
}

TEST_F(SettingsCommands, BadRecordsAreRejectedAndNothingIsWritten) {
  // A known good file must exist first, otherwise "nothing is written" could not be told from "the
  // old file was lost".
  ASSERT_TRUE(app_.call("save_settings", {{"settings", full_record()}}));
  std::string before = read_file(file());
  // Changes a single key of an otherwise valid record, so a refusal can only be due to that key.
  auto with = [](const char* key, Json value) {
    Json record = full_record();
    record[key] = std::move(value);
    return record;
  };
  // The first three are not records at all. The others are wrong in one field, some of them deep
  // inside a list, and one bad element must refuse the whole record.
  const std::vector<std::pair<const char*, Json>> cases = {
      {"null", Json(nullptr)},
      {"a string", Json("x")},
      {"an array", Json::array()},
      {"interval -1", with("sync_interval_minutes", -1)},
      {"interval 2.5", with("sync_interval_minutes", 2.5)},
      {"interval as text", with("sync_interval_minutes", "5")},
      {"theme null", with("theme", nullptr)},
      {"snippet without enabled", with("css_snippets", Json::parse(R"([{"name":"a.css"}])"))},
      {"server args holding a number", with("mcp_configs", Json::parse(R"([{"args":[1]}])"))},
      {"server env holding null", with("mcp_configs", Json::parse(R"([{"env":{"A":null}}])"))},
  };
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    auto reply = app_.call("save_settings", {{"settings", value}});
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(kArgError)) << reply.error();
    // The message must say something after the prefix. The exact texts are checked in
    // ReaderMessagesNameTheProblem.
    EXPECT_GT(reply.error().size(), kArgError.size());
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(get(), full_record());
  }
}

TEST_F(SettingsCommands, ReaderMessagesNameTheProblem) {
  // An accepted value gives an empty string, which equals none of the expected messages, so a
  // missing refusal fails the test too.
  auto error_of = [&](Json value) {
    auto reply = app_.call("save_settings", {{"settings", std::move(value)}});
    return reply ? std::string() : reply.error();
  };
  EXPECT_EQ(error_of(nullptr), kArgError + "invalid type: null, expected struct AppSettings");
  // -1 is an integer outside the range, hence "invalid value", while 2.5 below is a different kind
  // of number, hence "invalid type".
  EXPECT_EQ(error_of({{"sync_interval_minutes", -1}}),
            kArgError + "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(error_of({{"sync_interval_minutes", 2.5}}),
            kArgError + "invalid type: floating point `2.5`, expected u64");
  EXPECT_EQ(error_of({{"css_snippets", Json::parse(R"([{"name":"a.css"}])")}}),
            kArgError + "missing field `enabled`");
  EXPECT_EQ(error_of({{"theme", 5}}), kArgError + "invalid type: integer `5`, expected a string");
}

TEST_F(SettingsCommands, MissingArgumentIsTheTableError) {
  auto reply = app_.call("save_settings", Json::object());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kArgError + "command save_settings missing required key settings");
  // A missing argument is not taken as an empty record, which would have written the defaults.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsCommands, ExtraKeysAreAcceptedAndNotStored) {
  Json record = full_record();
  // One extra key sits inside a snippet and the other at the top, since nested records skip
  // unknown keys as well.
  record["css_snippets"] = Json::parse(R"([{"name":"a.css","enabled":true,"x":1}])");
  record["unknown"] = Json::parse(R"([{"deep":true}])");
  ASSERT_TRUE(app_.call("save_settings", {{"settings", record}}));
  EXPECT_EQ(get(), full_record());
  std::string stored = read_file(file());
  // The extra keys are dropped on reading and so never reach the file. The search for x includes
  // the quotes because the letter also occurs in stored values such as "xl".
  EXPECT_EQ(stored.find("unknown"), std::string::npos);
  EXPECT_EQ(stored.find("\"x\""), std::string::npos);
}

TEST_F(SettingsCommands, SaveReportsAFailedWrite) {
  ASSERT_TRUE(app_.call("save_settings", {{"settings", full_record()}}));
  std::string before = read_file(file());
  // New text goes to settings.tmp before it replaces settings.json. A non-empty folder of that
  // name stops the save at the first step, while the old file is still whole.
  fs::create_directories(home_.config_dir() / "settings.tmp" / "x");
  auto reply = app_.call("save_settings", {{"settings", {{"theme", "light"}}}});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("写入失败：")) << reply.error();
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(get(), full_record());
}

TEST_F(SettingsCommands, SaveReportsAKeyThatCannotBeProtected) {
  ASSERT_TRUE(app_.call("save_settings", {{"settings", full_record()}}));
  std::string before = read_file(file());
  // A folder in place of the key file: the existing key cannot be read, so nothing can be
  // protected (or opened) any more.
  fs::path key_file = home_.path() / "data/com.korvel.app/data-protection.key";
  // The file has to go first, because a folder cannot be created over it. The first save above is
  // what made sure a key was in use.
  fs::remove(key_file);
  fs::create_directories(key_file / "x");
  auto reply = app_.call("save_settings", {{"settings", full_record()}});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("写入失败：")) << reply.error();
  // Only the bytes are compared. get() could not return the full record here, since the stored key
  // can no longer be opened.
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(SettingsCommands, UnusableFileIsKeptWhenSaveReplacesIt) {
  // The trailing comma makes the file unreadable as a whole, although a person could still rescue
  // the protected key from it.
  write_file(file(), "{\"ai_api_key\":\"dpapi:abc\",}");
  EXPECT_EQ(get(), settings_to_value(AppSettings::defaults()));
  ASSERT_TRUE(app_.call("save_settings", {{"settings", {{"theme", "light"}}}}));
  // The save succeeds, and the old bytes are kept unchanged under another name so that a hand edit
  // with a slip is not lost.
  EXPECT_EQ(read_file(home_.config_dir() / "settings.invalid.json"),
            "{\"ai_api_key\":\"dpapi:abc\",}");
}

TEST_F(SettingsCommands, PlainFileInPlaceOfTheFolder) {
  // Only the parent is created, which leaves the folder's own path free for the plain file.
  fs::create_directories(home_.config_dir().parent_path());
  write_file(home_.config_dir(), "not a folder");
  EXPECT_EQ(get(), settings_to_value(AppSettings::defaults()));
  auto saved = app_.call("save_settings", {{"settings", full_record()}});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("写入失败：")) << saved.error();
  // Although the folders cannot be created, the command still answers with the paths they would
  // have.
  auto dirs = app_.call("get_config_dirs");
  ASSERT_TRUE(dirs) << dirs.error();
  EXPECT_EQ((*dirs)["config_dir"], home_.config_dir().string());
  EXPECT_EQ((*dirs)["snippets_dir"], (home_.config_dir() / "snippets").string());
  // Neither the failed save nor the folder request may remove or replace the file in the way.
  EXPECT_EQ(read_file(home_.config_dir()), "not a folder");
}

TEST_F(SettingsCommands, ConfigDirsNameAndCreateBothFolders) {
  auto reply = app_.call("get_config_dirs");
  ASSERT_TRUE(reply) << reply.error();
  std::string config = home_.config_dir().string();
  // Comparing the dumps fixes the key order too, with config_dir before snippets_dir.
  EXPECT_EQ(reply->dump(),
            Json({{"config_dir", config}, {"snippets_dir", config + "/snippets"}}).dump());
  EXPECT_TRUE(fs::is_directory(home_.config_dir() / "snippets"));
  EXPECT_TRUE(fs::path((*reply)["config_dir"].get<std::string>()).is_absolute());
}

TEST_F(SettingsCommands, ConfigDirsTurnForeignBytesIntoReplacementCharacters) {
  // The byte 0xFF never occurs in valid UTF-8, yet it is allowed in a file name on Linux. JSON
  // text cannot carry it, so the reply needs a substitute.
  std::string odd = (home_.path() / "conf\xff").string();
  setenv("XDG_CONFIG_HOME", odd.c_str(), 1);  // ScopedHome restores it
  auto reply = app_.call("get_config_dirs");
  ASSERT_TRUE(reply) << reply.error();
  // EF BF BD is the UTF-8 form of U+FFFD, so the one foreign byte becomes three bytes in the
  // reply.
  std::string expected = (home_.path() / "conf\xEF\xBF\xBD/com.korvel.app").string();
  EXPECT_EQ((*reply)["config_dir"], expected);
  EXPECT_EQ((*reply)["snippets_dir"], expected + "/snippets");
  // The folder on disk keeps the original byte. Only the text in the reply is changed.
  EXPECT_TRUE(fs::is_directory(fs::path(odd) / "com.korvel.app/snippets"));
}

}  // namespace
}  // namespace korvel
