/*
 * Reads, edits and writes the list of known vaults. A caller loads the list, changes it with
 * record_opening or remove_vault_entry and saves it again, as open_vault_at does; nothing is
 * cached in between. Parsing is all or nothing: one bad entry voids the whole text, and
 * save_vaults runs the same parser on the old file to decide whether it must be set aside before
 * writing. The stamp from rfc3339_now doubles as the sort key.
 */
#include "vault/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "util/file_io.hpp"
#include "util/json_strict.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRegistryFile = "vaults.json";
constexpr const char* kRegistryTemp = "vaults.tmp";
// A registry that cannot be read is kept as "vaults.invalid.json" (or a numbered sibling).
constexpr const char* kKeptRegistryStem = "vaults.invalid";

// Whether the registry file exists but gives no list: unreadable, or not a valid registry.
bool unusable_registry(const fs::path& path) {
  // A missing file is not unusable, so the first save goes straight on to writing.
  auto info = io::lstat_of(path);
  if (!info || !S_ISREG(info->st_mode)) return false;
  auto text = io::read_bytes(path);
  return !text || !parse_vaults(*text);
}

// Accepts two forms: an array of exactly three strings in the order path, name, last_opened, or an
// object with those keys. Since to_json writes objects only, a list in array form changes to
// objects at the next save.
std::optional<VaultEntry> parse_entry(const Json& item) {
  VaultEntry entry;
  if (item.is_array()) {
    if (item.size() != 3) return std::nullopt;
    for (const auto& field : item)
      if (!field.is_string()) return std::nullopt;
    entry.path = item[0].get<std::string>();
    entry.name = item[1].get<std::string>();
    entry.last_opened = item[2].get<std::string>();
    return entry;
  }
  if (!item.is_object()) return std::nullopt;
  int found = 0;
  for (auto it = item.begin(); it != item.end(); ++it) {
    std::string* field = nullptr;
    if (it.key() == "path")
      field = &entry.path;
    else if (it.key() == "name")
      field = &entry.name;
    else if (it.key() == "last_opened")
      field = &entry.last_opened;
    // Unknown keys are passed over whatever their value, and are lost at the next save because
    // VaultEntry has no place for them.
    if (!field) continue;
    if (!it.value().is_string()) return std::nullopt;
    *field = it.value().get<std::string>();
    ++found;
  }
  // Duplicate keys never reach here, so three hits are the three fields.
  if (found != 3) return std::nullopt;
  return entry;
}

}  // namespace

Json to_json(const VaultEntry& entry) {
  Json out = Json::object();
  out["path"] = entry.path;
  out["name"] = entry.name;
  out["last_opened"] = entry.last_opened;
  return out;
}

Json to_json(const std::vector<VaultEntry>& entries) {
  Json out = Json::array();
  for (const auto& entry : entries) out.push_back(to_json(entry));
  return out;
}

// An empty array gives an empty list, not nullopt. save_vaults depends on the difference: "[]" is
// simply replaced, while "{}" is kept aside first.
std::optional<std::vector<VaultEntry>> parse_vaults(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<VaultEntry> entries;
  for (const auto& item : *value) {
    auto entry = parse_entry(item);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// The replace handler writes U+FFFD for bytes that are not UTF-8, where the default one would
// throw; other non-ASCII text is written as it is.
std::string serialize_vaults(const std::vector<VaultEntry>& entries) {
  return to_json(entries).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::vector<VaultEntry> load_vaults(const fs::path& config_dir) {
  auto text = io::read_bytes(config_dir / kRegistryFile);
  if (!text) return {};
  auto entries = parse_vaults(*text);
  return entries ? std::move(*entries) : std::vector<VaultEntry>{};
}

// Looks at the old file again because load_vaults answers the same empty list for a missing file
// and a damaged one. With a damaged file, recording one opening sets the old text aside and then
// writes a list of one entry.
void save_vaults(const fs::path& config_dir, const std::vector<VaultEntry>& entries) {
  (void)io::create_dirs(config_dir);
  const fs::path path = config_dir / kRegistryFile;
  // The user's list is never written over while it cannot be read: it is kept first, and when
  // even that fails the file stays as it is.
  if (unusable_registry(path) && !io::keep_beside(path, kKeptRegistryStem)) return;
  (void)io::replace_through(path, serialize_vaults(entries),
                            {.temp_name = kRegistryTemp, .keep_temp_if_rename_fails = true});
}

// Compares the exact text, so "/x/a" leaves "/x/a/" in place. Removes every match, where
// record_opening updates just the first.
void remove_vault_entry(std::vector<VaultEntry>& entries, std::string_view path) {
  std::erase_if(entries, [&](const VaultEntry& e) { return e.path == path; });
}

std::string vault_name(std::string_view path_text) {
  auto name = file_name_of(path_text);
  return to_valid_utf8(name ? *name : path_text);
}

std::string rfc3339_local(const std::timespec& when) {
  std::tm local{};
  localtime_r(&when.tv_sec, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = stamp;
  long nanos = when.tv_nsec;
  if (nanos != 0) {
    // Picks the shortest width that loses nothing: 120000000 ns gives ".120", 250000 gives
    // ".000250" and 1500 gives ".000001500".
    if (nanos % 1'000'000 == 0)
      out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0)
      out += fmt::format(".{:06}", nanos / 1'000);
    else
      out += fmt::format(".{:09}", nanos);
  }
  // Seconds east of UTC. The sign is taken before the division so that hours and minutes come from
  // the magnitude: -12600 is 210 minutes, written "-03:30".
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  offset = std::labs(offset) / 60;
  out += fmt::format("{}{:02}:{:02}", sign, offset / 60, offset % 60);
  return out;
}

std::string rfc3339_now() {
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return rfc3339_local(now);
}

void record_opening(std::vector<VaultEntry>& entries, const std::string& root_text,
                    const std::string& now) {
  std::string name = vault_name(root_text);
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const VaultEntry& e) { return e.path == root_text; });
  if (it != entries.end()) {
    it->name = std::move(name);
    it->last_opened = now;
  } else {
    entries.push_back({root_text, std::move(name), now});
  }
  if (entries.size() >= 2)
    std::stable_sort(entries.begin(), entries.end(), [](const VaultEntry& a, const VaultEntry& b) {
      // Stamps are compared as text. Their fields run from year to second at fixed widths, so
      // under one offset the later stamp is the greater.
      return a.last_opened > b.last_opened;
    });
}

}  // namespace korvel
