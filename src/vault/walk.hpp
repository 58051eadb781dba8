#pragma once
// The one walk of a vault's tree used by the listings, the synchronisation and the removal of
// stale temporary files. (The index has a parallel walk of its own, index/walker.*, built for
// speed on large vaults.)
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace korvel {

struct WalkRules {
  // Folders not entered, by name (invalid UTF-8 replaced); nullptr enters every folder.
  bool (*skip_folder)(std::string_view name) = nullptr;
  // Files not visited, by name; nullptr visits every regular file.
  bool (*skip_file)(std::string_view name) = nullptr;
};

// Walks the tree below `root` depth first, entering each folder where it is met, in the order
// the folder lists its entries. Links are not followed; entries that cannot be read and names the
// rules skip are passed over. `visit` is called with the path and metadata of each regular file.
void walk_regular_files(
    const std::filesystem::path& root, const WalkRules& rules,
    const std::function<void(const std::filesystem::path&, const struct stat&)>& visit);

}  // namespace korvel
