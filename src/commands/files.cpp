// The file commands: reading, writing, listing, creating, renaming, duplicating, importing and
// deleting files inside the open vault, saving pasted images, and reading or writing a file
// anywhere on disk.
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "index/cache.hpp"
#include "platform/trash.hpp"
#include "settings/config.hpp"
#include "util/file_io.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"
#include "util/trim.hpp"
#include "vault/access.hpp"
#include "vault/paths.hpp"
#include "vault/shown_names.hpp"
#include "vault/skipped_names.hpp"
#include "vault/walk.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

std::string name_text(const fs::path& path) {
  return to_valid_utf8(path.filename().native());
}

// A folder that is a real directory, not a link to one.
bool is_real_dir(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::directory && !ec;
}

std::unexpected<std::string> prefixed(std::string_view prefix, const std::string& cause) {
  return fail(fmt::format("{}{}", prefix, cause));
}

std::string rel_or_root(const std::optional<std::string>& rel) {
  return rel.value_or(std::string());
}

Json dir_entry_json(std::string name, std::string path, bool is_dir, std::string_view kind) {
  Json out = Json::object();
  out["name"] = std::move(name);
  out["path"] = std::move(path);
  out["is_dir"] = is_dir;
  out["kind"] = kind;
  return out;
}

// ---- read_text_file, write_text_file, path_exists ----

// With `unless_sha256` (the lower-case hex SHA-256 of the text the caller holds) a file that still
// holds that text answers null instead of itself: an editor checking whether a change notice was
// its own write need not be sent a large note back.
Result<Json> read_text_file(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  KV_TRY(unless_sha256, args.opt_text("unless_sha256"));
  return with_open_vault(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(full, join_shown_path(vault.root, path));
    auto text = io::read_text(full);
    if (!text) return prefixed("读取失败：", text.error());
    if (unless_sha256 && sha256_hex(*text) == *unless_sha256) return Json(nullptr);
    return Json(std::move(*text));
  });
}

// The note is replaced through a temporary file beside it, so a failed write never leaves it
// half written; the temporary name starts with "." and ends in ".tmp", which listings and the
// index do not take for a note. Folders made for a write that fails are removed again.
//
// With `expected` (the text the editor last read or wrote) the file is replaced only while it
// still holds that text, checked at the last moment before the rename: what another program wrote
// in the meantime is answered as kChangedOnDisk instead of being written over. A file that is gone
// is written. `expected_sha256` (the lower-case hex SHA-256 of that text's UTF-8 bytes) makes the
// same check without sending a large note's old text along with its new one.
//
// With `must_exist` a file that is gone, or whose folder is gone, is not made again: the write
// answers kGoneFromDisk and creates nothing. An editor whose note another program removed or moved
// away uses it so that its text does not bring the file back unseen.
constexpr std::string_view kChangedOnDisk = "写入失败：文件已被其他程序改动";
constexpr std::string_view kGoneFromDisk = "写入失败：文件已不在原处（被移动或删除）";

// Whether the bytes on disk are the expected ones, by text or by digest.
struct ExpectedContent {
  std::optional<std::string> text;
  std::optional<std::string> sha256;

  bool given() const { return text || sha256; }
  bool matches(const std::string& now) const {
    if (text) return now == *text;
    return sha256_hex(now) == *sha256;
  }
};

Result<Json> write_under_free_name(App& app, const std::string& path, const std::string& content);

// With `free_name` the text goes to a new file instead, under the first free name beside `path`,
// and the answer is the path written (see write_under_free_name).
Result<Json> write_text_file(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  KV_TRY(content, args.text("content"));
  KV_TRY(expected_text, args.opt_text("expected"));
  KV_TRY(expected_sha256, args.opt_text("expected_sha256"));
  KV_TRY(must_exist, args.opt_bool("must_exist"));
  KV_TRY(free_name, args.opt_bool("free_name"));
  if (free_name) return write_under_free_name(app, path, content);
  const ExpectedContent expected{std::move(expected_text), std::move(expected_sha256)};
  return with_vault_for_writing(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(full, join_shown_path(vault.root, path));
    io::MadeFolders made;
    if (must_exist) {
      if (!io::stat_of(full)) return fail(std::string(kGoneFromDisk));
    } else if (auto created = io::create_dirs_below(vault.root, full.parent_path(), made);
               !created) {
      return prefixed("创建目录失败：", created.error());
    }
    bool changed = false;
    bool gone = false;
    std::function<int()> unchanged;
    if (expected.given() || must_exist) {
      unchanged = [&]() -> int {
        auto now = io::read_bytes(full);
        if (!now) {
          if (!must_exist || io::stat_of(full)) return 0;
          gone = true;
          return ENOENT;
        }
        if (!expected.given() || expected.matches(*now)) return 0;
        changed = true;
        return EAGAIN;
      };
    }
    if (auto written = io::replace_file(full, content, std::move(unchanged)); !written) {
      if (changed) return fail(std::string(kChangedOnDisk));
      // The folder may have gone between the check and the temporary file beside the note.
      if (gone || (must_exist && !io::stat_of(full))) return fail(std::string(kGoneFromDisk));
      return prefixed("写入失败：", written.error());
    }
    made.keep();
    return Json(nullptr);
  });
}

