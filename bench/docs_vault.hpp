#pragma once
// A documentation site kept as a vault, made from the manual pages installed on this machine:
// every page becomes a Markdown note with YAML front matter (title, section, description, tags,
// aliases), its sections become headings and its cross-references ("ls(1)") wiki links to the
// other pages. The same installed pages always give the same vault.
#include <cstdint>
#include <filesystem>

namespace korvel::bench {

struct DocsVaultStats {
  std::size_t notes = 0;
  std::uint64_t bytes = 0;
};

// Replaces `root` with `pages` notes made from pages taken evenly from the sorted list of the
// English pages of sections 1 to 8 under `man_dir` (pages that only point to another are passed
// over). Fewer when fewer are installed.
DocsVaultStats make_docs_vault(const std::filesystem::path& root, std::size_t pages = 1012,
                               const std::filesystem::path& man_dir = "/usr/share/man");

}  // namespace korvel::bench
