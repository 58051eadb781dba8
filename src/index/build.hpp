#pragma once
// Building a vault's notes map, its cache file, and reconciling a map with the folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state.hpp"
#include "vault/skipped_names.hpp"

namespace korvel {

inline constexpr std::uint32_t kIndexCacheVersion = 1;

// The walk rules of the index (its skipped names: vault/skipped_names.hpp).
namespace index {
// "md" in any ASCII case.
bool is_md_extension(std::string_view extension);
}  // namespace index

// One indexed file found by the walk: its vault-relative path and its metadata.
struct WalkedNote {
  std::string rel;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  bool have_metadata = false;
};

// Every indexed file below `root` (links not followed, skipped names not entered, unreadable
// entries skipped), in no particular order.
std::vector<WalkedNote> walk_indexed_notes(const std::filesystem::path& root);

// Parses every indexed note; never fails (an unreadable root gives an empty map).
NotesMap build_index(const std::filesystem::path& root);

// The stored map, or nothing for a missing, unreadable, invalid or other-version file.
std::optional<NotesMap> load_index_cache(const std::filesystem::path& cache_path);
// The same from the file's content.
std::optional<NotesMap> parse_index_cache(std::string_view content);

// What a reconciliation changed.
struct IndexDiff {
  std::vector<NoteIndex> updated;    // records parsed anew (changed or new notes)
  std::vector<std::string> removed;  // paths that left the map
};

// Brings `notes` up to date with the folder: unchanged notes (same size and whole-second mtime)
// keep their records, changed and new ones are parsed, vanished ones leave the map.
void reconcile_index(const std::filesystem::path& root, NotesMap& notes);
IndexDiff reconcile_index_diff(const std::filesystem::path& root, NotesMap& notes);

// A vault's index as an opening needs it: the map, refreshed against the folder, and its records
// as the JSON text of the reply.
struct OpenedIndex {
  NotesMap notes;
  std::string notes_json;
};

// Loads the index from its cache file and reconciles it with the folder, or builds it when the
// cache cannot be used. The cache file is rewritten only when its content would change.
OpenedIndex load_or_build_index(const std::filesystem::path& root,
                                const std::filesystem::path& cache_path);

// Writes the map to `cache_path` through "<name>.json.tmp" and a rename; failures are silent.
void save_index_cache(const NotesMap& notes, const std::filesystem::path& cache_path);
// The cache file's content for a map.
std::string index_cache_content(const NotesMap& notes);

std::vector<NoteIndex> collect_notes(const NotesMap& notes);

// config_dir()/cache/index/<SHA-256 of the root's text>.json
std::filesystem::path index_cache_path(const std::filesystem::path& root);
// The 64 lower-case hex digits of the SHA-256 of `text`.
std::string sha256_hex(std::string_view text);

// Parses the given notes, on all cores when there are many; results are in the order of `rels`
// (nothing where a note could not be read).
std::vector<std::optional<NoteIndex>> parse_notes(const std::filesystem::path& root,
                                                  const std::vector<std::string>& rels);

// Runs body(i) for i in [0, count) on up to all cores.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body,
                  std::size_t min_per_thread = 32);

}  // namespace korvel