Result<Json> path_exists(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  return with_open_vault(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(full, safe_join(vault.root, path));
    return Json(io::exists(full));
  });
}

// ---- listings ----

Result<Json> list_dir(App& app, const Args& args) {
  KV_TRY(path, args.opt_text("path"));
  return with_open_vault(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(full, join_shown_path(vault.root, rel_or_root(path)));
    if (io::has_nul(full)) return prefixed("读取目录失败：", io::kNulInPath);
    std::error_code ec;
    fs::directory_iterator it(full, ec);
    if (ec) return prefixed("读取目录失败：", io::error_text(ec));
    struct Item {
      std::string key;
      Json json;
    };
    std::vector<Item> folders, files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = name_text(it->path());
      if (is_hidden_from_listings(name)) continue;
      std::string rel = vault_rel_path(vault.root, it->path());
      std::string key = to_lower_full(name);
      if (is_real_dir(*it)) {
        folders.push_back({std::move(key), dir_entry_json(name, std::move(rel), true, "dir")});
      } else {
        auto kind = file_kind(name);
        files.push_back(
            {std::move(key), dir_entry_json(std::move(name), std::move(rel), false, kind)});
      }
    }
    auto by_key = [](const Item& a, const Item& b) { return a.key < b.key; };
    std::stable_sort(folders.begin(), folders.end(), by_key);
    std::stable_sort(files.begin(), files.end(), by_key);
    Json out = Json::array();
    for (auto& item : folders) out.push_back(std::move(item.json));
    for (auto& item : files) out.push_back(std::move(item.json));
    return out;
  });
}

Result<Json> list_all_files_with_mtime(App& app, const Args&) {
  return with_open_vault(app, [&](VaultState& vault) -> Result<Json> {
    struct Stamp {
      std::string path;
      std::uint64_t mtime;
      std::string_view kind;
    };
    std::vector<Stamp> stamps;
    const WalkRules rules{.skip_folder = is_hidden_from_listings,
                          .skip_file = is_hidden_from_listings};
    walk_regular_files(vault.root, rules, [&](const fs::path& file, const struct stat& info) {
      auto kind = file_kind(name_text(file));
      if (kind == "other") return;
      std::uint64_t mtime =
          info.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(info.st_mtim.tv_sec);
      stamps.push_back({vault_rel_path(vault.root, file), mtime, kind});
    });
    std::stable_sort(stamps.begin(), stamps.end(),
                     [](const Stamp& a, const Stamp& b) { return a.mtime > b.mtime; });
    Json out = Json::array();
    for (auto& s : stamps) {
      Json item = Json::object();
      item["path"] = std::move(s.path);
      item["mtime"] = s.mtime;
      item["kind"] = s.kind;
      out.push_back(std::move(item));
    }
    return out;
  });
}

// ---- creating ----

Result<Json> create_note(App& app, const Args& args) {
  KV_TRY(folder, args.opt_text("folder"));
  KV_TRY(title, args.text("title"));
  KV_TRY(content, args.opt_text("content"));
  return with_vault_for_writing(app, [&](VaultState& vault) -> Result<Json> {
    std::string name = sanitize_file_name(title);
    if (!ends_with(to_lower_full(name), ".md")) name += ".md";
    KV_TRY(base, join_shown_path(vault.root, rel_or_root(folder)));
    io::MadeFolders made;
    if (auto created = io::create_dirs_below(vault.root, base, made); !created)
      return prefixed("创建目录失败：", created.error());
    KV_TRY(target, unique_path(base / name));
    if (auto written = io::write_new(target, content.value_or(std::string())); !written)
      return prefixed("创建失败：", written.error());
    made.keep();
    return Json(vault_rel_path(vault.root, target));
  });
}

