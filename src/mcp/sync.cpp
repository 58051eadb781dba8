/*
 * Runs one synchronisation pass: starts the configured MCP server, picks its tools by name,
 * compares its file list with the vault and transfers what differs. sync_vault() owns the client
 * and calls run_pass(), which builds the complete plan before the first transfer. A failure up to
 * that point ends the pass, while a failed item is only recorded and the next one follows.
 * Downloads reach the disk through write_vault_file(), which walks down from the root one open
 * folder at a time, so that links can be refused at each step.
 */
#include "mcp/sync.hpp"
#include "util/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

#include "mcp/client.hpp"
#include "util/file_io.hpp"
#include "util/text.hpp"
#include "util/trim.hpp"
#include "vault/paths.hpp"
#include "vault/skipped_names.hpp"
#include "vault/walk.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// Each limit covers a single tool call, writing the request included, not the whole pass.
constexpr std::chrono::seconds kListTimeout{120};
constexpr std::chrono::seconds kTransferTimeout{180};
constexpr std::chrono::seconds kMkdirTimeout{60};

// Words must be lower case, since they are looked up in lower-cased tool names. Their order gives
// no priority: if the server lists "read" before "download", the download operation uses "read".
constexpr std::string_view kListWords[] = {"list", "search", "readdir"};
constexpr std::string_view kDownloadWords[] = {"download", "read_file", "get_file", "read"};
constexpr std::string_view kUploadWords[] = {"upload", "write_file", "put", "write"};
constexpr std::string_view kDeleteWords[] = {"delete", "remove", "rm"};
constexpr std::string_view kMkdirWords[] = {"mkdir", "create_dir", "makedir"};

std::optional<std::uint64_t> unsigned_member(const FreeJson& object, const char* key) {
  auto it = object.find(key);
  // A negative, fractional or quoted number counts as unknown, which plan_sync() treats like a
  // missing member.
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<RemoteEntry> entry_from_object(const FreeJson& object) {
  // The first key present decides: if "path" exists but is not a string, the entry is dropped
  // without trying "name".
  for (const char* key : {"path", "name", "file"}) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    if (!it->is_string()) return std::nullopt;
    RemoteEntry entry{it->get<std::string>(), unsigned_member(object, "size"), std::nullopt};
    // "modified" is read only when there is no "mtime" at all, not when "mtime" is present but
    // unusable.
    entry.mtime = object.contains("mtime") ? unsigned_member(object, "mtime")
                                           : unsigned_member(object, "modified");
    return entry;
  }
  return std::nullopt;
}

std::uint64_t seconds_since_epoch(const struct timespec& time) {
  // Cast directly, a time before 1970 would wrap round to a huge number and look newer than any
  // remote copy.
  return time.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(time.tv_sec);
}

// The parts of a vault-relative path as safe_join reads it.
std::vector<std::string> path_parts(std::string_view rel) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // "a//./b\c" gives a, b and c. When no separator is left, end is the size and pos moves one past
  // it, which ends the loop; an empty path gives no parts.
  while (pos <= rel.size()) {
    std::size_t end = rel.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view part = rel.substr(pos, end - pos);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    pos = end + 1;
  }
  return parts;
}

// Opens (creating when missing) the folder `name` inside `parent` without following a link.
Result<UniqueFd> enter_folder(const UniqueFd& parent, const std::string& name,
                              std::string_view rel) {
  struct stat info {};
  if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) return fail(invalid_path_error(rel));
  } else if (errno != ENOENT) {
    // EEXIST is accepted because someone else may create the folder between the look-up and this
    // call. Whatever is there then still has to pass the open below.
    return fail(fmt::format("创建目录失败：{}", io::error_message(errno)));
  } else if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
    return fail(fmt::format("创建目录失败：{}", io::error_message(errno)));
  }
  // O_NOFOLLOW repeats the link test at the moment of opening, as the name may have been replaced
  // by a link since fstatat. O_DIRECTORY refuses a plain file of that name.
  UniqueFd folder(
      ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.ok()) {
    if (errno == ELOOP) return fail(invalid_path_error(rel));
    return fail(fmt::format("创建目录失败：{}", io::error_message(errno)));
  }
  return folder;
}

