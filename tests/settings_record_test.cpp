// The record readers and writers on values already parsed (save_settings, mcp_test).
#include "settings/record.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(SettingsRecord, DefaultsAsTheRecordTablesGiveThem) {
  AppSettings s = AppSettings::defaults();
  EXPECT_EQ(s.ai_base_url.size(), 25u);
  EXPECT_TRUE(s.ai_base_url.starts_with("https://"));
  EXPECT_TRUE(s.ai_base_url.ends_with("/v1"));
  Json value = settings_to_value(s);
  // The count has to come before the lookups below. Indexing a non-const object adds a missing key
  // as null, so is_null() alone would also pass for a key that was left out.
  EXPECT_EQ(value.size(), 21u);
  EXPECT_TRUE(value["daily_template"].is_null());
  EXPECT_TRUE(value["last_vault"].is_null());
  EXPECT_TRUE(value["active_mcp"].is_null());
  EXPECT_EQ(value["mcp_configs"], Json::array());
  EXPECT_EQ(value["css_snippets"], Json::array());
  EXPECT_EQ(value["sync_interval_minutes"], 0);
}

// A server may leave out any of its fields. It counts as enabled unless it says otherwise, and its
// tool map starts with no names.
TEST(SettingsRecord, ServerGivenOnlyANameTakesTheDefaults) {
  auto config = mcp_server_config_from_value({{"name", "fs"}});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->name, "fs");
  EXPECT_EQ(config->command, "");
  EXPECT_TRUE(config->args.empty());
  EXPECT_TRUE(config->env.empty());
  EXPECT_TRUE(config->enabled);
  EXPECT_EQ(config->tool_map, McpToolMap{});
  // The writer puts out every field, so five null entries appear in tool_map although the input
  // had no such key.
  EXPECT_EQ(
      mcp_server_config_to_value(*config).dump(),
      R"({"name":"fs","command":"","args":[],"env":{},"enabled":true,)"
      R"("tool_map":{"list":null,"download":null,"upload":null,"delete":null,"mkdir":null}})");
}

TEST(SettingsRecord, ServerReadsEveryField) {
  // The unknown key `other` is skipped together with its nested content.
  auto config = mcp_server_config_from_value(Json::parse(
      R"({"name":"n","command":"c","args":["a","b"],"env":{"X":"1","Y":""},"enabled":false,
          "tool_map":{"list":"l","download":"d","upload":"u","delete":"x","mkdir":"m"},
          "other":{"ignored":[1,2]}})"));
  ASSERT_TRUE(config) << config.error();
  // The values are given by position. In the tool map they stand for list, download, upload,
  // delete and mkdir, so "x" is the delete tool. Reordering the struct's fields would silently
  // change what this expects.
  McpServerConfig expected{
      "n", "c", {"a", "b"}, {{"X", "1"}, {"Y", ""}}, false, McpToolMap{"l", "d", "u", "x", "m"}};
  EXPECT_EQ(*config, expected);
  // Writing and reading again must lose nothing, including the empty value of Y.
  EXPECT_EQ(*mcp_server_config_from_value(mcp_server_config_to_value(expected)), expected);
}

TEST(SettingsRecord, ReadersRefuseWhatDoesNotFit) {
  struct Case {
    const char* what;
    Json value;
  };
  // A wrong type refuses the whole server and does not fall back to that field's default. The last
  // case is built in code because the parser would already reject such bytes in JSON text.
  const std::vector<Case> servers = {
      {"null", nullptr},
      {"a list", Json::array()},
      {"name null", {{"name", nullptr}}},
      {"command a number", {{"command", 1}}},
      {"args a string", {{"args", "a b"}}},
      {"env value a boolean", {{"env", {{"A", true}}}}},
      {"enabled as text", {{"enabled", "true"}}},
      {"tool_map a list", {{"tool_map", Json::array()}}},
      {"tool name a number", {{"tool_map", {{"mkdir", 1}}}}},
      {"invalid UTF-8 in a name", {{"name", "\xff"}}},
  };
  for (const auto& c : servers) {
    SCOPED_TRACE(c.what);
    auto config = mcp_server_config_from_value(c.value);
    ASSERT_FALSE(config);
    EXPECT_FALSE(config.error().empty());
  }
  // A snippet needs both its fields, unlike a server, for which {} is enough.
  EXPECT_FALSE(snippet_states_from_value(Json::parse(R"([{"enabled":true}])")));
  EXPECT_FALSE(snippet_states_from_value(Json::object()));
  // The first element is a valid server, so the refusal comes from the 3: one bad element spoils
  // the list.
  EXPECT_FALSE(mcp_configs_from_value(Json::parse(R"([{}, 3])")));
  EXPECT_FALSE(mcp_tool_map_from_value(nullptr));
}

TEST(SettingsRecord, ListAndMapReaders) {
  auto snippets = snippet_states_from_value(
      Json::parse(R"([{"name":"a.css","enabled":true},{"enabled":false,"name":"b.css"}])"));
  ASSERT_TRUE(snippets) << snippets.error();
  // The list keeps its order, while the order of the keys within an element does not matter.
  EXPECT_EQ(*snippets, (std::vector<SnippetState>{{"a.css", true}, {"b.css", false}}));
  // The empty first element must keep its place as a default server, which leaves "x" at index 1.
  auto servers = mcp_configs_from_value(Json::parse(R"([{},{"name":"x"}])"));
  ASSERT_TRUE(servers) << servers.error();
  ASSERT_EQ(servers->size(), 2u);
  EXPECT_EQ((*servers)[1].name, "x");
  auto tools = mcp_tool_map_from_value(Json::parse(R"({"upload":"put","list":null})"));
  ASSERT_TRUE(tools) << tools.error();
  // A null tool and an absent one both read as no value.
  EXPECT_EQ(*tools, (McpToolMap{std::nullopt, std::nullopt, "put", std::nullopt, std::nullopt}));
}

TEST(SettingsRecord, IntervalFromAnyNonNegativeIntegralNumber) {
  // Values built in code carry small numbers as signed integers; the page's come unsigned.
  auto from_signed = settings_from_value({{"sync_interval_minutes", 5}});
  ASSERT_TRUE(from_signed);
  EXPECT_EQ(from_signed->sync_interval_minutes, 5u);
  // 18446744073709551615 is 2^64 - 1. Going through a signed integer or a double on the way would
  // change it.
  auto from_unsigned =
      settings_from_value(Json::parse(R"({"sync_interval_minutes":18446744073709551615})"));
  ASSERT_TRUE(from_unsigned);
  EXPECT_EQ(from_unsigned->sync_interval_minutes, UINT64_MAX);
  EXPECT_FALSE(settings_from_value({{"sync_interval_minutes", -1}}));
  // Refused although the value is whole: it is the written form of a floating-point number that
  // counts.
  EXPECT_FALSE(settings_from_value({{"sync_interval_minutes", 1.0}}));
}

}  // namespace
}  // namespace korvel
