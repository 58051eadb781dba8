/*
 * Answers two asynchronous commands: one tries out an MCP server configuration sent by the caller,
 * the other synchronises the open vault through the configuration marked active in the stored
 * settings. A test that cannot connect or list tools is still a successful reply, with ok set to
 * false and the reason in its error field. A sync that fails is a failed result, and when
 * sync_vault itself returned the failure an event carries the same message.
 */
#include <fmt/format.h>

#include <exception>

#include "app/command_table.hpp"
#include "mcp/client.hpp"
#include "mcp/sync.hpp"
#include "settings/config.hpp"
#include "vault/access.hpp"

namespace korvel {

namespace {

// Success and failure share one shape, so tools is an array and error a string in both; a refused
// connection gives ok false, the configured name, an empty tools array and the reason.
Json test_result(bool ok, const std::string& server_name, const std::vector<McpToolInfo>& tools,
                 const std::string& error) {
  Json out = Json::object();
  out["ok"] = ok;
  out["server_name"] = server_name;
  out["tools"] = Json::array();
  for (const auto& tool : tools) out["tools"].push_back(to_json(tool));
  out["error"] = error;
  return out;
}

Json test_mcp_server(const McpServerConfig& config) {
  std::map<std::string, std::string> env(config.env.begin(), config.env.end());
  auto client = McpClient::connect(config.command, config.args, env, config.name);
  // The configured name is used in failures; only the successful reply carries the name the
  // connected client reports.
  if (!client) return test_result(false, config.name, {}, client.error());
  auto tools = client->list_tools();
  // Shut down before the listing is examined, so the client is closed whether or not the listing
  // succeeded.
  client->shutdown();
  if (!tools)
    return test_result(false, config.name, {}, fmt::format("工具列表获取失败：{}", tools.error()));
  return test_result(true, client->server_name(), *tools, "");
}

// The body already runs on the runtime's pool; an exception escaping the job is the job ending
// abnormally and is answered with its description.
Result<Json> mcp_test(App&, const Args& args) {
  KV_TRY(config, args.record<McpServerConfig>("config", mcp_server_config_from_value));
  try {
    return test_mcp_server(config);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// An event that cannot be sent changes neither the reply nor the outcome.
void emit_quietly(App& app, std::string_view event, const Json& payload) {
  try {
    app.emit(event, payload);
  } catch (const std::exception&) {
  }
}

// The synchronisation writes into the vault, so a vault folder that is gone is refused here.
Result<std::filesystem::path> vault_root_copy(App& app) {
  // The root is returned by value, so the sync keeps no reference into the vault's state after the
  // callback ends.
  return with_vault_for_writing(
      app, [](VaultState& vault) -> Result<std::filesystem::path> { return vault.root; });
}

Result<Json> mcp_sync(App& app, const Args&) {
  AppSettings settings = load_settings();
  if (!settings.active_mcp) return fail("未选择 MCP 服务，请先在设置中配置并激活");
  // Points into settings.mcp_configs, so settings must stay alive and unchanged until sync_vault
  // has returned.
  const McpServerConfig* config = nullptr;
  for (const auto& candidate : settings.mcp_configs) {
    // The first configuration with the active name wins; a later duplicate is not looked at.
    if (candidate.name == *settings.active_mcp) {
      config = &candidate;
      break;
    }
  }
  if (!config) return fail(fmt::format("找不到 MCP 配置：{}", *settings.active_mcp));
  if (!config->enabled) return fail(fmt::format("MCP 服务「{}」已停用", config->name));
  KV_TRY(root, vault_root_copy(app));

  // Declared outside the try block so that it can be read after it. The initial failure is not
  // returned: sync_vault's result replaces it or the handler below leaves the function.
  Result<SyncResult> pass = fail("");
  try {
    pass = sync_vault(*config, root, app);
  } catch (const std::exception& e) {
    return fail(fmt::format("同步线程异常：{}", e.what()));
  }
  if (!pass) {
    // The event copies the message, so it has to come before the next line moves that message out.
    emit_quietly(app, "mcp-sync-error", Json(pass.error()));
    return fail(std::move(pass.error()));
  }
  Json result = to_json(*pass);
  emit_quietly(app, "mcp-sync-done", result);
  return result;
}

constexpr Command kMcpCommands[] = {
    {"mcp_sync", Runs::Async, mcp_sync},
    {"mcp_test", Runs::Async, mcp_test},
};

}  // namespace

std::span<const Command> mcp_commands() {
  return kMcpCommands;
}

}  // namespace korvel