// Writes `content` as `name` in `folder`: a new temporary file, then a rename over the target.
Status replace_file(const UniqueFd& folder, const std::string& name, std::string_view content,
                    std::string_view rel) {
  // Looks at the name itself, not at what a link points to. If the look-up fails, the target
  // counts as new and any real trouble is left to replace_at() to report.
  struct stat target {};
  bool exists = ::fstatat(folder.get(), name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISLNK(target.st_mode)) return fail(invalid_path_error(rel));
  if (exists && S_ISDIR(target.st_mode))
    return fail(fmt::format("写入本地失败：{}", io::error_message(EISDIR)));

  // A replaced note keeps its permissions.
  io::ReplaceOptions options;
  if (exists) options.keep_mode = target.st_mode;
  if (auto written = io::replace_at(folder.get(), name, content, options); !written)
    return fail(fmt::format("写入本地失败：{}", io::error_message(written.error())));
  return {};
}

Result<std::string> read_local_text(const fs::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.ok()) return fail(fmt::format("读取本地文件失败：{}", io::error_message(errno)));
  std::string content;
  auto got = io::read_to_end(file.get(), content);
  if (!got) return fail(fmt::format("读取本地文件失败：{}", io::error_message(got.error())));
  content.resize(*got);
  // Bytes that are not UTF-8 would be replaced when the request is written as JSON, and the remote
  // copy would differ from the file. Refusing them turns such a file into an entry in the pass's
  // errors.
  if (!is_valid_utf8(content)) return fail("读取本地文件失败：内容不是有效的 UTF-8 文本");
  return content;
}

// Unwraps answers such as {"content":"hi"} to hi. "text" is looked at only when "content" is
// absent; an answer of any other shape is returned whole, as the file's text.
std::string download_content(const std::string& answer) {
  FreeJson value = parse_json_bounded<FreeJson>(answer);
  if (!value.is_discarded() && value.is_object()) {
    if (auto content = value.find("content"); content != value.end()) {
      if (content->is_string()) return content->get<std::string>();
    } else if (auto text = value.find("text"); text != value.end() && text->is_string()) {
      return text->get<std::string>();
    }
  }
  return answer;
}

struct SyncTools {
  std::string list, download, upload, remove;
  std::optional<std::string> mkdir;
};

// The first four tools must be found or the pass fails. Only mkdir may be missing, and a
// configured mkdir name that the server does not list also counts as missing.
Result<SyncTools> resolve_tools(const std::vector<McpToolInfo>& listed, const McpToolMap& map) {
  std::vector<std::string> names;
  for (const auto& tool : listed) names.push_back(tool.name);
  SyncTools tools;
  KV_TRY(list, resolve_tool(names, kListWords, map.list));
  KV_TRY(download, resolve_tool(names, kDownloadWords, map.download));
  KV_TRY(upload, resolve_tool(names, kUploadWords, map.upload));
  KV_TRY(remove, resolve_tool(names, kDeleteWords, map.delete_));
  tools = {std::move(list), std::move(download), std::move(upload), std::move(remove),
           std::nullopt};
  if (auto mkdir = resolve_tool(names, kMkdirWords, map.mkdir)) tools.mkdir = std::move(*mkdir);
  return tools;
}

Status download_item(McpClient& client, const SyncTools& tools, const fs::path& root,
                     const std::string& path) {
  // Tested before the transfer so that a path the vault refuses costs no remote call;
  // write_vault_file() joins it again for its own use.
  KV_TRY(joined, safe_join(root, path));
  (void)joined;
  KV_TRY(answer, client.call_tool(tools.download, {{"path", path}}, kTransferTimeout));
  return write_vault_file(root, path, download_content(answer));
}

Status upload_item(McpClient& client, const SyncTools& tools, const fs::path& root,
                   const std::string& path) {
  KV_TRY(local, safe_join(root, path));
  // Read before any remote call, so an unreadable file leaves no new folder on the remote side.
  KV_TRY(content, read_local_text(local));
  std::string folder = vault_rel_path(root, local.parent_path());
  // A file at the vault's root has no folder to create. The outcome of mkdir is ignored, since the
  // folder may already exist; if it is really missing, the upload is what reports it.
  if (tools.mkdir && !folder.empty())
    (void)client.call_tool(*tools.mkdir, {{"path", folder}}, kMkdirTimeout);
  FreeJson arguments = {{"content", std::move(content)}, {"path", path}};
  KV_TRY(answer, client.call_tool(tools.upload, std::move(arguments), kTransferTimeout));
  (void)answer;
  return {};
}

