#pragma once
// The index cache file of a vault: its name, its content, loading and saving it, and the opening
// of an index through it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "index/records.hpp"

namespace korvel {

struct SideFiles;
class RecycledRecords;

inline constexpr std::uint32_t kIndexCacheVersion = 1;

// The stored map, or nothing for a missing, unreadable, invalid or other-version file.
std::optional<NotesMap> load_index_cache(const std::filesystem::path& cache_path);
// The same from the file's content.
std::optional<NotesMap> parse_index_cache(std::string_view content);

// A vault's index as an opening needs it: the map, refreshed against the folder, and its records
// as the JSON text of the reply, `notes_json` from `notes_begin` on.
struct OpenedIndex {
  NotesMap notes;
  std::string notes_json;
  std::size_t notes_begin = 0;
};

// Loads the index from its cache file and reconciles it with the folder, or builds it when the
// cache cannot be used. The cache file is rewritten only when its content would change; this
// returns once the new content is written, while its sync and rename finish on a thread of their
// own (see settle_index_cache). When the
// list is the cache file's own text, `list_room` bytes are left before it (when it is at least
// the length of the file's own text before its list).
// `side`, when given, is served by the walk of the folder. Records read from the cache file reuse
// those of `recycled` (see RecycledRecords); the rest stays in it.
OpenedIndex load_or_build_index(const std::filesystem::path& root,
                                const std::filesystem::path& cache_path, std::size_t list_room = 0,
                                const SideFiles* side = nullptr,
                                RecycledRecords* recycled = nullptr);

// Writes the map to `cache_path` through "<name>.json.tmp" and a rename; failures are silent.
void save_index_cache(const NotesMap& notes, const std::filesystem::path& cache_path);
// Writes a cache file's content (index_cache_content) as save_index_cache does.
void save_cache_content(std::string_view content, const std::filesystem::path& cache_path);
// The same, with the content taken now and written on a thread of its own; a newer save of the
// same file supersedes it. Loading the file and every other save wait for it.
void save_index_cache_later(const NotesMap& notes, const std::filesystem::path& cache_path);
// Waits until the saves queued for `cache_path` are written, and synced and in place (an
// opening's save finishes after the opening answered).
void settle_index_cache(const std::filesystem::path& cache_path);
// The cache file's content for a map.
std::string index_cache_content(const NotesMap& notes);

// config_dir()/cache/index/<SHA-256 of the root's text>.json
std::filesystem::path index_cache_path(const std::filesystem::path& root);
// The 64 lower-case hex digits of the SHA-256 of `text`.
std::string sha256_hex(std::string_view text);

}  // namespace korvel
