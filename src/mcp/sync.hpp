#pragma once
// One two-way pass between the vault folder and a remote store reached through the tools of an
// MCP server: list both sides, compare sizes and times, upload or download file by file as text.
// Nothing is deleted on either side.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "settings/config.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace korvel {

struct SyncResult {
  std::vector<std::string> uploaded;
  std::vector<std::string> downloaded;
  std::vector<std::string> skipped;
  std::vector<std::string> errors;
  std::uint64_t remote_files = 0;
  std::uint64_t local_files = 0;
};
Json to_json(const SyncResult& result);

struct SyncProgress {
  std::string message;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
// Sends "mcp-sync-progress".
void emit_sync_progress(App& app, const SyncProgress& progress);

struct RemoteEntry {
  std::string path;
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> mtime;
};

struct LocalFile {
  std::string rel_path;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
};

struct SyncItem {
  std::string path;
  std::string reason;
  std::string direction;  // "upload" or "download"
};

// The tool that an operation uses: the override when the server lists it, else the first listed
// tool whose lower-cased name contains one of the candidate words.
Result<std::string> resolve_tool(const std::vector<std::string>& tools,
                                 std::span<const std::string_view> candidates,
                                 const std::optional<std::string>& override_name);

// The entries of a list tool's answer: a JSON array of strings or objects, else one path a line.
std::vector<RemoteEntry> parse_remote_list(std::string_view text);

// Remote entries by path without its leading "/"; a later entry replaces an earlier one.
using RemoteMap = std::map<std::string, RemoteEntry>;
RemoteMap remote_map(std::vector<RemoteEntry> entries);

// The transfers that bring both sides into step, local files in walk order first.
std::vector<SyncItem> plan_sync(const std::vector<LocalFile>& local, const RemoteMap& remote);

// The vault's files, without links and without the names the folder listing leaves out.
std::vector<LocalFile> walk_vault(const std::filesystem::path& root);

// Writes a downloaded file under the vault: never outside it, never through a symbolic link,
// never into a name the walk leaves out; through a temporary file beside the target and a rename.
Status write_vault_file(const std::filesystem::path& root, std::string_view rel,
                        std::string_view content);

Result<SyncResult> sync_vault(const McpServerConfig& config, const std::filesystem::path& root,
                              App& app);

}  // namespace korvel