Result<SyncResult> run_pass(McpClient& client, const McpServerConfig& config, const fs::path& root,
                            App& app) {
  KV_TRY(listed, client.list_tools());
  KV_TRY(tools, resolve_tools(listed, config.tool_map));
  emit_sync_progress(app, {"获取云端文件列表…", 0, 0});
  KV_TRY(answer, client.call_tool(tools.list, {{"path", ""}, {"prefix", ""}}, kListTimeout));
  // Sizes are counted after this step, so paths that differ only in leading slashes count as one
  // remote file.
  RemoteMap remote = remote_map(parse_remote_list(answer));
  std::vector<LocalFile> local = walk_vault(root);
  std::vector<SyncItem> plan = plan_sync(local, remote);

  SyncResult result;
  result.remote_files = remote.size();
  result.local_files = local.size();
  const std::uint64_t total = plan.size();
  emit_sync_progress(app, {fmt::format("共 {} 项待同步", total), 0, total});
  std::uint64_t done = 0;
  for (const auto& item : plan) {
    bool upload = item.direction == "upload";
    // done is raised before the transfer: the event for the second of five items reads 2 of 5
    // while that item is only starting.
    emit_sync_progress(
        app, {fmt::format("{} {}（{}）", upload ? "上传" : "下载", item.path, item.reason), ++done,
              total});
    Status outcome = upload ? upload_item(client, tools, root, item.path)
                            : download_item(client, tools, root, item.path);
    // One failed file does not stop the others; its path and error go into the result, and the
    // pass itself still succeeds.
    if (!outcome)
      result.errors.push_back(fmt::format("{}：{}", item.path, outcome.error()));
    else
      (upload ? result.uploaded : result.downloaded).push_back(item.path);
  }
  return result;
}

}  // namespace

Json to_json(const SyncResult& result) {
  Json out = Json::object();
  out["uploaded"] = result.uploaded;
  out["downloaded"] = result.downloaded;
  out["skipped"] = result.skipped;
  out["errors"] = result.errors;
  out["remote_files"] = result.remote_files;
  out["local_files"] = result.local_files;
  return out;
}

void emit_sync_progress(App& app, const SyncProgress& progress) {
  Json payload = Json::object();
  payload["message"] = progress.message;
  payload["done"] = progress.done;
  payload["total"] = progress.total;
  try {
    app.emit("mcp-sync-progress", payload);
  } catch (const std::exception&) {
    // A progress event that cannot be sent changes nothing.
  }
}

Result<std::string> resolve_tool(const std::vector<std::string>& tools,
                                 std::span<const std::string_view> candidates,
                                 const std::optional<std::string>& override_name) {
  // An override must match a listed name exactly, case included. If it does not, the call fails
  // instead of falling back to the candidate words.
  if (override_name) {
    for (const auto& tool : tools)
      if (tool == *override_name) return tool;
    return fail(fmt::format("配置的工具「{}」不存在", *override_name));
  }
  for (const auto& tool : tools) {
    std::string lower = to_lower_full(tool);
    // Lower case serves the comparison only; the name is returned as the server spells it, ready
    // for call_tool().
    for (auto word : candidates)
      if (lower.find(word) != std::string::npos) return tool;
  }
  return fail(fmt::format("在 MCP 工具中找不到匹配「{}」的操作，可用工具：{}",
                          fmt::join(candidates, "/"), fmt::join(tools, ", ")));
}

std::vector<RemoteEntry> parse_remote_list(std::string_view text) {
  std::vector<RemoteEntry> entries;
  FreeJson value = parse_json_bounded<FreeJson>(text);
  if (!value.is_discarded() && value.is_array()) {
    for (const auto& element : value) {
      if (element.is_string()) {
        entries.push_back({element.get<std::string>(), std::nullopt, std::nullopt});
      } else if (element.is_object()) {
        if (auto entry = entry_from_object(element)) entries.push_back(std::move(*entry));
      }
    }
    // An empty array must end here too: read as lines, "[]" would become a file of that name.
    return entries;
  }
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_ws(text.substr(pos, end - pos));
    // Skipping lines that open with a brace keeps an answer such as {"files":[]} from being taken
    // for a path.
    if (!line.empty() && line.front() != '{')
      entries.push_back({std::string(line), std::nullopt, std::nullopt});
    pos = end + 1;
  }
  return entries;
}