// `content` in a new file at `path`, or, when that name is taken, at the first free name beside it
// ("a 2.canvas", "a 3.canvas", ...), answering the vault-relative path written. The file is put
// in place whole, and only while nothing exists under its name, in one step: a file that another
// program makes under the chosen name in the meantime keeps its text, and the next free name is
// taken instead.
Result<Json> write_under_free_name(App& app, const std::string& path, const std::string& content) {
  return with_vault_for_writing(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(wanted, join_shown_path(vault.root, path));
    if (io::has_nul(wanted)) return prefixed("写入失败：", io::kNulInPath);
    // A free name beside the vault folder itself would lie outside the vault.
    if (vault_rel_path(vault.root, wanted).empty())
      return prefixed("写入失败：", io::error_text(EISDIR));
    io::MadeFolders made;
    if (auto created = io::create_dirs_below(vault.root, wanted.parent_path(), made); !created)
      return prefixed("创建目录失败：", created.error());
    // Each round finds the name taken that the one before chose, so the rounds end with the
    // free names; the bound only stops a name that keeps coming and going.
    int errnum = EEXIST;
    for (int round = 0; round < 1000 && errnum == EEXIST; ++round) {
      KV_TRY(target, unique_path(wanted));
      auto written = io::replace_at(AT_FDCWD, target, content, {.no_replace = true});
      if (written) {
        made.keep();
        return Json(vault_rel_path(vault.root, target));
      }
      errnum = written.error();
      // EEXIST with nothing under the name came from the temporary file, not from a taken name.
      if (errnum == EEXIST && !io::lstat_of(target)) break;
    }
    return prefixed("写入失败：", io::error_text(errnum));
  });
}

Result<Json> create_folder(App& app, const Args& args) {
  KV_TRY(parent, args.opt_text("parent"));
  KV_TRY(name, args.text("name"));
  // The system would read the folder's path only up to the NUL, so no free name could be found.
  if (parent && parent->find('\0') != std::string::npos) return fail(invalid_path_error(*parent));
  return with_vault_for_writing(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(base, join_shown_path(vault.root, rel_or_root(parent)));
    KV_TRY(target, unique_path(base / sanitize_file_name(name)));
    io::MadeFolders made;
    if (auto created = io::create_dirs_below(vault.root, target, made); !created)
      return prefixed("创建失败：", created.error());
    made.keep();
    return Json(vault_rel_path(vault.root, target));
  });
}

// ---- renaming, duplicating ----

Result<Json> rename_path(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  KV_TRY(new_name, args.text("newName"));
  return with_vault_for_writing(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(src, join_shown_path(vault.root, path));
    if (!io::exists(src)) return fail("文件不存在");
    // Renaming the root would put the new name beside the vault, outside it.
    if (src == vault.root) return fail("不能重命名知识库根目录");
    std::string renamed = sanitize_file_name(new_name);
    std::string own_name = name_text(src);
    if (auto ext = split_name(own_name).extension) {
      std::string suffix = "." + to_lower_full(*ext);
      if (!ends_with(to_lower_full(renamed), suffix)) renamed += suffix;
    }
    KV_TRY(target, unique_path(src.parent_path() / renamed));
    if (auto moved = io::rename(src, target); !moved)
      return prefixed("重命名失败：", moved.error());
    return Json(vault_rel_path(vault.root, target));
  });
}

Result<Json> duplicate_file(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  return with_vault_for_writing(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(src, join_shown_path(vault.root, path));
    if (!io::exists(src)) return fail("文件不存在");
    std::string own_name = name_text(src);
    NameParts parts = split_name(own_name);
    std::string suffix = parts.extension ? "." + std::string(*parts.extension) : std::string();
    std::string copy_name = fmt::format("{} 副本{}", parts.stem, suffix);
    KV_TRY(target, unique_path(src.parent_path() / copy_name));
    if (auto copied = io::copy_file(src, target, false); !copied)
      return prefixed("复制失败：", copied.error());
    return Json(vault_rel_path(vault.root, target));
  });
}

// ---- importing ----

Result<Json> import_files(App& app, const Args& args) {
  KV_TRY(folder, args.opt_text("folder"));
  KV_TRY(paths, args.text_list("paths"));
  return with_vault_for_writing(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(base, join_shown_path(vault.root, rel_or_root(folder)));
    io::MadeFolders made;
    if (auto created = io::create_dirs_below(vault.root, base, made); !created)
      return prefixed("创建目录失败：", created.error());
    Json out = Json::array();
    for (const auto& source_text : paths) {
      fs::path source(source_text);
      if (!source.is_absolute() || !io::exists(source)) continue;
      auto own = file_name_of(source_text);
      std::string name = own ? sanitize_file_name(to_valid_utf8(*own)) : std::string("导入文件");
      KV_TRY(target, unique_path(base / name));
      if (auto copied = io::copy_file(source, target, false); !copied)
        return fail(fmt::format("复制 {} 失败：{}", name, copied.error()));
      out.push_back(vault_rel_path(vault.root, target));
    }
    made.keep();
    return out;
  });
}

