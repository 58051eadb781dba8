/*
 * Converts AppSettings and its nested records to and from JSON. For reading, each record has a
 * table that pairs a JSON key with a reader function; read_record walks the members of the object
 * and looks each one up there. Those functions call the scalar and list readers, or go back into
 * read_record for a nested record, and the first error ends the whole conversion. Writing does not
 * use the tables, so a new field needs both a table entry and a line in the matching function that
 * builds the JSON.
 */
#include "settings/record.hpp"

#include <fmt/format.h>

#include <array>
#include <span>
#include <string_view>

#include "app/command_table.hpp"
#include "util/text.hpp"

namespace korvel {

namespace {

// ---- scalar and list readers -------------------------------------------------------------

Status read_text(const Json& v, std::string& out) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  const auto& text = v.get_ref<const std::string&>();
  // A Json string built in code can hold any bytes, so the encoding is checked here and not left
  // to the file parser.
  if (!is_valid_utf8(text)) return fail("invalid unicode in string");
  out = text;
  return {};
}

// An explicit null clears the value, while an absent key never reaches this reader and keeps its
// default. The type is tested here, ahead of read_text, so that the message names null as allowed.
Status read_opt_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return fail(invalid_type(v, "a string or null"));
  std::string text;
  KV_CHECK(read_text(v, text));
  out = std::move(text);
  return {};
}

Status read_bool(const Json& v, bool& out) {
  // Nothing is converted: 1 and "true" are both refused.
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

// Only a non-negative integral number within 64 bits. Values built in code may carry a
// non-negative number as a signed integer; the file reader refuses a minus sign on its own.
Status read_u64(const Json& v, std::uint64_t& out) {
  // Taken first because is_number_integer is true for unsigned values too, and 2^63 or more read
  // as int64_t would come out negative.
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return {};
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0) return fail(fmt::format("invalid value: {}, expected u64", describe_json(v)));
    out = static_cast<std::uint64_t>(n);
    return {};
  }
  // Floating-point numbers end here, so 5.0 is refused although its value is whole.
  return fail(invalid_type(v, "u64"));
}

Status read_text_list(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  // Collected in a local list, so a bad third item does not leave `out` holding just the first
  // two.
  std::vector<std::string> items;
  items.reserve(v.size());
  for (const auto& item : v) {
    std::string text;
    KV_CHECK(read_text(item, text));
    items.push_back(std::move(text));
  }
  out = std::move(items);
  return {};
}

// A map, not a record: a name given twice keeps the later value (the parser already did that).
Status read_env(const Json& v, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return fail(invalid_type(v, "a map"));
  std::map<std::string, std::string> env;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // read_text checks only the value, so the name needs a check of its own.
    if (!is_valid_utf8(it.key())) return fail("invalid unicode in string");
    std::string value;
    KV_CHECK(read_text(it.value(), value));
    env[it.key()] = std::move(value);
  }
  out = std::move(env);
  return {};
}

// ---- records ------------------------------------------------------------------------------

template <class T>
struct Field {
  // The name in the JSON, which may differ from the member's: "delete" goes to delete_, since
  // delete is a C++ keyword.
  std::string_view key;
  // A plain function pointer. The lambdas in the tables capture nothing, so they convert to it and
  // the tables can be constexpr.
  Status (*read)(const Json&, T&);
};

// Reads an object member by member; absent fields keep the value `out` started with.
template <class T, std::size_t N>
Status read_record(const Json& v, std::string_view type_name, const std::array<Field<T>, N>& fields,
                   std::span<const std::string_view> required, T& out) {
  if (!v.is_object()) return fail(invalid_type(v, fmt::format("struct {}", type_name)));
  // seen[i] belongs to fields[i] and serves only the check for required keys. A key given as null
  // counts as seen; its reader decides whether null is allowed.
  std::array<bool, N> seen{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    for (std::size_t i = 0; i < N; ++i) {
      // A key that matches no entry falls out of this loop without an error, so an object with
      // unknown members still loads. Such members are not kept in `out`.
      if (fields[i].key != it.key()) continue;
      seen[i] = true;
      // An error returns from here with `out` partly filled, which is why the callers pass a fresh
      // local object.
      KV_CHECK(fields[i].read(it.value(), out));
      break;
    }
  }
  // Names are reported in the order of `required`, not of the JSON. A required name that has no
  // entry in `fields` raises no error, so the two lists must agree.
  for (std::string_view key : required) {
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].key == key && !seen[i]) return fail(fmt::format("missing field `{}`", key));
  }
  return {};
}