RemoteMap remote_map(std::vector<RemoteEntry> entries) {
  RemoteMap map;
  for (auto& entry : entries) {
    // "//a/b.md" gets the key "a/b.md", the form of the local paths it is compared with. For a
    // path of slashes only, the search returns npos; the minimum turns that into the length, so
    // substr gives an empty key instead of throwing.
    std::string key =
        entry.path.substr(std::min(entry.path.find_first_not_of('/'), entry.path.size()));
    map.insert_or_assign(std::move(key), std::move(entry));
  }
  return map;
}

std::vector<SyncItem> plan_sync(const std::vector<LocalFile>& local, const RemoteMap& remote) {
  std::vector<SyncItem> plan;
  // The views point into the strings of `local`, which must stay unchanged while the set is in
  // use.
  std::set<std::string_view> seen;
  for (const auto& file : local) {
    seen.insert(file.rel_path);
    auto it = remote.find(file.rel_path);
    if (it == remote.end()) {
      plan.push_back({file.rel_path, "云端不存在", "upload"});
      continue;
    }
    const RemoteEntry& entry = it->second;
    // Equal sizes count as equal files, whatever their times.
    if (entry.size && *entry.size == file.size) continue;
    // The remote side wins only with a known, strictly later time. With sizes 10 and 12, a local
    // time of 100 against 200 downloads; against 100, or no time at all, it uploads.
    if (entry.mtime && file.mtime < *entry.mtime)
      plan.push_back({file.rel_path, "云端较新", "download"});
    else
      plan.push_back({file.rel_path, "本地较新", "upload"});
  }
  // What remains exists only remotely. The plan uses the key, so the download tool is asked for
  // the path without leading slashes.
  for (const auto& [key, entry] : remote)
    if (!seen.contains(key)) plan.push_back({key, "本地不存在", "download"});
  return plan;
}

std::vector<LocalFile> walk_vault(const fs::path& root) {
  std::vector<LocalFile> files;
  const WalkRules rules{.skip_folder = is_hidden_from_listings,
                        .skip_file = is_hidden_from_listings};
  // Links, devices, pipes and sockets are not synchronised.
  walk_regular_files(root, rules, [&](const fs::path& path, const struct stat& info) {
    files.push_back({vault_rel_path(root, path), static_cast<std::uint64_t>(info.st_size),
                     seconds_since_epoch(info.st_mtim)});
  });
  return files;
}

Status write_vault_file(const fs::path& root, std::string_view rel, std::string_view content) {
  KV_TRY(joined, safe_join(root, rel));
  // Written folder by folder, a longer path would be stored, yet no path-based call could ever
  // reach it again.
  if (joined.native().size() >= PATH_MAX)
    return fail(fmt::format("写入本地失败：{}", io::error_message(ENAMETOOLONG)));
  std::vector<std::string> parts = path_parts(rel);
  // Paths such as "." or "/" name no file; without this test parts.back() below would read from an
  // empty vector.
  if (parts.empty()) return fail(invalid_path_error(rel));
  // The walk would not see a file with a hidden name, so each pass would download it again. A NUL
  // inside a part would cut the name short in the system calls, which take C strings.
  for (const auto& part : parts)
    if (is_hidden_from_listings(part) || part.find('\0') != std::string::npos)
      return fail(invalid_path_error(rel));

  // The root is opened without O_NOFOLLOW, so the vault folder itself may be a link; the link
  // tests start below it.
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.ok()) return fail(fmt::format("创建目录失败：{}", io::error_message(errno)));
  // Stops before the last part: for "a/b/c.md" it enters a, then b, and c.md is written in b.
  // Folders created on the way stay if a later step fails.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    KV_TRY(next, enter_folder(folder, parts[i], rel));
    folder = std::move(next);
  }
  return replace_file(folder, parts.back(), content, rel);
}

Result<SyncResult> sync_vault(const McpServerConfig& config, const fs::path& root, App& app) {
  std::map<std::string, std::string> env(config.env.begin(), config.env.end());
  KV_TRY(client, McpClient::connect(config.command, config.args, env, config.name));
  auto result = run_pass(client, config, root, app);
  // Ends the server whether the pass succeeded or not; the result is a value of its own and does
  // not need the client any more.
  client.shutdown();
  return result;
}

}  // namespace korvel