// ---- deleting ----

Result<Json> delete_path(App& app, const Args& args) {
  KV_TRY(path, args.text("path"));
  return with_open_vault(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(full, join_shown_path(vault.root, path));
    if (full == vault.root) return fail("不能删除知识库根目录");
    if (auto trashed = platform::move_to_trash(full); !trashed)
      return prefixed("删除失败：", trashed.error());
    return Json(nullptr);
  });
}

Result<Json> delete_files(App& app, const Args& args) {
  KV_TRY(paths, args.text_list("paths"));
  return with_open_vault(app, [&](VaultState& vault) -> Result<Json> {
    Json done = Json::array();
    std::vector<std::string> failures;
    for (const auto& path : paths) {
      KV_TRY(full, join_shown_path(vault.root, path));
      if (full == vault.root) continue;
      if (auto trashed = platform::move_to_trash(full); trashed)
        done.push_back(path);
      else
        failures.push_back(fmt::format("{}: {}", path, trashed.error()));
    }
    if (!failures.empty()) return fail(fmt::format("{}", fmt::join(failures, "; ")));
    return done;
  });
}

// ---- pasted images ----

// The attachments folder of the settings, cleaned: white space, then "/" removed at both ends.
std::string attachments_folder() {
  std::string dir = trim_unicode_space(load_settings().attachments_dir);
  size_t first = dir.find_first_not_of('/');
  if (first == std::string::npos) return "assets";
  size_t last = dir.find_last_not_of('/');
  return dir.substr(first, last - first + 1);
}

std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  return stamp;
}

Result<Json> save_image(App& app, const Args& args) {
  KV_TRY(data, args.byte_list("data"));
  KV_TRY(ext, args.text("ext"));
  std::string dir = attachments_folder();
  std::string extension = ext.substr(std::min(ext.find_first_not_of('.'), ext.size()));
  extension = to_lower_full(extension);
  if (extension.empty()) extension = "png";
  return with_vault_for_writing(app, [&](VaultState& vault) -> Result<Json> {
    KV_TRY(base, join_shown_path(vault.root, dir));
    io::MadeFolders made;
    if (auto created = io::create_dirs_below(vault.root, base, made); !created)
      return prefixed("创建附件目录失败：", created.error());
    std::string name = fmt::format("Pasted image {}.{}", local_stamp(), extension);
    KV_TRY(wanted, safe_join(base, name));
    KV_TRY(target, unique_path(wanted));
    std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (auto written = io::write_new(target, bytes); !written)
      return prefixed("写入图片失败：", written.error());
    made.keep();
    return Json(vault_rel_path(vault.root, target));
  });
}

// ---- files outside the vault ----

Result<Json> read_external_binary(App&, const Args& args) {
  KV_TRY(path, args.text("path"));
  if (!fs::path(path).is_absolute()) return fail("必须使用绝对路径");
  auto bytes = io::read_bytes(path);
  if (!bytes) return prefixed("读取失败：", bytes.error());
  Json out = Json::array();
  for (unsigned char b : *bytes) out.push_back(static_cast<unsigned>(b));
  return out;
}

Result<Json> write_external(App&, const Args& args) {
  KV_TRY(path, args.text("path"));
  KV_TRY(content, args.text("content"));
  if (!fs::path(path).is_absolute()) return fail("必须使用绝对路径");
  // A new file is written whole or not at all; an existing one is written in place, as the
  // folder it lies in may not let a temporary file be made beside it.
  bool is_new = !io::lstat_of(path);
  if (auto written = is_new ? io::write_new(path, content) : io::write_bytes(path, content);
      !written)
    return prefixed("写入失败：", written.error());
  return Json(nullptr);
}

const Command kCommands[] = {
    {"read_text_file", Runs::Sync, read_text_file},
    {"write_text_file", Runs::Sync, write_text_file},
    {"path_exists", Runs::Sync, path_exists},
    {"list_dir", Runs::Sync, list_dir},
    {"create_note", Runs::Sync, create_note},
    {"create_folder", Runs::Sync, create_folder},
    {"rename_path", Runs::Sync, rename_path},
    {"delete_path", Runs::Sync, delete_path},
    {"save_image", Runs::Sync, save_image},
    {"write_external", Runs::Sync, write_external},
    {"import_files", Runs::Sync, import_files},
    {"read_external_binary", Runs::Sync, read_external_binary},
    {"list_all_files_with_mtime", Runs::Sync, list_all_files_with_mtime},
    {"duplicate_file", Runs::Sync, duplicate_file},
    {"delete_files", Runs::Sync, delete_files},
};

}  // namespace

std::span<const Command> file_commands() {
  return kCommands;
}

}  // namespace korvel