// The array size must match the entries: a larger number would still compile and leave an entry
// with an empty key and a null reader.
constexpr std::array<Field<McpToolMap>, 5> kToolMapFields = {{
    {"list", [](const Json& v, McpToolMap& t) { return read_opt_text(v, t.list); }},
    {"download", [](const Json& v, McpToolMap& t) { return read_opt_text(v, t.download); }},
    {"upload", [](const Json& v, McpToolMap& t) { return read_opt_text(v, t.upload); }},
    {"delete", [](const Json& v, McpToolMap& t) { return read_opt_text(v, t.delete_); }},
    {"mkdir", [](const Json& v, McpToolMap& t) { return read_opt_text(v, t.mkdir); }},
}};

// Starts from a new McpToolMap, so nothing that `out` held before shows through: a tool absent
// from the JSON goes back to its default.
Status read_tool_map(const Json& v, McpToolMap& out) {
  McpToolMap tools;
  KV_CHECK(read_record(v, "McpToolMap", kToolMapFields, {}, tools));
  out = std::move(tools);
  return {};
}

constexpr std::array<Field<McpServerConfig>, 6> kServerFields = {{
    {"name", [](const Json& v, McpServerConfig& c) { return read_text(v, c.name); }},
    {"command", [](const Json& v, McpServerConfig& c) { return read_text(v, c.command); }},
    {"args", [](const Json& v, McpServerConfig& c) { return read_text_list(v, c.args); }},
    {"env", [](const Json& v, McpServerConfig& c) { return read_env(v, c.env); }},
    {"enabled", [](const Json& v, McpServerConfig& c) { return read_bool(v, c.enabled); }},
    {"tool_map", [](const Json& v, McpServerConfig& c) { return read_tool_map(v, c.tool_map); }},
}};

// No field is required, so an empty object is accepted and gives a default McpServerConfig.
Status read_server(const Json& v, McpServerConfig& out) {
  McpServerConfig config;
  KV_CHECK(read_record(v, "McpServerConfig", kServerFields, {}, config));
  out = std::move(config);
  return {};
}

Status read_servers(const Json& v, std::vector<McpServerConfig>& out) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<McpServerConfig> servers;
  servers.reserve(v.size());
  for (const auto& item : v) {
    // A new object for each item, so a field left out by one server cannot take the value of the
    // server before it.
    McpServerConfig config;
    KV_CHECK(read_server(item, config));
    servers.push_back(std::move(config));
  }
  out = std::move(servers);
  return {};
}

constexpr std::array<Field<SnippetState>, 2> kSnippetFields = {{
    {"name", [](const Json& v, SnippetState& s) { return read_text(v, s.name); }},
    {"enabled", [](const Json& v, SnippetState& s) { return read_bool(v, s.enabled); }},
}};
// A snippet must give both: {"name": "a"} fails with "missing field `enabled`", and {} is reported
// for `name`, which comes first here.
constexpr std::array<std::string_view, 2> kSnippetRequired = {"name", "enabled"};

// An empty array is valid and empties the list; an item that is not a full snippet fails the whole
// list and leaves `out` alone.
Status read_snippets(const Json& v, std::vector<SnippetState>& out) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<SnippetState> snippets;
  snippets.reserve(v.size());
  for (const auto& item : v) {
    SnippetState snippet;
    KV_CHECK(read_record(item, "SnippetState", kSnippetFields, kSnippetRequired, snippet));
    snippets.push_back(std::move(snippet));
  }
  out = std::move(snippets);
  return {};
}

using S = AppSettings;
// These keys are the file format: after a rename, values stored under the old key are ignored. The
// order of the entries does not matter for reading, because read_record follows the order of the
// JSON.
constexpr std::array<Field<S>, 21> kSettingsFields = {{
    {"theme", [](const Json& v, S& s) { return read_text(v, s.theme); }},
    {"attachments_dir", [](const Json& v, S& s) { return read_text(v, s.attachments_dir); }},
    {"templates_dir", [](const Json& v, S& s) { return read_text(v, s.templates_dir); }},
    {"daily_dir", [](const Json& v, S& s) { return read_text(v, s.daily_dir); }},
    {"daily_format", [](const Json& v, S& s) { return read_text(v, s.daily_format); }},
    {"daily_template", [](const Json& v, S& s) { return read_opt_text(v, s.daily_template); }},
    {"daily_tag", [](const Json& v, S& s) { return read_text(v, s.daily_tag); }},
    {"last_vault", [](const Json& v, S& s) { return read_opt_text(v, s.last_vault); }},
    {"mcp_configs", [](const Json& v, S& s) { return read_servers(v, s.mcp_configs); }},
    {"active_mcp", [](const Json& v, S& s) { return read_opt_text(v, s.active_mcp); }},
    {"sync_interval_minutes",
     [](const Json& v, S& s) { return read_u64(v, s.sync_interval_minutes); }},
    {"css_snippets", [](const Json& v, S& s) { return read_snippets(v, s.css_snippets); }},
    {"ai_provider", [](const Json& v, S& s) { return read_text(v, s.ai_provider); }},
    {"ai_base_url", [](const Json& v, S& s) { return read_text(v, s.ai_base_url); }},
    {"ai_api_key", [](const Json& v, S& s) { return read_text(v, s.ai_api_key); }},
    {"ai_model", [](const Json& v, S& s) { return read_text(v, s.ai_model); }},
    {"language", [](const Json& v, S& s) { return read_text(v, s.language); }},
    {"font_scale", [](const Json& v, S& s) { return read_text(v, s.font_scale); }},
    {"log_template", [](const Json& v, S& s) { return read_text(v, s.log_template); }},
    {"log_templates_dir", [](const Json& v, S& s) { return read_text(v, s.log_templates_dir); }},
    {"log_template_name", [](const Json& v, S& s) { return read_text(v, s.log_template_name); }},
}};

