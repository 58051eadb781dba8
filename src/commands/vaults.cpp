// The vault commands: listing, opening, creating, closing and forgetting vaults, and opening a
// file that the desktop handed over, in its own vault or in a temporary one.
#include <sys/stat.h>

#include "app/command_table.hpp"
#include "index/cache.hpp"
#include "settings/config.hpp"
#include "util/file_io.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"
#include "vault/open.hpp"
#include "vault/registry.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

Result<Json> list_vaults(App&, const Args&) {
  return to_json(load_vaults(config_dir()));
}

Result<Answer> open_vault(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  auto st = io::stat_or_error(path);
  if (!st) return fail("无法访问文件夹：" + st.error());
  if (!S_ISDIR(st->st_mode)) return fail("所选路径不是文件夹");
  KV_TRY(opened, open_vault_at(app, path, path));
  return opened_vault_answer(std::move(opened));
}

Result<Answer> create_vault(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  if (io::exists(path)) return fail("目录已存在");
  if (auto made = io::create_dirs(path); !made) return fail("创建失败：" + made.error());
  KV_TRY(opened, open_vault_at(app, path, path));
  return opened_vault_answer(std::move(opened));
}

Result<Json> close_vault_command(App& app, const Args&) {
  NotesMap closed;
  std::optional<std::filesystem::path> cache_path;
  {
    auto vault = app.state().vault.lock();
    if (vault.broken()) return fail(kPoisonedLock);
    if (*vault) cache_path = (*vault)->cache_path;
    closed = close_vault(*vault);
  }
  // A closed vault's cache file is whole and in place, its last save synced.
  if (cache_path) settle_index_cache(*cache_path);
  keep_closed_records(app, std::move(closed));
  return Json(nullptr);
}

// When the settings name the forgotten vault as the last one, the most recent remaining vault
// takes its place (or none).
void forget_last_vault(const std::string& path, const std::vector<VaultEntry>& remaining) {
  AppSettings settings = load_settings();
  if (settings.last_vault != path) return;
  settings.last_vault =
      remaining.empty() ? std::nullopt : std::optional<std::string>(remaining.front().path);
  write_settings(settings);
}

Result<Json> forget_vault(App&, const Args& args) {
  KV_TRY(path, args.text("path"));
  fs::path dir = config_dir();
  auto entries = load_vaults(dir);
  remove_vault_entry(entries, path);
  save_vaults(dir, entries);
  forget_last_vault(path, entries);
  return Json(nullptr);
}

Result<Json> get_vault_root(App& app, const Args&) {
  auto vault = app.state().vault.lock();
  if (vault.broken()) return fail(kPoisonedLock);
  if (!vault->has_value()) return Json("");
  return Json(to_valid_utf8((*vault)->root.native()));
}

// A path text with "/" separators and no "/" at the end.
std::string normalize_path_text(std::string_view path) {
  std::string out = to_valid_utf8(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// Splits `path` after its first `count` components ("/" separated, empty parts not counted).
std::pair<std::string, std::string> split_after_components(const std::string& path, size_t count) {
  size_t pos = 0, seen = 0;
  while (seen < count && pos < path.size()) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    while (pos < path.size() && path[pos] != '/') ++pos;
    ++seen;
  }
  std::string rest = path.substr(pos);
  while (rest.starts_with('/')) rest.erase(0, 1);
  return {path.substr(0, pos), rest};
}

size_t component_count(const std::string& path) {
  size_t count = 0;
  bool in_part = false;
  for (char c : path) {
    if (c == '/') {
      in_part = false;
    } else if (!in_part) {
      in_part = true;
      ++count;
    }
  }
  return count;
}

bool same_folder(const std::string& a, const std::string& b) {
  auto sa = io::stat_of(a.empty() ? "/" : a);
  auto sb = io::stat_of(b.empty() ? "/" : b);
  return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

struct FileInVault {
  std::string root;
  std::string rel;
};

// The registered vault that holds the file (the longest match, letters compared without regard
// to case), else the file's own folder.
FileInVault locate_file(const std::string& file) {
  std::string key = to_lower_full(file);
  std::optional<std::string> best;
  for (const auto& entry : load_vaults(config_dir())) {
    std::string root = normalize_path_text(entry.path);
    if (!key.starts_with(to_lower_full(root) + "/")) continue;
    // On a file system that tells letter case apart, a differently spelled folder is another
    // folder: it only counts when it is the same folder as the file's own spelling of it.
    if (!file.starts_with(root + "/") &&
        !same_folder(root, split_after_components(file, component_count(root)).first))
      continue;
    if (!best || root.size() > best->size()) best = root;
  }
  FileInVault found;
  if (best) {
    found.root = *best;
    found.rel = split_after_components(file, component_count(*best)).second;
  } else {
    size_t slash = file.rfind('/');
    found.root = slash == std::string::npos ? file : file.substr(0, slash);
    found.rel = slash == std::string::npos ? std::string() : file.substr(slash + 1);
  }
  // A file directly under "/" lives in the vault "/", not in an empty path.
  if (found.root.empty()) found.root.push_back('/');
  return found;
}

Result<Answer> open_path_from_os(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  if (!fs::path(path).is_absolute()) return fail("必须使用绝对路径");
  FileInVault found = locate_file(normalize_path_text(path));
  KV_TRY(opened, open_vault_at(app, found.root, found.root));
  return opened_vault_answer(std::move(opened), &found.rel);
}

Result<Answer> open_as_temp(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  if (!fs::path(path).is_absolute() || !io::exists(path)) return fail("文件不存在");
  fs::path temp = config_dir() / "temp";
  if (auto made = io::create_dirs(temp); !made) return fail("创建临时目录失败：" + made.error());
  auto own = file_name_of(path);
  std::string name = own ? to_valid_utf8(*own) : std::string();
  if (auto copied = io::copy_file(path, temp / name, true); !copied)
    return fail("拷贝失败：" + copied.error());
  std::string root_text = to_valid_utf8(temp.native());
  KV_TRY(opened, open_vault_at(app, temp, root_text));
  return opened_vault_answer(std::move(opened), &name);
}

const Command kCommands[] = {
    {"list_vaults", Runs::Sync, list_vaults},
    {"open_vault", Runs::Sync, open_vault},
    {"create_vault", Runs::Sync, create_vault},
    {"close_vault", Runs::Sync, close_vault_command},
    {"forget_vault", Runs::Sync, forget_vault},
    {"get_vault_root", Runs::Sync, get_vault_root},
    {"open_path_from_os", Runs::Sync, open_path_from_os},
    {"open_as_temp", Runs::Sync, open_as_temp},
};

}  // namespace

std::span<const Command> vault_commands() {
  return kCommands;
}

}  // namespace korvel
