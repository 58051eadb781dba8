#pragma once
// The user's settings record and its nested records, their defaults, and the readers and writers
// between them and JSON values. Field order is the key order of every JSON form written.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace korvel {

// One CSS snippet file and whether the page applies it. Both keys are required when read.
struct SnippetState {
  std::string name;
  bool enabled = false;

  bool operator==(const SnippetState&) const = default;
};

// Remote tool names for the five synchronisation operations; null lets the sync choose.
struct McpToolMap {
  std::optional<std::string> list;
  std::optional<std::string> download;
  std::optional<std::string> upload;
  std::optional<std::string> delete_;  // JSON key "delete"
  std::optional<std::string> mkdir;

  bool operator==(const McpToolMap&) const = default;
};

// One MCP server the program can start.
struct McpServerConfig {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  // Unordered by contract: a name occurs once; the pairs are written in the map's order.
  std::map<std::string, std::string> env;
  bool enabled = true;
  McpToolMap tool_map;

  bool operator==(const McpServerConfig&) const = default;
};

inline constexpr const char* kDefaultAiBaseUrl = "https://api.openai.com/v1";

// Every user setting. A value-initialised record holds the defaults.
struct AppSettings {
  std::string theme = "dark";
  std::string attachments_dir = "assets";
  std::string templates_dir = "templates";
  std::string daily_dir = "daily";
  std::string daily_format = "YYYY-MM-DD";
  std::optional<std::string> daily_template;
  std::string daily_tag;
  std::optional<std::string> last_vault;
  std::vector<McpServerConfig> mcp_configs;
  std::optional<std::string> active_mcp;
  std::uint64_t sync_interval_minutes = 0;
  std::vector<SnippetState> css_snippets;
  std::string ai_provider = "openai";
  std::string ai_base_url = kDefaultAiBaseUrl;
  std::string ai_api_key;  // plain text here; protected only in the file
  std::string ai_model = "gpt-4o-mini";
  std::string language = "zh";
  std::string font_scale = "sm";
  std::string log_template;
  std::string log_templates_dir = "log-templates";
  std::string log_template_name;

  static AppSettings defaults() { return {}; }
  bool operator==(const AppSettings&) const = default;
};

// Readers: strict types, keys compared byte for byte, unknown keys skipped, absent keys take the
// defaults. A failure names the first problem found.
Result<AppSettings> settings_from_value(const Json& value);
Result<McpServerConfig> mcp_server_config_from_value(const Json& value);
Result<std::vector<McpServerConfig>> mcp_configs_from_value(const Json& value);
Result<std::vector<SnippetState>> snippet_states_from_value(const Json& value);
Result<McpToolMap> mcp_tool_map_from_value(const Json& value);

// Writers: every key present, in declaration order, optional texts as null.
Json settings_to_value(const AppSettings& settings);
Json mcp_server_config_to_value(const McpServerConfig& config);
Json snippet_state_to_value(const SnippetState& snippet);
Json mcp_tool_map_to_value(const McpToolMap& tools);

}  // namespace korvel