// An unset text is written as null, not left out, and read_opt_text turns null back into an unset
// value, so it survives a save and a load.
Json optional_value(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

// ai_api_key comes out just as it is stored, perhaps still protected; load_settings opens it
// afterwards.
Result<AppSettings> settings_from_value(const Json& value) {
  AppSettings settings;
  KV_CHECK(read_record(value, "AppSettings", kSettingsFields, {}, settings));
  return settings;
}

Result<McpServerConfig> mcp_server_config_from_value(const Json& value) {
  McpServerConfig config;
  KV_CHECK(read_server(value, config));
  return config;
}

// Expects the bare array, as it stands under "mcp_configs", not a whole settings object.
Result<std::vector<McpServerConfig>> mcp_configs_from_value(const Json& value) {
  std::vector<McpServerConfig> servers;
  KV_CHECK(read_servers(value, servers));
  return servers;
}

// Uses the same reader as the settings file, so both fields are required here too.
Result<std::vector<SnippetState>> snippet_states_from_value(const Json& value) {
  std::vector<SnippetState> snippets;
  KV_CHECK(read_snippets(value, snippets));
  return snippets;
}

Result<McpToolMap> mcp_tool_map_from_value(const Json& value) {
  McpToolMap tools;
  KV_CHECK(read_tool_map(value, tools));
  return tools;
}

Json mcp_tool_map_to_value(const McpToolMap& tools) {
  Json j = Json::object();
  j["list"] = optional_value(tools.list);
  j["download"] = optional_value(tools.download);
  j["upload"] = optional_value(tools.upload);
  j["delete"] = optional_value(tools.delete_);
  j["mkdir"] = optional_value(tools.mkdir);
  return j;
}

Json mcp_server_config_to_value(const McpServerConfig& config) {
  Json j = Json::object();
  j["name"] = config.name;
  j["command"] = config.command;
  j["args"] = config.args;
  // Starting from an object writes an empty env as {}. A default Json is null, which read_env
  // would refuse on the next load.
  Json env = Json::object();
  for (const auto& [name, value] : config.env) env[name] = value;
  j["env"] = std::move(env);
  j["enabled"] = config.enabled;
  j["tool_map"] = mcp_tool_map_to_value(config.tool_map);
  return j;
}

Json snippet_state_to_value(const SnippetState& snippet) {
  Json j = Json::object();
  j["name"] = snippet.name;
  j["enabled"] = snippet.enabled;
  return j;
}

Json settings_to_value(const AppSettings& s) {
  // Both lists start as arrays for the same reason: with no items they are written as [], while
  // null would make the stored file unusable.
  Json servers = Json::array();
  for (const auto& config : s.mcp_configs) servers.push_back(mcp_server_config_to_value(config));
  Json snippets = Json::array();
  for (const auto& snippet : s.css_snippets) snippets.push_back(snippet_state_to_value(snippet));

  Json j = Json::object();
  j["theme"] = s.theme;
  j["attachments_dir"] = s.attachments_dir;
  j["templates_dir"] = s.templates_dir;
  j["daily_dir"] = s.daily_dir;
  j["daily_format"] = s.daily_format;
  j["daily_template"] = optional_value(s.daily_template);
  j["daily_tag"] = s.daily_tag;
  j["last_vault"] = optional_value(s.last_vault);
  j["mcp_configs"] = std::move(servers);
  j["active_mcp"] = optional_value(s.active_mcp);
  // Held as an unsigned JSON number, so the full 64-bit range comes back through the first branch
  // of read_u64.
  j["sync_interval_minutes"] = s.sync_interval_minutes;
  j["css_snippets"] = std::move(snippets);
  j["ai_provider"] = s.ai_provider;
  j["ai_base_url"] = s.ai_base_url;
  // The key as `s` holds it. When settings are saved, file_text replaces this member with the
  // stored form; any other caller gets the value unchanged.
  j["ai_api_key"] = s.ai_api_key;
  j["ai_model"] = s.ai_model;
  j["language"] = s.language;
  j["font_scale"] = s.font_scale;
  j["log_template"] = s.log_template;
  j["log_templates_dir"] = s.log_templates_dir;
  j["log_template_name"] = s.log_template_name;
  return j;
}

}  // namespace korvel
