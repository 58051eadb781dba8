#pragma once
// Building a vault's notes map, its cache file, and reconciling a map with the folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/records.hpp"
#include "vault/skipped_names.hpp"

namespace korvel {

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

// What a reconciliation changed.
struct IndexDiff {
  std::vector<NoteIndex> updated;    // records parsed anew (changed or new notes)
  std::vector<std::string> removed;  // paths that left the map
};

// Brings `notes` up to date with the folder: unchanged notes (same size and whole-second mtime)
// keep their records, changed and new ones are parsed, vanished ones leave the map.
void reconcile_index(const std::filesystem::path& root, NotesMap& notes);
IndexDiff reconcile_index_diff(const std::filesystem::path& root, NotesMap& notes);

std::vector<NoteIndex> collect_notes(const NotesMap& notes);

// Parses the given notes, on all cores when there are many; results are in the order of `rels`
// (nothing where a note could not be read).
std::vector<std::optional<NoteIndex>> parse_notes(const std::filesystem::path& root,
                                                  const std::vector<std::string>& rels);

}  // namespace korvel
