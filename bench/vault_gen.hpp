#pragma once
// A deterministic test vault: the same seed and count always give the same files.
#include <cstdint>
#include <filesystem>
#include <string>

namespace korvel::bench {

struct VaultShape {
  std::uint64_t seed = 42;
  std::size_t notes = 10000;
  // The note that 1,000 others link to.
  std::string hub = "hub/Hub note.md";
  std::size_t hub_linkers = 1000;
};

struct VaultStats {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// Replaces `root` with a freshly generated vault.
VaultStats generate_vault(const std::filesystem::path& root, const VaultShape& shape);

// Replaces `root` with one folder of `files` small notes (a line or two each, a tag and a link),
// as an export or a mail archive leaves them.
VaultStats generate_flat_folder(const std::filesystem::path& root, std::size_t files,
                                std::uint64_t seed = 42);

}  // namespace korvel::bench
