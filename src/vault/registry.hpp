#pragma once
// The registry of known vaults, "vaults.json" in the configuration folder: read strictly (any
// flaw gives the empty list), replaced through "vaults.tmp", kept newest first.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace korvel {

struct VaultEntry {
  std::string path;
  std::string name;
  std::string last_opened;
  bool operator==(const VaultEntry&) const = default;
};

Json to_json(const VaultEntry& entry);
Json to_json(const std::vector<VaultEntry>& entries);

// The entries of the file's text, or nullopt when the text is not a valid registry.
std::optional<std::vector<VaultEntry>> parse_vaults(std::string_view text);
// The file's text: two-space indentation, no line feed after the closing bracket.
std::string serialize_vaults(const std::vector<VaultEntry>& entries);

std::vector<VaultEntry> load_vaults(const std::filesystem::path& config_dir);
// Replaces the file; failures are ignored.
void save_vaults(const std::filesystem::path& config_dir, const std::vector<VaultEntry>& entries);
void remove_vault_entry(std::vector<VaultEntry>& entries, std::string_view path);

// The last component of a path text ("a" for "/x/a/"), or the whole text when it has none.
std::string vault_name(std::string_view path_text);

// Local time in RFC 3339 form with a numeric offset; the fraction of the second only when it is
// not zero, in 3, 6 or 9 digits.
std::string rfc3339_local(const std::timespec& when);
std::string rfc3339_now();

// Records an opening: updates the first entry of that path (or appends one) and sorts the list
// stably by last_opened, newest first.
void record_opening(std::vector<VaultEntry>& entries, const std::string& root_text,
                    const std::string& now);

}  // namespace korvel
